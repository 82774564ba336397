// The example of docs/serializers.md: serializers of an application's own
// types, written by hand in the library's family style, and one message of
// them sent and read back in SOAP 1.1 and 1.2, encoded and literal. The
// message goes into memory through the context's send and receive hooks.
// Exits 0 when every value came back as it was sent.
#include <stdio.h>
#include <string.h>

#include <string>

#include "quillon.h"

/* ---- The application's types ------------------------------------------ */

/* Type numbers: above the library's own (which end at 15). */
#define TYPE_inv__double 30
#define TYPE_inv__Color 31
#define TYPE_inv__Item 32
#define TYPE_inv__ItemArray 33
#define TYPE_inv__update 34

enum inv__Color { inv__Color__red, inv__Color__green, inv__Color__blue };

struct inv__Item {
    char *sku;
    int32_t quantity;
    enum inv__Color color;
    double *price;                  /* nillable: a null price travels as nil */
    bool available;                 /* xsd:boolean */
    struct inv__Item *replacement;  /* a pointer: may be shared, or null */
};

/* An array of item pointers: __ptr and __size, as the library's arrays. */
struct inv__ItemArray {
    struct inv__Item **__ptr;
    int32_t __size;
};

/* The request. */
struct inv__update {
    struct inv__ItemArray items;
};

/* ---- Namespace tables: one per SOAP version -------------------------- */

/* The first rows name the envelope, the encoding and XML Schema; the
 * patterns let a receiver take the other version's namespaces too. */
const struct namespace_entry namespaces11[] = {
    {"SOAP-ENV", "http://schemas.xmlsoap.org/soap/envelope/", "http://www.w3.org/*/soap-envelope",
     nullptr},
    {"SOAP-ENC", "http://schemas.xmlsoap.org/soap/encoding/", "http://www.w3.org/*/soap-encoding",
     nullptr},
    {"xsi", "http://www.w3.org/2001/XMLSchema-instance", "http://www.w3.org/*/XMLSchema-instance",
     nullptr},
    {"xsd", "http://www.w3.org/2001/XMLSchema", "http://www.w3.org/*/XMLSchema", nullptr},
    {"inv", "urn:example:inventory", nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr}};

const struct namespace_entry namespaces12[] = {
    {"SOAP-ENV", "http://www.w3.org/2003/05/soap-envelope",
     "http://schemas.xmlsoap.org/soap/envelope/", nullptr},
    {"SOAP-ENC", "http://www.w3.org/2003/05/soap-encoding",
     "http://schemas.xmlsoap.org/soap/encoding/", nullptr},
    {"xsi", "http://www.w3.org/2001/XMLSchema-instance", "http://www.w3.org/*/XMLSchema-instance",
     nullptr},
    {"xsd", "http://www.w3.org/2001/XMLSchema", "http://www.w3.org/*/XMLSchema", nullptr},
    {"inv", "urn:example:inventory", nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr}};

/* ---- inv__Color: an enumeration as its names -------------------------- */

const struct code_map inv__Color_names[] = {
    {inv__Color__red, "red"}, {inv__Color__green, "green"}, {inv__Color__blue, "blue"},
    {0, nullptr}};

int soap_out_inv__Color(struct soap *s, const char *tag, int id, const enum inv__Color *a,
                        const char *type) {
    const char *name = soap_code_str(inv__Color_names, *a);
    if (!name) return s->status = STATUS_TYPE_MISMATCH;
    if (soap_element_begin_out(s, tag, soap_embedded_id(s, id, a, TYPE_inv__Color), type) ||
        soap_send(s, name) || soap_element_end_out(s, tag))
        return s->status;
    return STATUS_OK;
}

enum inv__Color *soap_in_inv__Color(struct soap *s, const char *tag, enum inv__Color *a,
                                    const char *type) {
    if (soap_element_begin_in(s, tag, 0, type)) return nullptr;
    const char *text = soap_value(s);
    const struct code_map *m = inv__Color_names;
    while (m->name && strcmp(m->name, text)) m++;  // names compare exactly
    if (!m->name) {
        s->status = STATUS_TYPE_MISMATCH;
        return nullptr;
    }
    *a = static_cast<enum inv__Color>(m->code);
    if (s->in_body && soap_element_end_in(s, tag)) return nullptr;
    return a;
}

/* ---- double *: a nillable member ------------------------------------- */

int soap_out_PointerTodouble(struct soap *s, const char *tag, double *const *a) {
    // Nil in every style: the schema makes the element nillable.
    if (!*a) return soap_element_nil(s, tag, -1, nullptr);
    return soap_outdouble(s, tag, -1, *a, nullptr, TYPE_inv__double);
}

double **soap_in_PointerTodouble(struct soap *s, const char *tag, double **a) {
    if (soap_element_begin_in(s, tag, 1, nullptr)) return nullptr;
    if (s->element_is_nil) {
        *a = nullptr;
        if (s->in_body && soap_element_end_in(s, tag)) return nullptr;
        return a;
    }
    soap_revert(s);  // the element again, for the value's own reader
    if (!(*a = soap_indouble(s, tag, nullptr, "xsd:double", TYPE_inv__double))) return nullptr;
    return a;
}

/* ---- inv__Item: a record ---------------------------------------------- */

void soap_serialize_inv__Item(struct soap *s, const struct inv__Item *a);
int soap_out_PointerToinv__Item(struct soap *s, const char *tag, struct inv__Item *const *a);
struct inv__Item **soap_in_PointerToinv__Item(struct soap *s, const char *tag,
                                              struct inv__Item **a);

// The marking pass: each pointer once; a second visit marks it shared.
void soap_serialize_PointerToinv__Item(struct soap *s, struct inv__Item *const *a) {
    if (!soap_reference(s, *a, TYPE_inv__Item)) soap_serialize_inv__Item(s, *a);
}

void soap_serialize_inv__Item(struct soap *s, const struct inv__Item *a) {
    soap_serialize_string(s, &a->sku);
    soap_serialize_PointerToinv__Item(s, &a->replacement);
}

int soap_out_inv__Item(struct soap *s, const char *tag, int id, const struct inv__Item *a,
                       const char *type) {
    if (soap_element_begin_out(s, tag, soap_embedded_id(s, id, a, TYPE_inv__Item), type) ||
        soap_out_string(s, "sku", -1, &a->sku, "") ||
        soap_outint(s, "quantity", -1, &a->quantity, "", TYPE_int) ||
        soap_out_inv__Color(s, "color", -1, &a->color, "") ||
        soap_out_PointerTodouble(s, "price", &a->price) ||
        soap_outboolean(s, "available", -1, &a->available, "", 0) ||
        soap_out_PointerToinv__Item(s, "replacement", &a->replacement))
        return s->status;
    return soap_element_end_out(s, tag);
}

// Reads the members in any order; a child no member takes is skipped (or
// refused, when it must be understood or the mode is strict).
struct inv__Item *soap_in_inv__Item(struct soap *s, const char *tag, struct inv__Item *a,
                                    const char *type) {
    if (soap_element_begin_in(s, tag, 0, type)) return nullptr;
    a = static_cast<struct inv__Item *>(soap_id_enter(s, s->id_buffer, a, TYPE_inv__Item,
                                                      sizeof *a, 0, nullptr, nullptr, nullptr));
    if (!a) return nullptr;
    memset(a, 0, sizeof *a);
    if (*s->href_buffer) {
        // A reference to an item elsewhere in the message.
        a = static_cast<struct inv__Item *>(soap_id_forward(s, s->href_buffer, a, 0,
                                                            TYPE_inv__Item, 0, sizeof *a, 0,
                                                            nullptr));
        if (s->in_body && soap_element_end_in(s, tag)) return nullptr;
        return a;
    }
    if (!s->in_body) return a;  // <item/>: all members at their defaults
    while (soap_peek_element(s) == STATUS_OK) {
        const char *child = s->tag_buffer;
        bool read;
        if (!soap_match_tag(s, child, "sku"))
            read = soap_in_string(s, "sku", &a->sku, "xsd:string");
        else if (!soap_match_tag(s, child, "quantity"))
            read = soap_inint(s, "quantity", &a->quantity, "xsd:int", TYPE_int);
        else if (!soap_match_tag(s, child, "color"))
            read = soap_in_inv__Color(s, "color", &a->color, nullptr);
        else if (!soap_match_tag(s, child, "price"))
            read = soap_in_PointerTodouble(s, "price", &a->price);
        else if (!soap_match_tag(s, child, "available"))
            read = soap_inboolean(s, "available", &a->available, "xsd:boolean", 0);
        else if (!soap_match_tag(s, child, "replacement"))
            read = soap_in_PointerToinv__Item(s, "replacement", &a->replacement);
        else
            read = soap_ignore_element(s) == STATUS_OK;
        if (!read) return nullptr;
    }
    if (s->status != STATUS_NO_TAG) return nullptr;  // not the end of the item
    return soap_element_end_in(s, tag) ? nullptr : a;
}

int soap_out_PointerToinv__Item(struct soap *s, const char *tag, struct inv__Item *const *a) {
    // The id of a shared item, or a reference to where it is written, or
    // nil for a null pointer: soap_element_id decides and writes the last
    // two itself (answering -1).
    int id = soap_element_id(s, tag, -1, *a, nullptr, 0, "inv:Item", TYPE_inv__Item);
    if (id < 0) return s->status;
    return soap_out_inv__Item(s, tag, id, *a, "inv:Item");
}

struct inv__Item **soap_in_PointerToinv__Item(struct soap *s, const char *tag,
                                              struct inv__Item **a) {
    // Items nest through their replacements: a hostile message could nest
    // them without end, and each level is a level of recursion here.
    if (s->nesting_level > 1000) {
        s->status = STATUS_OCCURS;
        return nullptr;
    }
    if (soap_element_begin_in(s, tag, 1, nullptr)) return nullptr;
    if (!a && !(a = static_cast<struct inv__Item **>(soap_malloc(s, sizeof *a)))) return nullptr;
    *a = nullptr;
    if (s->element_is_nil || s->href_buffer[0] == '#') {
        // Nil, or a reference: the pointer is filled in when the item is
        // read, which may be later in the message.
        a = reinterpret_cast<struct inv__Item **>(
            soap_id_lookup(s, s->href_buffer, reinterpret_cast<void **>(a), TYPE_inv__Item,
                           sizeof(struct inv__Item), 0));
        if (s->in_body && soap_element_end_in(s, tag)) return nullptr;
        return a;
    }
    soap_revert(s);
    if (!(*a = soap_in_inv__Item(s, tag, nullptr, "inv:Item"))) return nullptr;
    return a;
}

/* ---- inv__ItemArray: a SOAP-encoded array, or repeated elements ------- */

void soap_serialize_inv__ItemArray(struct soap *s, const struct inv__ItemArray *a) {
    for (int32_t i = 0; i < a->__size; i++) soap_serialize_PointerToinv__Item(s, &a->__ptr[i]);
}

int soap_out_inv__ItemArray(struct soap *s, const char *tag, const struct inv__ItemArray *a) {
    if (s->encoding_style) {
        // "inv:Item[3]": the item type and the size of the array.
        // (Copied: the text lives in a buffer of the context.)
        const char *size = soap_putsize(s, "inv:Item", a->__size);
        if (!size) return s->status;
        std::string type = size;
        if (soap_array_begin_out(s, tag, -1, type.c_str(), nullptr)) return s->status;
    } else if (soap_element_begin_out(s, tag, -1, nullptr)) {
        return s->status;
    }
    for (int32_t i = 0; i < a->__size; i++)
        if (soap_out_PointerToinv__Item(s, "item", &a->__ptr[i])) return s->status;
    return soap_element_end_out(s, tag);
}

// Items are gathered in a block and saved with relocation: an item that is
// a reference to an item read later waits in its slot, and the library
// moves the waiting slot along with the data.
struct inv__ItemArray *soap_in_inv__ItemArray(struct soap *s, const char *tag,
                                              struct inv__ItemArray *a) {
    if (soap_element_begin_in(s, tag, 1, nullptr)) return nullptr;
    if (soap_match_array(s, "inv:Item")) {  // an encoded array of another type
        s->status = STATUS_TYPE_MISMATCH;
        return nullptr;
    }
    a->__ptr = nullptr;
    a->__size = 0;
    if (!s->in_body) return a;
    if (soap_new_block(s)) return nullptr;
    for (;;) {
        auto slot = static_cast<struct inv__Item **>(soap_push_block(s, sizeof(struct inv__Item *)));
        if (!slot) {
            soap_end_block(s);
            return nullptr;
        }
        if (!soap_in_PointerToinv__Item(s, "item", slot)) {
            soap_pop_block(s);  // the slot of the element that was not an item
            break;
        }
        a->__size++;
    }
    if (s->status != STATUS_NO_TAG) {
        soap_end_block(s);
        return nullptr;
    }
    s->status = STATUS_OK;
    a->__ptr = reinterpret_cast<struct inv__Item **>(soap_save_block(s, nullptr, 1));
    if (a->__size && !a->__ptr) return nullptr;
    return soap_element_end_in(s, tag) ? nullptr : a;
}

/* ---- inv__update: the request ---------------------------------------- */

int soap_put_inv__update(struct soap *s, const struct inv__update *a) {
    if (soap_element_begin_out(s, "inv:update", 0, nullptr) ||
        soap_out_inv__ItemArray(s, "items", &a->items) ||
        soap_element_end_out(s, "inv:update"))
        return s->status;
    // SOAP 1.1 encoding writes shared items after the request, as
    // independent elements.
    return soap_putindependent(s);
}

struct inv__update *soap_get_inv__update(struct soap *s, struct inv__update *a) {
    if (soap_element_begin_in(s, "inv:update", 0, nullptr)) return nullptr;
    bool items = false;
    while (soap_peek_element(s) == STATUS_OK) {
        if (!items && !soap_match_tag(s, s->tag_buffer, "items")) {
            if (!soap_in_inv__ItemArray(s, "items", &a->items)) return nullptr;
            items = true;
        } else if (soap_ignore_element(s)) {
            return nullptr;
        }
    }
    if (s->status != STATUS_NO_TAG || soap_element_end_in(s, "inv:update")) return nullptr;
    // The independent elements that follow: the shared items.
    return soap_getindependent(s) ? nullptr : a;
}

/* ---- Registration with the library's dispatchers --------------------- */

// Independent elements, skipped elements and fault details are read and
// written by type number: the library learns the item's operations here.
int register_types(struct soap *s) {
    return soap_register_type(
        s, TYPE_inv__Item, "inv:Item", nullptr,
        [](struct soap *c, const char *tag, void *value, const char *type) -> void * {
            return soap_in_inv__Item(c, tag, static_cast<struct inv__Item *>(value), type);
        },
        [](struct soap *c, const char *tag, int id, const void *value, const char *type) {
            return soap_out_inv__Item(c, tag, id, static_cast<const struct inv__Item *>(value),
                                      type);
        },
        [](struct soap *c, const void *value) {
            soap_serialize_inv__Item(c, static_cast<const struct inv__Item *>(value));
        });
}

/* ---- Messages in memory ---------------------------------------------- */

struct memory {
    std::string text;
    size_t read = 0;
};

int to_memory(struct soap *s, const char *bytes, size_t count) {
    static_cast<memory *>(s->user_data)->text.append(bytes, count);
    return STATUS_OK;
}

size_t from_memory(struct soap *s, char *buffer, size_t capacity) {
    memory *m = static_cast<memory *>(s->user_data);
    size_t n = m->text.size() - m->read < capacity ? m->text.size() - m->read : capacity;
    memcpy(buffer, m->text.data() + m->read, n);
    m->read += n;
    return n;
}

// The writer's order: mark, count (when the transfer needs the length),
// then the message itself.
int send_update(struct soap *s, const struct inv__update *request) {
    if (register_types(s)) return s->status;
    soap_serialize_inv__ItemArray(s, &request->items);
    auto write = [&] {
        return soap_envelope_begin_out(s) || soap_body_begin_out(s) ||
               soap_put_inv__update(s, request) || soap_body_end_out(s) ||
               soap_envelope_end_out(s);
    };
    if (soap_begin_count(s)) return s->status;
    if ((s->active_mode & MODE_COUNTING) && write()) return s->status;
    if (soap_end_count(s) || soap_begin_send(s) || write() || soap_end_send(s)) return s->status;
    return STATUS_OK;
}

int recv_update(struct soap *s, struct inv__update *request) {
    if (register_types(s) || soap_begin_recv(s) || soap_envelope_begin_in(s) ||
        soap_recv_header(s) || soap_body_begin_in(s) || !soap_get_inv__update(s, request) ||
        soap_body_end_in(s) || soap_envelope_end_in(s) || soap_end_recv(s))
        return s->status;
    return STATUS_OK;
}

/* ---- The round trips ------------------------------------------------- */

bool same_item(const struct inv__Item *a, const struct inv__Item *b) {
    if (!a || !b) return a == b;
    return !strcmp(a->sku, b->sku) && a->quantity == b->quantity && a->color == b->color &&
           (a->price ? b->price && *a->price == *b->price : !b->price) &&
           a->available == b->available && same_item(a->replacement, b->replacement);
}

int round_trip(const char *title, const struct namespace_entry *table, const char *style) {
    double price = 19.99;
    struct inv__Item bolt = {const_cast<char *>("B-1 <steel>"), 250, inv__Color__blue, &price,
                             true, nullptr};
    struct inv__Item nut = {const_cast<char *>("N-2"), 0, inv__Color__red, nullptr, false, &bolt};
    struct inv__Item *list[] = {&bolt, &nut, &bolt};  // the bolt twice: shared
    struct inv__update request = {{list, 3}};

    memory wire;
    struct soap *writer = soap_new1(MODE_NO_HTTP);
    struct soap *reader = soap_new1(MODE_NO_HTTP);
    if (!writer || !reader) return 1;
    for (struct soap *s : {writer, reader}) {
        s->namespace_table = table;  // the SOAP version comes with the table
        s->encoding_style = style;   // "" SOAP encoding, null literal
        s->user_data = &wire;
        s->send_hook = to_memory;
        s->recv_hook = from_memory;
    }
    int failures = 0;
    struct inv__update got = {};
    int status = send_update(writer, &request);
    if (!status) status = recv_update(reader, &got);
    printf("==== %s: status %d\n%s\n", title, status, wire.text.c_str());
    if (status) {
        soap_print_fault(writer->status ? writer : reader, stdout);
        failures++;
    } else if (got.items.__size != 3 || !same_item(got.items.__ptr[0], &bolt) ||
               !same_item(got.items.__ptr[1], &nut) || !same_item(got.items.__ptr[2], &bolt)) {
        printf("values differ\n");
        failures++;
    } else if (style && got.items.__ptr[0] != got.items.__ptr[2]) {
        // SOAP encoding keeps the sharing; a literal message is a tree.
        printf("the shared item was not shared\n");
        failures++;
    }
    for (struct soap *s : {writer, reader}) {
        soap_end(s);  // the data read lives until here
        soap_done(s);
        soap_del(s);
    }
    return failures;
}

int main() {
    int failures = round_trip("SOAP 1.1 encoded", namespaces11, "") +
                   round_trip("SOAP 1.1 literal", namespaces11, nullptr) +
                   round_trip("SOAP 1.2 encoded", namespaces12, "") +
                   round_trip("SOAP 1.2 literal", namespaces12, nullptr);
    printf("%s\n", failures ? "FAILED" : "all values came back");
    return failures ? 1 : 0;
}

// A small service vocabulary written the way an application's serializers
// are: one family of soap_*_X operations per type, in the form the library
// uses for its envelope records. The service "store" takes an array of
// records (each with a text, an int, a double, a date-time and a link to
// another record) and answers how many it accepted; a session entry travels
// in the SOAP header.
//
// Header-only so that the demo program and the tests share it.
#ifndef QUILLON_EXAMPLE_VOCABULARY_H
#define QUILLON_EXAMPLE_VOCABULARY_H

#include <string.h>

#include "members.h"
#include "quillon.h"

/* Type numbers of the vocabulary, clear of the library's own. */
#define TYPE_ex__double 20
#define TYPE_ex__dateTime 21
#define TYPE_ex__Record 22
#define TYPE_PointerToex__Record 23
#define TYPE_ex__RecordArray 24
#define TYPE_ex__Session 25
#define TYPE_ex__store 26
#define TYPE_ex__storeResponse 27

struct ex__Record {
    char *name;
    int32_t count;
    double weight;
    int64_t stamp; /* xsd:dateTime, seconds since 1970 UTC */
    struct ex__Record *link;
};

/* An array of record pointers, so that records can be shared and cyclic. */
struct ex__RecordArray {
    struct ex__Record **__ptr;
    int32_t __size;
};

/* The header entry; it must be understood by the receiver. */
struct ex__Session {
    char *token;
    int32_t sequence;
};

/* The request and the answer. */
struct ex__store {
    struct ex__RecordArray records;
    char *note;
};

struct ex__storeResponse {
    int32_t accepted;
};

namespace example {

/* Namespace tables: SOAP 1.1 first, SOAP 1.2 first. Each also accepts the
 * other version's namespaces, so a receiver recognises either. */
inline const struct namespace_entry *namespaces_soap11() {
    static const struct namespace_entry table[] = {
        {"SOAP-ENV", "http://schemas.xmlsoap.org/soap/envelope/",
         "http://www.w3.org/*/soap-envelope", nullptr},
        {"SOAP-ENC", "http://schemas.xmlsoap.org/soap/encoding/",
         "http://www.w3.org/*/soap-encoding", nullptr},
        {"xsi", "http://www.w3.org/2001/XMLSchema-instance",
         "http://www.w3.org/*/XMLSchema-instance", nullptr},
        {"xsd", "http://www.w3.org/2001/XMLSchema", "http://www.w3.org/*/XMLSchema", nullptr},
        {"ex", "urn:quillon:example", nullptr, nullptr},
        {nullptr, nullptr, nullptr, nullptr}};
    return table;
}

inline const struct namespace_entry *namespaces_soap12() {
    static const struct namespace_entry table[] = {
        {"SOAP-ENV", "http://www.w3.org/2003/05/soap-envelope",
         "http://schemas.xmlsoap.org/soap/envelope/", nullptr},
        {"SOAP-ENC", "http://www.w3.org/2003/05/soap-encoding",
         "http://schemas.xmlsoap.org/soap/encoding/", nullptr},
        {"xsi", "http://www.w3.org/2001/XMLSchema-instance",
         "http://www.w3.org/*/XMLSchema-instance", nullptr},
        {"xsd", "http://www.w3.org/2001/XMLSchema", "http://www.w3.org/*/XMLSchema", nullptr},
        {"ex", "urn:quillon:example", nullptr, nullptr},
        {nullptr, nullptr, nullptr, nullptr}};
    return table;
}

}  // namespace example

/* ---- ex__Record ---- */

inline int soap_out_PointerToex__Record(struct soap *s, const char *tag, int id,
                                        struct ex__Record *const *a, const char *type);
inline struct ex__Record **soap_in_PointerToex__Record(struct soap *s, const char *tag,
                                                       struct ex__Record **a, const char *type);
inline void soap_serialize_PointerToex__Record(struct soap *s, struct ex__Record *const *a);

inline void soap_default_ex__Record(struct soap *, struct ex__Record *a) {
    memset(a, 0, sizeof *a);
}

inline void soap_serialize_ex__Record(struct soap *s, const struct ex__Record *a) {
    soap_serialize_string(s, &a->name);
    soap_serialize_PointerToex__Record(s, &a->link);
}

inline int soap_out_ex__Record(struct soap *s, const char *tag, int id, const struct ex__Record *a,
                               const char *type) {
    if (soap_element_begin_out(s, tag, soap_embedded_id(s, id, a, TYPE_ex__Record), type))
        return s->status;
    if (soap_out_string(s, "name", -1, &a->name, "") ||
        soap_outint(s, "count", -1, &a->count, "", TYPE_int) ||
        soap_outdouble(s, "weight", -1, &a->weight, "", TYPE_ex__double) ||
        soap_outdateTime(s, "stamp", -1, &a->stamp, "", TYPE_ex__dateTime) ||
        soap_out_PointerToex__Record(s, "link", -1, &a->link, "ex:Record"))
        return s->status;
    return soap_element_end_out(s, tag);
}

inline struct ex__Record *soap_in_ex__Record(struct soap *s, const char *tag, struct ex__Record *a,
                                             const char *type) {
    bool members;
    a = example::begin_in(s, tag, a, type, TYPE_ex__Record, &members);
    if (!members) return a;
    bool name = false, count = false, weight = false, stamp = false, link = false;
    for (;;) {
        s->status = STATUS_TAG_MISMATCH;
        if (example::offer_simple(s, name) && soap_in_string(s, "name", &a->name, "xsd:string")) {
            name = true;
            continue;
        }
        if (example::offer_simple(s, count) &&
            soap_inint(s, "count", &a->count, "xsd:int", TYPE_int)) {
            count = true;
            continue;
        }
        if (example::offer_simple(s, weight) &&
            soap_indouble(s, "weight", &a->weight, "xsd:double", TYPE_ex__double)) {
            weight = true;
            continue;
        }
        if (example::offer_simple(s, stamp) &&
            soap_indateTime(s, "stamp", &a->stamp, "xsd:dateTime", TYPE_ex__dateTime)) {
            stamp = true;
            continue;
        }
        if (example::offer_pointer(s, link) &&
            soap_in_PointerToex__Record(s, "link", &a->link, "ex:Record")) {
            link = true;
            continue;
        }
        int r = example::next_child(s);
        if (r < 0) return nullptr;
        if (r == 0) break;
    }
    return soap_element_end_in(s, tag) ? nullptr : a;
}

inline void soap_serialize_PointerToex__Record(struct soap *s, struct ex__Record *const *a) {
    if (!soap_reference(s, *a, TYPE_ex__Record)) soap_serialize_ex__Record(s, *a);
}

inline int soap_out_PointerToex__Record(struct soap *s, const char *tag, int id,
                                        struct ex__Record *const *a, const char *type) {
    id = soap_element_id(s, tag, id, *a, nullptr, 0, type, TYPE_ex__Record);
    if (id < 0) return s->status;
    return soap_out_ex__Record(s, tag, id, *a, type);
}

// Records nest through their links.
inline struct ex__Record **soap_in_PointerToex__Record(struct soap *s, const char *tag,
                                                       struct ex__Record **a, const char *type) {
    return example::pointer_in(s, tag, a, type, TYPE_ex__Record, soap_in_ex__Record);
}

/* ---- ex__RecordArray: SOAP-encoded when an encoding style is set ---- */

inline void soap_default_ex__RecordArray(struct soap *, struct ex__RecordArray *a) {
    a->__ptr = nullptr;
    a->__size = 0;
}

inline void soap_serialize_ex__RecordArray(struct soap *s, const struct ex__RecordArray *a) {
    for (int32_t i = 0; i < a->__size; i++) soap_serialize_PointerToex__Record(s, &a->__ptr[i]);
}

inline int soap_out_ex__RecordArray(struct soap *s, const char *tag, int id,
                                    const struct ex__RecordArray *a, const char *) {
    if (s->encoding_style) {
        char type[SOAP_TEXT_BUFFER_SIZE];
        const char *t = soap_putsize(s, "ex:Record", a->__size);
        strncpy(type, t ? t : "", sizeof type - 1);
        type[sizeof type - 1] = '\0';
        if (soap_array_begin_out(s, tag, id, type, nullptr)) return s->status;
    } else if (soap_element_begin_out(s, tag, id, nullptr)) {
        return s->status;
    }
    for (int32_t i = 0; i < a->__size; i++)
        if (soap_out_PointerToex__Record(s, "item", -1, &a->__ptr[i], "ex:Record"))
            return s->status;
    return soap_element_end_out(s, tag);
}

// An encoded array's declared size fixes the slots at once. An array without
// one is gathered in a block, a piece of slots at a time, and saved into one
// area at the end with relocation: an item that is a forward reference to an
// independent element waits in its slot for the element's address, and the
// library moves that waiting slot along with the data. (Copying the slots
// into a larger area by hand would leave the references pointing at the old
// slots, and the items would come back null.)
inline struct ex__RecordArray *soap_in_ex__RecordArray(struct soap *s, const char *tag,
                                                       struct ex__RecordArray *a, const char *) {
    if (soap_element_begin_in(s, tag, 1, nullptr)) return nullptr;
    if (soap_match_array(s, "ex:Record")) {
        s->status = STATUS_TYPE_MISMATCH;
        return nullptr;
    }
    if (!a && !(a = static_cast<struct ex__RecordArray *>(soap_malloc(s, sizeof *a))))
        return nullptr;
    soap_default_ex__RecordArray(s, a);
    if (!s->in_body) return a;
    if (*s->array_size_buffer) {
        int offset = 0;
        int32_t size = soap_getsize(s->array_size_buffer, s->array_offset_buffer, &offset);
        if (size < 0 || offset != 0) {
            s->status = STATUS_INDEX_OUT_OF_BOUNDS;
            return nullptr;
        }
        struct ex__Record **slots = static_cast<struct ex__Record **>(
            soap_malloc(s, (size ? size : 1) * sizeof *slots));
        if (!slots) return nullptr;
        int32_t n = 0;
        for (; n < size; n++)
            if (!soap_in_PointerToex__Record(s, "item", &slots[n], "ex:Record")) {
                if (s->status != STATUS_NO_TAG) return nullptr;
                break;
            }
        // More items than declared: the next one must be the end.
        if (n == size && soap_peek_element(s) == STATUS_OK) {
            s->status = STATUS_INDEX_OUT_OF_BOUNDS;
            return nullptr;
        }
        // Missing items of a declared array are null.
        for (int32_t i = n; i < size; i++) slots[i] = nullptr;
        s->status = STATUS_OK;
        a->__ptr = slots;
        a->__size = size;
        return soap_element_end_in(s, tag) ? nullptr : a;
    }
    constexpr int32_t kPiece = 16;  // slots per piece of the block
    if (soap_new_block(s)) {
        s->status = STATUS_OUT_OF_MEMORY;
        return nullptr;
    }
    struct ex__Record **piece = nullptr;
    int32_t n = 0, used = kPiece;
    for (;;) {
        if (used == kPiece) {
            if (n > INT32_MAX - kPiece ||
                !(piece = static_cast<struct ex__Record **>(
                      soap_push_block(s, kPiece * sizeof *piece)))) {
                if (s->status == STATUS_OK) s->status = STATUS_OUT_OF_MEMORY;
                soap_end_block(s);
                return nullptr;
            }
            used = 0;
        }
        if (!soap_in_PointerToex__Record(s, "item", &piece[used], "ex:Record")) {
            if (s->status == STATUS_NO_TAG) break;
            soap_end_block(s);
            return nullptr;
        }
        used++;
        n++;
    }
    s->status = STATUS_OK;
    soap_size_block(s, used * sizeof *piece);
    struct ex__Record **slots =
        reinterpret_cast<struct ex__Record **>(soap_save_block(s, nullptr, 1));
    if (n && !slots) return nullptr;
    a->__ptr = slots;
    a->__size = n;
    return soap_element_end_in(s, tag) ? nullptr : a;
}

/* ---- ex__Session: the header entry ---- */

inline void soap_serialize_ex__Session(struct soap *s, const struct ex__Session *a) {
    soap_serialize_string(s, &a->token);
}

inline int soap_out_ex__Session(struct soap *s, const char *tag, int id,
                                const struct ex__Session *a, const char *type) {
    s->must_understand = 1;
    if (soap_element_begin_out(s, tag, soap_embedded_id(s, id, a, TYPE_ex__Session), type) ||
        soap_out_string(s, "token", -1, &a->token, "") ||
        soap_outint(s, "sequence", -1, &a->sequence, "", TYPE_int))
        return s->status;
    return soap_element_end_out(s, tag);
}

inline struct ex__Session *soap_in_ex__Session(struct soap *s, const char *tag,
                                               struct ex__Session *a, const char *type) {
    bool members;
    a = example::begin_in(s, tag, a, type, TYPE_ex__Session, &members);
    if (!members) return a;
    bool token = false, sequence = false;
    for (;;) {
        s->status = STATUS_TAG_MISMATCH;
        if (example::offer_simple(s, token) &&
            soap_in_string(s, "token", &a->token, "xsd:string")) {
            token = true;
            continue;
        }
        if (example::offer_simple(s, sequence) &&
            soap_inint(s, "sequence", &a->sequence, "xsd:int", TYPE_int)) {
            sequence = true;
            continue;
        }
        int r = example::next_child(s);
        if (r < 0) return nullptr;
        if (r == 0) break;
    }
    return soap_element_end_in(s, tag) ? nullptr : a;
}

/* ---- ex__store: the request ---- */

inline void soap_serialize_ex__store(struct soap *s, const struct ex__store *a) {
    soap_serialize_ex__RecordArray(s, &a->records);
    soap_serialize_string(s, &a->note);
}

inline int soap_out_ex__store(struct soap *s, const char *tag, int id, const struct ex__store *a,
                              const char *type) {
    if (soap_element_begin_out(s, tag, soap_embedded_id(s, id, a, TYPE_ex__store), type) ||
        soap_out_ex__RecordArray(s, "records", -1, &a->records, "") ||
        soap_out_string(s, "note", -1, &a->note, ""))
        return s->status;
    return soap_element_end_out(s, tag);
}

inline struct ex__store *soap_in_ex__store(struct soap *s, const char *tag, struct ex__store *a,
                                           const char *type) {
    bool members;
    a = example::begin_in(s, tag, a, type, TYPE_ex__store, &members);
    if (!members) return a;
    bool records = false, note = false;
    for (;;) {
        s->status = STATUS_TAG_MISMATCH;
        if (example::offer_pointer(s, records) &&
            soap_in_ex__RecordArray(s, "records", &a->records, "")) {
            records = true;
            continue;
        }
        if (example::offer_simple(s, note) && soap_in_string(s, "note", &a->note, "xsd:string")) {
            note = true;
            continue;
        }
        int r = example::next_child(s);
        if (r < 0) return nullptr;
        if (r == 0) break;
    }
    return soap_element_end_in(s, tag) ? nullptr : a;
}

inline int soap_put_ex__store(struct soap *s, const struct ex__store *a, const char *tag,
                              const char *type) {
    int id = soap_embed(s, a, nullptr, 0, tag, TYPE_ex__store);
    if (soap_out_ex__store(s, tag, id, a, type)) return s->status;
    return soap_putindependent(s);
}

inline struct ex__store *soap_get_ex__store(struct soap *s, struct ex__store *a, const char *tag,
                                            const char *type) {
    if ((a = soap_in_ex__store(s, tag, a, type))) soap_getindependent(s);
    return a;
}

/* ---- ex__storeResponse: the answer ---- */

inline int soap_out_ex__storeResponse(struct soap *s, const char *tag, int id,
                                      const struct ex__storeResponse *a, const char *type) {
    if (soap_element_begin_out(s, tag, soap_embedded_id(s, id, a, TYPE_ex__storeResponse), type) ||
        soap_outint(s, "accepted", -1, &a->accepted, "", TYPE_int))
        return s->status;
    return soap_element_end_out(s, tag);
}

inline struct ex__storeResponse *soap_in_ex__storeResponse(struct soap *s, const char *tag,
                                                           struct ex__storeResponse *a,
                                                           const char *type) {
    bool members;
    a = example::begin_in(s, tag, a, type, TYPE_ex__storeResponse, &members);
    if (!members) return a;
    bool accepted = false;
    for (;;) {
        s->status = STATUS_TAG_MISMATCH;
        if (example::offer_simple(s, accepted) &&
            soap_inint(s, "accepted", &a->accepted, "xsd:int", TYPE_int)) {
            accepted = true;
            continue;
        }
        int r = example::next_child(s);
        if (r < 0) return nullptr;
        if (r == 0) break;
    }
    return soap_element_end_in(s, tag) ? nullptr : a;
}

inline int soap_put_ex__storeResponse(struct soap *s, const struct ex__storeResponse *a,
                                      const char *tag, const char *type) {
    int id = soap_embed(s, a, nullptr, 0, tag, TYPE_ex__storeResponse);
    if (soap_out_ex__storeResponse(s, tag, id, a, type)) return s->status;
    return soap_putindependent(s);
}

inline struct ex__storeResponse *soap_get_ex__storeResponse(struct soap *s,
                                                            struct ex__storeResponse *a,
                                                            const char *tag, const char *type) {
    if ((a = soap_in_ex__storeResponse(s, tag, a, type))) soap_getindependent(s);
    return a;
}

namespace example {

/* The vocabulary's types that travel as values of their own (independent
 * elements of SOAP 1.1 encoding, fault details), made known to the library's
 * dispatchers. Registering again is cheap, so every message helper below
 * does it. */
inline int register_types(struct soap *s) {
    return soap_register_type(
        s, TYPE_ex__Record, "ex:Record", nullptr,
        [](struct soap *c, const char *tag, void *value, const char *type) -> void * {
            return soap_in_ex__Record(c, tag, static_cast<struct ex__Record *>(value), type);
        },
        [](struct soap *c, const char *tag, int id, const void *value, const char *type) {
            return soap_out_ex__Record(c, tag, id, static_cast<const struct ex__Record *>(value),
                                       type);
        },
        [](struct soap *c, const void *value) {
            soap_serialize_ex__Record(c, static_cast<const struct ex__Record *>(value));
        });
}

/* The application's SOAP header: one session entry for this node, marked
 * must-understand. A header entry the vocabulary does not know is skipped,
 * or refused when it must be understood. */
inline int put_header(struct soap *s, const struct ex__Session *session) {
    if (!session) return STATUS_OK;
    s->message_phase = PHASE_HEADER;
    if (soap_element_begin_out(s, "SOAP-ENV:Header", 0, nullptr) ||
        soap_out_ex__Session(s, "ex:Session", 0, session, nullptr) ||
        soap_element_end_out(s, "SOAP-ENV:Header"))
        return s->status;
    s->message_phase = PHASE_HEADER_DONE;
    return STATUS_OK;
}

inline int recv_header(struct soap *s, struct ex__Session **session) {
    *session = nullptr;
    s->message_phase = PHASE_HEADER;
    if (soap_element_begin_in(s, "SOAP-ENV:Header", 0, nullptr)) {
        s->message_phase = PHASE_HEADER_DONE;
        if (s->status != STATUS_TAG_MISMATCH) return s->status;
        return s->status = STATUS_OK;
    }
    if (s->in_body) {
        for (;;) {
            s->status = STATUS_TAG_MISMATCH;
            if (!*session && (*session = soap_in_ex__Session(s, "ex:Session", nullptr, nullptr)))
                continue;
            int r = next_child(s);
            if (r < 0) return s->status;
            if (r == 0) break;
        }
        if (soap_element_end_in(s, "SOAP-ENV:Header")) return s->status;
    }
    s->message_phase = PHASE_HEADER_DONE;
    return s->status = STATUS_OK;
}

/* Serializes a whole request: the marking pass, the counting pass when the
 * transfer needs one, and the message itself. */
inline int send_store(struct soap *s, const struct ex__Session *session,
                      const struct ex__store *request) {
    if (register_types(s)) return s->status;
    // A literal message outside graph mode is written as a tree, without ids
    // and references: the marks would not be used, so the marking pass is
    // skipped.
    if (s->encoding_style || (s->output_mode & MODE_GRAPH)) {
        if (session) soap_serialize_ex__Session(s, session);
        soap_serialize_ex__store(s, request);
    }
    auto write = [&]() {
        return soap_envelope_begin_out(s) || put_header(s, session) || soap_body_begin_out(s) ||
               soap_put_ex__store(s, request, "ex:store", nullptr) || soap_body_end_out(s) ||
               soap_envelope_end_out(s);
    };
    if (soap_begin_count(s)) return s->status;
    if ((s->active_mode & MODE_COUNTING) && write()) return s->status;
    if (soap_end_count(s) || soap_begin_send(s) || write() || soap_end_send(s)) return s->status;
    return STATUS_OK;
}

/* Reads a whole request; the data lives in the context until soap_end. */
inline int recv_store(struct soap *s, struct ex__Session **session, struct ex__store *request) {
    if (register_types(s) || soap_begin_recv(s) || soap_envelope_begin_in(s) || recv_header(s, session) ||
        soap_body_begin_in(s))
        return s->status;
    if (!soap_get_ex__store(s, request, "ex:store", nullptr)) return s->status;
    if (s->status || soap_body_end_in(s) || soap_envelope_end_in(s) || soap_end_recv(s))
        return s->status;
    return STATUS_OK;
}

/* The server's answer and the client's reading of it (or of a fault). */
inline int send_store_response(struct soap *s, const struct ex__storeResponse *response) {
    if (register_types(s)) return s->status;
    auto write = [&]() {
        return soap_envelope_begin_out(s) || soap_body_begin_out(s) ||
               soap_put_ex__storeResponse(s, response, "ex:storeResponse", nullptr) ||
               soap_body_end_out(s) || soap_envelope_end_out(s);
    };
    if (soap_begin_count(s)) return s->status;
    if ((s->active_mode & MODE_COUNTING) && write()) return s->status;
    if (soap_end_count(s) || soap_response(s, 200) || write() || soap_end_send(s)) return s->status;
    return STATUS_OK;
}

inline int recv_store_response(struct soap *s, struct ex__storeResponse *response) {
    if (register_types(s) || soap_begin_recv(s) || soap_envelope_begin_in(s) || soap_recv_header(s) ||
        soap_body_begin_in(s))
        return soap_closesock(s);
    if (!soap_get_ex__storeResponse(s, response, "ex:storeResponse", nullptr))
        return soap_recv_fault(s);
    if (soap_body_end_in(s) || soap_envelope_end_in(s) || soap_end_recv(s))
        return soap_closesock(s);
    return soap_closesock(s);
}

}  // namespace example

#endif

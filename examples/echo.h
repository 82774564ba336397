// The echo service's vocabulary, written the way an application's
// serializers are: one family of soap_*_X operations per value type
// (SOAPStruct, an array of strings, base64 data, a list that may be
// cyclic), and one request and one
// answer element per operation, each carrying one value:
//
//   <ns:echoString><inputString>...</inputString></ns:echoString>
//   <ns:echoStringResponse><return>...</return></ns:echoStringResponse>
//
// Two styles: rpc/encoded (SOAP-encoded values with xsi:type, arrays as
// SOAP-ENC:Array) and document/literal wrapped (the same elements, values
// without xsi:type, arrays as repeated <item> elements, nil as xsi:nil).
// The context's encoding_style tells which one is written: the empty text
// for rpc/encoded, null for document/literal. Reading takes either.
// Header-only: the server, the client and the tests share it.
#ifndef QUILLON_EXAMPLE_ECHO_H
#define QUILLON_EXAMPLE_ECHO_H

#include <stdio.h>
#include <string.h>

#include <array>
#include <deque>
#include <vector>

#include "members.h"
#include "quillon.h"

/* Type numbers of the vocabulary, clear of the library's own. */
#define TYPE_ns__float 40
#define TYPE_ns__dateTime 41
#define TYPE_ns__SOAPStruct 42
#define TYPE_ns__ArrayOfstring 43
#define TYPE_ns__base64Binary 44
#define TYPE_ns__SOAPList 45

struct ns__SOAPStruct {
    char *varString;
    int32_t varInt;
    float varFloat;
};

struct ns__ArrayOfstring {
    char **__ptr;
    int32_t __size;
};

struct ns__base64Binary {
    unsigned char *__ptr;
    int32_t __size;
};

/* A linked list whose last node may point back at any node before it (or
 * at itself): the cycle travels as ids and references, in rpc/encoded as
 * the encoding has them, in document/literal as a graph. */
struct ns__SOAPList {
    int32_t varInt;
    struct ns__SOAPList *next;
};

namespace echo {

// Longest string array the service takes.
constexpr int32_t kMaxItems = 100000;

/* The service's names; soap12: a client's table that sends SOAP 1.2 (a
 * server answers in the version of the request with either). */
inline const struct namespace_entry *namespaces(bool soap12 = false) {
    static const char *const envelope[] = {"http://schemas.xmlsoap.org/soap/envelope/",
                                           "http://www.w3.org/2003/05/soap-envelope"};
    static const char *const encoding[] = {"http://schemas.xmlsoap.org/soap/encoding/",
                                           "http://www.w3.org/2003/05/soap-encoding"};
    // A row's second URI is the one it also accepts.
    static const char *const other_envelope[] = {"http://www.w3.org/*/soap-envelope", envelope[0]};
    static const char *const other_encoding[] = {"http://www.w3.org/*/soap-encoding", encoding[0]};
    auto table = [](int v) {
        return std::array<struct namespace_entry, 6>{
            {{"SOAP-ENV", envelope[v], other_envelope[v], nullptr},
             {"SOAP-ENC", encoding[v], other_encoding[v], nullptr},
             {"xsi", "http://www.w3.org/2001/XMLSchema-instance",
              "http://www.w3.org/*/XMLSchema-instance", nullptr},
             {"xsd", "http://www.w3.org/2001/XMLSchema", "http://www.w3.org/*/XMLSchema", nullptr},
             {"ns", "urn:quillon:echo", nullptr, nullptr},
             {nullptr, nullptr, nullptr, nullptr}}};
    };
    static const std::array<struct namespace_entry, 6> tables[] = {table(0), table(1)};
    return tables[soap12 ? 1 : 0].data();
}

/* Document/literal: no encoding style is written. */
inline bool literal(const struct soap *s) { return s->encoding_style == nullptr; }

/* The xsi:type to write: none in document/literal. */
inline const char *typed(const struct soap *s, const char *type) {
    return literal(s) ? "" : type;
}

/* A string; a null one is written nil (xsi:nil) in either style, not left
 * out: an rpc parameter left out is a missing argument to most servers, and
 * the literal schema makes every string nillable. */
inline int out_text(struct soap *s, const char *tag, char *const *text, const char *type) {
    if (!*text) return soap_element_nil(s, tag, -1, nullptr);
    return soap_out_string(s, tag, -1, text, typed(s, type));
}

}  // namespace echo

/* ---- ns__SOAPStruct ---- */

inline void soap_default_ns__SOAPStruct(struct soap *, struct ns__SOAPStruct *a) {
    memset(a, 0, sizeof *a);
}

inline void soap_serialize_ns__SOAPStruct(struct soap *s, const struct ns__SOAPStruct *a) {
    soap_serialize_string(s, &a->varString);
}

inline int soap_out_ns__SOAPStruct(struct soap *s, const char *tag, int id,
                                   const struct ns__SOAPStruct *a, const char *type) {
    if (soap_element_begin_out(s, tag, soap_embedded_id(s, id, a, TYPE_ns__SOAPStruct),
                               echo::typed(s, type ? type : "ns:SOAPStruct")) ||
        echo::out_text(s, "varString", &a->varString, "xsd:string") ||
        soap_outint(s, "varInt", -1, &a->varInt, echo::typed(s, "xsd:int"), TYPE_int) ||
        soap_outfloat(s, "varFloat", -1, &a->varFloat, echo::typed(s, "xsd:float"),
                      TYPE_ns__float))
        return s->status;
    return soap_element_end_out(s, tag);
}

inline struct ns__SOAPStruct *soap_in_ns__SOAPStruct(struct soap *s, const char *tag,
                                                     struct ns__SOAPStruct *a, const char *type) {
    // In place, or a reference to an independent element read later.
    bool members;
    a = example::begin_in(s, tag, a, type, TYPE_ns__SOAPStruct, &members);
    if (!members) return a;
    bool text = false, number = false, real = false;
    for (;;) {
        s->status = STATUS_TAG_MISMATCH;
        if (example::offer_simple(s, text) && soap_in_string(s, "varString", &a->varString, "xsd:string")) {
            text = true;
            continue;
        }
        if (example::offer_simple(s, number) && soap_inint(s, "varInt", &a->varInt, "xsd:int", TYPE_int)) {
            number = true;
            continue;
        }
        if (example::offer_simple(s, real) &&
            soap_infloat(s, "varFloat", &a->varFloat, "xsd:float", TYPE_ns__float)) {
            real = true;
            continue;
        }
        int r = example::next_child(s);
        if (r < 0) return nullptr;
        if (r == 0) break;
    }
    return soap_element_end_in(s, tag) ? nullptr : a;
}

/* ---- ns__ArrayOfstring: a SOAP-encoded array ---- */

inline void soap_default_ns__ArrayOfstring(struct soap *, struct ns__ArrayOfstring *a) {
    a->__ptr = nullptr;
    a->__size = 0;
}

inline void soap_serialize_ns__ArrayOfstring(struct soap *s, const struct ns__ArrayOfstring *a) {
    for (int32_t i = 0; i < a->__size; i++) soap_serialize_string(s, &a->__ptr[i]);
}

inline int soap_out_ns__ArrayOfstring(struct soap *s, const char *tag, int id,
                                      const struct ns__ArrayOfstring *a, const char *) {
    if (echo::literal(s)) {
        if (soap_element_begin_out(s, tag, -1, "")) return s->status;
        for (int32_t i = 0; i < a->__size; i++)
            if (echo::out_text(s, "item", &a->__ptr[i], "")) return s->status;
        return soap_element_end_out(s, tag);
    }
    char type[SOAP_TEXT_BUFFER_SIZE];
    const char *t = soap_putsize(s, "xsd:string", a->__size);
    snprintf(type, sizeof type, "%s", t ? t : "");
    if (soap_array_begin_out(s, tag, id, type, nullptr)) return s->status;
    for (int32_t i = 0; i < a->__size; i++)
        if (soap_out_string(s, "item", -1, &a->__ptr[i], "")) return s->status;
    return soap_element_end_out(s, tag);
}

// The declared size fixes the slots; an array without one grows a block a
// piece at a time. Either way no more than echo::kMaxItems items.
inline struct ns__ArrayOfstring *soap_in_ns__ArrayOfstring(struct soap *s, const char *tag,
                                                           struct ns__ArrayOfstring *a,
                                                           const char *) {
    if (soap_element_begin_in(s, tag, 1, nullptr)) return nullptr;
    // This vocabulary takes a shared array only in place: a reference to
    // one is refused rather than read as an empty array.
    if (*s->href_buffer) {
        s->status = STATUS_TYPE_MISMATCH;
        return nullptr;
    }
    if (soap_match_array(s, "xsd:string")) {
        s->status = STATUS_TYPE_MISMATCH;
        return nullptr;
    }
    if (!a && !(a = static_cast<struct ns__ArrayOfstring *>(soap_malloc(s, sizeof *a))))
        return nullptr;
    soap_default_ns__ArrayOfstring(s, a);
    if (!s->in_body) return a;
    int32_t declared = -1;
    if (*s->array_size_buffer) {
        int offset = 0;
        declared = soap_getsize(s->array_size_buffer, s->array_offset_buffer, &offset);
        if (declared < 0 || declared > echo::kMaxItems || offset != 0) {
            s->status = STATUS_INDEX_OUT_OF_BOUNDS;
            return nullptr;
        }
    }
    constexpr int32_t kPiece = 16;
    if (soap_new_block(s)) {
        s->status = STATUS_OUT_OF_MEMORY;
        return nullptr;
    }
    char **piece = nullptr;
    int32_t n = 0, used = kPiece;
    for (;;) {
        if (declared >= 0 && n == declared) {
            if (soap_peek_element(s) == STATUS_OK) {
                soap_end_block(s);
                s->status = STATUS_INDEX_OUT_OF_BOUNDS;
                return nullptr;
            }
            break;
        }
        if (used == kPiece) {
            if (n >= echo::kMaxItems ||
                !(piece = static_cast<char **>(soap_push_block(s, kPiece * sizeof *piece)))) {
                if (s->status == STATUS_OK) s->status = STATUS_OUT_OF_MEMORY;
                if (n >= echo::kMaxItems) s->status = STATUS_INDEX_OUT_OF_BOUNDS;
                soap_end_block(s);
                return nullptr;
            }
            used = 0;
        }
        piece[used] = nullptr;
        if (!soap_in_string(s, "item", &piece[used], "xsd:string")) {
            if (s->status == STATUS_NO_TAG) break;
            soap_end_block(s);
            return nullptr;
        }
        used++;
        n++;
    }
    s->status = STATUS_OK;
    // Items a declared array does not send are null.
    int32_t size = declared >= 0 ? declared : n;
    if (!piece) used = 0;  // no piece was taken
    soap_size_block(s, used * sizeof *piece);
    char **slots = reinterpret_cast<char **>(soap_save_block(s, nullptr, 1));
    if (n && !slots) return nullptr;
    if (size > n) {
        char **all = static_cast<char **>(soap_malloc(s, static_cast<size_t>(size) * sizeof *all));
        if (!all) return nullptr;
        for (int32_t i = 0; i < size; i++) all[i] = i < n ? slots[i] : nullptr;
        slots = all;
    }
    a->__ptr = slots;
    a->__size = size;
    return soap_element_end_in(s, tag) ? nullptr : a;
}

/* ---- ns__base64Binary ---- */

inline void soap_default_ns__base64Binary(struct soap *, struct ns__base64Binary *a) {
    a->__ptr = nullptr;
    a->__size = 0;
}

inline void soap_serialize_ns__base64Binary(struct soap *, const struct ns__base64Binary *) {}

inline int soap_out_ns__base64Binary(struct soap *s, const char *tag, int id,
                                     const struct ns__base64Binary *a, const char *type) {
    if (soap_element_begin_out(s, tag, id, echo::typed(s, type ? type : "xsd:base64Binary")) ||
        soap_putbase64(s, a->__ptr, a->__size))
        return s->status;
    return soap_element_end_out(s, tag);
}

inline struct ns__base64Binary *soap_in_ns__base64Binary(struct soap *s, const char *tag,
                                                         struct ns__base64Binary *a,
                                                         const char *type) {
    if (soap_element_begin_in(s, tag, 0, type)) return nullptr;
    // Binary data is taken in place only: a reference is refused rather than
    // read as no data.
    if (*s->href_buffer) {
        s->status = STATUS_TYPE_MISMATCH;
        return nullptr;
    }
    if (!a && !(a = static_cast<struct ns__base64Binary *>(soap_malloc(s, sizeof *a))))
        return nullptr;
    soap_default_ns__base64Binary(s, a);
    if (s->in_body) {
        int length = 0;
        a->__ptr = soap_getbase64(s, &length);
        if (!a->__ptr && s->status) return nullptr;
        a->__size = length;
        if (soap_element_end_in(s, tag)) return nullptr;
    }
    return a;
}

/* ---- ns__SOAPList: a node and the pointer to the next one ---- */

inline int soap_out_PointerTons__SOAPList(struct soap *s, const char *tag, int id,
                                          struct ns__SOAPList *const *a, const char *type);
inline struct ns__SOAPList **soap_in_PointerTons__SOAPList(struct soap *s, const char *tag,
                                                           struct ns__SOAPList **a,
                                                           const char *type);

/* Marks the nodes the list reaches: a node reached twice (the one a cycle
 * comes back to) is shared, and the marking stops there. */
inline void soap_serialize_PointerTons__SOAPList(struct soap *s, struct ns__SOAPList *const *a) {
    for (struct ns__SOAPList *n = *a; n && !soap_reference(s, n, TYPE_ns__SOAPList); n = n->next) {
    }
}

inline void soap_serialize_ns__SOAPList(struct soap *s, const struct ns__SOAPList *a) {
    soap_serialize_PointerTons__SOAPList(s, &a->next);
}

/* The last node's next is left out: an accessor left out is null in the
 * encoding and the schema makes it optional, and stacks that read a nil
 * element of a struct type as an empty struct read no element as none. */
inline int soap_out_ns__SOAPList(struct soap *s, const char *tag, int id,
                                 const struct ns__SOAPList *a, const char *type) {
    // Each node written inline is a level of recursion.
    if (s->nesting_level > example::kMaxNesting) return s->status = STATUS_OCCURS;
    if (soap_element_begin_out(s, tag, soap_embedded_id(s, id, a, TYPE_ns__SOAPList),
                               echo::typed(s, type ? type : "ns:SOAPList")) ||
        soap_outint(s, "varInt", -1, &a->varInt, echo::typed(s, "xsd:int"), TYPE_int) ||
        (a->next && soap_out_PointerTons__SOAPList(s, "next", -1, &a->next, "ns:SOAPList")))
        return s->status;
    return soap_element_end_out(s, tag);
}

inline struct ns__SOAPList *soap_in_ns__SOAPList(struct soap *s, const char *tag,
                                                 struct ns__SOAPList *a, const char *type) {
    // A node typed as the encoding's generic struct (as stacks write the
    // objects inside an object) is a node too.
    if (type && soap_peek_element(s) == STATUS_OK && *s->type_buffer &&
        !soap_match_tag(s, s->type_buffer, "SOAP-ENC:Struct"))
        type = nullptr;
    bool members;
    a = example::begin_in(s, tag, a, type, TYPE_ns__SOAPList, &members);
    if (!members) return a;
    bool number = false, next = false;
    for (;;) {
        s->status = STATUS_TAG_MISMATCH;
        if (example::offer_simple(s, number) && soap_inint(s, "varInt", &a->varInt, "xsd:int", TYPE_int)) {
            number = true;
            continue;
        }
        if (example::offer_pointer(s, next) &&
            soap_in_PointerTons__SOAPList(s, "next", &a->next, "ns:SOAPList")) {
            next = true;
            continue;
        }
        int r = example::next_child(s);
        if (r < 0) return nullptr;
        if (r == 0) break;
    }
    return soap_element_end_in(s, tag) ? nullptr : a;
}

/* A null pointer is written nil, as the strings are; a node written before
 * (or shared, in SOAP 1.1 rpc/encoded) as a reference to its id. */
inline int soap_out_PointerTons__SOAPList(struct soap *s, const char *tag, int id,
                                          struct ns__SOAPList *const *a, const char *type) {
    if (!*a) return soap_element_nil(s, tag, -1, nullptr);
    id = soap_element_id(s, tag, id, *a, nullptr, 0, echo::typed(s, type), TYPE_ns__SOAPList);
    if (id < 0) return s->status;
    return soap_out_ns__SOAPList(s, tag, id, *a, type);
}

// Nodes inline nest through their next.
inline struct ns__SOAPList **soap_in_PointerTons__SOAPList(struct soap *s, const char *tag,
                                                           struct ns__SOAPList **a,
                                                           const char *type) {
    return example::pointer_in(s, tag, a, type, TYPE_ns__SOAPList, soap_in_ns__SOAPList);
}

namespace echo {

/* What a list is, its nodes aside: their values in order, and the number
 * of the node the last one points back at (-1: none). Two lists are the
 * same when their shapes are. At most limit nodes are walked. */
struct ListShape {
    std::vector<int32_t> values;
    int back = -1;
    bool operator==(const ListShape &o) const { return values == o.values && back == o.back; }
};

/* A list of the values in nodes (which must outlive it), its last node
 * pointing back at the node numbered back (-1: at none); null for no values. */
inline struct ns__SOAPList *make_list(std::deque<struct ns__SOAPList> &nodes,
                                      const std::vector<int32_t> &values, int back) {
    if (values.empty()) return nullptr;
    size_t first = nodes.size();
    for (int32_t v : values) nodes.push_back({v, nullptr});
    for (size_t i = first; i + 1 < nodes.size(); i++) nodes[i].next = &nodes[i + 1];
    if (back >= 0) nodes.back().next = &nodes[first + static_cast<size_t>(back)];
    return &nodes[first];
}

inline ListShape shape(const struct ns__SOAPList *l, size_t limit = 1000) {
    ListShape r;
    std::vector<const struct ns__SOAPList *> seen;
    for (; l && seen.size() < limit; l = l->next) {
        for (size_t i = 0; i < seen.size(); i++)
            if (seen[i] == l) {
                r.back = static_cast<int>(i);
                return r;
            }
        seen.push_back(l);
        r.values.push_back(l->varInt);
    }
    return r;
}

/* Whether the list comes back to a node it passed (two walkers, one twice
 * as fast as the other, meet only then). */
inline bool cyclic(const struct ns__SOAPList *list) {
    for (const struct ns__SOAPList *slow = list, *fast = list; fast && fast->next;) {
        slow = slow->next;
        fast = fast->next->next;
        if (slow == fast) return true;
    }
    return false;
}

/* The value of one operation, whichever its type. */
struct Value {
    char *text = nullptr;
    int32_t integer = 0;
    float real = 0;
    int64_t date = 0;
    struct ns__SOAPStruct record = {};
    struct ns__ArrayOfstring strings = {};
    struct ns__base64Binary bytes = {};
    struct ns__SOAPList *list = nullptr;
};

/* The operations: name, member of the request, and how the value is written
 * and read. The last one answers with a fault. */
struct Operation {
    const char *name;      // "echoString"
    const char *request;   // "ns:echoString"
    const char *response;  // "ns:echoStringResponse"
    const char *member;    // "inputString"
    void (*serialize)(struct soap *, const Value &);
    int (*out)(struct soap *, const char *tag, const Value &);
    bool (*in)(struct soap *, const char *tag, Value &);
};

inline const Operation *operations() {
    static const Operation table[] = {
        {"echoString", "ns:echoString", "ns:echoStringResponse", "inputString",
         [](struct soap *s, const Value &v) { soap_serialize_string(s, &v.text); },
         [](struct soap *s, const char *tag, const Value &v) {
             return out_text(s, tag, &v.text, "xsd:string");
         },
         [](struct soap *s, const char *tag, Value &v) {
             return soap_in_string(s, tag, &v.text, "xsd:string") != nullptr;
         }},
        {"echoInteger", "ns:echoInteger", "ns:echoIntegerResponse", "inputInteger",
         [](struct soap *, const Value &) {},
         [](struct soap *s, const char *tag, const Value &v) {
             return soap_outint(s, tag, -1, &v.integer, typed(s, "xsd:int"), TYPE_int);
         },
         [](struct soap *s, const char *tag, Value &v) {
             return soap_inint(s, tag, &v.integer, "xsd:int", TYPE_int) != nullptr;
         }},
        {"echoFloat", "ns:echoFloat", "ns:echoFloatResponse", "inputFloat",
         [](struct soap *, const Value &) {},
         [](struct soap *s, const char *tag, const Value &v) {
             return soap_outfloat(s, tag, -1, &v.real, typed(s, "xsd:float"), TYPE_ns__float);
         },
         [](struct soap *s, const char *tag, Value &v) {
             return soap_infloat(s, tag, &v.real, "xsd:float", TYPE_ns__float) != nullptr;
         }},
        {"echoStruct", "ns:echoStruct", "ns:echoStructResponse", "inputStruct",
         [](struct soap *s, const Value &v) { soap_serialize_ns__SOAPStruct(s, &v.record); },
         [](struct soap *s, const char *tag, const Value &v) {
             return soap_out_ns__SOAPStruct(s, tag, -1, &v.record, "ns:SOAPStruct");
         },
         [](struct soap *s, const char *tag, Value &v) {
             return soap_in_ns__SOAPStruct(s, tag, &v.record, "ns:SOAPStruct") != nullptr;
         }},
        {"echoStringArray", "ns:echoStringArray", "ns:echoStringArrayResponse",
         "inputStringArray",
         [](struct soap *s, const Value &v) { soap_serialize_ns__ArrayOfstring(s, &v.strings); },
         [](struct soap *s, const char *tag, const Value &v) {
             return soap_out_ns__ArrayOfstring(s, tag, -1, &v.strings, nullptr);
         },
         [](struct soap *s, const char *tag, Value &v) {
             return soap_in_ns__ArrayOfstring(s, tag, &v.strings, nullptr) != nullptr;
         }},
        {"echoBase64", "ns:echoBase64", "ns:echoBase64Response", "inputBase64",
         [](struct soap *, const Value &) {},
         [](struct soap *s, const char *tag, const Value &v) {
             return soap_out_ns__base64Binary(s, tag, -1, &v.bytes, "xsd:base64Binary");
         },
         [](struct soap *s, const char *tag, Value &v) {
             return soap_in_ns__base64Binary(s, tag, &v.bytes, "xsd:base64Binary") != nullptr;
         }},
        {"echoDate", "ns:echoDate", "ns:echoDateResponse", "inputDate",
         [](struct soap *, const Value &) {},
         [](struct soap *s, const char *tag, const Value &v) {
             return soap_outdateTime(s, tag, -1, &v.date, typed(s, "xsd:dateTime"),
                                     TYPE_ns__dateTime);
         },
         [](struct soap *s, const char *tag, Value &v) {
             return soap_indateTime(s, tag, &v.date, "xsd:dateTime", TYPE_ns__dateTime) != nullptr;
         }},
        {"echoList", "ns:echoList", "ns:echoListResponse", "inputList",
         [](struct soap *s, const Value &v) { soap_serialize_PointerTons__SOAPList(s, &v.list); },
         [](struct soap *s, const char *tag, const Value &v) {
             return soap_out_PointerTons__SOAPList(s, tag, -1, &v.list, "ns:SOAPList");
         },
         [](struct soap *s, const char *tag, Value &v) {
             return soap_in_PointerTons__SOAPList(s, tag, &v.list, "ns:SOAPList") != nullptr;
         }},
        // Takes a text and answers with a server fault carrying it.
        {"echoFault", "ns:echoFault", "ns:echoFaultResponse", "inputString",
         [](struct soap *s, const Value &v) { soap_serialize_string(s, &v.text); },
         [](struct soap *s, const char *tag, const Value &v) {
             return out_text(s, tag, &v.text, "xsd:string");
         },
         [](struct soap *s, const char *tag, Value &v) {
             return soap_in_string(s, tag, &v.text, "xsd:string") != nullptr;
         }},
        {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    };
    return table;
}

/* The struct and the list node are read as independent elements too (the
 * multi-reference form of SOAP 1.1 encoding), and shared list nodes are
 * written so, so the dispatchers learn their operations. */
inline int register_types(struct soap *s) {
    if (soap_register_type(
            s, TYPE_ns__SOAPList, "ns:SOAPList", nullptr,
            [](struct soap *c, const char *tag, void *value, const char *type) -> void * {
                return soap_in_ns__SOAPList(c, tag, static_cast<struct ns__SOAPList *>(value), type);
            },
            [](struct soap *c, const char *tag, int id, const void *value, const char *type) {
                return soap_out_ns__SOAPList(c, tag, id, static_cast<const struct ns__SOAPList *>(value),
                                             type);
            },
            [](struct soap *c, const void *value) {
                soap_serialize_ns__SOAPList(c, static_cast<const struct ns__SOAPList *>(value));
            }))
        return s->status;
    return soap_register_type(
        s, TYPE_ns__SOAPStruct, "ns:SOAPStruct", nullptr,
        [](struct soap *c, const char *tag, void *value, const char *type) -> void * {
            return soap_in_ns__SOAPStruct(c, tag, static_cast<struct ns__SOAPStruct *>(value),
                                          type);
        },
        [](struct soap *c, const char *tag, int id, const void *value, const char *type) {
            return soap_out_ns__SOAPStruct(c, tag, id,
                                           static_cast<const struct ns__SOAPStruct *>(value), type);
        },
        [](struct soap *c, const void *value) {
            soap_serialize_ns__SOAPStruct(c, static_cast<const struct ns__SOAPStruct *>(value));
        });
}

inline const Operation *find_operation(const char *name) {
    for (const Operation *op = operations(); op->name; op++)
        if (!strcmp(op->name, name)) return op;
    return nullptr;
}

/* Writes <wrapper><member>value</member></wrapper> as the whole body, and
 * behind it the data the value shares (SOAP 1.1 rpc/encoded writes it once,
 * as independent elements its references point to). */
inline int put_body(struct soap *s, const char *wrapper, const char *member, const Operation &op,
                    const Value &v) {
    if (soap_element_begin_out(s, wrapper, 0, nullptr) || op.out(s, member, v) ||
        soap_element_end_out(s, wrapper) || soap_putindependent(s))
        return s->status;
    return STATUS_OK;
}

/* Reads <wrapper><member>value</member></wrapper> and the independent
 * elements behind it; the wrapper was peeked. */
inline int get_body(struct soap *s, const char *wrapper, const char *member, const Operation &op,
                    Value &v) {
    if (soap_element_begin_in(s, wrapper, 0, nullptr)) return s->status;
    if (!s->in_body) return s->status = STATUS_OK;
    bool taken = false;
    for (;;) {
        s->status = STATUS_TAG_MISMATCH;
        if (example::offer_simple(s, taken) && op.in(s, member, v)) {
            taken = true;
            continue;
        }
        int r = example::next_child(s);
        if (r < 0) return s->status;
        if (r == 0) break;
    }
    if (soap_element_end_in(s, wrapper)) return s->status;
    return soap_getindependent(s);
}

/* A whole message whose body is one wrapper element: the marking pass, the
 * counting pass when the transfer needs one, then the message. A server
 * answers (begin is soap_response), a client sends its request (begin is
 * soap_connect). */
template <typename Begin>
int send_message(struct soap *s, const char *wrapper, const char *member, const Operation &op,
                 const Value &v, Begin begin) {
    // A literal message is written as a tree unless graphs are asked for;
    // a cyclic list has no tree, so it goes as a graph (ids and references)
    // rather than without end.
    const bool graph = literal(s) && cyclic(v.list) && !(s->output_mode & MODE_GRAPH);
    if (graph) s->output_mode |= MODE_GRAPH;
    op.serialize(s, v);
    auto write = [&]() {
        return soap_envelope_begin_out(s) || soap_putheader(s) || soap_body_begin_out(s) ||
               put_body(s, wrapper, member, op, v) || soap_body_end_out(s) ||
               soap_envelope_end_out(s);
    };
    int r = STATUS_OK;
    if (soap_begin_count(s) || ((s->active_mode & MODE_COUNTING) && write()) || soap_end_count(s) ||
        begin() || write() || soap_end_send(s))
        r = s->status;
    if (graph) s->output_mode &= ~MODE_GRAPH;
    return r;
}

/* One call: sends the request to endpoint and reads the answer (or the
 * fault) into result, in rpc/encoded or document/literal. The status of the
 * call. */
inline int call(struct soap *s, const char *endpoint, const Operation &op, const Value &input,
                Value &result, bool document_literal = false) {
    s->encoding_style = document_literal ? nullptr : "";
    if (!s->namespace_table) soap_set_namespaces(s, namespaces());
    if (register_types(s)) return s->status;
    char action[128];
    snprintf(action, sizeof action, "urn:quillon:echo#%s", op.name);
    int r = send_message(s, op.request, op.member, op, input,
                         [&] { return soap_connect(s, endpoint, action); });
    if (r) return soap_closesock(s);
    if (soap_begin_recv(s) || soap_envelope_begin_in(s) || soap_recv_header(s) ||
        soap_body_begin_in(s))
        return soap_closesock(s);
    if (soap_peek_element(s) == STATUS_OK && soap_match_tag(s, s->tag_buffer, op.response) == 0) {
        if (get_body(s, op.response, "return", op, result)) return soap_closesock(s);
    } else {
        return soap_recv_fault(s);
    }
    (void)(soap_body_end_in(s) || soap_envelope_end_in(s) || soap_end_recv(s));
    return soap_closesock(s);
}

/* The path of the document/literal service; every other path is the
 * rpc/encoded one. */
constexpr const char kLiteralPath[] = "/literal";

/* Whether the request's path (its query aside) is the document/literal
 * service's. */
inline bool literal_path(const char *path) {
    size_t n = strlen(kLiteralPath);
    return !strncmp(path, kLiteralPath, n) && (path[n] == '\0' || path[n] == '?');
}

/* The server's side of one request on a connection already accepted (and
 * shaken hands with, for TLS): reads it, answers it, and keeps the
 * connection when both sides asked for that. The status of the exchange;
 * STATUS_STOP when the request was a GET the context's http_get_hook
 * answered. */
inline int serve_request(struct soap *s) {
    s->encoding_style = "";
    if (!s->namespace_table) soap_set_namespaces(s, namespaces());
    if (register_types(s)) return s->status;
    if (soap_begin_recv(s)) {
        // A client that went away between requests is no failure, and a
        // GET the hook answered needs nothing more.
        if (s->status == STATUS_EOF || s->status == STATUS_STOP) return s->status;
        return soap_send_fault(s);
    }
    if (literal_path(s->url_path)) s->encoding_style = nullptr;
    if (soap_envelope_begin_in(s) || soap_recv_header(s) || soap_body_begin_in(s))
        return soap_send_fault(s);
    const Operation *op = nullptr;
    if (soap_peek_element(s) == STATUS_OK) {
        for (const Operation *o = operations(); o->name; o++)
            if (soap_match_tag(s, s->tag_buffer, o->request) == 0) op = o;
    }
    if (!op) {
        if (s->status == STATUS_OK) s->status = STATUS_NO_METHOD;
        return soap_send_fault(s);
    }
    Value v;
    if (get_body(s, op->request, op->member, *op, v) || soap_body_end_in(s) ||
        soap_envelope_end_in(s) || soap_end_recv(s))
        return soap_send_fault(s);
    if (!strcmp(op->name, "echoFault")) {
        soap_receiver_fault(s, v.text ? v.text : "echoFault", "<ns:reason>asked for</ns:reason>");
        return soap_send_fault(s);
    }
    bool begun = false;
    if (send_message(s, op->response, "return", *op, v, [&] {
            begun = true;
            return soap_response(s, 200);
        }) &&
        !begun) {
        // The answer was refused while it was measured, before a byte of it
        // went (a list longer than its nodes may nest): a fault instead.
        soap_receiver_fault(s, "The answer cannot be written", nullptr);
        return soap_send_fault(s);
    }
    return soap_closesock(s);
}

}  // namespace echo

#endif

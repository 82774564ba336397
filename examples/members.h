// Member loops and record readers shared by the example vocabularies: how a
// generated-style reader offers children to its members, and how it begins
// a record that may be written in place or as a reference to an
// independent element.
#ifndef QUILLON_EXAMPLE_MEMBERS_H
#define QUILLON_EXAMPLE_MEMBERS_H

#include <string.h>

#include "quillon.h"

namespace example {

/* Deepest element nesting at which a record is still read or written
 * through a pointer. */
constexpr uint32_t kMaxNesting = 2000;

/* Member loops: a simple member is offered the next child on another tag or
 * no tag, a pointer member only on another tag; a child no member takes is
 * skipped or refused. */
inline bool offer_simple(const struct soap *s, bool taken) {
    return !taken && (s->status == STATUS_TAG_MISMATCH || s->status == STATUS_NO_TAG);
}
inline bool offer_pointer(const struct soap *s, bool taken) {
    return !taken && s->status == STATUS_TAG_MISMATCH;
}
/* 1: next child, 0: no more children, -1: failure. */
inline int next_child(struct soap *s) {
    if (s->status == STATUS_TAG_MISMATCH) s->status = soap_ignore_element(s);
    if (s->status == STATUS_NO_TAG) return 0;
    return s->status ? -1 : 1;
}

/* Begins reading a record element; *members says whether its members follow
 * (otherwise it was a reference and the result is the forwarded record). */
template <typename T>
T *begin_in(struct soap *s, const char *tag, T *a, const char *type, int type_number,
            bool *members) {
    *members = false;
    if (soap_element_begin_in(s, tag, 0, type)) return nullptr;
    a = static_cast<T *>(
        soap_id_enter(s, s->id_buffer, a, type_number, sizeof(T), 0, nullptr, nullptr, nullptr));
    if (!a) return nullptr;
    memset(a, 0, sizeof(T));
    if (s->in_body && !*s->href_buffer) {
        *members = true;
        return a;
    }
    a = static_cast<T *>(
        soap_id_forward(s, s->href_buffer, a, 0, type_number, 0, sizeof(T), 0, nullptr));
    if (s->in_body && soap_element_end_in(s, tag)) return nullptr;
    return a;
}

/* Reads a pointer to a record: nil, a reference to a record read before or
 * after (href="#id", or ref="id" in SOAP 1.2), or a record in place, read
 * by read(s, tag, null, type). Records nest through such pointers, each
 * level a level of recursion: a hostile message could nest them without
 * end, so deeper than kMaxNesting is refused. */
template <typename T, typename Read>
T **pointer_in(struct soap *s, const char *tag, T **a, const char *type, int type_number,
               Read read) {
    if (s->nesting_level > kMaxNesting) {
        s->status = STATUS_OCCURS;
        return nullptr;
    }
    if (soap_element_begin_in(s, tag, 1, nullptr)) return nullptr;
    if (!a && !(a = static_cast<T **>(soap_malloc(s, sizeof *a)))) return nullptr;
    *a = nullptr;
    if (s->element_is_nil || s->href_buffer[0] == '#') {
        a = reinterpret_cast<T **>(soap_id_lookup(s, s->href_buffer, reinterpret_cast<void **>(a),
                                                  type_number, sizeof(T), 0));
        if (s->in_body && soap_element_end_in(s, tag)) return nullptr;
        return a;
    }
    soap_revert(s);
    if (!(*a = read(s, tag, nullptr, type))) return nullptr;
    return a;
}

}  // namespace example

#endif

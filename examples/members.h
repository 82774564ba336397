// Member loops and record readers shared by the example vocabularies: how a
// generated-style reader offers children to its members, and how it begins
// a record that may be written in place or as a reference to an
// independent element.
#ifndef QUILLON_EXAMPLE_MEMBERS_H
#define QUILLON_EXAMPLE_MEMBERS_H

#include <string.h>

#include "quillon.h"

namespace example {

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

}  // namespace example

#endif

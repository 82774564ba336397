// Internal helpers of the pointer and id tables shared with the XML writer.
#ifndef QUILLON_GRAPH_INTERNAL_H
#define QUILLON_GRAPH_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include "quillon.h"

namespace quillon {

// The mark of an entry that the current pass (counting or sending) uses.
inline unsigned char &pass_mark(const struct soap *s, struct pointer_entry *e) {
    return (s->active_mode & MODE_COUNTING) ? e->count_mark : e->send_mark;
}

// Independent style: SOAP 1.1 encoded output outside the header and without
// MODE_GRAPH writes a shared object once after the body and refers to it
// from every occurrence. Embedded style writes the first occurrence in place
// with its id.
inline bool independent_style(const struct soap *s) {
    return s->soap_version == 1 && s->encoding_style && !(s->active_mode & MODE_GRAPH) &&
           s->message_phase != PHASE_HEADER;
}

// The first non-empty list of a hash table at or after list i, or n when
// there is none. Eight lists are tested per step, so walking the lists of a
// table that holds few entries (the common message, which has no ids at all)
// costs about n/8 steps instead of n.
template <typename Entry>
inline size_t next_used_list(Entry *const *table, size_t i, size_t n) {
    for (; i + 8 <= n; i += 8) {
        uintptr_t any = 0;
        for (size_t k = 0; k < 8; k++) any |= reinterpret_cast<uintptr_t>(table[i + k]);
        if (any) break;
    }
    while (i < n && !table[i]) i++;
    return i;
}

constexpr size_t kIdLists = SOAP_ID_TABLE_SIZE;
constexpr size_t kPointerLists = SOAP_POINTER_TABLE_SIZE;

// Releases the address index of the pointer table (per message).
void pointer_index_release(struct soap *s);

// Empties the pointer table and the id table (graph/release.cpp).
void graph_release(struct soap *s);
// Moves the places the id table keeps that lie in [start, start + size) by
// delta: a block piece there is being copied to start + delta.
void graph_relocate(struct soap *s, const char *start, size_t size, ptrdiff_t delta);

}  // namespace quillon

#endif

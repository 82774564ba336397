// Release and relocation of the pointer and id tables.
#include <string.h>

#include <initializer_list>

#include "context/memory.h"
#include "graph/graph_internal.h"

namespace quillon {
namespace {

// Moves a pointer that lies in [start, start + size) by delta.
inline void relocate(void **slot, const char *start, size_t size, ptrdiff_t delta) {
    const char *a = static_cast<const char *>(*slot);
    if (a >= start && a < start + size) *slot = const_cast<char *>(a) + delta;
}

void release_pointer_table(struct soap *s) {
    const bool had_entries = s->pointer_entry_blocks != nullptr;
    while (s->pointer_entry_blocks) {
        struct pointer_entry_block *b = s->pointer_entry_blocks;
        s->pointer_entry_blocks = b->next;
        mem_free(b);
    }
    // Every entry lives in a block: without blocks the lists are empty.
    if (had_entries) memset(s->pointer_table, 0, sizeof s->pointer_table);
    s->pointer_block_used = 0;
    pointer_index_release(s);
}

void release_id_table(struct soap *s) {
    if (!s->library_private.id_entries) return;
    s->library_private.id_entries = 0;
    for (size_t i = next_used_list(s->id_table, 0, kIdLists); i < kIdLists;
         i = next_used_list(s->id_table, i + 1, kIdLists)) {
        struct id_entry *e = s->id_table[i];
        while (e) {
            struct id_entry *next = e->next;
            struct forward_copy_node *f = e->forward_list;
            while (f) {
                struct forward_copy_node *fn = f->next;
                mem_free(f);
                f = fn;
            }
            mem_free(e);
            e = next;
        }
        s->id_table[i] = nullptr;
    }
}

}  // namespace

void graph_release(struct soap *s) {
    release_pointer_table(s);
    release_id_table(s);
}

void graph_relocate(struct soap *s, const char *start, size_t size, ptrdiff_t delta) {
    if (!s->library_private.id_entries) return;
    for (size_t i = next_used_list(s->id_table, 0, kIdLists); i < kIdLists;
         i = next_used_list(s->id_table, i + 1, kIdLists)) {
        for (struct id_entry *e = s->id_table[i]; e; e = e->next) {
            relocate(&e->object, start, size, delta);
            // The waiting chains are threaded through the waiting places;
            // follow each link while it still lies in the piece.
            for (void **chain : {&e->link_chain, &e->copy_chain}) {
                void **slot = chain;
                while (*slot) {
                    void **next = static_cast<void **>(*slot);
                    relocate(slot, start, size, delta);
                    slot = next;
                }
            }
            for (struct forward_copy_node *f = e->forward_list; f; f = f->next)
                relocate(&f->target, start, size, delta);
        }
    }
}

}  // namespace quillon

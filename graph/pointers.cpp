// The pointer table: every object address met while serialising, with the
// marks that tell the writers where ids and references go.
#include <string.h>

#include "context/memory.h"
#include "graph/graph_internal.h"

namespace quillon {
namespace {

inline size_t pointer_list(const void *p) {
    return (reinterpret_cast<uintptr_t>(p) >> 3) & (SOAP_POINTER_TABLE_SIZE - 1);
}

// Same data pointer and the same first n dimension sizes.
inline bool same_array(const struct array_record *a, const struct array_record *b, int n) {
    if (a == b) return true;
    if (!a || !b || a->data != b->data) return false;
    for (int i = 0; i < n; i++)
        if (a->size[i] != b->size[i]) return false;
    return true;
}

// An open-addressing index of the entries by address and type (the newest
// entry of a key wins, as in the lists). The 1024 lists alone make every
// lookup walk a list that grows with the message; the index keeps lookups
// constant. A slot holds the address beside the entry so that probing past
// other keys touches only the index. The lists stay complete, so everything
// that walks them is unaffected.
struct index_slot {
    const void *address;  // null: empty slot
    struct pointer_entry *entry;
};

struct pointer_index {
    size_t capacity;  // a power of two
    size_t count;
    struct index_slot slots[1];
};

// Set while a message's index could not be grown: lookups walk the lists.
struct pointer_index *const kIndexOff = reinterpret_cast<struct pointer_index *>(1);
constexpr size_t kFirstIndexCapacity = 256;

inline size_t index_hash(const void *p, int type) {
    uint64_t x = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)) ^
                 (static_cast<uint64_t>(static_cast<uint32_t>(type)) << 48);
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    return static_cast<size_t>(x);
}

inline struct pointer_index *index_of(struct soap *s) {
    return static_cast<struct pointer_index *>(s->library_private.pointer_index);
}

// The slot of (p, type), or the empty slot where it would go. p is not null.
struct index_slot *index_slot_of(struct pointer_index *ix, const void *p, int type) {
    size_t mask = ix->capacity - 1;
    for (size_t i = index_hash(p, type) & mask;; i = (i + 1) & mask) {
        struct index_slot *slot = &ix->slots[i];
        if (!slot->address || (slot->address == p && slot->entry->type == type)) return slot;
    }
}

void index_put(struct pointer_index *ix, struct pointer_entry *e) {
    struct index_slot *slot = index_slot_of(ix, e->address, e->type);
    if (!slot->address) ix->count++;
    slot->address = e->address;
    slot->entry = e;
}

struct pointer_index *new_index(size_t capacity) {
    size_t bytes = sizeof(struct pointer_index) + (capacity - 1) * sizeof(struct index_slot);
    auto *ix = static_cast<struct pointer_index *>(mem_alloc(bytes));
    if (ix) {
        memset(ix, 0, bytes);
        ix->capacity = capacity;
    }
    return ix;
}

// Files a new entry; when the index cannot grow it is switched off
// for the rest of the message (the lists still find everything). An array
// entry sits in the list of its data pointer, where a lookup by address
// finds it only when both pointers share a list: the index files it under
// the same rule, so that it answers as the lists would.
void index_add(struct soap *s, struct pointer_entry *e) {
    if (e->array && pointer_list(e->array->data) != pointer_list(e->address)) return;
    struct pointer_index *ix = index_of(s);
    if (ix == kIndexOff) return;
    if (!ix || 2 * (ix->count + 1) > ix->capacity) {
        size_t capacity = ix ? 2 * ix->capacity : kFirstIndexCapacity;
        struct pointer_index *grown = new_index(capacity);
        if (!grown) {
            mem_free(ix);
            s->library_private.pointer_index = kIndexOff;
            return;
        }
        if (ix) {
            for (size_t i = 0; i < ix->capacity; i++)
                if (ix->slots[i].address) index_put(grown, ix->slots[i].entry);
            mem_free(ix);
        }
        s->library_private.pointer_index = ix = grown;
    }
    index_put(ix, e);
}

}  // namespace

void pointer_index_release(struct soap *s) {
    if (s->library_private.pointer_index != kIndexOff) mem_free(s->library_private.pointer_index);
    s->library_private.pointer_index = nullptr;
}

}  // namespace quillon

using namespace quillon;

extern "C" {

int soap_pointer_lookup(struct soap *s, const void *p, int type, struct pointer_entry **out) {
    *out = nullptr;
    if (!p) return 0;
    struct pointer_index *ix = index_of(s);
    if (ix && ix != kIndexOff) {
        struct index_slot *slot = index_slot_of(ix, p, type);
        if (!slot->address) return 0;
        *out = slot->entry;
        return slot->entry->number;
    }
    for (struct pointer_entry *e = s->pointer_table[pointer_list(p)]; e; e = e->next) {
        if (e->address == p && e->type == type) {
            *out = e;
            return e->number;
        }
    }
    return 0;
}

int soap_array_pointer_lookup(struct soap *s, const void *p, const struct array_record *a, int n,
                              int type, struct pointer_entry **out) {
    *out = nullptr;
    if (!p || !a || !a->data) return 0;
    for (struct pointer_entry *e = s->pointer_table[pointer_list(a->data)]; e; e = e->next) {
        if (e->type == type && e->array && same_array(e->array, a, n)) {
            *out = e;
            return e->number;
        }
    }
    return 0;
}

int soap_pointer_enter(struct soap *s, const void *p, const struct array_record *a, int n, int type,
                       struct pointer_entry **out) {
    (void)n;
    if (!s->pointer_entry_blocks || s->pointer_block_used >= SOAP_POINTER_BLOCK_ENTRIES) {
        auto *b = static_cast<struct pointer_entry_block *>(
            mem_alloc(sizeof(struct pointer_entry_block)));
        if (!b) {
            s->status = STATUS_OUT_OF_MEMORY;
            return 0;
        }
        b->next = s->pointer_entry_blocks;
        s->pointer_entry_blocks = b;
        s->pointer_block_used = 0;
    }
    struct pointer_entry *e = &s->pointer_entry_blocks->entries[s->pointer_block_used++];
    *out = e;
    e->address = p;
    e->array = a;
    e->type = type;
    e->count_mark = MARK_ONCE;
    e->send_mark = MARK_ONCE;
    struct pointer_entry **head = &s->pointer_table[pointer_list(a ? a->data : p)];
    e->next = *head;
    *head = e;
    e->number = ++s->id_counter;
    index_add(s, e);
    return e->number;
}

int soap_reference(struct soap *s, const void *p, int type) {
    if (!p || (s->active_mode & MODE_TREE)) return 1;
    struct pointer_entry *e;
    if (soap_pointer_lookup(s, p, type, &e)) {
        if (e->count_mark == MARK_ONCE) {
            e->count_mark = e->send_mark = MARK_SHARED;
            return MARK_SHARED;
        }
        return e->count_mark;
    }
    if (!soap_pointer_enter(s, p, nullptr, 0, type, &e)) return 1;
    return 0;
}

int soap_array_reference(struct soap *s, const void *p, const struct array_record *a, int n,
                         int type) {
    if (!p || !a || !a->data) return 1;
    struct pointer_entry *e;
    if (soap_array_pointer_lookup(s, p, a, n, type, &e)) {
        if (e->count_mark == MARK_ONCE) {
            e->count_mark = e->send_mark = MARK_SHARED;
            return MARK_SHARED;
        }
        return e->count_mark;
    }
    if (!soap_pointer_enter(s, p, a, n, type, &e)) return 1;
    return 0;
}

void soap_embedded(struct soap *s, const void *p, int type) {
    struct pointer_entry *e;
    if (soap_pointer_lookup(s, p, type, &e)) e->count_mark = e->send_mark = MARK_EMBEDDED;
}

int soap_embedded_id(struct soap *s, int id, const void *p, int type) {
    if (s->active_mode & MODE_TREE) return id;
    struct pointer_entry *e;
    if (independent_style(s)) {
        if (id >= 0) return id;
        if (soap_pointer_lookup(s, p, type, &e)) pass_mark(s, e) = MARK_SHARED;
        return -1;
    }
    if (id < 0) {
        id = soap_pointer_lookup(s, p, type, &e);
    } else if (id > 0) {
        if (!soap_pointer_lookup(s, p, type, &e)) return 0;
    } else {
        return 0;
    }
    if (e && id) pass_mark(s, e) = MARK_EMBEDDED;
    return id;
}

int soap_is_embedded(struct soap *s, struct pointer_entry *e) {
    if (!e) return 0;
    if (independent_style(s)) return pass_mark(s, e) != MARK_ONCE;
    return pass_mark(s, e) == MARK_EMBEDDED;
}

int soap_is_single(struct soap *s, struct pointer_entry *e) {
    if (s->message_phase == PHASE_HEADER) return 1;
    if (!e) return 0;
    return pass_mark(s, e) == MARK_ONCE;
}

void soap_set_embedded(struct soap *s, struct pointer_entry *e) {
    if (e) pass_mark(s, e) = MARK_EMBEDDED;
}

int soap_embed(struct soap *s, const void *p, const struct array_record *a, int n, const char *tag,
               int type) {
    (void)tag;
    if (s->soap_version != 1) s->encoding_style_pending = 1;
    struct pointer_entry *e;
    int id =
        a ? soap_array_pointer_lookup(s, p, a, n, type, &e) : soap_pointer_lookup(s, p, type, &e);
    if (!id || soap_is_embedded(s, e) || soap_is_single(s, e)) return 0;
    soap_set_embedded(s, e);
    return id;
}

}  // extern "C"

// What the XML layer holds per message: namespace bindings, the attribute
// list and the working namespace table.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "context/memory.h"
#include "xml/namespace_index.h"
#include "xml/reader_internal.h"

namespace quillon {
namespace {

// Does nothing without a table. The row walk runs only when release_indexed_variants returns
// false, and rows go before the table because they are stored in it.
void release_local_namespaces(struct soap *s) {
    struct namespace_entry *t = s->local_namespace_table;
    if (!t) return;
    if (!release_indexed_variants(s, t))
        for (struct namespace_entry *row = t; row->prefix; row++) {
            if (row->current_uri) {
                // The comparison is by address, not text: encoding_style may point at this very
                // string, so it is reset to an empty literal before release_uri can free the
                // string or reopen its slot.
                if (s->encoding_style == row->current_uri) s->encoding_style = "";
                release_uri(s, row->current_uri);
                row->current_uri = nullptr;
            }
            if (s->encoding_style && s->encoding_style == row->uri) s->encoding_style = "";
        }
    release_table(s, t);
    s->local_namespace_table = nullptr;
}

constexpr size_t kBindingSlot = sizeof(soap_private_block::binding_slots[0]);
constexpr size_t kAttributeSlot = sizeof(soap_private_block::attribute_slots[0]);
constexpr int kSlots = 8;
static_assert(sizeof(soap_private_block::binding_slots) == kSlots * kBindingSlot, "slots");
static_assert(sizeof(soap_private_block::attribute_slots) == kSlots * kAttributeSlot, "slots");
// An attribute slot: the entry with a name of up to kNameEnd bytes from the
// slot's start, then its first value buffer.
constexpr size_t kNameEnd = 80;
constexpr size_t kSlotValueCapacity = kAttributeSlot - kNameEnd;
// Guarantees that a name of at least 16 bytes plus its terminator fits ahead of the value buffer.
static_assert(kNameEnd > offsetof(struct attribute_entry, name) + 16, "slot name room");

// Takes a free slot of mask (one of kSlots) and returns its number, or -1.
int take_slot(uint32_t *mask) {
    // Set bits mark taken slots. With *mask at 0b101, free is 0b11111010, so slot 1 is returned
    // and *mask becomes 0b111. A full mask must return before __builtin_ctz, whose result is
    // undefined for zero.
    uint32_t free = ~*mask & ((1u << kSlots) - 1);
    if (!free) return -1;
    int i = __builtin_ctz(free);
    *mask |= 1u << i;
    return i;
}

// The slot number of pointer p within count slots of size bytes each, or -1.
int slot_of(const void *slots, size_t size, const void *p, int count = kSlots) {
    uintptr_t base = reinterpret_cast<uintptr_t>(slots), q = reinterpret_cast<uintptr_t>(p);
    // Compared as integers because p may belong to an unrelated heap block. The end address is
    // already outside, and the division maps an address inside a slot to that slot's number.
    if (q < base || q >= base + static_cast<size_t>(count) * size) return -1;
    return static_cast<int>((q - base) / size);
}

// False for a slot entry whose value came from mem_alloc, which is how drop_value knows it has to
// free that value.
inline bool slot_value(struct soap *s, const struct attribute_entry *a) {
    return slot_of(s->library_private.attribute_slots, kAttributeSlot, a) >= 0 &&
           a->value == reinterpret_cast<const char *>(a) + kNameEnd;
}

}  // namespace

// Falls back to the heap when size exceeds a slot or all eight are taken. The memory is not
// initialised here.
struct namespace_binding *take_binding(struct soap *s, size_t size) {
    struct soap_private_block &p = s->library_private;
    if (size <= kBindingSlot) {
        int i = take_slot(&p.binding_slots_used);
        if (i >= 0) return reinterpret_cast<struct namespace_binding *>(p.binding_slots[i]);
    }
    return static_cast<struct namespace_binding *>(mem_alloc(size));
}

// No flag records where a binding came from; its address alone decides between clearing a slot bit
// and mem_free.
void release_binding(struct soap *s, struct namespace_binding *b) {
    struct soap_private_block &p = s->library_private;
    int i = slot_of(p.binding_slots, kBindingSlot, b);
    if (i >= 0)
        p.binding_slots_used &= ~(1u << i);
    else
        mem_free(b);
}

struct attribute_entry *new_attribute(struct soap *s, const char *name, size_t n) {
    struct soap_private_block &p = s->library_private;
    struct attribute_entry *a = nullptr;
    // The extra 1 is the terminator, so name and terminator end at or before kNameEnd and cannot
    // run into the value buffer.
    if (offsetof(struct attribute_entry, name) + n + 1 <= kNameEnd) {
        int i = take_slot(&p.attribute_slots_used);
        if (i >= 0) a = reinterpret_cast<struct attribute_entry *>(p.attribute_slots[i]);
    }
    if (!a) {
        a = static_cast<struct attribute_entry *>(
            mem_alloc(offsetof(struct attribute_entry, name) + n + 1));
        if (!a) return nullptr;
    }
    a->next = nullptr;
    a->value = nullptr;
    a->capacity = 0;
    a->namespace_uri = nullptr;
    a->state = ATTRIBUTE_ABSENT;
    memcpy(a->name, name, n);
    a->name[n] = '\0';
    return a;
}

// Overwrites a->value without releasing it, so a value already held must go through drop_value
// first. A heap entry always gets a heap value, since it has no room after its name.
bool give_value(struct soap *s, struct attribute_entry *a, size_t size) {
    if (size <= kSlotValueCapacity &&
        slot_of(s->library_private.attribute_slots, kAttributeSlot, a) >= 0) {
        a->value = reinterpret_cast<char *>(a) + kNameEnd;
        // Records the whole buffer rather than the requested size, so a later longer value can be
        // seen to fit.
        a->capacity = kSlotValueCapacity;
        return true;
    }
    a->value = static_cast<char *>(mem_alloc(size));
    if (!a->value) return false;
    a->capacity = size;
    return true;
}

void drop_value(struct soap *s, struct attribute_entry *a) {
    if (!slot_value(s, a)) mem_free(a->value);
    a->value = nullptr;
    a->capacity = 0;
}

void release_attribute(struct soap *s, struct attribute_entry *a) {
    // Must precede the entry's own release, because it reads a->value and compares it with the
    // entry's address.
    drop_value(s, a);
    struct soap_private_block &p = s->library_private;
    int i = slot_of(p.attribute_slots, kAttributeSlot, a);
    if (i >= 0)
        p.attribute_slots_used &= ~(1u << i);
    else
        mem_free(a);
}

struct namespace_entry *take_table(struct soap *s, size_t rows) {
    struct soap_private_block &p = s->library_private;
    // There is a single table slot, so a second table taken while it is in use comes from the heap
    // whatever its size.
    if (!p.table_slot_used && rows * sizeof(struct namespace_entry) <= sizeof p.table_slot) {
        p.table_slot_used = 1;
        return reinterpret_cast<struct namespace_entry *>(p.table_slot);
    }
    return static_cast<struct namespace_entry *>(mem_alloc(rows * sizeof(struct namespace_entry)));
}

void release_table(struct soap *s, struct namespace_entry *t) {
    // Called while t is still intact, before its slot is reopened or its memory freed.
    namespace_table_released(s, t);
    struct soap_private_block &p = s->library_private;
    if (t == reinterpret_cast<struct namespace_entry *>(p.table_slot))
        p.table_slot_used = 0;
    else
        mem_free(t);
}

char *copy_uri(struct soap *s, const char *uri) {
    struct soap_private_block &p = s->library_private;
    size_t n = strlen(uri);
    // Strictly less, so that the terminator copied with n + 1 also fits.
    if (n < sizeof p.uri_slots[0]) {
        for (int i = 0; i < 2; i++) {
            if (p.uri_slots_used & (1u << i)) continue;
            p.uri_slots_used |= 1u << i;
            char *c = reinterpret_cast<char *>(p.uri_slots[i]);
            memcpy(c, uri, n + 1);
            return c;
        }
    }
    return mem_strndup(uri, n);
}

void release_uri(struct soap *s, char *uri) {
    // A URI recognised as a constant is left alone, being neither a slot nor a heap copy to give
    // back.
    if (soap_namespace_constant(uri)) return;
    struct soap_private_block &p = s->library_private;
    // The count of 2 must match the loop in copy_uri.
    int i = slot_of(p.uri_slots, sizeof p.uri_slots[0], uri, 2);
    if (i >= 0)
        p.uri_slots_used &= ~(1u << i);
    else
        mem_free(uri);
}

void xml_release(struct soap *s) {
    while (s->namespace_bindings) {
        struct namespace_binding *b = s->namespace_bindings;
        // The head moves on before the release, since b->next cannot be read once b is freed.
        s->namespace_bindings = b->next;
        release_binding(s, b);
    }
    while (s->attribute_list) {
        struct attribute_entry *a = s->attribute_list;
        s->attribute_list = a->next;
        release_attribute(s, a);
    }
    // Leaves the table pointer null like both list heads, so a repeated call finds nothing to
    // release.
    release_local_namespaces(s);
}

}  // namespace quillon

// The registry of an application's types: one block per context, rebuilt
// whole when a type is registered (registration is rare, lookups are per
// element) and copied whole with the context.
#include "context/types.h"

#include <string.h>

#include "context/memory.h"

namespace quillon {

namespace {

// Stores an application's types in one heap block: a header, the entries, three hash tables and
// then the texts. Entries refer to texts by byte offset and to one another by index plus one, with
// 0 for none, so the block holds no pointers into itself and a plain byte copy works in another
// context. Registration checks its arguments, builds a complete new block and only then swaps it
// in. Lookups hash a type number or the local part of a name and follow the chain from that
// bucket.
inline uint32_t number_hash(int32_t type) {
    return static_cast<uint32_t>(type) * 2654435761u;
}

inline uint32_t text_hash(const char *p) {
    uint32_t h = 2166136261u;
    while (*p) h = (h ^ static_cast<unsigned char>(*p++)) * 16777619u;
    return h;
}

// The split is at the first colon: "ns:Item" gives "Item", and a name without a colon is its own
// local part. The result points into name, which build relies on to turn it into an offset.
inline const char *local_part(const char *name) {
    const char *c = strchr(name, ':');
    return c ? c + 1 : name;
}

// The tables follow the last entry, each with mask + 1 slots: 0 is keyed by type number, 1 by
// local type name, 2 by local tag. The position depends on count and mask, so both must be set
// before the first call.
inline uint32_t *heads(const soap_type_registry *r, int which) {
    return reinterpret_cast<uint32_t *>(registry_entries(r) + r->count) +
           static_cast<size_t>(which) * (r->mask + 1);
}

// What one entry of the new block is made from.
struct entry_source {
    int32_t type;
    // Both texts may point into the old block, so that block has to outlive the build.
    const char *type_name;
    const char *tag;
    soap_type_in_fn in;
    soap_type_out_fn out;
    soap_type_mark_fn mark;
};

// Builds a registry block from the entries of old (less the one numbered
// like extra) and extra; null when memory runs out.
soap_type_registry *build(const soap_type_registry *old, const entry_source &extra) {
    // The count starts at 1 for extra. This pass must skip exactly the entries that the filling
    // loop below skips, or the block would have the wrong size.
    uint32_t count = 1;
    size_t text = strlen(extra.type_name) + 1 + (extra.tag ? strlen(extra.tag) + 1 : 0);
    const registry_entry *e = old ? registry_entries(old) : nullptr;
    uint32_t old_count = old ? old->count : 0;
    for (uint32_t i = 0; i < old_count; i++) {
        if (e[i].type == extra.type) continue;
        count++;
        text += strlen(registry_text(old, e[i].type_name)) + 1;
        if (e[i].tag) text += strlen(registry_text(old, e[i].tag)) + 1;
    }
    // A power of two lets the mask pick a bucket, and at least two buckets per entry keep the
    // chains short: 4 entries get 8 buckets, 5 get 16.
    uint32_t buckets = 8;
    while (buckets < 2 * count) buckets *= 2;
    size_t names = sizeof(soap_type_registry) + count * sizeof(registry_entry) +
                   3 * static_cast<size_t>(buckets) * sizeof(uint32_t);
    size_t bytes = names + text;
    // Text offsets are stored in 32 bits, so a larger block could not be addressed; the caller
    // sees this as running out of memory.
    if (bytes > UINT32_MAX) return nullptr;
    soap_type_registry *r = static_cast<soap_type_registry *>(mem_alloc(bytes));
    if (!r) return nullptr;
    r->bytes = bytes;
    r->count = count;
    r->mask = buckets - 1;
    // Zero marks an empty bucket, which is why chains store the entry's index plus one.
    memset(heads(r, 0), 0, 3 * static_cast<size_t>(buckets) * sizeof(uint32_t));
    registry_entry *d = registry_entries(r);
    char *base = reinterpret_cast<char *>(r);
    size_t at = names;
    // Appends a text with its NUL and returns its offset from the block's start. Texts come after
    // the header, so no offset is 0 and a tag of 0 can mean that there is none.
    auto put_text = [&](const char *t) {
        size_t n = strlen(t) + 1;
        memcpy(base + at, t, n);
        uint32_t offset = static_cast<uint32_t>(at);
        at += n;
        return offset;
    };
    uint32_t k = 0;
    auto add = [&](const entry_source &src) {
        registry_entry &x = d[k];
        x.type = src.type;
        x.type_name = put_text(src.type_name);
        // The local name shares the bytes of the full one: with "ns:Item" stored at offset 400,
        // type_local is 403.
        x.type_local = x.type_name + static_cast<uint32_t>(local_part(src.type_name) - src.type_name);
        x.tag = src.tag ? put_text(src.tag) : 0;
        x.tag_local = src.tag ? x.tag + static_cast<uint32_t>(local_part(src.tag) - src.tag) : 0;
        x.in = src.in;
        x.out = src.out;
        x.mark = src.mark;
        // Each entry is put at the front of its chains, so a later entry is met before an earlier
        // one in the same bucket.
        uint32_t *h = heads(r, 0) + (number_hash(x.type) & r->mask);
        x.next_number = *h;
        *h = k + 1;
        h = heads(r, 1) + (text_hash(registry_text(r, x.type_local)) & r->mask);
        x.next_name = *h;
        *h = k + 1;
        x.next_tag = 0;
        // A type without a tag stays out of the third table, so the tag search never reads a
        // missing text.
        if (x.tag) {
            h = heads(r, 2) + (text_hash(registry_text(r, x.tag_local)) & r->mask);
            x.next_tag = *h;
            *h = k + 1;
        }
        k++;
    };
    for (uint32_t i = 0; i < old_count; i++) {
        if (e[i].type == extra.type) continue;
        add({e[i].type, registry_text(old, e[i].type_name),
             e[i].tag ? registry_text(old, e[i].tag) : nullptr, e[i].in, e[i].out, e[i].mark});
    }
    // Being added last, the new type comes first in its chains and wins over older types that
    // match the same name.
    add(extra);
    return r;
}

}  // namespace

const registry_entry *registered_type(const struct soap *s, int type) {
    const soap_type_registry *r = s->type_registry;
    if (!r) return nullptr;
    const registry_entry *e = registry_entries(r);
    for (uint32_t i = heads(r, 0)[number_hash(type) & r->mask]; i; i = e[i - 1].next_number)
        if (e[i - 1].type == type) return &e[i - 1];
    return nullptr;
}

// The type name is tried first, and the tag only when no type name matches. Prefixes can differ,
// so the tables use local parts alone, and soap_match_tag then decides on the full names, with 0
// meaning a match. Both name and tag must be non-null.
const registry_entry *registered_type_of_element(struct soap *s, const char *name,
                                                 const char *tag) {
    const soap_type_registry *r = s->type_registry;
    if (!r) return nullptr;
    const registry_entry *e = registry_entries(r);
    const char *local = local_part(name);
    for (uint32_t i = heads(r, 1)[text_hash(local) & r->mask]; i; i = e[i - 1].next_name) {
        const registry_entry &x = e[i - 1];
        if (!strcmp(registry_text(r, x.type_local), local) &&
            !soap_match_tag(s, name, registry_text(r, x.type_name)))
            return &x;
    }
    local = local_part(tag);
    for (uint32_t i = heads(r, 2)[text_hash(local) & r->mask]; i; i = e[i - 1].next_tag) {
        const registry_entry &x = e[i - 1];
        if (!strcmp(registry_text(r, x.tag_local), local) &&
            !soap_match_tag(s, tag, registry_text(r, x.tag)))
            return &x;
    }
    return nullptr;
}

int copy_type_registry(const struct soap *s, soap_type_registry **copy) {
    *copy = nullptr;
    const soap_type_registry *r = s->type_registry;
    if (!r) return STATUS_OK;
    soap_type_registry *d = static_cast<soap_type_registry *>(mem_alloc(r->bytes));
    if (!d) return STATUS_OUT_OF_MEMORY;
    memcpy(static_cast<void *>(d), r, r->bytes);
    *copy = d;
    return STATUS_OK;
}

void release_type_registry(struct soap *s) {
    mem_free(s->type_registry);
    s->type_registry = nullptr;
}

}  // namespace quillon

using namespace quillon;

extern "C" {

// A successful call that changes anything replaces the block, so entry pointers from earlier
// lookups must not be kept across it.
int soap_register_type(struct soap *s, int type, const char *type_name, const char *tag,
                       soap_type_in_fn in, soap_type_out_fn out, soap_type_mark_fn mark) {
    if (!s) return STATUS_USER_ERROR;
    // The numbers up to the last envelope record belong to the library,
    // including those no type uses.
    if (type <= TYPE_PointerToSOAP_ENV__Reason || !type_name || !*type_name ||
        *local_part(type_name) == '\0' || (tag && (!*tag || *local_part(tag) == '\0')))
        return s->status = STATUS_USER_ERROR;
    // Registering a type again with the same names and callbacks keeps the block as it is; two
    // absent tags count as equal. Any difference replaces the old entry.
    if (const registry_entry *e = registered_type(s, type)) {
        const soap_type_registry *old = s->type_registry;
        const char *t = e->tag ? registry_text(old, e->tag) : nullptr;
        if (e->in == in && e->out == out && e->mark == mark &&
            !strcmp(registry_text(old, e->type_name), type_name) &&
            (t && tag ? !strcmp(t, tag) : t == tag))
            return s->status = STATUS_OK;
    }
    // The old block is released only after the new one is complete, because its texts are copied
    // from there and a failed build must leave the registry usable.
    soap_type_registry *r = build(s->type_registry, {type, type_name, tag, in, out, mark});
    if (!r) return s->status = STATUS_OUT_OF_MEMORY;
    mem_free(s->type_registry);
    s->type_registry = r;
    return s->status = STATUS_OK;
}

}  // extern "C"

// The per-context registry of an application's serializable types: what the
// dispatchers (soap_getelement, soap_putelement, soap_markelement and those
// built on them) call for a type number or a type name they do not know
// themselves.
#ifndef QUILLON_CONTEXT_TYPES_H
#define QUILLON_CONTEXT_TYPES_H

#include <stddef.h>
#include <stdint.h>

#include "quillon.h"

// The registry block: this header, then the entries, then three arrays of
// bucket heads (by number, by local type name, by local tag), then the name
// texts. Lookups cost one hash and a short chain whatever the count.
struct soap_type_registry {
    size_t bytes;
    uint32_t count;
    uint32_t mask;  // buckets - 1, a power of two minus one
};

namespace quillon {

// One registered type. Names are offsets into the registry block, so that
// a registry is copied as one piece of memory.
struct registry_entry {
    int32_t type;
    uint32_t type_name;  // offset of the qualified type name
    uint32_t type_local; // offset of its local part
    uint32_t tag;        // offset of the element tag, 0 when none
    uint32_t tag_local;
    uint32_t next_number; // chains of the three indexes: entry index + 1, 0 ends
    uint32_t next_name;
    uint32_t next_tag;
    soap_type_in_fn in;
    soap_type_out_fn out;
    soap_type_mark_fn mark;
};

inline registry_entry *registry_entries(const soap_type_registry *r) {
    return reinterpret_cast<registry_entry *>(const_cast<soap_type_registry *>(r) + 1);
}
inline const char *registry_text(const soap_type_registry *r, uint32_t offset) {
    return reinterpret_cast<const char *>(r) + offset;
}

// The entry of a type number, or null.
const registry_entry *registered_type(const struct soap *s, int type);

// The entry whose type name matches name (xsi:type or, without one, the
// tag) or, failing that, whose tag matches the element's tag; null when none.
// Matching is namespace-aware (soap_match_tag).
const registry_entry *registered_type_of_element(struct soap *s, const char *name,
                                                 const char *tag);

// A copy of the registry of s for a context copy: STATUS_OK, or
// STATUS_OUT_OF_MEMORY with *copy null.
int copy_type_registry(const struct soap *s, soap_type_registry **copy);

void release_type_registry(struct soap *s);

}  // namespace quillon

#endif

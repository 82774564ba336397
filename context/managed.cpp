// Managed memory: blocks with a trailer chained newest first, and the list
// of class instances. soap_end releases both in one sweep.
#include <string.h>

#include "context/context_internal.h"
#include "context/memory.h"

namespace quillon {
namespace {

// Follows every managed block at offset size (a multiple of 8).
struct managed_trailer {
    managed_trailer *next;
    uint64_t size;
};

// The shared result of soap_malloc(ctx, 0): never released, never written.
const char kEmptyBlock[8] = {0};

inline char *block_start(managed_trailer *t) { return reinterpret_cast<char *>(t) - t->size; }

// Unlinks the block that starts at p from the chain; returns its trailer or
// null when the context does not know p.
managed_trailer *unlink_block(struct soap *s, const void *p) {
    managed_trailer **link = reinterpret_cast<managed_trailer **>(&s->allocation_chain);
    for (managed_trailer *t = *link; t; link = &t->next, t = *link) {
        if (block_start(t) == p) {
            *link = t->next;
            return t;
        }
    }
    return nullptr;
}

// Unlinks *link, calls its delete callback and releases the record.
void destroy_instance(struct soap_clist **link) {
    struct soap_clist *c = *link;
    *link = c->next;
    if (c->delete_callback) c->delete_callback(c);
    mem_free(c);
}

// The texts and records that lived in managed memory belong to the layers
// above: the lifecycle installs what forgets them.
void forget_managed_texts(struct soap *s) {
    if (s->library_private.forget_managed) s->library_private.forget_managed(s);
}

}  // namespace

void context_release_instances(struct soap *s) {
    while (s->instance_list) {
        struct soap_clist *c = s->instance_list;
        s->instance_list = c->next;
        mem_free(c);
    }
}

}  // namespace quillon

using namespace quillon;

extern "C" {

void *soap_malloc(struct soap *s, size_t n) {
    if (n == 0) return const_cast<char *>(kEmptyBlock);
    if (!s) return mem_alloc(n);
    // Round up to a multiple of 8; refuse sizes whose rounding or trailer
    // would wrap around.
    if (n > SIZE_MAX - 7 - sizeof(managed_trailer)) {
        s->status = STATUS_OUT_OF_MEMORY;
        return nullptr;
    }
    n = (n + 7) & ~static_cast<size_t>(7);
    char *p = static_cast<char *>(mem_alloc(n + sizeof(managed_trailer)));
    if (!p) {
        s->status = STATUS_OUT_OF_MEMORY;
        return nullptr;
    }
    managed_trailer *t = reinterpret_cast<managed_trailer *>(p + n);
    t->next = static_cast<managed_trailer *>(s->allocation_chain);
    t->size = n;
    s->allocation_chain = t;
    s->id_object_allocated = 1;
    return p;
}

char *soap_strdup(struct soap *s, const char *text) {
    if (!text) return nullptr;
    size_t n = strlen(text);
    char *p = static_cast<char *>(soap_malloc(s, n + 1));
    if (p) memcpy(p, text, n + 1);
    return p;
}

void soap_dealloc(struct soap *s, void *p) {
    if (!s) return;
    if (p) {
        if (managed_trailer *t = unlink_block(s, p)) {
            mem_free(block_start(t));
            return;
        }
        soap_delete(s, p);
    } else {
        managed_trailer *t = static_cast<managed_trailer *>(s->allocation_chain);
        while (t) {
            managed_trailer *next = t->next;
            mem_free(block_start(t));
            t = next;
        }
        s->allocation_chain = nullptr;
    }
    forget_managed_texts(s);
}

struct soap_clist *soap_link(struct soap *s, void *object, int type, int size,
                             void (*callback)(struct soap_clist *)) {
    if (!s) return nullptr;
    struct soap_clist *c = static_cast<struct soap_clist *>(mem_alloc(sizeof *c));
    if (!c) return nullptr;
    c->next = s->instance_list;
    c->object = object;
    c->type = type;
    c->size = size;
    c->delete_callback = callback;
    s->instance_list = c;
    return c;
}

void soap_unlink(struct soap *s, const void *p) {
    if (!s || !p) return;
    if (unlink_block(s, p)) return;
    for (struct soap_clist **link = &s->instance_list; *link; link = &(*link)->next) {
        if ((*link)->object == p) {
            struct soap_clist *c = *link;
            *link = c->next;
            mem_free(c);
            return;
        }
    }
}

void soap_delete(struct soap *s, void *p) {
    if (!context_is_live(s)) return;
    if (!p) {
        while (s->instance_list) destroy_instance(&s->instance_list);
        return;
    }
    for (struct soap_clist **link = &s->instance_list; *link; link = &(*link)->next) {
        if ((*link)->object == p) {
            destroy_instance(link);
            return;
        }
    }
}

void soap_fcopy(struct soap *, int, int, void *target, size_t, const void *source, size_t size) {
    if (target && source && size) memcpy(target, source, size);
}

}  // extern "C"

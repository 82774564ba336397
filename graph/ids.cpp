// The id table: ids read from a message, references to them and the places
// waiting for forward-referenced objects, joined by soap_resolve.
#include <stddef.h>
#include <string.h>

#include <algorithm>

#include "context/context_internal.h"
#include "context/memory.h"
#include "graph/graph_internal.h"

namespace quillon {
namespace {

constexpr size_t kCellSize = sizeof(void *);

// Copies a key into id_buffer for the fault detail; the key may be
// id_buffer itself.
int key_failure(struct soap *s, const char *key, int status) {
    copy_text(s->id_buffer, sizeof s->id_buffer, key);
    return s->status = status;
}

struct id_entry *new_entry(struct soap *s, const char *key, int type, size_t size,
                           unsigned int level, void *object) {
    struct id_entry *e = soap_enter(s, key);
    if (!e) return nullptr;
    e->type = type;
    e->size = size;
    e->level = level;
    e->object = object;
    e->link_chain = nullptr;
    e->copy_chain = nullptr;
    e->forward_list = nullptr;
    return e;
}

// ---- Search index ----------------------------------------------------------
//
// A message may carry a million ids, far more than the table has lists, so
// each list also forms a search tree (a treap ordered by key) whose links
// live behind the key in the entry's own allocation; the list head carries
// the root. A lookup costs the depth of the tree instead of the length of
// the list. The priorities come from a mix of the entry's address, so the
// shape does not depend on the keys a peer chooses.

struct index_links {
    struct id_entry *left;
    struct id_entry *right;
    struct id_entry *root;  // meaningful in the list head only
    uint64_t priority;
};

inline size_t links_offset(size_t key_length) {
    size_t end = offsetof(struct id_entry, key) + key_length + 1;
    return (end + alignof(index_links) - 1) & ~(alignof(index_links) - 1);
}

inline index_links *links(struct id_entry *e) {
    return reinterpret_cast<index_links *>(reinterpret_cast<char *>(e) +
                                           links_offset(strlen(e->key)));
}

inline uint64_t mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

struct id_entry *index_find(struct id_entry *root, const char *key) {
    while (root) {
        int c = strcmp(key, root->key);
        if (!c) return root;
        index_links *l = links(root);
        root = c < 0 ? l->left : l->right;
    }
    return nullptr;
}

// Inserts e under *root: down to the first node of lower priority, then
// splits that subtree by e's key into e's two children. No recursion.
void index_insert(struct id_entry **root, struct id_entry *e, index_links *le) {
    struct id_entry **link = root;
    while (*link) {
        index_links *l = links(*link);
        if (l->priority < le->priority) break;
        link = strcmp(e->key, (*link)->key) < 0 ? &l->left : &l->right;
    }
    struct id_entry *t = *link;
    *link = e;
    struct id_entry **lower = &le->left, **upper = &le->right;
    while (t) {
        index_links *l = links(t);
        if (strcmp(t->key, e->key) < 0) {
            *lower = t;
            lower = &l->right;
            t = l->right;
        } else {
            *upper = t;
            upper = &l->left;
            t = l->left;
        }
    }
    *lower = nullptr;
    *upper = nullptr;
}

// Stores in *location the address of a fresh managed cell and answers the
// cell, or null (STATUS_OUT_OF_MEMORY).
void **deepen(struct soap *s, void **location) {
    void **cell = static_cast<void **>(soap_malloc(s, kCellSize));
    if (!cell) return nullptr;
    *cell = nullptr;
    *location = cell;
    return cell;
}

// ---- Forward copies -------------------------------------------------------
//
// An object whose own storage still waits for a copy must not be copied out
// before that copy is made. The pending places (copy-chain places and
// forward-node targets) are sorted by address; each source entry counts the
// pending places inside its object, and serving an entry lowers the counts
// of the entries whose objects contain its places. Every entry is served at
// most once, so the work is proportional to the dependencies, not to the
// square of the pending copies; entries that wait on each other in a cycle
// are left undone.

struct pending_place {
    uintptr_t address;
    uint32_t owner;  // index into the source table, or kNoSource
};

struct source_entry {
    struct id_entry *entry;
    uint32_t waiting;  // pending places inside the object
    uint32_t first;    // [first, last) of the sorted places inside the object
    uint32_t last;
};

constexpr uint32_t kNoSource = 0xFFFFFFFFu;

struct resolve_state {
    pending_place *places = nullptr;
    source_entry *sources = nullptr;
    uint32_t *container_start = nullptr;  // per place: offsets into containers
    uint32_t *containers = nullptr;       // the sources whose object holds the place
    uint32_t *owner_start = nullptr;      // per source: offsets into owned
    uint32_t *owned = nullptr;            // the places each source fills
    uint32_t *queue = nullptr;
    ~resolve_state() {
        mem_free(places);
        mem_free(sources);
        mem_free(container_start);
        mem_free(containers);
        mem_free(owner_start);
        mem_free(owned);
        mem_free(queue);
    }
};

template <typename T>
T *alloc_array(size_t n) {
    if (n > SIZE_MAX / sizeof(T) - 1) return nullptr;
    return static_cast<T *>(mem_alloc((n + 1) * sizeof(T)));
}

// Copies the object over every place of its copy chain and runs its
// forward nodes. Returns STATUS_OK or STATUS_OUT_OF_MEMORY.
int serve(struct soap *s, struct id_entry *e) {
    void *place = e->copy_chain;
    e->copy_chain = nullptr;
    while (place) {
        void *next = *static_cast<void **>(place);
        memcpy(place, e->object, e->size);
        place = next;
    }
    while (e->forward_list) {
        struct forward_copy_node *f = e->forward_list;
        const void *source = e->object;
        size_t size = e->size;
        for (uint32_t level = e->level; level < f->level; level++) {
            void **cell = static_cast<void **>(soap_malloc(s, kCellSize));
            if (!cell) return s->status;
            *cell = const_cast<void *>(source);
            source = cell;
            size = kCellSize;  // the source is a pointer cell now
        }
        f->copy(s, e->type, f->target_type, f->target, f->length, source, size);
        e->forward_list = f->next;
        mem_free(f);
    }
    return STATUS_OK;
}

inline bool pending(const struct id_entry *e) { return e->copy_chain || e->forward_list; }

// Serves the copies of every entry whose object no longer waits for data of
// its own. Returns STATUS_OK or STATUS_OUT_OF_MEMORY.
int resolve_copies(struct soap *s) {
    size_t np = 0, ns = 0;
    if (!s->library_private.id_entries) return STATUS_OK;
    for (size_t i = next_used_list(s->id_table, 0, kIdLists); i < kIdLists;
         i = next_used_list(s->id_table, i + 1, kIdLists)) {
        for (struct id_entry *e = s->id_table[i]; e; e = e->next) {
            if (!pending(e)) continue;
            for (void *p = e->copy_chain; p; p = *static_cast<void **>(p)) np++;
            for (struct forward_copy_node *f = e->forward_list; f; f = f->next) np++;
            if (e->object) ns++;
        }
    }
    if (!ns) return STATUS_OK;
    if (np >= kNoSource) return s->status = STATUS_OUT_OF_MEMORY;

    resolve_state r;
    r.places = alloc_array<pending_place>(np);
    r.sources = alloc_array<source_entry>(ns);
    r.container_start = alloc_array<uint32_t>(np + 1);
    r.owner_start = alloc_array<uint32_t>(ns + 1);
    r.owned = alloc_array<uint32_t>(np);
    r.queue = alloc_array<uint32_t>(ns);
    if (!r.places || !r.sources || !r.container_start || !r.owner_start || !r.owned || !r.queue)
        return s->status = STATUS_OUT_OF_MEMORY;

    // Gather the places, each with the source that fills it, and the
    // sources in table order.
    size_t k = 0, i = 0;
    memset(r.owner_start, 0, (ns + 1) * sizeof(uint32_t));
    for (size_t list = next_used_list(s->id_table, 0, kIdLists); list < kIdLists;
         list = next_used_list(s->id_table, list + 1, kIdLists)) {
        for (struct id_entry *e = s->id_table[list]; e; e = e->next) {
            if (!pending(e)) continue;
            uint32_t owner = kNoSource;
            if (e->object) {
                owner = static_cast<uint32_t>(k);
                r.sources[k++] = {e, 0, 0, 0};
            }
            for (void *p = e->copy_chain; p; p = *static_cast<void **>(p))
                r.places[i++] = {reinterpret_cast<uintptr_t>(p), owner};
            for (struct forward_copy_node *f = e->forward_list; f; f = f->next)
                r.places[i++] = {reinterpret_cast<uintptr_t>(f->target), owner};
        }
    }
    std::sort(r.places, r.places + np,
              [](const pending_place &a, const pending_place &b) { return a.address < b.address; });

    // The places inside a source's object are one run of the sorted places.
    auto below = [](const pending_place &p, uintptr_t a) { return p.address < a; };
    memset(r.container_start, 0, (np + 1) * sizeof(uint32_t));
    size_t pairs = 0;
    for (k = 0; k < ns; k++) {
        source_entry &x = r.sources[k];
        uintptr_t begin = reinterpret_cast<uintptr_t>(x.entry->object);
        uintptr_t end = begin + x.entry->size;
        if (end < begin) end = UINTPTR_MAX;
        const pending_place *places = r.places, *places_end = r.places + np;
        const pending_place *lo = std::lower_bound(places, places_end, begin, below);
        const pending_place *hi = std::lower_bound(lo, places_end, end, below);
        x.first = static_cast<uint32_t>(lo - r.places);
        x.last = static_cast<uint32_t>(hi - r.places);
        x.waiting = x.last - x.first;
        pairs += x.waiting;
        for (uint32_t j = x.first; j < x.last; j++) r.container_start[j + 1]++;
    }
    for (i = 0; i < np; i++) {
        r.container_start[i + 1] += r.container_start[i];
        if (r.places[i].owner != kNoSource) r.owner_start[r.places[i].owner + 1]++;
    }
    for (k = 0; k < ns; k++) r.owner_start[k + 1] += r.owner_start[k];

    // Offsets into the container lists are 32-bit.
    if (pairs >= kNoSource) return s->status = STATUS_OUT_OF_MEMORY;
    r.containers = alloc_array<uint32_t>(pairs);
    uint32_t *fill = alloc_array<uint32_t>(np > ns ? np : ns);
    if (!r.containers || !fill) {
        mem_free(fill);
        return s->status = STATUS_OUT_OF_MEMORY;
    }
    memcpy(fill, r.container_start, np * sizeof(uint32_t));
    for (k = 0; k < ns; k++)
        for (uint32_t j = r.sources[k].first; j < r.sources[k].last; j++)
            r.containers[fill[j]++] = static_cast<uint32_t>(k);
    memcpy(fill, r.owner_start, ns * sizeof(uint32_t));
    for (i = 0; i < np; i++)
        if (r.places[i].owner != kNoSource)
            r.owned[fill[r.places[i].owner]++] = static_cast<uint32_t>(i);
    mem_free(fill);

    size_t head = 0, tail = 0;
    for (k = 0; k < ns; k++)
        if (!r.sources[k].waiting) r.queue[tail++] = static_cast<uint32_t>(k);
    while (head < tail) {
        uint32_t x = r.queue[head++];
        if (int rc = serve(s, r.sources[x].entry)) return rc;
        for (uint32_t o = r.owner_start[x]; o < r.owner_start[x + 1]; o++) {
            uint32_t place = r.owned[o];
            for (uint32_t c = r.container_start[place]; c < r.container_start[place + 1]; c++) {
                uint32_t y = r.containers[c];
                if (--r.sources[y].waiting == 0) r.queue[tail++] = y;
            }
        }
    }
    return STATUS_OK;
}

}  // namespace
}  // namespace quillon

using namespace quillon;

extern "C" {

int soap_hash(const char *text) {
    uint64_t h = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++)
        h = h * 65599 + static_cast<uint64_t>(static_cast<int64_t>(static_cast<signed char>(*p)));
    return static_cast<int>(h % SOAP_ID_TABLE_SIZE);
}

struct id_entry *soap_lookup(struct soap *s, const char *key) {
    struct id_entry *head = s->id_table[soap_hash(key)];
    return head ? index_find(links(head)->root, key) : nullptr;
}

struct id_entry *soap_enter(struct soap *s, const char *key) {
    size_t n = strlen(key);
    if (n > SIZE_MAX / 2) {
        s->status = STATUS_OUT_OF_MEMORY;
        return nullptr;
    }
    size_t offset = links_offset(n);
    auto *e = static_cast<struct id_entry *>(mem_alloc(offset + sizeof(index_links)));
    if (!e) {
        s->status = STATUS_OUT_OF_MEMORY;
        return nullptr;
    }
    memset(e, 0, offsetof(struct id_entry, key));
    memcpy(e->key, key, n + 1);
    auto *le = reinterpret_cast<index_links *>(reinterpret_cast<char *>(e) + offset);
    le->left = le->right = nullptr;
    le->priority = mix(reinterpret_cast<uintptr_t>(e));
    struct id_entry **head = &s->id_table[soap_hash(key)];
    struct id_entry *root = *head ? links(*head)->root : nullptr;
    index_insert(&root, e, le);
    le->root = root;
    e->next = *head;
    *head = e;
    s->library_private.id_entries++;
    return e;
}

int soap_lookup_type(struct soap *s, const char *key) {
    if (!key || !*key) return 0;
    struct id_entry *e = soap_lookup(s, key);
    return e ? e->type : 0;
}

void **soap_id_lookup(struct soap *s, const char *key, void **p, int type, size_t size,
                      unsigned int level) {
    if (!p || !key || !*key) return p;
    struct id_entry *e = soap_lookup(s, key);
    if (!e) {
        e = new_entry(s, key, type, size, level, nullptr);
        if (!e) return nullptr;
        *p = nullptr;
        e->link_chain = p;
        return p;
    }
    if (e->object) {
        if (e->type != type) {
            key_failure(s, key, STATUS_INCOMPATIBLE_REF);
            return nullptr;
        }
        for (; e->level < level; level--)
            if (!(p = deepen(s, p))) return nullptr;
        *p = e->object;
        return p;
    }
    if (e->level > level) {
        // The waiting locations expect one pointer level more than this
        // one: give each of them a cell and chain the cells instead.
        while (e->level > level) {
            void **q = static_cast<void **>(e->link_chain);
            void **previous = nullptr;
            while (q) {
                void **next = static_cast<void **>(*q);
                void **cell = deepen(s, q);
                if (!cell) {
                    // Keep the chain whole: the rest still runs from here.
                    if (previous) *previous = q;
                    return nullptr;
                }
                if (previous)
                    *previous = cell;
                else
                    e->link_chain = cell;
                previous = cell;
                q = next;
            }
            e->level--;
            e->size = size;
            e->copy_chain = nullptr;
        }
    } else {
        for (; e->level < level; level--)
            if (!(p = deepen(s, p))) return nullptr;
    }
    *p = e->link_chain;
    e->link_chain = p;
    return p;
}

void *soap_id_forward(struct soap *s, const char *key, void *p, size_t length, int source_type,
                      int target_type, size_t size, unsigned int level, soap_fcopy_callback copy) {
    if (!p || !key || !*key) return p;
    struct id_entry *e = soap_lookup(s, key);
    if (!e) {
        e = new_entry(s, key, source_type, size, 0, nullptr);
        if (!e) return nullptr;
    } else if (e->type != source_type || (e->level == level && e->size != size)) {
        key_failure(s, key, STATUS_INCOMPATIBLE_REF);
        return nullptr;
    }
    if (!copy && size >= kCellSize && key[0] == '#') {
        *static_cast<void **>(p) = e->copy_chain;
        e->copy_chain = p;
        return p;
    }
    auto *f = static_cast<struct forward_copy_node *>(mem_alloc(sizeof(struct forward_copy_node)));
    if (!f) {
        s->status = STATUS_OUT_OF_MEMORY;
        return nullptr;
    }
    f->target_type = target_type;
    f->target = p;
    f->level = level;
    f->length = length;
    f->copy = copy ? copy : soap_fcopy;
    f->next = e->forward_list;
    e->forward_list = f;
    return p;
}

void *soap_id_enter(struct soap *s, const char *key, void *p, int type, size_t size,
                    unsigned int level, const char *type_name, const char *array_type,
                    soap_instantiate_fn instantiate) {
    s->id_object_allocated = 0;
    if (!p) {
        if (instantiate) p = instantiate(s, type, type_name, array_type, &size);
        // Types that are not classes are created in managed memory.
        if (!p) p = soap_malloc(s, size);
        if (!p) return nullptr;
        s->id_object_allocated = 1;
    }
    if (!key || !*key) return p;
    struct id_entry *e = soap_lookup(s, key);
    if (!e) return new_entry(s, key, type, size, level, p) ? p : nullptr;
    // An object of another type may serve references that only wait for its
    // address (a derived type, say), but never one smaller than what those
    // references were entered for: the reader would hand out a pointer to
    // fewer bytes than its type claims.
    bool fits = (e->type == type && (e->level != level || e->size == size)) ||
                (!e->copy_chain && !e->forward_list && (!e->link_chain || size >= e->size));
    if (!fits) {
        key_failure(s, key, STATUS_INCOMPATIBLE_REF);
        return nullptr;
    }
    if (e->object) {
        key_failure(s, key, STATUS_DUPLICATE_ID);
        return nullptr;
    }
    e->size = size;
    e->level = level;
    e->object = p;
    return p;
}

int soap_resolve(struct soap *s) {
    // A message without ids (the common one) has nothing to join.
    if (!s->library_private.id_entries) return STATUS_OK;
    for (size_t i = next_used_list(s->id_table, 0, kIdLists); i < kIdLists;
         i = next_used_list(s->id_table, i + 1, kIdLists)) {
        for (struct id_entry *e = s->id_table[i]; e; e = e->next) {
            if (e->object) {
                void *q = e->link_chain;
                e->link_chain = nullptr;
                while (q) {
                    void *next = *static_cast<void **>(q);
                    *static_cast<void **>(q) = e->object;
                    q = next;
                }
            } else if (e->key[0] == '#') {
                return key_failure(s, e->key + 1, STATUS_MISSING_ID);
            }
        }
    }
    return resolve_copies(s);
}

}  // extern "C"

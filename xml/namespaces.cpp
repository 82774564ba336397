// The namespace table, the stack of prefix bindings in scope and tag
// matching; also the canonical-output bindings the writer uses.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "context/memory.h"
#include "xml/namespace_index.h"
#include "xml/reader_internal.h"
#include "xml/writer_internal.h"

namespace quillon {

const char soap11_envelope_uri[] = "http://schemas.xmlsoap.org/soap/envelope/";
const char soap11_encoding_uri[] = "http://schemas.xmlsoap.org/soap/encoding/";
const char soap12_envelope_uri[] = "http://www.w3.org/2003/05/soap-envelope";
const char soap12_encoding_uri[] = "http://www.w3.org/2003/05/soap-encoding";

namespace {

// Input bindings in scope at most. Finding a prefix walks the bindings in
// scope, so without a bound a message that declares many prefixes and then
// uses an early one in many elements would cost their product. A declaration
// that changes nothing (the prefix is bound to the same namespace already)
// is not pushed and does not count.
constexpr uint32_t kMaxNamespaceBindings = 1024;

// The number of bindings from b down to the oldest, kept behind b's prefix.
uint32_t bindings_in_scope(const struct namespace_binding *b) {
    if (!b) return 0;
    uint32_t n;
    memcpy(&n, b->prefix + b->prefix_length + 1, sizeof n);
    return n;
}

// A binding record, to be pushed on top of s's bindings, with room for the
// prefix (n bytes), the count of bindings in scope and, when uri (of u bytes)
// is not null, a copy of the uri behind them. Null when memory runs out.
struct namespace_binding *new_binding(struct soap *s, const char *prefix, size_t n,
                                      const char *uri, size_t u, uint32_t count) {
    size_t size = offsetof(struct namespace_binding, prefix) + n + 1 + sizeof count +
                  (uri ? u + 1 : 0);
    struct namespace_binding *b = take_binding(s, size);
    if (!b) return nullptr;
    memcpy(b->prefix, prefix, n);
    b->prefix[n] = '\0';
    b->prefix_length = static_cast<uint32_t>(n);
    memcpy(b->prefix + n + 1, &count, sizeof count);
    if (uri) {
        b->uri = b->prefix + n + 1 + sizeof count;
        memcpy(b->uri, uri, u);
        b->uri[u] = '\0';
    } else {
        b->uri = nullptr;
    }
    b->next = nullptr;
    b->level = 0;
    b->index = 0;
    b->declaration = DECLARATION_UNUSED;
    return b;
}

// Releases the URI variant an entry remembered. The encoding style may point
// at it (the envelope reader sets it so); it then falls back to the table.
void release_current_uri(struct soap *s, struct namespace_entry *e) {
    if (!e->current_uri) return;
    if (s->encoding_style == e->current_uri) s->encoding_style = "";
    release_uri(s, e->current_uri);
    e->current_uri = nullptr;
}

// The word of a blank-separated list that equals the first n bytes of word,
// or null.
const char *find_word(const char *list, const char *word, size_t n) {
    for (const char *p = list; p;) {
        if (!strncmp(p, word, n) && (p[n] == ' ' || p[n] == '\0')) return p;
        p = strchr(p, ' ');
        if (p) p++;
    }
    return nullptr;
}

// Prefixes are short: a byte loop beats a call.
inline bool prefix_equals(const char *prefix, const char *text, size_t n) {
    for (size_t i = 0; i < n; i++)
        if (prefix[i] != text[i]) return false;
    return prefix[n] == '\0';
}

// Whether the n bytes at a and at b are the same; words at a time, the last
// one overlapping the one before.
inline bool same_bytes(const char *a, const char *b, size_t n) {
    if (n >= 8) {
        uint64_t x, y;
        for (size_t i = 0; i + 8 < n; i += 8) {
            memcpy(&x, a + i, 8);
            memcpy(&y, b + i, 8);
            if (x != y) return false;
        }
        memcpy(&x, a + n - 8, 8);
        memcpy(&y, b + n - 8, 8);
        return x == y;
    }
    if (n >= 4) {
        uint32_t x, y, z, w;
        memcpy(&x, a, 4);
        memcpy(&y, b, 4);
        memcpy(&z, a + n - 4, 4);
        memcpy(&w, b + n - 4, 4);
        return x == y && z == w;
    }
    for (size_t i = 0; i < n; i++)
        if (a[i] != b[i]) return false;
    return true;
}

// The same for a binding's prefix, whose length it keeps.
inline bool binding_prefix_is(const struct namespace_binding *b, const char *text, size_t n) {
    return b->prefix_length == n && same_bytes(b->prefix, text, n);
}

// Pushes an output binding for the first n bytes of prefix.
struct namespace_binding *push_output(struct soap *s, const char *prefix, size_t n, const char *uri,
                                      int state) {
    if (s->excluded_prefixes && find_word(s->excluded_prefixes, prefix, n)) return nullptr;
    if (state == DECLARATION_UNUSED) {
        for (struct namespace_binding *b = s->namespace_bindings; b; b = b->next) {
            if (binding_prefix_is(b, prefix, n) && (!b->uri || (uri && !strcmp(b->uri, uri)))) {
                if (b->declaration != DECLARATION_DUE) return nullptr;
                state = DECLARATION_DUE;
                break;
            }
        }
    }
    struct namespace_binding *b = new_binding(s, prefix, n, uri, uri ? strlen(uri) : 0,
                                              bindings_in_scope(s->namespace_bindings) + 1);
    if (!b) {
        s->status = STATUS_OUT_OF_MEMORY;
        return nullptr;
    }
    b->level = s->nesting_level;
    // An output binding names no row of the table.
    b->index = -1;
    b->declaration = static_cast<int16_t>(state);
    b->next = s->namespace_bindings;
    s->namespace_bindings = b;
    return b;
}


inline int lower(int c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// Whether the k characters at u differ from a pattern's tail ('-' standing
// for any one character), letters compared without case.
inline bool tail_differs(const char *u, const char *tail, size_t k) {
    for (size_t i = 0; i < k; i++)
        if (tail[i] != '-' && lower(static_cast<unsigned char>(u[i])) !=
                                  lower(static_cast<unsigned char>(tail[i])))
            return true;
    return false;
}

// A quick test that a URI (its n bytes before any '"') cannot match a pattern of soap_tag_cmp: whatever
// the stars before it take, the part after the last star ('-' standing for
// any one character) must match the URI's last characters, and a pattern
// without a star must be as long as the URI. Most table entries fail here
// after a few characters instead of in the star's search.
bool cannot_match(const char *uri, size_t n, const char *pattern) {
    const char *star = strrchr(pattern, '*');
    const char *tail = star ? star + 1 : pattern;
    size_t k = strlen(tail);
    if (star ? n < k : n != k) return true;
    return tail_differs(uri + n - k, tail, k);
}

// Rows past this one are never matched (a binding keeps its row in 16 bits).
constexpr size_t kMatchedRows = static_cast<size_t>(INT16_MAX) + 1;

// What one row tells.
struct row_facts {
    uint32_t uri_length;   // of uri; 0 without one
    uint32_t tail_at;      // where the pattern's part after its last star begins: 0 without star
    uint32_t tail_length;  // of that part
    uint32_t text_begin;   // the row's declaration in the index text
    // The SOAP namespace constant the row's URI spells, as its place in
    // kSoapConstants plus one; 0 for none.
    uint32_t constant;
    // For the first row of its URI: the first row before it that accepts
    // the URI while remembering none (by the URI or by pattern), else the
    // row itself. Rows before that one accept it only through a URI they
    // remember.
    uint32_t first_accepting;
};

// Row tests worked out ahead at most, so that a table of many patterns is
// indexed in bounded time; rows past the budget are tested when declared.
constexpr size_t kAheadTests = 1u << 20;

const char *const kSoapConstants[] = {soap11_envelope_uri, soap11_encoding_uri,
                                      soap12_envelope_uri, soap12_encoding_uri};

// The last (up to) eight bytes a pattern requires of a URI, in the
// lowercase form, as they stand in a little-endian word that ends with the
// URI's last byte; bytes a '-' or the pattern's length leave free are out of
// the mask.
struct tail_key {
    uint64_t bytes;
    uint64_t mask;
};

constexpr uint64_t kOnes = 0x0101010101010101ull;

// The ASCII capitals of a word's bytes in lowercase.
inline uint64_t lower_word(uint64_t w) {
    uint64_t h = w & (0x7F * kOnes);
    uint64_t from_a = h + (0x80 - 'A') * kOnes;
    uint64_t past_z = h + (0x80 - 'Z' - 1) * kOnes;
    return w | (((from_a & ~past_z & ~w) & (0x80 * kOnes)) >> 2);
}

// The word of the last min(n, 8) bytes of text (n bytes), ending with its
// last byte.
inline uint64_t last_word(const char *text, size_t n) {
    uint64_t w = 0;
    if (n >= 8) {
        memcpy(&w, text + n - 8, 8);
    } else {
        for (size_t i = 0; i < n; i++)
            w |= static_cast<uint64_t>(static_cast<unsigned char>(text[i])) << (8 * (8 - n + i));
    }
    return w;
}

struct namespace_index {
    const struct namespace_entry *source;  // the table the rows came from
    struct namespace_entry *rows;          // those rows as indexed, end row included
    size_t count;                          // rows before the end row
    const struct namespace_entry *local;   // the working table served, or null
    row_facts *facts;                      // count + 1 (the last gives the text end)
    // The first row (from kEncodingRow + 1 on) of each URI, by a hash of the
    // URI; -1 for a free slot.
    int16_t *slots;
    uint32_t slot_mask;
    // The rows whose URI in use may change or that match by pattern: the
    // envelope and encoding rows and the rows with a pattern, in order, and
    // the last bytes their patterns require.
    int16_t *special;
    struct tail_key *keys;
    size_t special_count;
    char *text;
    // The rows' URI pointers, by a hash of the pointer; null for a free slot.
    const char **uri_pointers;
    uint32_t pointer_mask;
    bool all_plain;    // every row declared is in the text
    bool clean;        // no row of the source has a URI variant
    int16_t version;   // the SOAP version the first row tells, or 0
};

inline uint32_t uri_hash(const char *uri, size_t n) {
    // Every byte counts: the URIs of one table often differ only inside.
    uint64_t h = n * 0x9E3779B97F4A7C15ull;
    size_t i = 0;
    for (uint64_t w; i + 8 <= n; i += 8) {
        memcpy(&w, uri + i, 8);
        h = (h ^ w) * 0xC2B2AE3D27D4EB4Full;
        h ^= h >> 29;
    }
    for (; i < n; i++) h = (h ^ static_cast<unsigned char>(uri[i])) * 0x100000001B3ull;
    h *= 0xFF51AFD7ED558CCDull;
    return static_cast<uint32_t>(h >> 32);
}

inline uint32_t pointer_hash(const char *p) {
    uint64_t h = reinterpret_cast<uintptr_t>(p) * 0x9E3779B97F4A7C15ull;
    return static_cast<uint32_t>(h >> 32);
}

// Whether write_attribute would write the value as it is.
bool plain_value(const char *v) {
    for (; *v; v++) {
        unsigned char c = static_cast<unsigned char>(*v);
        if (c >= 128 || c == '&' || c == '<' || c == '"' || c == '\t' || c == '\n' || c == '\r')
            return false;
    }
    return true;
}

constexpr char kDeclarationHead[] = " xmlns:";
constexpr size_t kDeclarationHeadSize = sizeof kDeclarationHead - 1;

inline size_t aligned(size_t n) { return (n + 7) & ~static_cast<size_t>(7); }

struct namespace_index;
size_t first_accepting(const struct namespace_entry *rows, const struct namespace_index *x,
                       size_t j, size_t *ahead);

// The index of the count rows of source (its end row follows them), or null
// when memory runs out.
struct namespace_index *build_index(struct soap *s, const struct namespace_entry *source,
                                    size_t count) {
    size_t matched = count < kMatchedRows ? count : kMatchedRows;
    size_t slot_count = 8;
    while (slot_count < 2 * matched) slot_count *= 2;
    size_t special_count = 0, text_size = 0;
    for (size_t i = 0; i < count; i++) {
        const struct namespace_entry *e = &source[i];
        if (i < matched && (static_cast<long>(i) <= kEncodingRow || e->uri_pattern)) special_count++;
        size_t n = e->uri ? strlen(e->uri) : 0;
        size_t p = e->uri_pattern ? strlen(e->uri_pattern) : 0;
        // Lengths the facts cannot hold leave the table to the walk of its rows.
        if (n > UINT32_MAX / 2 || p > UINT32_MAX / 2 || strlen(e->prefix) > UINT32_MAX / 2)
            return nullptr;
        if (*e->prefix && e->uri && plain_value(e->uri))
            text_size += kDeclarationHeadSize + strlen(e->prefix) + 2 + n + 1;
        if (text_size > UINT32_MAX / 2) return nullptr;
    }
    size_t size = aligned(sizeof(struct namespace_index));
    size_t rows_at = size;
    size += aligned((count + 1) * sizeof(struct namespace_entry));
    size_t facts_at = size;
    size += aligned((count + 1) * sizeof(row_facts));
    size_t slots_at = size;
    size += aligned(slot_count * sizeof(int16_t));
    size_t special_at = size;
    size += aligned(special_count * sizeof(int16_t));
    size_t keys_at = size;
    size += aligned(special_count * sizeof(struct tail_key));
    size_t pointer_count = 8;
    while (pointer_count < 2 * count) pointer_count *= 2;
    size_t pointers_at = size;
    size += pointer_count * sizeof(const char *);
    size_t text_at = size;
    size += text_size;
    char *block = reinterpret_cast<char *>(s->library_private.namespace_index_room);
    if (size > sizeof s->library_private.namespace_index_room) {
        block = static_cast<char *>(mem_alloc(size));
        if (!block) return nullptr;
    }
    struct namespace_index *x = reinterpret_cast<struct namespace_index *>(block);
    x->source = source;
    x->rows = reinterpret_cast<struct namespace_entry *>(block + rows_at);
    memcpy(x->rows, source, (count + 1) * sizeof(struct namespace_entry));
    x->count = count;
    x->local = nullptr;
    x->facts = reinterpret_cast<row_facts *>(block + facts_at);
    x->slots = reinterpret_cast<int16_t *>(block + slots_at);
    x->slot_mask = static_cast<uint32_t>(slot_count - 1);
    for (size_t i = 0; i < slot_count; i++) x->slots[i] = -1;
    x->special = reinterpret_cast<int16_t *>(block + special_at);
    x->keys = reinterpret_cast<struct tail_key *>(block + keys_at);
    x->uri_pointers = reinterpret_cast<const char **>(block + pointers_at);
    x->pointer_mask = static_cast<uint32_t>(pointer_count - 1);
    for (size_t i = 0; i < pointer_count; i++) x->uri_pointers[i] = nullptr;
    for (size_t i = 0; i < count; i++)
        if (const char *u = source[i].uri)
            for (uint32_t h = pointer_hash(u);; h++) {
                const char *&slot = x->uri_pointers[h & x->pointer_mask];
                if (slot == u) break;
                if (!slot) {
                    slot = u;
                    break;
                }
            }
    x->special_count = 0;
    x->text = block + text_at;
    uint32_t at = 0;
    size_t ahead = 0;
    for (size_t i = 0; i < count; i++) {
        const struct namespace_entry *e = &source[i];
        row_facts &f = x->facts[i];
        size_t n = e->uri ? strlen(e->uri) : 0;
        f.uri_length = static_cast<uint32_t>(n);
        f.constant = 0;
        for (uint32_t c = 0; e->uri && c < 4; c++)
            if (!strcmp(e->uri, kSoapConstants[c])) f.constant = c + 1;
        f.tail_at = 0;
        f.tail_length = 0;
        if (e->uri_pattern) {
            const char *star = strrchr(e->uri_pattern, '*');
            const char *tail = star ? star + 1 : e->uri_pattern;
            f.tail_at = static_cast<uint32_t>(tail - e->uri_pattern);
            f.tail_length = static_cast<uint32_t>(strlen(tail));
        }
        f.text_begin = at;
        if (*e->prefix && e->uri && plain_value(e->uri)) {
            size_t k = strlen(e->prefix);
            char *p = x->text + at;
            memcpy(p, kDeclarationHead, kDeclarationHeadSize);
            p += kDeclarationHeadSize;
            memcpy(p, e->prefix, k);
            p += k;
            *p++ = '=';
            *p++ = '"';
            memcpy(p, e->uri, n);
            p += n;
            *p++ = '"';
            at = static_cast<uint32_t>(p - x->text);
        }
        if (i >= matched) continue;
        if (static_cast<long>(i) <= kEncodingRow || e->uri_pattern) {
            struct tail_key &key = x->keys[x->special_count];
            key.bytes = key.mask = 0;
            if (e->uri_pattern) {
                const char *tail = e->uri_pattern + f.tail_at;
                size_t k = f.tail_length < 8 ? f.tail_length : 8;
                for (size_t b = 0; b < k; b++) {
                    unsigned char c = static_cast<unsigned char>(tail[f.tail_length - k + b]);
                    if (c == '-') continue;
                    unsigned shift = 8 * (8 - k + b);
                    key.bytes |= static_cast<uint64_t>(lower(c)) << shift;
                    key.mask |= static_cast<uint64_t>(0xFF) << shift;
                }
            }
            x->special[x->special_count++] = static_cast<int16_t>(i);
        }
        f.first_accepting = 0;
        if (static_cast<long>(i) <= kEncodingRow || !e->uri) continue;
        uint32_t h = uri_hash(e->uri, n);
        for (;; h++) {
            int16_t &slot = x->slots[h & x->slot_mask];
            if (slot < 0) {
                slot = static_cast<int16_t>(i);
                f.first_accepting = first_accepting(source, x, i, &ahead);
                break;
            }
            const row_facts &g = x->facts[slot];
            // The first row of a URI answers for it.
            if (g.uri_length == n && !memcmp(source[slot].uri, e->uri, n)) break;
        }
    }
    x->facts[count].text_begin = at;
    x->all_plain = true;
    x->clean = true;
    for (size_t i = 0; i <= count; i++) {
        const struct namespace_entry *e = &source[i];
        if (e->current_uri) x->clean = false;
        if (i < count && *e->prefix && e->uri && x->facts[i].text_begin == x->facts[i + 1].text_begin)
            x->all_plain = false;
    }
    x->version = 0;
    if (source[0].prefix && source[0].uri)
        x->version = static_cast<int16_t>(strcmp(source[0].uri, soap11_envelope_uri) ? 2 : 1);
    return x;
}

// row_facts::first_accepting of row j, from the rows with patterns before
// it (those in x->special so far); 0 once *ahead tests are spent.
size_t first_accepting(const struct namespace_entry *rows, const struct namespace_index *x,
                       size_t j, size_t *ahead) {
    const char *uri = rows[j].uri;
    size_t quoted = strcspn(uri, "\"");
    for (size_t k = 0; k < x->special_count; k++) {
        size_t i = static_cast<size_t>(x->special[k]);
        if (i >= j) break;
        if (++*ahead > kAheadTests) return 0;
        const struct namespace_entry *e = &rows[i];
        if (e->uri && !strcmp(e->uri, uri)) return i;
        if (e->uri_pattern && !cannot_match(uri, quoted, e->uri_pattern) &&
            !soap_tag_cmp(uri, e->uri_pattern))
            return i;
    }
    return j;
}

inline struct namespace_index *index_of(struct soap *s) {
    return static_cast<struct namespace_index *>(s->library_private.namespace_index);
}

// The index that serves the working table t, or null.
inline struct namespace_index *serving(struct soap *s, const struct namespace_entry *t) {
    struct namespace_index *x = index_of(s);
    return x && x->local == t && t ? x : nullptr;
}

// The first row from kEncodingRow + 1 on whose URI is the n bytes of uri,
// or x->count when there is none.
size_t exact_row(const struct namespace_index *x, const char *uri, size_t n) {
    for (uint32_t h = uri_hash(uri, n);; h++) {
        int16_t slot = x->slots[h & x->slot_mask];
        if (slot < 0) return x->count;
        const row_facts &f = x->facts[slot];
        if (f.uri_length == n && !memcmp(x->rows[slot].uri, uri, n)) return static_cast<size_t>(slot);
    }
}

// A declared URI as the row tests take it: its bytes before any '"' (the
// part a pattern sees) and the lowercase word of their last ones, worked
// out when a pattern row is first tried.
struct declared_uri {
    const char *text;
    size_t length;
    size_t quoted = SIZE_MAX;
    uint64_t last = 0;
    void look() {
        if (quoted != SIZE_MAX) return;
        const void *q = memchr(text, '"', length);
        quoted = q ? static_cast<size_t>(static_cast<const char *>(q) - text) : length;
        last = lower_word(last_word(text, quoted));
    }
};

// soap_push_namespace's row test, for row i of the working table t: -1 for
// no match, i for a match.
long match_row(struct soap *s, struct namespace_entry *t, long i, const row_facts &f,
               const struct tail_key &key, declared_uri &d) {
    struct namespace_entry *e = &t[i];
    const char *uri = d.text;
    size_t n = d.length;
    bool exact = f.uri_length == n && e->uri && !memcmp(e->uri, uri, n);
    if (e->current_uri) {
        // Inside the root element the envelope and encoding rows keep the
        // namespace the envelope was recognised in: another URI that would
        // fit them stays a namespace of its own.
        bool fixed = i <= kEncodingRow && s->nesting_level > 0;
        if (exact && !fixed) {
            release_current_uri(s, e);
            return i;
        }
        return strcmp(e->current_uri, uri) ? -1 : i;
    }
    if (exact) return i;
    if (!e->uri_pattern) return -1;
    d.look();
    size_t k = f.tail_length, m = d.quoted;
    if (f.tail_at ? m < k : m != k) return -1;
    if ((d.last ^ key.bytes) & key.mask) return -1;
    if (tail_differs(uri + m - k, e->uri_pattern + f.tail_at, k)) return -1;
    if (soap_tag_cmp(uri, e->uri_pattern)) return -1;
    e->current_uri = copy_uri(s, uri);
    return i;
}

// The row of the working table t (served by x) a declared URI stands for,
// or -1; as the walk of the rows in order finds it.
long indexed_row(struct soap *s, struct namespace_index *x, struct namespace_entry *t,
                 const char *uri, size_t n) {
    declared_uri d;
    d.text = uri;
    d.length = n;
    size_t j = exact_row(x, uri, n);
    size_t first = j < x->count ? x->facts[j].first_accepting : 0;
    for (size_t k = 0; k < x->special_count; k++) {
        long i = x->special[k];
        if (static_cast<size_t>(i) >= j) break;
        if (static_cast<size_t>(i) < first && !t[i].current_uri) continue;
        if (match_row(s, t, i, x->facts[i], x->keys[k], d) >= 0) return i;
    }
    if (j == x->count) return -1;
    release_current_uri(s, &t[j]);
    return static_cast<long>(j);
}

// The same by walking the rows (a working table the host put in place).
long walked_row(struct soap *s, struct namespace_entry *t, const char *uri) {
    size_t uri_length = strcspn(uri, "\"");
    for (long i = 0; t[i].prefix && i <= INT16_MAX; i++) {
        struct namespace_entry *e = &t[i];
        // Inside the root element the envelope and encoding rows keep
        // the namespace the envelope was recognised in: another URI
        // that would fit them stays a namespace of its own.
        bool fixed = i <= kEncodingRow && e->current_uri && s->nesting_level > 0;
        if (!fixed && e->uri && !strcmp(e->uri, uri)) {
            release_current_uri(s, e);
            return i;
        }
        if (e->current_uri) {
            if (!strcmp(e->current_uri, uri)) return i;
            continue;
        }
        if (e->uri_pattern && !cannot_match(uri, uri_length, e->uri_pattern) &&
            !soap_tag_cmp(uri, e->uri_pattern)) {
            e->current_uri = copy_uri(s, uri);
            return i;
        }
    }
    return -1;
}

// ' xmlns:prefix="uri"' as write_attribute writes it, or the declaration
// noted for canonical output as soap_attribute does.
int declare(struct soap *s, const char *prefix, const char *uri) {
    if (s->active_mode & MODE_CANONICAL) {
        int before = s->status;
        if (!push_output_binding(s, prefix, uri, DECLARATION_UNUSED) &&
            s->status == STATUS_OUT_OF_MEMORY && before != STATUS_OUT_OF_MEMORY)
            return s->status;
        return STATUS_OK;
    }
    if (int r = out(s, kDeclarationHead, kDeclarationHeadSize)) return r;
    if (int r = out(s, prefix)) return r;
    if (int r = out(s, "=\"", 2)) return r;
    if (int r = soap_string_out(s, uri, 1)) return r;
    return out(s, "\"", 1);
}

}  // namespace

void namespace_table_released(struct soap *s, const struct namespace_entry *t) {
    struct namespace_index *x = index_of(s);
    if (x && x->local == t) x->local = nullptr;
}

bool release_indexed_variants(struct soap *s, struct namespace_entry *t) {
    struct namespace_index *x = serving(s, t);
    if (!x) return false;
    // Only these rows come to remember a URI variant.
    for (size_t k = 0; k < x->special_count; k++) {
        release_current_uri(s, &t[x->special[k]]);
    }
    if (const char *style = s->encoding_style) {
        for (uint32_t h = pointer_hash(style);; h++) {
            const char *slot = x->uri_pointers[h & x->pointer_mask];
            if (!slot) break;
            if (slot == style) {
                s->encoding_style = "";
                break;
            }
        }
    }
    return true;
}

void release_namespace_index(struct soap *s) {
    struct soap_private_block &p = s->library_private;
    if (p.namespace_index != p.namespace_index_room) mem_free(p.namespace_index);
    p.namespace_index = nullptr;
}

int write_namespace_declarations(struct soap *s) {
    struct namespace_entry *t = s->local_namespace_table;
    if (!t) return STATUS_OK;
    struct namespace_index *x = serving(s, t);
    if (s->active_mode & MODE_CANONICAL) x = nullptr;
    // Only the envelope and encoding rows and rows with patterns may stand
    // for a namespace other than their own: when none does, the whole text.
    if (x && x->all_plain) {
        bool own = true;
        for (size_t k = 0; k < x->special_count && own; k++) {
            const struct namespace_entry *e = &t[x->special[k]];
            const row_facts &f = x->facts[x->special[k]];
            const char *c = e->current_uri;
            own = !c || !e->uri || c == e->uri ||
                  (f.constant && c == kSoapConstants[f.constant - 1]) || !strcmp(c, e->uri);
        }
        if (own) return out(s, x->text, x->facts[x->count].text_begin);
    }
    // Rows whose text the index holds are written in runs of one copy each.
    size_t from = 0, to = 0;
    for (size_t i = 0; t[i].prefix; i++) {
        const struct namespace_entry *e = &t[i];
        if (!*e->prefix || !e->uri) continue;
        const char *uri = e->current_uri ? e->current_uri : e->uri;
        if (x) {
            const row_facts &f = x->facts[i];
            size_t begin = f.text_begin, end = x->facts[i + 1].text_begin;
            // The row's own URI, or a SOAP constant that spells it.
            bool same = uri == e->uri || (f.constant && uri == kSoapConstants[f.constant - 1]) ||
                        !strcmp(uri, e->uri);
            if (end > begin && same) {
                if (begin != to) {
                    if (to > from)
                        if (int r = out(s, x->text + from, to - from)) return r;
                    from = begin;
                }
                to = end;
                continue;
            }
        }
        if (to > from)
            if (int r = out(s, x->text + from, to - from)) return r;
        from = to = 0;
        if (int r = declare(s, e->prefix, uri)) return r;
    }
    if (to > from) return out(s, x->text + from, to - from);
    return STATUS_OK;
}

struct namespace_binding *find_binding(struct soap *s, const char *text, size_t length) {
    for (struct namespace_binding *b = s->namespace_bindings; b; b = b->next)
        if (binding_prefix_is(b, text, length)) return b;
    return nullptr;
}

struct namespace_binding *push_output_binding(struct soap *s, const char *prefix, const char *uri,
                                              int state) {
    if (!prefix) prefix = "";
    return push_output(s, prefix, strlen(prefix), uri, state);
}

void use_prefix(struct soap *s, const char *tag, size_t length) {
    struct namespace_binding *b = find_binding(s, tag, length);
    if (!b)
        push_output(s, tag, length, nullptr, DECLARATION_DUE);
    else if (b->declaration == DECLARATION_UNUSED)
        push_output(s, tag, length, b->uri, DECLARATION_DUE);
}

const char *element_namespace(struct soap *s) {
    const char *colon = strchr(s->tag_buffer, ':');
    size_t n = colon ? static_cast<size_t>(colon - s->tag_buffer) : 0;
    struct namespace_binding *b = find_binding(s, s->tag_buffer, n);
    if (!b) return nullptr;
    if (b->uri) return b->uri;
    const struct namespace_entry *t = s->local_namespace_table;
    if (b->index < 0 || !t) return nullptr;
    return t[b->index].current_uri ? t[b->index].current_uri : t[b->index].uri;
}

int fix_envelope_rows(struct soap *s, const char *envelope_uri, const char *encoding_uri) {
    struct namespace_entry *t = s->local_namespace_table;
    if (!t || !t[0].prefix) return STATUS_OK;
    const char *uris[2] = {envelope_uri, encoding_uri};
    int status = STATUS_OK;
    for (int i = 0; i <= kEncodingRow && t[i].prefix; i++) {
        release_current_uri(s, &t[i]);
        if (!uris[i])
            t[i].current_uri = nullptr;
        else if (soap_namespace_constant(uris[i]))
            t[i].current_uri = const_cast<char *>(uris[i]);
        else
            t[i].current_uri = copy_uri(s, uris[i]);
        // Without its copy the envelope row would answer in another version.
        if (!t[i].current_uri && i == kEnvelopeRow) status = STATUS_OUT_OF_MEMORY;
    }
    for (struct namespace_binding *b = s->namespace_bindings; b; b = b->next)
        if (b->index >= 0 && b->index <= kEncodingRow && b->uri && strcmp(b->uri, uris[b->index]))
            b->index = -1;
    return status;
}

}  // namespace quillon

using namespace quillon;

extern "C" {

void soap_set_local_namespaces(struct soap *s) {
    if (!s || !s->namespace_table || s->local_namespace_table) return;
    size_t n = 1;
    for (const struct namespace_entry *e = s->namespace_table; e->prefix; e++) n++;
    struct namespace_entry *t = take_table(s, n);
    if (!t) return;
    // The index is worked out again only when the rows are others than it
    // was made of; without memory for it the rows are walked.
    struct namespace_index *x = index_of(s);
    if (!x || x->source != s->namespace_table || x->count != n - 1 ||
        memcmp(x->rows, s->namespace_table, n * sizeof(struct namespace_entry))) {
        release_namespace_index(s);
        x = build_index(s, s->namespace_table, n - 1);
        s->library_private.namespace_index = x;
    }
    s->local_namespace_table = t;
    if (x && x->clean) {
        memcpy(t, x->rows, n * sizeof(struct namespace_entry));
        if (x->version) s->soap_version = x->version;
        x->local = t;
        return;
    }
    memcpy(t, s->namespace_table, n * sizeof(struct namespace_entry));
    // The current URIs belong to the working copy alone.
    for (size_t i = 0; i < n; i++) t[i].current_uri = nullptr;
    if (t[0].prefix && t[0].uri) s->soap_version = strcmp(t[0].uri, soap11_envelope_uri) ? 2 : 1;
    if (x) x->local = t;
}

int soap_set_namespaces(struct soap *s, const struct namespace_entry *table) {
    struct namespace_entry *old = s->local_namespace_table;
    uint32_t level = s->nesting_level;
    s->namespace_table = table;
    s->local_namespace_table = nullptr;
    soap_set_local_namespaces(s);
    // Oldest first, so the rebuilt stack has the same order.
    struct namespace_binding *b = s->namespace_bindings, *reversed = nullptr;
    s->namespace_bindings = nullptr;
    while (b) {
        struct namespace_binding *next = b->next;
        b->next = reversed;
        reversed = b;
        b = next;
    }
    int status = STATUS_OK;
    while (reversed) {
        b = reversed;
        reversed = b->next;
        if (status == STATUS_OK) {
            const char *uri = b->uri;
            if (!uri && b->index >= 0 && old)
                uri = old[b->index].current_uri ? old[b->index].current_uri : old[b->index].uri;
            if (uri) {
                s->nesting_level = b->level;
                status = soap_push_namespace(s, b->prefix, uri);
            }
        }
        release_binding(s, b);
    }
    if (old) {
        for (struct namespace_entry *e = old; e->prefix; e++) release_current_uri(s, e);
        release_table(s, old);
    }
    s->nesting_level = level;
    return status;
}

int soap_push_namespace(struct soap *s, const char *prefix, const char *uri) {
    if (!prefix) prefix = "";
    if (!uri) uri = "";
    long index = -1;
    size_t uri_length = strlen(uri);
    if (struct namespace_entry *t = s->local_namespace_table) {
        struct namespace_index *x = serving(s, t);
        index = x ? indexed_row(s, x, t, uri, uri_length) : walked_row(s, t, uri);
    }
    size_t n = strlen(prefix);
    struct namespace_binding *b = find_binding(s, prefix, n);
    if (b && b->index == index && (b->uri ? !strcmp(b->uri, uri) : index >= 0)) return STATUS_OK;
    uint32_t count = bindings_in_scope(s->namespace_bindings);
    if (count >= kMaxNamespaceBindings) return s->status = STATUS_SYNTAX_ERROR;
    // The envelope and encoding rows stand for either SOAP version: their
    // bindings keep the URI, so the envelope's own tells the version.
    b = new_binding(s, prefix, n, index < 0 || index <= kEncodingRow ? uri : nullptr, uri_length,
                    count + 1);
    if (!b) return s->status = STATUS_OUT_OF_MEMORY;
    b->level = s->nesting_level;
    b->index = static_cast<int16_t>(index);
    b->next = s->namespace_bindings;
    s->namespace_bindings = b;
    return STATUS_OK;
}

void soap_pop_namespace(struct soap *s) {
    struct namespace_binding *b;
    while ((b = s->namespace_bindings) && b->level >= s->nesting_level) {
        s->namespace_bindings = b->next;
        release_binding(s, b);
    }
}

int soap_match_namespace(struct soap *s, const char *tag1, const char *tag2, int32_t n1,
                         int32_t n2) {
    struct namespace_binding *b = find_binding(s, tag1, n1 > 0 ? static_cast<size_t>(n1) : 0);
    if (b) {
        struct namespace_entry *t = s->local_namespace_table;
        if (b->index < 0 || !t) return STATUS_NAMESPACE_MISMATCH;
        const char *p = t[b->index].prefix;
        size_t n = n2 > 0 ? static_cast<size_t>(n2) : 0;
        return prefix_equals(p, tag2, n) ? STATUS_OK : STATUS_NAMESPACE_MISMATCH;
    }
    // "xml" is bound by the namespaces recommendation itself.
    if (n1 == 3 && n2 == 3 && !strncmp(tag1, "xml", 3) && !strncmp(tag2, "xml", 3))
        return STATUS_OK;
    return STATUS_SYNTAX_ERROR;
}

int soap_match_tag(struct soap *s, const char *tag1, const char *tag2) {
    if (!tag1 || !tag2 || !*tag2) return STATUS_OK;
    // A tag2 without a prefix is matched in one pass while the names agree;
    // where they part, tag1 may still have a prefix before the same name.
    // (The bytes passed are no colon, so a colon of tag1 comes after them.)
    for (size_t i = 0;; i++) {
        const char c = tag2[i];
        if (c == ':') break;
        if (c != tag1[i]) {
            if (strchr(tag2 + i, ':')) break;
            const char *c1 = strchr(tag1 + i, ':');
            return c1 && !strcmp(c1 + 1, tag2) ? STATUS_OK : STATUS_TAG_MISMATCH;
        }
        if (!c) return STATUS_OK;
    }
    const char *c1 = strchr(tag1, ':');
    const char *c2 = strchr(tag2, ':');
    if (c2) {
        int32_t n1;
        if (c1) {
            if (c2[1] && strcmp(c1 + 1, c2 + 1)) return STATUS_TAG_MISMATCH;
            n1 = static_cast<int32_t>(c1 - tag1);
        } else {
            if (strcmp(tag1, c2 + 1)) return STATUS_TAG_MISMATCH;
            n1 = 0;
        }
        if (c2 == tag2) return STATUS_OK;
        return soap_match_namespace(s, tag1, tag2, n1, static_cast<int32_t>(c2 - tag2))
                   ? STATUS_TAG_MISMATCH
                   : STATUS_OK;
    }
    return strcmp(c1 ? c1 + 1 : tag1, tag2) ? STATUS_TAG_MISMATCH : STATUS_OK;
}

const char *soap_current_namespace(struct soap *s, const char *tag) {
    if (!tag) return nullptr;
    const char *c = strchr(tag, ':');
    struct namespace_binding *b;
    if (c) {
        b = find_binding(s, tag, static_cast<size_t>(c - tag));
        if (!b) {
            s->status = STATUS_NAMESPACE_MISMATCH;
            return nullptr;
        }
    } else {
        b = find_binding(s, "", 0);
        if (!b) return nullptr;
    }
    if (b->index >= 0) return s->namespace_table ? s->namespace_table[b->index].uri : nullptr;
    return b->uri ? soap_strdup(s, b->uri) : nullptr;
}

int soap_tag_cmp(const char *s, const char *t) {
    for (;;) {
        int c1 = static_cast<unsigned char>(*s);
        int c2 = static_cast<unsigned char>(*t);
        if (!c1 || c1 == '"') break;
        if (c2 != '-') {
            if (c1 != c2) {
                if (c1 >= 'A' && c1 <= 'Z') c1 += 'a' - 'A';
                if (c2 >= 'A' && c2 <= 'Z') c2 += 'a' - 'A';
            }
            if (c1 != c2) {
                if (c2 != '*') return 1;
                c2 = static_cast<unsigned char>(*++t);
                if (!c2) return 0;
                if (c2 >= 'A' && c2 <= 'Z') c2 += 'a' - 'A';
                // Try every place in the rest of the text where the
                // character after the star occurs.
                for (; *s && *s != '"'; s++) {
                    c1 = static_cast<unsigned char>(*s);
                    if (c1 >= 'A' && c1 <= 'Z') c1 += 'a' - 'A';
                    if (c1 == c2 && !soap_tag_cmp(s + 1, t + 1)) return 0;
                }
                return static_cast<unsigned char>(*t);
            }
        }
        s++;
        t++;
    }
    if (*t == '*' && !t[1]) return 0;
    return static_cast<unsigned char>(*t);
}

const char *soap_strsearch(const char *list, const char *word) {
    if (!list || !word) return nullptr;
    return find_word(list, word, strlen(word));
}

}  // extern "C"

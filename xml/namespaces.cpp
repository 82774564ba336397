// The namespace table, the stack of prefix bindings in scope and tag
// matching; also the canonical-output bindings the writer uses.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "context/memory.h"
#include "xml/reader_internal.h"

namespace quillon {

const char kSoap11EnvelopeUri[] = "http://schemas.xmlsoap.org/soap/envelope/";

namespace {

// Input bindings in scope at most. Finding a prefix walks the bindings in
// scope, so without a bound a message that declares many prefixes and then
// uses an early one in many elements would cost their product. A declaration
// that changes nothing (the prefix is bound to the same namespace already)
// is not pushed and does not count.
constexpr uint32_t kMaxNamespaceBindings = 1024;

// The number of bindings from b down to the oldest, kept behind b's texts.
uint32_t bindings_in_scope(const struct namespace_binding *b) {
    if (!b) return 0;
    const char *p = b->prefix + strlen(b->prefix) + 1;
    if (b->uri) p += strlen(b->uri) + 1;
    uint32_t n;
    memcpy(&n, p, sizeof n);
    return n;
}

// A binding record, to be pushed on top of s's bindings, with room for the
// prefix (n bytes) and, when uri is not null, a copy of the uri behind it,
// then the count of bindings in scope. Null when memory runs out.
struct namespace_binding *new_binding(struct soap *s, const char *prefix, size_t n,
                                      const char *uri) {
    size_t u = uri ? strlen(uri) + 1 : 0;
    size_t size = offsetof(struct namespace_binding, prefix) + n + 1 + u + sizeof(uint32_t);
    struct namespace_binding *b = take_binding(s, size);
    if (!b) return nullptr;
    memcpy(b->prefix, prefix, n);
    b->prefix[n] = '\0';
    if (uri) {
        b->uri = b->prefix + n + 1;
        memcpy(b->uri, uri, u);
    } else {
        b->uri = nullptr;
    }
    uint32_t count = bindings_in_scope(s->namespace_bindings) + 1;
    memcpy(b->prefix + n + 1 + u, &count, sizeof count);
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

// Pushes an output binding for the first n bytes of prefix.
struct namespace_binding *push_output(struct soap *s, const char *prefix, size_t n, const char *uri,
                                      int state) {
    if (s->excluded_prefixes && find_word(s->excluded_prefixes, prefix, n)) return nullptr;
    if (state == DECLARATION_UNUSED) {
        for (struct namespace_binding *b = s->namespace_bindings; b; b = b->next) {
            if (prefix_equals(b->prefix, prefix, n) && (!b->uri || (uri && !strcmp(b->uri, uri)))) {
                if (b->declaration != DECLARATION_DUE) return nullptr;
                state = DECLARATION_DUE;
                break;
            }
        }
    }
    struct namespace_binding *b = new_binding(s, prefix, n, uri);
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
    const char *u = uri + n - k;
    for (size_t i = 0; i < k; i++)
        if (tail[i] != '-' && lower(static_cast<unsigned char>(u[i])) !=
                                  lower(static_cast<unsigned char>(tail[i])))
            return true;
    return false;
}

}  // namespace

struct namespace_binding *find_binding(struct soap *s, const char *text, size_t length) {
    for (struct namespace_binding *b = s->namespace_bindings; b; b = b->next)
        if (prefix_equals(b->prefix, text, length)) return b;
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
        t[i].current_uri = uris[i] ? copy_uri(s, uris[i]) : nullptr;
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
    memcpy(t, s->namespace_table, n * sizeof(struct namespace_entry));
    // The current URIs belong to the working copy alone.
    for (size_t i = 0; i < n; i++) t[i].current_uri = nullptr;
    if (t[0].prefix && t[0].uri) s->soap_version = strcmp(t[0].uri, kSoap11EnvelopeUri) ? 2 : 1;
    s->local_namespace_table = t;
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
    if (struct namespace_entry *t = s->local_namespace_table) {
        size_t uri_length = strcspn(uri, "\"");
        for (long i = 0; t[i].prefix && i <= INT16_MAX; i++) {
            struct namespace_entry *e = &t[i];
            // Inside the root element the envelope and encoding rows keep
            // the namespace the envelope was recognised in: another URI
            // that would fit them stays a namespace of its own.
            bool fixed = i <= kEncodingRow && e->current_uri && s->nesting_level > 0;
            if (!fixed && e->uri && !strcmp(e->uri, uri)) {
                release_current_uri(s, e);
                index = i;
                break;
            }
            if (e->current_uri) {
                if (!strcmp(e->current_uri, uri)) {
                    index = i;
                    break;
                }
                continue;
            }
            if (e->uri_pattern && !cannot_match(uri, uri_length, e->uri_pattern) &&
                !soap_tag_cmp(uri, e->uri_pattern)) {
                e->current_uri = copy_uri(s, uri);
                index = i;
                break;
            }
        }
    }
    size_t n = strlen(prefix);
    struct namespace_binding *b = find_binding(s, prefix, n);
    if (b && b->index == index && (b->uri ? !strcmp(b->uri, uri) : index >= 0)) return STATUS_OK;
    if (bindings_in_scope(s->namespace_bindings) >= kMaxNamespaceBindings)
        return s->status = STATUS_SYNTAX_ERROR;
    // The envelope and encoding rows stand for either SOAP version: their
    // bindings keep the URI, so the envelope's own tells the version.
    b = new_binding(s, prefix, n, index < 0 || index <= kEncodingRow ? uri : nullptr);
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
        if (b->index < 0 || !s->local_namespace_table) return STATUS_NAMESPACE_MISMATCH;
        const char *p = s->local_namespace_table[b->index].prefix;
        return prefix_equals(p, tag2, n2 > 0 ? static_cast<size_t>(n2) : 0)
                   ? STATUS_OK
                   : STATUS_NAMESPACE_MISMATCH;
    }
    // "xml" is bound by the namespaces recommendation itself.
    if (n1 == 3 && n2 == 3 && !strncmp(tag1, "xml", 3) && !strncmp(tag2, "xml", 3))
        return STATUS_OK;
    return STATUS_SYNTAX_ERROR;
}

int soap_match_tag(struct soap *s, const char *tag1, const char *tag2) {
    if (!tag1 || !tag2 || !*tag2) return STATUS_OK;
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

// Qualified names between the prefixes bound in a message and the
// application's own prefixes of its namespace table.
//
// Internal form: "prefix:local" with the table's prefix, "\"URI\":local" for
// a namespace not in the table, "\"\":local" for no namespace, and any
// "xml:..." text unchanged.
#include <stdio.h>
#include <string.h>

#include <initializer_list>

#include "convert/convert_internal.h"
#include "xml/reader_internal.h"

namespace quillon {
namespace {

// Concatenates the pieces into managed memory; null (STATUS_OUT_OF_MEMORY)
// when memory runs out.
char *join(struct soap *s, std::initializer_list<const char *> pieces) {
    size_t n = 1;
    for (const char *piece : pieces) n += strlen(piece);
    char *out = static_cast<char *>(soap_malloc(s, n));
    if (!out) {
        s->status = STATUS_OUT_OF_MEMORY;
        return nullptr;
    }
    char *o = out;
    for (const char *piece : pieces) {
        size_t k = strlen(piece);
        memcpy(o, piece, k);
        o += k;
    }
    *o = '\0';
    return out;
}

}  // namespace
}  // namespace quillon

using namespace quillon;

extern "C" {

int soap_s2QName(struct soap *s, const char *text, char **p) {
    *p = nullptr;
    if (!text) return s->status;
    if (!strncmp(text, "xml:", 4)) {
        *p = soap_strdup(s, text);
        if (!*p) return s->status = STATUS_OUT_OF_MEMORY;
        return STATUS_OK;
    }
    const char *colon = strchr(text, ':');
    size_t prefix_length = colon ? static_cast<size_t>(colon - text) : 0;
    const char *local = colon ? colon + 1 : text;
    const namespace_binding *b = find_binding(s, text, prefix_length);
    if (!b) {
        if (!(*p = join(s, {"\"\":", local}))) return STATUS_OUT_OF_MEMORY;
        return s->status;
    }
    const namespace_entry *table =
        s->local_namespace_table ? s->local_namespace_table : s->namespace_table;
    if (b->index >= 0 && table) {
        if (!(*p = join(s, {table[b->index].prefix, ":", local}))) return STATUS_OUT_OF_MEMORY;
        return STATUS_OK;
    }
    if (!b->uri) return s->status = STATUS_NAMESPACE_MISMATCH;
    if (!(*p = join(s, {"\"", b->uri, "\":", local}))) return STATUS_OUT_OF_MEMORY;
    return STATUS_OK;
}

const char *soap_QName2s(struct soap *s, const char *text) {
    if (!text) return nullptr;
    bool canonical = (s->active_mode & MODE_CANONICAL) != 0;
    if (*text != '"') {
        const char *colon = strchr(text, ':');
        if (canonical && colon) use_prefix(s, text, static_cast<size_t>(colon - text));
        return text;
    }
    const char *close = strchr(text + 1, '"');
    if (!close) return text;
    const char *local = close[1] == ':' ? close + 2 : close + 1;
    const namespace_entry *table =
        s->local_namespace_table ? s->local_namespace_table : s->namespace_table;
    // The URI is compared in place: tag comparison ends the text at its '"'.
    for (const namespace_entry *e = table; e && e->prefix; e++) {
        if ((e->uri && !soap_tag_cmp(text + 1, e->uri)) ||
            (e->uri_pattern && !soap_tag_cmp(text + 1, e->uri_pattern))) {
            if (canonical) use_prefix(s, e->prefix, strlen(e->prefix));
            return join(s, {e->prefix, ":", local});
        }
    }
    // A namespace the table does not know gets a prefix of its own, declared
    // on the element being written.
    size_t un = static_cast<size_t>(close - (text + 1));
    char *uri = static_cast<char *>(soap_malloc(s, un + 1));
    if (!uri) {
        s->status = STATUS_OUT_OF_MEMORY;
        return nullptr;
    }
    memcpy(uri, text + 1, un);
    uri[un] = '\0';
    char prefix[24];
    snprintf(prefix, sizeof prefix, "_%d", ++s->id_counter);
    char name[32];
    snprintf(name, sizeof name, "xmlns:%s", prefix);
    if (soap_set_attr(s, name, uri)) return nullptr;
    return join(s, {prefix, ":", local});
}

}  // extern "C"

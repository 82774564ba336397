// What the XML layer holds per message: namespace bindings, the attribute
// list and the working namespace table.
#include "context/memory.h"
#include "xml/reader_internal.h"

namespace quillon {
namespace {

void release_local_namespaces(struct soap *s) {
    struct namespace_entry *t = s->local_namespace_table;
    if (!t) return;
    for (struct namespace_entry *row = t; row->prefix; row++) {
        if (row->current_uri) {
            if (s->encoding_style == row->current_uri) s->encoding_style = "";
            mem_free(row->current_uri);
            row->current_uri = nullptr;
        }
        if (s->encoding_style && s->encoding_style == row->uri) s->encoding_style = "";
    }
    mem_free(t);
    s->local_namespace_table = nullptr;
}

}  // namespace

void xml_release(struct soap *s) {
    while (s->namespace_bindings) {
        struct namespace_binding *b = s->namespace_bindings;
        s->namespace_bindings = b->next;
        mem_free(b);
    }
    while (s->attribute_list) {
        struct attribute_entry *a = s->attribute_list;
        s->attribute_list = a->next;
        mem_free(a->value);
        mem_free(a);
    }
    release_local_namespaces(s);
}

}  // namespace quillon

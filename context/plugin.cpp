// Plugin registry: records of the plugins of a context, newest first.
#include <string.h>

#include "context/context_internal.h"
#include "context/memory.h"

namespace quillon {

// Keeps a context's plugin records in a linked list whose head is the latest addition.
// Registration hands a blank record to the plugin's own function and lists it when that succeeds
// with a delete callback set. Lookup goes through plugin_hook, whose default walks the list and
// takes the first id equal by address or by text. Copying and releasing run the callbacks held in
// the records.
void *plugin_default_lookup(struct soap *s, const char *id) {
    if (!s || !id) return nullptr;
    for (struct plugin_record *p = s->plugin_list; p; p = p->next)
        if (p->id == id || (p->id && strcmp(p->id, id) == 0)) return p->data;
    return nullptr;
}

void plugins_release(struct soap *s, bool call_back) {
    while (s->plugin_list) {
        struct plugin_record *p = s->plugin_list;
        // The record leaves the list before its callback runs, so a list walk made from the
        // callback no longer meets it.
        s->plugin_list = p->next;
        if (call_back && (p->copy_callback || s->init_state == 1) && p->delete_callback)
            p->delete_callback(s, p);
        mem_free(p);
    }
}

int plugins_copy(struct soap *d, struct soap *s) {
    for (struct plugin_record *p = s->plugin_list; p; p = p->next) {
        struct plugin_record *q = static_cast<struct plugin_record *>(mem_alloc(sizeof *q));
        if (!q) return s->status = STATUS_OUT_OF_MEMORY;
        *q = *p;
        // Without a copy callback the new record keeps the source's data pointer, so both contexts
        // share that data.
        if (p->copy_callback) {
            int r = p->copy_callback(d, q, p);
            if (r) {
                mem_free(q);
                return s->status = r;
            }
        }
        // The struct copy above also took over the source's next pointer, which must not survive
        // in d's list.
        q->next = d->plugin_list;
        d->plugin_list = q;
    }
    return STATUS_OK;
}

}  // namespace quillon

using namespace quillon;

extern "C" {

int soap_register_plugin_arg(struct soap *s, soap_plugin_register_fn reg, void *arg) {
    if (!s || !reg) return STATUS_OK;
    struct plugin_record *p = static_cast<struct plugin_record *>(mem_alloc(sizeof *p));
    if (!p) return s->status = STATUS_OUT_OF_MEMORY;
    p->next = nullptr;
    p->id = nullptr;
    p->data = nullptr;
    p->copy_callback = nullptr;
    p->delete_callback = nullptr;
    int r = reg(s, p, arg);
    if (r == STATUS_OK && p->delete_callback) {
        p->next = s->plugin_list;
        s->plugin_list = p;
        return STATUS_OK;
    }
    mem_free(p);
    return r;
}

void *soap_lookup_plugin(struct soap *s, const char *id) {
    if (!s || !s->plugin_hook) return nullptr;
    return s->plugin_hook(s, id);
}

}  // extern "C"

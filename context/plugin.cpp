// Plugin registry: records of the plugins of a context, newest first.
#include <string.h>

#include "context/defaults.h"
#include "context/memory.h"

namespace quillon {

void *plugin_default_lookup(struct soap *s, const char *id) {
    if (!s || !id) return nullptr;
    for (struct plugin_record *p = s->plugin_list; p; p = p->next)
        if (p->id == id || (p->id && strcmp(p->id, id) == 0)) return p->data;
    return nullptr;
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

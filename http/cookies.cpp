// Cookies kept by a context.
#include "context/memory.h"
#include "quillon.h"

using namespace quillon;

namespace {

void free_cookie(struct cookie_record *c) {
    mem_free(c->name_text);
    mem_free(c->value_text);
    mem_free(c->domain_text);
    mem_free(c->path_text);
    mem_free(c);
}

}  // namespace

extern "C" {

void soap_free_cookies(struct soap *s) {
    if (!s) return;
    while (s->cookie_list) {
        struct cookie_record *c = s->cookie_list;
        s->cookie_list = c->link;
        free_cookie(c);
    }
}

struct cookie_record *soap_copy_cookies(struct soap *, const struct soap *source) {
    if (!source) return nullptr;
    struct cookie_record *head = nullptr, **tail = &head;
    for (const struct cookie_record *c = source->cookie_list; c; c = c->link) {
        struct cookie_record *q = static_cast<struct cookie_record *>(mem_alloc(sizeof *q));
        if (!q) break;
        *q = *c;
        q->link = nullptr;
        q->name_text = mem_strdup(c->name_text);
        q->value_text = mem_strdup(c->value_text);
        q->domain_text = mem_strdup(c->domain_text);
        q->path_text = mem_strdup(c->path_text);
        if ((c->name_text && !q->name_text) || (c->value_text && !q->value_text) ||
            (c->domain_text && !q->domain_text) || (c->path_text && !q->path_text)) {
            free_cookie(q);
            break;
        }
        *tail = q;
        tail = &q->link;
    }
    return head;
}

}  // extern "C"

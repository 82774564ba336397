// Context record lifecycle: set-up, per-message reset, copy, end, tear-down.
#include <stdlib.h>
#include <string.h>
#include <new>

#include "context/context_internal.h"
#include "context/defaults.h"
#include "context/memory.h"
#include "context/types.h"
#include "graph/graph_internal.h"
#include "net/tls.h"
#include "platform/platform.h"
#include "quillon.h"

namespace quillon {

size_t copy_text(char *buf, size_t capacity, const char *text) {
    if (capacity == 0) return 0;
    size_t n = text ? strlen(text) : 0;
    if (n >= capacity) n = capacity - 1;
    if (n) memmove(buf, text, n);  // text may lie in buf
    buf[n] = '\0';
    return n;
}

void restore_default_hooks(struct soap *s) {
    s->plugin_hook = plugin_default_lookup;
    s->http_post_hook = http_default_post;
    s->http_get_hook = http_default_get;
    s->http_header_line_hook = http_default_header_line;
    s->http_response_hook = http_default_response;
    s->http_parse_hook = http_default_parse;
    s->http_parse_header_hook = http_default_parse_header;
    s->resolve_host_hook = net_default_resolve;
    s->accept_hook = net_default_accept;
    s->connect_hook = net_default_connect;
    s->disconnect_hook = net_default_disconnect;
    s->close_socket_hook = net_default_close_socket;
    s->shutdown_socket_hook = net_default_shutdown_socket;
    s->send_hook = io_default_send;
    s->recv_hook = io_default_recv;
    s->poll_hook = net_default_poll;
    s->http_form_hook = nullptr;
    s->header_done_hook = nullptr;
    s->message_begin_hook = nullptr;
    s->send_data_hook = nullptr;
    s->recv_data_hook = nullptr;
    s->count_done_hook = nullptr;
    s->set_error_hook = nullptr;
    s->ignore_element_hook = nullptr;
}

namespace {

void release_instance_records(struct soap *s) {
    while (s->instance_list) {
        struct soap_clist *c = s->instance_list;
        s->instance_list = c->next;
        mem_free(c);
    }
}

void release_pointer_table(struct soap *s) {
    while (s->pointer_entry_blocks) {
        struct pointer_entry_block *b = s->pointer_entry_blocks;
        s->pointer_entry_blocks = b->next;
        mem_free(b);
    }
    memset(s->pointer_table, 0, sizeof s->pointer_table);
    s->pointer_block_used = 0;
    pointer_index_release(s);
}

void release_id_table(struct soap *s) {
    for (size_t i = 0; i < SOAP_ID_TABLE_SIZE; i++) {
        struct id_entry *e = s->id_table[i];
        while (e) {
            struct id_entry *next = e->next;
            struct forward_copy_node *f = e->forward_list;
            while (f) {
                struct forward_copy_node *fn = f->next;
                mem_free(f);
                f = fn;
            }
            mem_free(e);
            e = next;
        }
        s->id_table[i] = nullptr;
    }
}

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

void discard_failed_copy(struct soap *d) {
    // A partly filled copy owns its cookie copy and the plugin records made
    // so far (whose copy callbacks, if any, did not run or failed).
    if (d->init_state == 2) {
        release_type_registry(d);
        soap_free_cookies(d);
        while (d->plugin_list) {
            struct plugin_record *p = d->plugin_list;
            d->plugin_list = p->next;
            mem_free(p);
        }
    }
    d->init_state = 0;
}

}  // namespace quillon

using namespace quillon;

extern "C" {

void soap_init(struct soap *s) {
    if (!s) return;
    // The fields soap_init leaves unset start as zeros: the safe choice for
    // text buffers and element state that an operation reads before it
    // writes them.
    memset(static_cast<void *>(s), 0, sizeof *s);
    s->init_state = 1;
    restore_default_hooks(s);
    s->connect_override_hook = nullptr;
    s->recv_done_hook = nullptr;
    s->float_text_format = "%G";
    s->double_text_format = "%lG";
    s->attachment_id_format = "cid:id%d";
    s->http_version_text = "1.1";
    s->encoding_style = "";
    s->keep_alive_limit = 100;
    s->proxy_port = 8080;
    s->cookie_limit = 32;
    s->out_fd = 1;
    s->in_fd = 0;
    s->master_socket = -1;
    s->conn_socket = -1;
    soap_ssl_init();
    s->tls_auth_hook = tls_default_auth;
    s->tls_verify_hook = tls_default_verify;
    soap_begin(s);
}

void soap_init1(struct soap *s, int mode) { soap_init2(s, mode, mode); }

void soap_init2(struct soap *s, int input_mode, int output_mode) {
    if (!s) return;
    soap_init(s);
    s->input_mode = (uint32_t)input_mode;
    s->output_mode = (uint32_t)output_mode;
    s->active_mode = (uint32_t)output_mode;
    // As the reset inside soap_init would have decided with these modes.
    s->keep_alive_state = ((s->input_mode | s->output_mode) & MODE_KEEP_ALIVE) ? 1 : 0;
}

struct soap *soap_new(void) {
    return soap_new2(0, 0);
}

struct soap *soap_new1(int mode) {
    return soap_new2(mode, mode);
}

struct soap *soap_new2(int input_mode, int output_mode) {
    // Context records come from the run-time library's heap.
    struct soap *s = static_cast<struct soap *>(malloc(sizeof(struct soap)));
    if (s) soap_init2(s, input_mode, output_mode);
    return s;
}

struct soap *soap_copy(struct soap *source) {
    struct soap *d = static_cast<struct soap *>(malloc(sizeof(struct soap)));
    if (!d) {
        if (source) source->status = STATUS_OUT_OF_MEMORY;
        return nullptr;
    }
    if (!soap_copy_context(d, source)) {
        discard_failed_copy(d);
        free(d);
        return nullptr;
    }
    return d;
}

struct soap *soap_copy_context(struct soap *d, struct soap *s) {
    if (!context_is_live(s)) return nullptr;
    if (!d) {
        s->status = STATUS_OUT_OF_MEMORY;
        return nullptr;
    }
    if (d == s) return d;
    memcpy(static_cast<void *>(d), s, sizeof *d);
    d->init_state = 2;
    d->status = STATUS_OK;
    d->http_user = nullptr;
    d->http_password = nullptr;
    d->namespace_bindings = nullptr;
    d->block_stack = nullptr;
    d->instance_list = nullptr;
    d->allocation_chain = nullptr;
    d->attribute_list = nullptr;
    d->local_namespace_table = nullptr;
    // An encoding style that points at a URI of the source's working table
    // would outlive that table: the copy takes the default style instead.
    if (struct namespace_entry *t = s->local_namespace_table)
        for (; t->prefix; t++)
            if (t->current_uri && d->encoding_style == t->current_uri) d->encoding_style = "";
    d->label_buffer = nullptr;
    d->label_capacity = 0;
    d->label_index = 0;
    memset(d->id_table, 0, sizeof d->id_table);
    memset(d->pointer_table, 0, sizeof d->pointer_table);
    d->pointer_entry_blocks = nullptr;
    d->pointer_block_used = 0;
    d->library_private.pointer_index = nullptr;
    d->header_record = nullptr;
    d->fault_record = nullptr;
    d->soap_action = nullptr;
    // Per-message lists owned by the source stay with it.
    d->xop_list = nullptr;
    // The saved TLS session belongs to the source; a copy starts without
    // one so that each session is freed exactly once.
    d->tls_session = nullptr;
    d->cookie_list = nullptr;
    d->plugin_list = nullptr;
    d->type_registry = nullptr;
    if (int r = copy_type_registry(s, &d->type_registry)) {
        s->status = r;
        return nullptr;
    }
    d->cookie_list = soap_copy_cookies(d, s);
    for (struct plugin_record *p = s->plugin_list; p; p = p->next) {
        struct plugin_record *q = static_cast<struct plugin_record *>(mem_alloc(sizeof *q));
        if (!q) return nullptr;
        *q = *p;
        if (p->copy_callback) {
            int r = p->copy_callback(d, q, p);
            if (r) {
                s->status = r;
                mem_free(q);
                return nullptr;
            }
        }
        q->next = d->plugin_list;
        d->plugin_list = q;
    }
    return d;
}

void soap_copy_stream(struct soap *d, struct soap *s) {
    if (!d || !s || d == s) return;
    d->active_mode = s->active_mode;
    d->input_mode = s->input_mode;
    d->output_mode = s->output_mode;
    d->conn_socket = s->conn_socket;
    d->timeout_recv = s->timeout_recv;
    d->timeout_send = s->timeout_send;
    d->out_stream = s->out_stream;
    d->in_stream = s->in_stream;
    d->out_fd = s->out_fd;
    d->in_fd = s->in_fd;
    d->io_position = s->io_position;
    d->io_length = s->io_length;
    d->lookahead = s->lookahead;
    d->in_cdata = s->in_cdata;
    d->chunk_remaining = s->chunk_remaining;
    d->chunk_saved_length = s->chunk_saved_length;
    d->keep_alive_state = s->keep_alive_state;
    d->keep_alive_limit = s->keep_alive_limit;
    d->peer_address = s->peer_address;
    d->peer_address_length = s->peer_address_length;
    d->tls_bio = s->tls_bio;
    d->tls_connection = s->tls_connection;
    d->tls_context = s->tls_context;
    memcpy(d->io_buffer, s->io_buffer, sizeof d->io_buffer);
}

void soap_begin(struct soap *s) {
    if (!s) return;
    if (!s->keep_alive_state) {
        s->io_length = 0;
        s->io_position = 0;
    }
    s->position_count = 0;
    s->encoding_style_pending = 0;
    s->must_understand = 0;
    s->active_mode = 0;
    s->element_is_nil = 0;
    s->namespaces_emitted = 0;
    s->id_object_allocated = 0;
    s->byte_count = 0;
    s->content_length = 0;
    s->in_cdata = 0;
    s->status = STATUS_OK;
    s->element_peeked = 0;
    s->lookahead = 0;
    s->id_counter = 0;
    s->nesting_level = 0;
    s->dime_chunk_remaining = 0;
    s->dime_saved_length = 0;
    s->message_phase = 9;
    s->endpoint_text[0] = '\0';
    s->keep_alive_state = ((s->input_mode | s->output_mode) & MODE_KEEP_ALIVE) ? 1 : 0;
    soap_free(s);
}

void soap_free(struct soap *s) {
    if (!s) return;
    while (s->namespace_bindings) {
        struct namespace_binding *b = s->namespace_bindings;
        s->namespace_bindings = b->next;
        mem_free(b);
    }
    while (s->block_stack) soap_end_block(s);
    while (s->attribute_list) {
        struct attribute_entry *a = s->attribute_list;
        s->attribute_list = a->next;
        mem_free(a->value);
        mem_free(a);
    }
    mem_free(s->label_buffer);
    s->label_buffer = nullptr;
    s->label_capacity = 0;
    s->label_index = 0;
    release_local_namespaces(s);
    while (s->xop_list) {
        struct pending_reference *x = s->xop_list;
        s->xop_list = x->next;
        mem_free(x);
    }
    release_pointer_table(s);
    release_id_table(s);
}

void soap_end(struct soap *s) {
    if (!context_is_live(s)) return;
    soap_free(s);
    soap_dealloc(s, nullptr);
    release_instance_records(s);
    soap_closesock(s);
}

void soap_done(struct soap *s) {
    if (!context_is_live(s)) return;
    soap_free(s);
    release_instance_records(s);
    s->keep_alive_state = 0;
    soap_closesock(s);
    soap_free_cookies(s);
    release_type_registry(s);
    while (s->plugin_list) {
        struct plugin_record *p = s->plugin_list;
        s->plugin_list = p->next;
        if ((p->copy_callback || s->init_state == 1) && p->delete_callback)
            p->delete_callback(s, p);
        mem_free(p);
    }
    restore_default_hooks(s);
    if (s->tls_session) {
        tls_free_session(s->tls_session);
        s->tls_session = nullptr;
    }
    if (s->init_state == 1) {
        if (s->master_socket != -1) {
            s->close_socket_hook(s, s->master_socket);
            s->master_socket = -1;
        }
        if (s->tls_context) {
            tls_free_context(s->tls_context);
            s->tls_context = nullptr;
        }
    }
}

void soap_cleanup(struct soap *s) {
    soap_done(s);
    platform::socket_library_cleanup();
}

void soap_del(struct soap *s) { free(s); }

void soap_open_logfile(struct soap *s, int i) {
    if (!s || i < 0 || i > 2 || !s->log_paths[i]) return;
    s->log_files[i] = fopen(s->log_paths[i], i < 2 ? "ab" : "a");
}

}  // extern "C"

soap::soap() { soap_init(this); }
soap::soap(int mode) { soap_init1(this, mode); }
soap::soap(int input_mode, int output_mode) { soap_init2(this, input_mode, output_mode); }
soap::soap(soap &other) {
    init_state = 0;
    // A failed copy is left not set up, so the destructor does nothing.
    if (!soap_copy_context(this, &other)) discard_failed_copy(this);
}
soap::~soap() {
    soap_delete(this, nullptr);
    soap_end(this);
    soap_done(this);
}
soap &soap::operator=(const soap &other) {
    if (this != &other) memcpy(static_cast<void *>(this), &other, sizeof *this);
    return *this;
}

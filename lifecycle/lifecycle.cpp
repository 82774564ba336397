// The lifecycle of a context: set-up with every subsystem's defaults, the
// per-message reset, copies, the end of a message's data and the tear-down.
// The one place that knows every subsystem; each releases and relocates its
// own data.
#include <stdlib.h>
#include <string.h>

#include "attachments/attachments_internal.h"
#include "context/context_internal.h"
#include "context/memory.h"
#include "context/types.h"
#include "convert/convert_internal.h"
#include "graph/graph_internal.h"
#include "http/http_internal.h"
#include "io/io_internal.h"
#include "message/message_internal.h"
#include "net/net_internal.h"
#include "platform/platform.h"
#include "xml/namespace_index.h"
#include "xml/reader_internal.h"

namespace quillon {
namespace {

// Context states (init_state).
constexpr int16_t kNotSetUp = 0;
constexpr int16_t kSetUp = 1;
constexpr int16_t kCopy = 2;

// Puts every slot soap_done restores back to its default (and the slots it
// clears to null).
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

// What refers into a block piece that soap_save_block moves: the id table's
// places and the slots waiting for attachments.
void relocate_references(struct soap *s, char *start, size_t size, char *dest) {
    ptrdiff_t delta = dest - start;
    graph_relocate(s, start, size, delta);
    attachments_relocate(s, start, size, delta);
}

// What pointed into managed memory once soap_dealloc released it: the
// action, the fault and header records, the credentials and realm, the
// attachments.
void forget_managed_references(struct soap *s) {
    s->soap_action = nullptr;
    s->fault_record = nullptr;
    s->header_record = nullptr;
    s->http_user = nullptr;
    s->http_password = nullptr;
    s->auth_realm = nullptr;
    attachments_forget_managed(s);
}

// The private block of a new context: no message state, the relocation of
// block pieces and the forgetting of managed references installed.
void init_private_block(struct soap *s) {
    memset(&s->library_private, 0, sizeof s->library_private);
    s->library_private.relocate = relocate_references;
    s->library_private.forget_managed = forget_managed_references;
}

// Releases what a failed copy left in the destination and marks it not set
// up.
void discard_failed_copy(struct soap *d) {
    // A partly filled copy owns its registry and cookie copies and the plugin
    // records made so far (whose copy callbacks, if any, did not run or
    // failed).
    if (d->init_state == kCopy) {
        release_type_registry(d);
        soap_free_cookies(d);
        plugins_release(d, false);
    }
    d->init_state = kNotSetUp;
}

// Tears a set-up context down as its destructor does.
void tear_down(struct soap *s) {
    soap_delete(s, nullptr);
    soap_end(s);
    soap_done(s);
}

}  // namespace
}  // namespace quillon

using namespace quillon;

extern "C" {

void soap_init(struct soap *s) {
    if (!s) return;
    // The fields soap_init leaves unset start as zeros: the safe choice for
    // text buffers and element state that an operation reads before it
    // writes them.
    memset(static_cast<void *>(s), 0, sizeof *s);
    s->init_state = kSetUp;
    init_private_block(s);
    restore_default_hooks(s);
    s->connect_override_hook = nullptr;
    s->recv_done_hook = nullptr;
    s->float_text_format = default_float_format;
    s->double_text_format = default_double_format;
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
    // A copy that fails before the record is filled leaves it as it came
    // from malloc: say so before anything looks at it.
    d->init_state = kNotSetUp;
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
    d->init_state = kCopy;
    d->status = STATUS_OK;
    // What points into the source's managed memory (texts of the message,
    // the attachment lists and the MIME boundary) stays with the source.
    forget_managed_references(d);
    d->output_mode = s->output_mode;
    d->namespace_bindings = nullptr;
    d->block_stack = nullptr;
    d->instance_list = nullptr;
    d->allocation_chain = nullptr;
    d->attribute_list = nullptr;
    d->local_namespace_table = nullptr;
    d->library_private.namespace_index = nullptr;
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
    // The framing of the input goes with the copied buffer; the per-message
    // index and counters of the source stay with it.
    d->library_private.pointer_index = nullptr;
    d->library_private.id_entries = 0;
    d->library_private.record_nesting = 0;
    d->library_private.discard_slot = nullptr;
    d->library_private.retired_blocks = nullptr;
    // A copy draws a key of its own for its attribute index.
    memset(d->library_private.attribute_key, 0, sizeof d->library_private.attribute_key);
    d->library_private.binding_slots_used = 0;
    d->library_private.attribute_slots_used = 0;
    d->library_private.table_slot_used = 0;
    d->library_private.uri_slots_used = 0;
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
    if (plugins_copy(d, s)) return nullptr;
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
    // The framing steps of the input read on in the copied buffer.
    memcpy(d->library_private.recv_steps, s->library_private.recv_steps,
           sizeof d->library_private.recv_steps);
    d->library_private.recv_depth = s->library_private.recv_depth;
    d->library_private.received = s->library_private.received;
    d->library_private.input_end_status = s->library_private.input_end_status;
    d->library_private.carried_input = s->library_private.carried_input;
}

void soap_begin(struct soap *s) {
    if (!s) return;
    if (!s->keep_alive_state) {
        s->io_length = 0;
        s->io_position = 0;
    }
    reset_message_state(s);
    s->active_mode = 0;
    s->status = STATUS_OK;
    s->message_phase = PHASE_IDLE;
    s->keep_alive_state = ((s->input_mode | s->output_mode) & MODE_KEEP_ALIVE) ? 1 : 0;
    soap_free(s);
}

void soap_free(struct soap *s) {
    if (!s) return;
    xml_release(s);
    context_release_blocks(s);
    attachments_release(s);
    graph_release(s);
}

void soap_end(struct soap *s) {
    if (!context_is_live(s)) return;
    soap_free(s);
    soap_dealloc(s, nullptr);
    context_release_instances(s);
    soap_closesock(s);
}

void soap_done(struct soap *s) {
    if (!context_is_live(s)) return;
    soap_free(s);
    release_namespace_index(s);
    context_release_instances(s);
    s->keep_alive_state = 0;
    soap_closesock(s);
    soap_free_cookies(s);
    release_type_registry(s);
    plugins_release(s, true);
    restore_default_hooks(s);
    net_release(s, s->init_state == kSetUp);
}

void soap_cleanup(struct soap *s) {
    soap_done(s);
    platform::socket_library_cleanup();
}

void soap_del(struct soap *s) { free(s); }

}  // extern "C"

soap::soap() { soap_init(this); }
soap::soap(int mode) { soap_init1(this, mode); }
soap::soap(int input_mode, int output_mode) { soap_init2(this, input_mode, output_mode); }
soap::soap(soap &other) {
    init_state = kNotSetUp;
    // A failed copy is left not set up, so the destructor does nothing.
    if (!soap_copy_context(this, &other)) discard_failed_copy(this);
}
soap::~soap() { tear_down(this); }
soap &soap::operator=(const soap &other) {
    if (this == &other) return *this;
    // As copying a context: the owned data of this one is released first,
    // and this one then owns copies of its own (never the source's).
    tear_down(this);
    if (!soap_copy_context(this, const_cast<soap *>(&other))) {
        // A usable context all the same, with the failure to see.
        discard_failed_copy(this);
        int status = other.status;
        soap_init(this);
        status = status ? status : STATUS_OUT_OF_MEMORY;
        this->status = status;
    }
    return *this;
}

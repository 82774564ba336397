// The start and end of a sent message: the counting pass, the transfer kind
// of the message, its HTTP header (written at once, or deferred until a
// stored message is complete), its attachments and the end of its body.
#include <string.h>

#include "attachments/attachments_internal.h"
#include "convert/convert_internal.h"
#include "http/http_internal.h"
#include "io/frame.h"
#include "io/io_internal.h"
#include "message/message_internal.h"
#include "platform/platform.h"

namespace quillon {
namespace {

// MODE_TREE without an encoding style (unless graphs are asked for).
void settle_tree_mode(struct soap *s) {
    if (!s->encoding_style && !(s->active_mode & MODE_GRAPH)) s->active_mode |= MODE_TREE;
}

// Writes the deferred HTTP header of a stored message and then its pieces.
// Ends the block in every case.
int send_stored(struct soap *s) {
    if (!s->block_stack) return s->status = STATUS_OUT_OF_MEMORY;
    size_t total = s->block_stack->total;
    if (!(s->active_mode & MODE_NO_HTTP) && s->http_code != STATUS_STOP &&
        http_send_header(s, s->http_code, total, true)) {
        soap_end_block(s);
        return s->status;
    }
    for (char *p = soap_first_block(s); p; p = soap_next_block(s)) {
        int r = s->send_hook(s, p, soap_block_size(s));
        if (r) {
            s->status = r;
            soap_end_block(s);
            return r;
        }
    }
    soap_end_block(s);
    return STATUS_OK;
}

// The bytes of a request read ahead on a kept-alive connection (the next
// one, pipelined behind the current one) move to the end of the buffer, so
// that an answer sent through the buffer leaves them for the next message.
// More than half a buffer is not kept: the connection then ends after the
// answer, as the next request cannot be read whole.
void carry_unread_input(struct soap *s) {
    size_t n = s->io_position < s->io_length ? s->io_length - s->io_position : 0;
    if (!n || s->library_private.carried_input) return;
    if (!s->keep_alive_state || n > kIoBufferSize / 2) {
        s->keep_alive_state = 0;
        return;
    }
    memmove(s->io_buffer + kIoBufferSize - n, s->io_buffer + s->io_position, n);
    s->library_private.carried_input = n;
}

}  // namespace

size_t message_content_length(struct soap *s) { return s->byte_count; }

}  // namespace quillon

using namespace quillon;

extern "C" {

int soap_begin_count(struct soap *s) {
    if ((s->active_mode | s->output_mode) & MODE_DIME) {
        s->active_mode = s->output_mode | MODE_DIME | MODE_COUNTING;
    } else {
        uint32_t mode = s->output_mode;
        unsigned kind = transfer_kind(mode);
        // A stored message is measured when it ends; a chunked or header-less
        // message needs no length, unless a send_data_hook wants the bytes.
        bool counted =
            kind != MODE_XFER_STORED &&
            !((kind == MODE_XFER_CHUNKED || (mode & MODE_NO_HTTP)) && !s->send_data_hook);
        s->active_mode =
            counted ? mode | MODE_COUNTING : mode & ~static_cast<uint32_t>(MODE_COUNTING);
    }
    settle_tree_mode(s);
    if ((s->active_mode & MODE_MTOM) && (s->active_mode & MODE_DIME))
        s->active_mode |= MODE_MIME;
    else
        s->active_mode &= ~static_cast<uint32_t>(MODE_MTOM);
    if (s->active_mode & MODE_MIME) choose_mime_boundary(s);
    s->dime_list = s->dime_last;
    s->byte_count = 0;
    forget_local_zone_check();
    reset_output_element_state(s);
    s->message_phase = PHASE_BEGUN;
    soap_clr_attr(s);
    soap_set_local_namespaces(s);
    s->dime_size = 0;
    if (s->message_begin_hook && transfer_kind(s->active_mode) != MODE_XFER_STORED)
        return s->status = s->message_begin_hook(s);
    return STATUS_OK;
}

int soap_end_count(struct soap *s) {
    // The attachments after the envelope are part of the length a request
    // or an answer announces: a client's connect step and soap_response
    // both take the count from here.
    if (s->active_mode & MODE_COUNTING) {
        mime_watch_end(s);
        s->byte_count += static_cast<size_t>(attachment_content_length(s));
    }
    if (s->count_done_hook) return s->status = s->count_done_hook(s);
    return STATUS_OK;
}

int soap_begin_send(struct soap *s) {
    s->active_mode = (s->active_mode & (MODE_COUNTING | MODE_DIME)) | s->output_mode;
    s->status = STATUS_OK;
    if (transfer_kind(s->active_mode) == MODE_XFER_DIRECT &&
        s->conn_socket != platform::kNoSocket) {
        // Never unbuffered to a socket; a message of unknown length is stored
        // so that its length can be announced.
        bool measured = s->byte_count || (s->active_mode & (MODE_COUNTING | MODE_NO_HTTP));
        s->active_mode |= measured ? MODE_XFER_BUFFERED : MODE_XFER_STORED;
    }
    s->active_mode &= ~static_cast<uint32_t>(MODE_COUNTING);
    unsigned kind = transfer_kind(s->active_mode);
    if (kind == MODE_XFER_STORED && soap_new_block(s)) return s->status = STATUS_OUT_OF_MEMORY;
    if (!(s->active_mode & MODE_KEEP_ALIVE)) s->keep_alive_state = 0;
    settle_tree_mode(s);
    if ((s->active_mode & MODE_MTOM) && (s->active_mode & MODE_DIME)) {
        s->active_mode &= ~static_cast<uint32_t>(MODE_DIME);
        s->active_mode |= MODE_MIME;
    } else {
        s->active_mode &= ~static_cast<uint32_t>(MODE_MTOM);
    }
    if (s->active_mode & MODE_MIME) choose_mime_boundary(s);
    if (s->conn_socket == platform::kNoSocket) platform::fd_set_binary(s->out_fd);
    // An answer sent before its request's body was read to the end (a fault
    // sent mid-body) cannot tell where the next request starts: the
    // connection ends after it. A body read whole leaves its step to pop.
    if (frame_top(s)) {
        if (s->io_position < s->io_length) s->keep_alive_state = 0;
        frame_pop_all(s);
    }
    if (kind != MODE_XFER_DIRECT) {
        carry_unread_input(s);
        s->io_position = 0;
        s->io_length = 0;
    }
    s->chunk_remaining = 0;
    forget_local_zone_check();
    reset_output_element_state(s);
    s->nesting_level = 0;
    soap_clr_attr(s);
    soap_set_local_namespaces(s);
    s->message_phase = PHASE_BEGUN;
    if (s->message_begin_hook && kind == MODE_XFER_STORED) s->message_begin_hook(s);
    return STATUS_OK;
}

int soap_end_send(struct soap *s) {
    if (s->dime_list) dime_order_list(s);
    if (soap_putdime(s) || soap_putmime(s)) return s->status;
    s->mime_list = nullptr;
    s->mime_first = nullptr;
    s->mime_last = nullptr;
    s->dime_list = nullptr;
    s->dime_first = nullptr;
    s->dime_last = nullptr;
    switch (transfer_kind(s->active_mode)) {
        case MODE_XFER_DIRECT: break;
        case MODE_XFER_STORED:
            if (soap_flush(s)) {
                soap_end_block(s);
                return s->status;
            }
            if (send_stored(s)) return s->status;
            break;
        default:
            if (soap_flush(s) || frame_finish_send(s)) return s->status;
            break;
    }
    s->output_mode &= ~static_cast<uint32_t>(MODE_BODY_WSU_ID);
    s->byte_count = 0;
    s->message_phase = PHASE_IDLE;
    return STATUS_OK;
}

int soap_response(struct soap *s, int code) {
    uint32_t kind = s->output_mode & MODE_XFER_MASK;
    if (!(s->output_mode & MODE_NO_HTTP) &&
        (kind == MODE_XFER_DIRECT || kind == MODE_XFER_BUFFERED) &&
        (code == ANSWER_HTML || code == ANSWER_FILE))
        s->output_mode = (s->output_mode & ~MODE_XFER_MASK) | MODE_XFER_STORED;
    s->http_code = code;
    size_t count = message_content_length(s);
    if (soap_begin_send(s)) return s->status;
    // A stored message writes its header when it is complete.
    if ((s->active_mode & MODE_XFER_MASK) == MODE_XFER_STORED || (s->active_mode & MODE_NO_HTTP))
        return STATUS_OK;
    return http_send_header(s, code, count, false);
}

}  // extern "C"

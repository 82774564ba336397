// Output path: the buffer, the four transfer kinds, the counting pass and
// the framing of a sent message.
#include <string.h>

#include "attachments/attachments_internal.h"
#include "io/io_internal.h"
#include "platform/platform.h"

namespace quillon {
namespace {

// Chunk header: "\r\n" (left out before the first chunk), up to 16
// hexadecimal digits, "\r\n".
constexpr size_t kChunkHeaderSize = 2 + 16 + 2;

// The ending of a chunked body: the CR LF that closes the last data chunk,
// the zero chunk and the empty trailer. A body without data chunks starts
// with the zero chunk itself: a leading CR LF would be no size line.
constexpr char kChunkedEnd[] = "\r\n0\r\n\r\n";

// Sends the header of a chunk of n bytes: its size in upper-case
// hexadecimal between CR LF pairs, without the leading pair before the first
// chunk of a message.
int send_chunk_header(struct soap *s, size_t n) {
    char header[kChunkHeaderSize];
    char *end = header + sizeof header;
    char *p = end;
    *--p = '\n';
    *--p = '\r';
    do {
        *--p = "0123456789ABCDEF"[n & 15];
        n >>= 4;
    } while (n);
    if (s->chunk_remaining) {
        *--p = '\n';
        *--p = '\r';
    }
    return s->send_hook(s, p, static_cast<size_t>(end - p));
}

// Resets the element state both the counting and the sending start-up clear.
void reset_output_state(struct soap *s) {
    s->element_is_nil = 0;
    s->namespaces_emitted = 0;
    s->position_count = 0;
    s->encoding_style_pending = 0;
    s->must_understand = 0;
    s->id_counter = 0;
}

// MODE_TREE without an encoding style (unless graphs are asked for).
void settle_tree_mode(struct soap *s) {
    if (!s->encoding_style && !(s->active_mode & MODE_GRAPH)) s->active_mode |= MODE_TREE;
}

// Moves the attachments queued after the mark (those the body refers to) in
// front of the application's own, and makes the mark the list's last one.
void order_dime_list(struct soap *s) {
    struct attachment_record *mark = s->dime_list;
    if (!mark->next || !s->dime_first) return;
    struct attachment_record *counted = mark->next;
    s->dime_last->next = s->dime_first;
    mark->next = nullptr;
    s->dime_first = counted;
    s->dime_last = mark;
}

// Writes the deferred HTTP header of a stored message and then its pieces.
// Ends the block in every case.
int send_stored(struct soap *s) {
    if (!s->block_stack) return s->status = STATUS_OUT_OF_MEMORY;
    size_t total = s->block_stack->total;
    if (!(s->active_mode & MODE_NO_HTTP)) {
        uint32_t stored_mode = s->active_mode;
        s->active_mode =
            (stored_mode & ~static_cast<uint32_t>(MODE_XFER_MASK)) | MODE_XFER_BUFFERED;
        int r = STATUS_OK;
        if (s->http_code >= COMMAND_POST)
            r = s->http_post_hook(s, s->endpoint_text, s->url_host, s->url_port, s->url_path,
                                  s->soap_action, total);
        else if (s->http_code != STATUS_STOP)
            r = s->http_response_hook(s, s->http_code, total);
        s->status = r;
        if (r || soap_flush(s)) {
            s->active_mode = stored_mode;
            soap_end_block(s);
            return s->status;
        }
        s->active_mode = stored_mode;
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

}  // namespace

}  // namespace quillon

using namespace quillon;

extern "C" {

int soap_send_raw(struct soap *s, const char *bytes, size_t n) {
    if (!n) return STATUS_OK;
    uint32_t mode = s->active_mode;
    if (mode & MODE_COUNTING) {
        s->byte_count += n;
        if (s->send_data_hook && transfer_kind(mode) != MODE_XFER_STORED)
            return s->status = s->send_data_hook(s, bytes, n);
        return STATUS_OK;
    }
    if (transfer_kind(mode) == MODE_XFER_DIRECT) return soap_flush_raw(s, bytes, n);
    size_t room = kIoBufferSize - s->io_position;
    // A run that fills the buffer exactly is flushed at once. Every flush
    // carries one full buffer; while the buffer is empty, a full buffer's
    // worth of the caller's bytes goes out from where it lies, with the same
    // piece boundaries as if it had been copied in first.
    while (n >= room) {
        if (room == kIoBufferSize) {
            if (soap_flush_raw(s, bytes, kIoBufferSize)) return s->status;
        } else {
            memcpy(s->io_buffer + s->io_position, bytes, room);
            s->io_position = kIoBufferSize;
            if (soap_flush(s)) return s->status;
        }
        bytes += room;
        n -= room;
        room = kIoBufferSize;
    }
    memcpy(s->io_buffer + s->io_position, bytes, n);
    s->io_position += n;
    return STATUS_OK;
}

int soap_send(struct soap *s, const char *text) {
    return text ? soap_send_raw(s, text, strlen(text)) : STATUS_OK;
}

int soap_send2(struct soap *s, const char *text1, const char *text2) {
    if (soap_send(s, text1)) return s->status;
    return soap_send(s, text2);
}

int soap_send3(struct soap *s, const char *text1, const char *text2, const char *text3) {
    if (soap_send(s, text1) || soap_send(s, text2)) return s->status;
    return soap_send(s, text3);
}

int soap_flush(struct soap *s) {
    size_t n = s->io_position;
    if (!n) return STATUS_OK;
    s->io_position = 0;
    return soap_flush_raw(s, s->io_buffer, n);
}

int soap_flush_raw(struct soap *s, const char *bytes, size_t n) {
    // An empty run must not reach the chunked stage: a zero-size chunk
    // would end the body.
    if (!n) return STATUS_OK;
    switch (transfer_kind(s->active_mode)) {
        case MODE_XFER_STORED: {
            void *piece = soap_push_block(s, n);
            if (!piece) return s->status = STATUS_OUT_OF_MEMORY;
            memcpy(piece, bytes, n);
            if (s->send_data_hook) return s->status = s->send_data_hook(s, bytes, n);
            return STATUS_OK;
        }
        case MODE_XFER_CHUNKED: {
            int r = send_chunk_header(s, n);
            if (r) return s->status = r;
            s->chunk_remaining += n;
            break;
        }
        default: break;
    }
    return s->status = s->send_hook(s, bytes, n);
}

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
    reset_output_state(s);
    s->message_phase = 0;
    soap_clr_attr(s);
    soap_set_local_namespaces(s);
    s->dime_size = 0;
    if (s->message_begin_hook && transfer_kind(s->active_mode) != MODE_XFER_STORED)
        return s->status = s->message_begin_hook(s);
    return STATUS_OK;
}

int soap_end_count(struct soap *s) {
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
    if (kind != MODE_XFER_DIRECT) {
        s->io_position = 0;
        s->io_length = 0;
    }
    s->chunk_remaining = 0;
    reset_output_state(s);
    s->nesting_level = 0;
    soap_clr_attr(s);
    soap_set_local_namespaces(s);
    s->message_phase = 0;
    if (s->message_begin_hook && kind == MODE_XFER_STORED) s->message_begin_hook(s);
    return STATUS_OK;
}

int soap_end_send(struct soap *s) {
    if (s->dime_list) order_dime_list(s);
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
        case MODE_XFER_CHUNKED:
            if (soap_flush(s)) return s->status;
            {
                const char *end = s->chunk_remaining ? kChunkedEnd : kChunkedEnd + 2;
                int r = s->send_hook(s, end, strlen(end));
                if (r) return s->status = r;
            }
            break;
        default:
            if (soap_flush(s)) return s->status;
            break;
    }
    s->output_mode &= ~static_cast<uint32_t>(MODE_BODY_WSU_ID);
    s->byte_count = 0;
    s->message_phase = 9;
    return STATUS_OK;
}

}  // extern "C"

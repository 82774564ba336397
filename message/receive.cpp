// The start and end of a received message: reset, package detection, the
// HTTP header, the start of a package; at the end the attachments, the rest
// of a framed body and the references.
#include "attachments/attachments_internal.h"
#include "io/frame.h"
#include "io/io_internal.h"
#include "message/message_internal.h"
#include "platform/platform.h"

namespace quillon {
namespace {

// Forgets the previous message: its tables, framing steps, buffered input
// (unless the connection is kept alive) and per-message fields.
void reset_for_receive(struct soap *s) {
    s->status = STATUS_OK;
    soap_free(s);
    soap_set_local_namespaces(s);
    s->soap_version = 0;
    // A chunked request gets a chunked answer. Chunked input itself is
    // switched on only by the HTTP header reader.
    if (transfer_kind(s->input_mode) == MODE_XFER_CHUNKED)
        s->output_mode =
            (s->output_mode & ~static_cast<uint32_t>(MODE_XFER_MASK)) | MODE_XFER_CHUNKED;
    s->input_mode &= ~static_cast<uint32_t>(MODE_XFER_MASK);
    s->active_mode = s->input_mode;
    // A step left inside its frame forgets keep-alive: decided before the
    // buffered bytes are kept or dropped.
    frame_pop_all(s);
    if (size_t carried = s->library_private.carried_input) {
        // What an answer left at the end of the buffer is read first.
        s->library_private.carried_input = 0;
        s->io_position = kIoBufferSize - carried;
        s->io_length = kIoBufferSize;
    }
    if (!s->keep_alive_state) {
        s->io_position = 0;
        s->io_length = 0;
    }
    if (!(s->input_mode & MODE_KEEP_ALIVE)) s->keep_alive_state = 0;
    reset_message_state(s);
    s->message_phase = PHASE_BEGUN;
    s->soap_action = nullptr;
    s->dime_list = nullptr;
    s->dime_first = nullptr;
    s->dime_last = nullptr;
    s->mime_list = nullptr;
    s->mime_first = nullptr;
    s->mime_last = nullptr;
    s->mime_boundary = nullptr;
    s->mime_start = nullptr;
    s->xop_list = nullptr;
    frame_begin_message(s);
    if (s->conn_socket == platform::kNoSocket) platform::fd_set_binary(s->in_fd);
    if (s->message_begin_hook) s->message_begin_hook(s);
}

// Looks at the first byte: a MIME or DIME package sets its mode bit; plain
// input has its leading blanks and control bytes skipped. The first byte is
// left in lookahead. STATUS_OK, or the status of an input that ends first.
int detect_package_kind(struct soap *s) {
    int c = io_getchar(s);
    if (uint32_t kind = detect_package(s, c)) {
        s->active_mode |= kind;
    } else {
        while (c >= 0 && c <= ' ') c = io_getchar(s);
        if (c == -1) return input_end_status(s);
    }
    s->lookahead = c;
    return STATUS_OK;
}

// Input that is neither XML nor a package starts with an HTTP header: the
// header reader consumes it through the steps pushed so far, then the
// chunked step is pushed when the header asked for it. STATUS_OK to go on;
// otherwise the reader's result (1000 and above after the body bytes were
// prepared, or the form hook's result).
int read_http_header(struct soap *s) {
    int c = s->lookahead;
    if (c == '<' || c == 0xEF || (s->active_mode & (MODE_DIME | MODE_MIME | MODE_COMPRESSED)))
        return STATUS_OK;
    s->active_mode &= ~static_cast<uint32_t>(MODE_XFER_MASK);
    s->status = s->http_parse_hook(s);
    if (s->status && s->status < STATUS_STOP) {
        s->keep_alive_state = 0;
        return s->status;
    }
    if (transfer_kind(s->active_mode) == MODE_XFER_CHUNKED) {
        int status = s->status;
        if (!io_chunked_push(s)) return s->status;
        s->status = status;
    } else if (s->recv_data_hook && s->io_position < s->io_length) {
        s->recv_data_hook(s, s->io_buffer + s->io_position, s->io_length - s->io_position);
    }
    if (s->status) {
        if (s->status == STATUS_FORM && s->http_form_hook) {
            s->status = s->http_form_hook(s);
            if (!s->status) s->status = STATUS_STOP;
        }
        return s->status;
    }
    return STATUS_OK;
}

// Reads the header of the first MIME part and the first DIME record, and
// frames the record's data. STATUS_OK or the attachment reader's status.
int start_package(struct soap *s) {
    if (s->active_mode & MODE_MIME) {
        if (soap_getmimehdr(s)) return s->status;
        if (s->mime_first &&
            soap_get_header_attribute(s, s->mime_first->content_type, "application/dime"))
            s->active_mode |= MODE_DIME;
    }
    if (s->active_mode & MODE_DIME) {
        if (soap_getdimehdr(s)) return s->status;
        if (dime_frame_start(s)) return s->status;
    }
    return STATUS_OK;
}

}  // namespace
}  // namespace quillon

using namespace quillon;

extern "C" {

int soap_begin_recv(struct soap *s) {
    reset_for_receive(s);
    if (detect_package_kind(s) || read_http_header(s)) return s->status;
    return start_package(s);
}

int soap_end_recv(struct soap *s) {
    s->message_phase = PHASE_IDLE;
    if ((s->active_mode & MODE_DIME) && soap_getdime(s)) return s->status;
    s->dime_list = s->dime_first;
    s->dime_first = nullptr;
    s->dime_last = nullptr;
    if (s->active_mode & MODE_MIME) {
        if (s->active_mode & MODE_MIME_LATER) {
            // The attachments are read later.
            soap_resolve(s);
            return STATUS_OK;
        }
        if (soap_getmime(s)) return s->status;
    }
    s->mime_list = s->mime_first;
    s->mime_first = nullptr;
    s->mime_last = nullptr;
    s->mime_boundary = nullptr;
    // The rest of a framed body (and a chunked body's trailer) is read, so
    // that a kept-alive connection goes on behind it; a body whose framing
    // fails forgets keep-alive.
    frame_drain_all(s);
    if (s->recv_done_hook) {
        int r = s->recv_done_hook(s);
        if (r) return s->status = r;
    }
    return soap_resolve(s);
}

}  // extern "C"

// Streaming attachment contents and the raw input of the attachment readers.
#include <string.h>

#include "attachments/attachments_internal.h"
#include "attachments/stream.h"
#include "http/http_internal.h"
#include "io/frame.h"

namespace quillon {

int send_streamed(struct soap *s, soap_stream_read_fn read, void *handle, size_t size) {
    while (size) {
        size_t want = size < kStreamPiece ? size : kStreamPiece;
        size_t n = read_piece(s, read, handle, s->scratch_buffer, want);
        // The full size was promised, so a hook that stops early is a failure here, unlike in
        // send_streamed_to_end.
        if (!n) return s->status = STATUS_EOF;
        if (soap_send_raw(s, s->scratch_buffer, n)) return s->status;
        size -= n;
    }
    return s->status;
}

int send_streamed_to_end(struct soap *s, soap_stream_read_fn read, void *handle) {
    while (size_t n = read_piece(s, read, handle, s->scratch_buffer, kStreamPiece))
        if (soap_send_raw(s, s->scratch_buffer, n)) return s->status;
    return s->status;
}

bool input_run(struct soap *s, InputRun *run) {
    if (s->lookahead) {
        if (s->lookahead == -1) return false;
        run->byte = static_cast<char>(s->lookahead);
        run->p = &run->byte;
        run->n = 1;
        run->pending = true;
        // The put-back byte is taken out of lookahead at once; input_take restores it if the
        // caller consumes nothing. Each run must therefore go through input_take before the next
        // call.
        s->lookahead = 0;
        return true;
    }
    while (s->io_position >= s->io_length) {
        if (soap_recv(s)) {
            // Remembers the end, so later calls return false without receiving again.
            s->lookahead = -1;
            return false;
        }
    }
    run->p = s->io_buffer + s->io_position;
    run->n = s->io_length - s->io_position;
    run->pending = false;
    return true;
}

int read_input(struct soap *s, char *out, size_t n) {
    InputRun run;
    while (n) {
        if (!input_run(s, &run)) return input_ended(s);
        size_t k = run.n < n ? run.n : n;
        memcpy(out, run.p, k);
        input_take(s, &run, k);
        out += k;
        n -= k;
    }
    return STATUS_OK;
}

int skip_input(struct soap *s, uint64_t n) {
    InputRun run;
    while (n) {
        if (!input_run(s, &run)) return input_ended(s);
        // The comparison is made in 64 bits, so the cast only sees values below run.n.
        size_t k = run.n < n ? run.n : static_cast<size_t>(n);
        input_take(s, &run, k);
        n -= k;
    }
    return STATUS_OK;
}

// Returns 0 when the length is unknown, which makes soap_get_mime_attachment collect block pieces
// instead. Otherwise bytes already received but unread are added: 500 remaining, 20 buffered and
// one put back give 521.
size_t input_left(struct soap *s) {
    struct soap_frame_step *body = frame_find(s, &http_body_frame);
    if (!body || body->remaining == SIZE_MAX) return 0;
    return body->remaining + (s->io_length - s->io_position) + (s->lookahead > 0 ? 1 : 0);
}

size_t inbound_limit(struct soap *s) { return s->max_message_size ? s->max_message_size : SIZE_MAX; }

}  // namespace quillon

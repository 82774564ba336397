// Output path: the buffer and the four transfer kinds (counted, direct or
// buffered, stored, chunked) that take its bytes.
#include <string.h>

#include "io/frame.h"
#include "io/io_internal.h"

namespace quillon {

int frame_finish_send(struct soap *s) {
    if (transfer_kind(s->active_mode) == MODE_XFER_CHUNKED) return chunked_finish(s);
    return STATUS_OK;
}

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
    // Unread input carried at the end of the buffer leaves the room before it.
    const size_t capacity = kIoBufferSize - s->library_private.carried_input;
    size_t room = capacity - s->io_position;
    // A run that fills the buffer exactly is flushed at once. Every flush
    // carries one full buffer; while the buffer is empty, a full buffer's
    // worth of the caller's bytes goes out from where it lies, with the same
    // piece boundaries as if it had been copied in first.
    while (n >= room) {
        if (room == capacity) {
            if (soap_flush_raw(s, bytes, capacity)) return s->status;
        } else {
            memcpy(s->io_buffer + s->io_position, bytes, room);
            s->io_position = capacity;
            if (soap_flush(s)) return s->status;
        }
        bytes += room;
        n -= room;
        room = capacity;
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
        case MODE_XFER_CHUNKED: return chunked_flush(s, bytes, n);
        default: return s->status = s->send_hook(s, bytes, n);
    }
}

}  // extern "C"

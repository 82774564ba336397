// Streaming attachment contents out of the application's read hooks and
// into its write hooks, and the raw input the attachment readers share.
#ifndef QUILLON_ATTACHMENTS_STREAM_H
#define QUILLON_ATTACHMENTS_STREAM_H

#include <stddef.h>

#include "io/io_internal.h"
#include "quillon.h"

namespace quillon {

// The message needs no length in advance: no HTTP, or chunked or stored.
inline bool stream_without_length(struct soap *s) {
    unsigned kind = transfer_kind(s->active_mode);
    return (s->active_mode & MODE_NO_HTTP) || kind == MODE_XFER_CHUNKED ||
           kind == MODE_XFER_STORED;
}

// Sends exactly size bytes read from the hook, kStreamPiece at a time
// through scratch_buffer. A read of 0 before the end sets STATUS_EOF.
// Returns status.
int send_streamed(struct soap *s, soap_stream_read_fn read, void *handle, size_t size);

// Sends what the hook gives until it answers 0. Returns status.
int send_streamed_to_end(struct soap *s, soap_stream_read_fn read, void *handle);

// The bytes a read hook answered, checked against what was asked: a hook
// that claims more than fits is taken as the end of its data.
inline size_t read_piece(struct soap *s, soap_stream_read_fn read, void *handle, char *buffer,
                         size_t capacity) {
    size_t n = read(s, handle, buffer, capacity);
    return n <= capacity ? n : 0;
}

// Raw input for the attachment readers. A byte the XML or header reader
// looked at and put back (lookahead) comes first: it is stepped back into
// the buffer, where it still lies. Then the buffer holds at least one
// unread byte, or the answer is false at the end of input.
bool input_ready(struct soap *s);

// Copies n raw bytes to out. STATUS_OK, or STATUS_EOF (also in status).
int read_input(struct soap *s, char *out, size_t n);

// Skips n raw bytes. STATUS_OK, or STATUS_EOF (also left in status).
int skip_input(struct soap *s, uint64_t n);

// The largest number of content bytes the context takes in for one
// attachment; SIZE_MAX when it sets no limit.
size_t inbound_limit(struct soap *s);

}  // namespace quillon

#endif

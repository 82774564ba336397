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

// Raw input for the attachment readers: the next run of unread bytes. A
// byte the XML or header reader looked at and put back (lookahead) comes
// first, as a run of its own; then the unread bytes of the buffer, refilled
// when empty. false at the end of input.
struct InputRun {
    const char *p;
    size_t n;
    bool pending;  // p is the put-back byte, not the buffer
    char byte;
};
bool input_run(struct soap *s, InputRun *run);

// Consumes the first k bytes of the run (k <= n).
inline void input_take(struct soap *s, InputRun *run, size_t k) {
    if (run->pending) {
        if (!k) s->lookahead = static_cast<unsigned char>(run->byte);
    } else {
        s->io_position += k;
    }
}

// The status of input that ended: what the byte path reported (a message
// over its size limit, bad framing), else STATUS_EOF. Left in status.
inline int input_ended(struct soap *s) { return s->status ? s->status : (s->status = STATUS_EOF); }

// The status of an attachment larger than the context takes in.
inline int too_large(struct soap *s) { return s->status = STATUS_MESSAGE_TOO_LARGE; }

// Copies n raw bytes to out. STATUS_OK, or STATUS_EOF (also in status).
int read_input(struct soap *s, char *out, size_t n);

// Skips n raw bytes. STATUS_OK, or STATUS_EOF (also left in status).
int skip_input(struct soap *s, uint64_t n);

// The largest number of content bytes the context takes in for one
// attachment; SIZE_MAX when it sets no limit.
size_t inbound_limit(struct soap *s);

}  // namespace quillon

#endif

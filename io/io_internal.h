// Internal side of the stream I/O layer, shared with the XML reader and
// writer and the header readers.
#ifndef QUILLON_IO_INTERNAL_H
#define QUILLON_IO_INTERNAL_H

#include <string.h>

#include "quillon.h"

namespace quillon {

constexpr size_t kIoBufferSize = SOAP_IO_BUFFER_SIZE;

// Longest chunk-size line accepted in chunked input: 16 hexadecimal digits
// hold every 64-bit size; more digits cannot be a size the buffer logic can
// count and are refused as malformed.
constexpr int kMaxChunkSizeDigits = 16;

// Wait used between retries when TLS or a non-blocking socket asks to try
// again (minus microseconds, as the time-out fields).
constexpr int kRetryWait = -10000;

// DIME record flag: more chunks of the record follow.
constexpr unsigned char kDimeChunkFlag = 1;

inline unsigned transfer_kind(uint32_t mode) { return mode & MODE_XFER_MASK; }

// soap_getchar without the call: the next input byte, or -1 at the end.
inline int io_getchar(struct soap *s) {
    if (s->lookahead) {
        int c = s->lookahead;
        if (c != -1) s->lookahead = 0;
        return c;
    }
    // A refill may bring no bytes (an empty DIME chunk): ask again.
    while (s->io_position >= s->io_length)
        if (soap_recv(s)) return -1;
    return static_cast<unsigned char>(s->io_buffer[s->io_position++]);
}

// The next input byte without consuming it (refilling the buffer when it is
// used up), or -1 at the end. Ignores lookahead.
int io_peek_byte(struct soap *s);

// soap_send_raw for a run that fits the free room of the buffer, without the
// call; the general case goes to soap_send_raw.
inline int io_send(struct soap *s, const char *bytes, size_t n) {
    if ((s->active_mode & MODE_COUNTING) || transfer_kind(s->active_mode) == MODE_XFER_DIRECT ||
        n >= kIoBufferSize - s->io_position)
        return soap_send_raw(s, bytes, n);
    memcpy(s->io_buffer + s->io_position, bytes, n);
    s->io_position += n;
    return STATUS_OK;
}

}  // namespace quillon

#endif

// Internal side of the byte path: the buffer and its byte readers. The
// framing steps are in io/frame.h.
#ifndef QUILLON_IO_INTERNAL_H
#define QUILLON_IO_INTERNAL_H

#include "quillon.h"

namespace quillon {

constexpr size_t kIoBufferSize = SOAP_IO_BUFFER_SIZE;

inline unsigned transfer_kind(uint32_t mode) { return mode & MODE_XFER_MASK; }

// The default send_hook and recv_hook (io/transport.cpp).
int io_default_send(struct soap *, const char *bytes, size_t count);
size_t io_default_recv(struct soap *, char *buffer, size_t capacity);

// The next byte of the input buffer, refilled when it is empty; -1 at the
// end of input. lookahead is not looked at. After a byte was taken this way,
// io_position - 1 is its place, so it can always be stepped back.
inline int io_next_byte(struct soap *s) {
    // A refill may bring no bytes (an empty DIME chunk): ask again.
    while (s->io_position >= s->io_length)
        if (soap_recv(s)) return -1;
    return static_cast<unsigned char>(s->io_buffer[s->io_position++]);
}

// soap_getchar without the call: the next input byte, or -1 at the end.
inline int io_getchar(struct soap *s) {
    if (s->lookahead) {
        int c = s->lookahead;
        if (c != -1) s->lookahead = 0;
        return c;
    }
    return io_next_byte(s);
}

// The next input byte without consuming it (refilling the buffer when it is
// used up), or -1 at the end. Ignores lookahead.
inline int io_peek_byte(struct soap *s) {
    while (s->io_position >= s->io_length)
        if (soap_recv(s)) return -1;
    return static_cast<unsigned char>(s->io_buffer[s->io_position]);
}

}  // namespace quillon

#endif

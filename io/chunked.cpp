// HTTP chunked transfer coding: the receive step that decodes a chunked
// body (size lines, data, the last chunk and its trailer) and the send side
// that frames each flushed buffer as one chunk.
#include <stdint.h>
#include <string.h>

#include "io/frame.h"
#include "io/io_internal.h"

namespace quillon {
namespace {

// Longest run of digits accepted in a chunk-size line: 16 hexadecimal
// digits hold every 64-bit size. A longer run (leading zeros or not) is
// refused as malformed, so that no size can overflow.
constexpr int kMaxChunkSizeDigits = 16;

// Most bytes of trailer lines after the last chunk (header fields the body
// may end with). They are read and dropped; the bound keeps a peer from
// holding the reader there without end.
constexpr size_t kMaxTrailerBytes = 8192;

// States of the receive step (in its remaining counter).
enum chunked_state : size_t { kInBody = 0, kEnded = 1, kFailed = 2 };

// Chunk header: "\r\n" (left out before the first chunk), up to 16
// hexadecimal digits, "\r\n".
constexpr size_t kChunkHeaderSize = 2 + 16 + 2;

// The ending of a chunked body: the CR LF that closes the last data chunk,
// the zero chunk and the empty trailer. A body without data chunks starts
// with the zero chunk itself: a leading CR LF would be no size line.
constexpr char kChunkedEnd[] = "\r\n0\r\n\r\n";

inline int hex_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Next byte of a chunk header or trailer, refilling the whole buffer from
// below when it runs out (which also records the buffer's true length); -1
// at the end.
inline int header_byte(struct soap *s, struct soap_frame_step *self) {
    if (s->io_position >= s->io_length) {
        if (frame_refill_below(s, self, kIoBufferSize)) {
            s->chunk_saved_length = 0;
            return -1;
        }
        s->chunk_saved_length = s->io_length;
    }
    return static_cast<unsigned char>(s->io_buffer[s->io_position++]);
}

// Reads one chunk-size line: optional CR/LF/blanks (the end of the previous
// chunk's data), hexadecimal digits, optional blanks, an optional extension
// (";" up to the line end), then CR LF or LF. true with the size, false for
// the end of input or a malformed line.
bool read_chunk_size(struct soap *s, struct soap_frame_step *self, size_t *size) {
    int c;
    do {
        c = header_byte(s, self);
    } while (c == '\r' || c == '\n' || c == ' ' || c == '\t');
    int digit = hex_value(c);
    if (digit < 0) return false;
    size_t value = 0;
    int digits = 0;
    do {
        if (++digits > kMaxChunkSizeDigits || value > (SIZE_MAX >> 4)) return false;
        value = value << 4 | static_cast<size_t>(digit);
        c = header_byte(s, self);
        digit = hex_value(c);
    } while (digit >= 0);
    while (c == ' ' || c == '\t') c = header_byte(s, self);
    if (c == ';') {
        while (c != '\n' && c != -1) c = header_byte(s, self);
    } else if (c == '\r') {
        c = header_byte(s, self);
    }
    if (c != '\n') return false;
    *size = value;
    return true;
}

// Reads the trailer after the last chunk: lines up to an empty one (LF or
// CR LF alone). false for the end of input or more than kMaxTrailerBytes.
bool read_trailer(struct soap *s, struct soap_frame_step *self) {
    size_t total = 0, line = 0;
    for (;;) {
        int c = header_byte(s, self);
        if (c < 0 || ++total > kMaxTrailerBytes) return false;
        if (c == '\n') {
            if (line == 0) return true;
            line = 0;
        } else if (c != '\r' || line) {
            // A CR counts as content unless it opens the line (the CR of an
            // empty line's CR LF).
            line++;
        }
    }
}

// The body's framing cannot be followed: the input ends here, and the
// connection cannot carry another message.
int fail(struct soap *s, struct soap_frame_step *self) {
    self->remaining = kFailed;
    s->chunk_saved_length = 0;
    s->io_length = s->io_position;
    s->keep_alive_state = 0;
    s->lookahead = -1;
    return -1;
}

int chunked_refill(struct soap *s, struct soap_frame_step *self, size_t capacity) {
    if (self->remaining != kInBody) {
        s->lookahead = -1;
        return -1;
    }
    for (;;) {
        if (s->chunk_remaining) {
            // A whole buffer is asked for: what comes after this chunk's
            // data (the next size line and data) is kept behind it, so that
            // a chunk costs one read instead of one for its data and one
            // for the next size line.
            if (frame_refill_below(s, self, capacity)) return fail(s, self);
            size_t got = s->io_length - s->io_position;
            if (got > s->chunk_remaining) {
                s->chunk_saved_length = s->io_length;
                s->io_length = s->io_position + s->chunk_remaining;
                s->chunk_remaining = 0;
            } else {
                s->chunk_remaining -= got;
            }
            return 0;
        }
        // A chunk header comes next: in the bytes behind the chunk just
        // consumed, or in a fresh buffer.
        if (!s->chunk_saved_length) {
            if (frame_refill_below(s, self, kIoBufferSize)) return fail(s, self);
            s->chunk_saved_length = s->io_length;
        } else {
            s->io_position = s->io_length;
            s->io_length = s->chunk_saved_length;
        }
        size_t size;
        if (!read_chunk_size(s, self, &size)) return fail(s, self);
        if (!size) {
            if (!read_trailer(s, self)) return fail(s, self);
            // Whatever follows belongs to the next message: held back until
            // the step is popped.
            self->remaining = kEnded;
            s->chunk_saved_length = s->io_length;
            s->io_length = s->io_position;
            s->lookahead = -1;
            return -1;
        }
        size_t available = s->io_length - s->io_position;
        if (size > available) {
            s->chunk_saved_length = 0;
            s->chunk_remaining = size - available;
        } else {
            s->io_length = s->io_position + size;
            s->chunk_remaining = 0;
        }
        if (s->io_length > s->io_position) return 0;
    }
}

int chunked_drain(struct soap *s, struct soap_frame_step *self) {
    while (self->remaining == kInBody) {
        s->io_position = s->io_length;
        chunked_refill(s, self, kIoBufferSize);
    }
    return self->remaining == kEnded ? 0 : -1;
}

void chunked_release(struct soap *s, struct soap_frame_step *self) {
    if (self->remaining == kEnded) {
        s->io_length = s->chunk_saved_length;
    } else {
        // Left inside the body: what is buffered is framing, not a message.
        s->io_length = s->io_position;
        s->keep_alive_state = 0;
    }
    s->chunk_saved_length = 0;
    s->chunk_remaining = 0;
}

}  // namespace

const struct soap_frame_ops chunked_frame = {"chunked", false, chunked_refill, chunked_drain,
                                             chunked_release};

struct soap_frame_step *io_chunked_push(struct soap *s) {
    struct soap_frame_step *step = frame_push(s, &chunked_frame);
    if (!step) return nullptr;
    // The bytes already buffered are the start of the body.
    s->chunk_remaining = 0;
    s->chunk_saved_length = s->io_length;
    s->io_length = s->io_position;
    return step;
}

int chunked_flush(struct soap *s, const char *bytes, size_t n) {
    char header[kChunkHeaderSize];
    char *end = header + sizeof header;
    char *p = end;
    *--p = '\n';
    *--p = '\r';
    size_t size = n;
    do {
        *--p = "0123456789ABCDEF"[size & 15];
        size >>= 4;
    } while (size);
    // chunk_remaining counts the bytes sent so far.
    if (s->chunk_remaining) {
        *--p = '\n';
        *--p = '\r';
    }
    if (int r = s->send_hook(s, p, static_cast<size_t>(end - p))) return s->status = r;
    s->chunk_remaining += n;
    return s->status = s->send_hook(s, bytes, n);
}

int chunked_finish(struct soap *s) {
    const char *end = s->chunk_remaining ? kChunkedEnd : kChunkedEnd + 2;
    if (int r = s->send_hook(s, end, strlen(end))) return s->status = r;
    return STATUS_OK;
}

}  // namespace quillon

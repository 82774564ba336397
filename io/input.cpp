// Input path: buffer refills, chunked decoding, DIME continuation records,
// header lines and the framing of a received message.
#include <stdint.h>
#include <string.h>

#include "attachments/attachments_internal.h"
#include "context/defaults.h"
#include "io/io_internal.h"
#include "platform/platform.h"

namespace quillon {
namespace {

// The context whose HTTP header is being read on this thread. The header
// reader switches chunked input on as soon as it meets the header line, but
// the header lines after it (and the empty line) are not chunked: refills
// stay raw until the whole header has been read.
thread_local struct soap *t_reading_header = nullptr;

// recv_hook with a guard against a hook that claims more bytes than fit:
// such an answer is taken as the end of the input.
inline size_t receive(struct soap *s, char *buffer, size_t capacity) {
    size_t n = s->recv_hook(s, buffer, capacity);
    return n <= capacity ? n : 0;
}

// Hexadecimal digit value, or -1.
inline int hex_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Next byte of a chunk header, refilling the whole buffer when it runs out
// (which also records the buffer's true length); -1 at the end.
inline int chunk_header_byte(struct soap *s) {
    if (s->io_position >= s->io_length) {
        size_t n = receive(s, s->io_buffer, kIoBufferSize);
        s->io_position = 0;
        s->io_length = n;
        s->chunk_saved_length = n;
        if (!n) return -1;
    }
    return static_cast<unsigned char>(s->io_buffer[s->io_position++]);
}

// Reads one chunk-size line: optional CR/LF/blanks (the end of the previous
// chunk's data), hexadecimal digits, optional blanks, an optional extension
// (";" up to the line end), then CR LF or LF. true with the size, false for
// the end of input or a malformed line.
bool read_chunk_size(struct soap *s, size_t *size) {
    int c;
    do {
        c = chunk_header_byte(s);
    } while (c == '\r' || c == '\n' || c == ' ' || c == '\t');
    int digit = hex_value(c);
    if (digit < 0) return false;
    size_t value = 0;
    int digits = 0;
    do {
        if (++digits > kMaxChunkSizeDigits || value > (SIZE_MAX >> 4)) return false;
        value = value << 4 | static_cast<size_t>(digit);
        c = chunk_header_byte(s);
        digit = hex_value(c);
    } while (digit >= 0);
    while (c == ' ' || c == '\t') c = chunk_header_byte(s);
    if (c == ';') {
        while (c != '\n' && c != -1) c = chunk_header_byte(s);
    } else if (c == '\r') {
        c = chunk_header_byte(s);
    }
    if (c != '\n') return false;
    *size = value;
    return true;
}

// Takes the next bytes of a chunked body into the buffer: n of them start at
// io_position. false at the last chunk, the end of input or bad framing.
bool refill_chunked(struct soap *s, size_t *count) {
    for (;;) {
        if (s->chunk_remaining) {
            size_t want = s->chunk_remaining < kIoBufferSize ? s->chunk_remaining : kIoBufferSize;
            size_t n = receive(s, s->io_buffer, want);
            s->io_position = 0;
            s->chunk_remaining -= n;
            s->io_length = n;
            *count = n;
            return true;
        }
        // A chunk header comes next: in the bytes behind the chunk just
        // consumed, or in a fresh buffer.
        if (!s->chunk_saved_length) {
            s->io_position = 0;
            s->chunk_saved_length = receive(s, s->io_buffer, kIoBufferSize);
            if (!s->chunk_saved_length) return false;
        } else {
            s->io_position = s->io_length;
        }
        s->io_length = s->chunk_saved_length;
        size_t size;
        if (!read_chunk_size(s, &size)) return false;
        if (!size) {
            // The last chunk; its trailer is not read.
            s->chunk_saved_length = 0;
            return false;
        }
        size_t available = s->io_length - s->io_position;
        if (size > available) {
            s->chunk_saved_length = 0;
            s->chunk_remaining = size - available;
        } else {
            s->io_length = s->io_position + size;
            s->chunk_remaining = 0;
        }
        size_t n = s->io_length - s->io_position;
        if (n) {
            *count = n;
            return true;
        }
    }
}

// Next byte below the DIME layer, refilled with soap_recv_raw; -1 at the end.
inline int raw_byte(struct soap *s) {
    if (s->io_position >= s->io_length && soap_recv_raw(s)) return -1;
    return static_cast<unsigned char>(s->io_buffer[s->io_position++]);
}

// Clamps the buffer to the DIME chunk that begins at io_position and is
// dime_chunk_remaining bytes long, or counts down what the buffer holds of it.
void clamp_dime_chunk(struct soap *s) {
    size_t available = s->io_length - s->io_position;
    if (available >= s->dime_chunk_remaining) {
        s->dime_saved_length = s->io_length;
        s->io_length = s->io_position + s->dime_chunk_remaining;
    } else {
        s->dime_chunk_remaining -= available;
    }
}

// The data of a DIME chunk ended inside the buffer: skip its padding and
// read the next continuation header. 0, or -1 at the end of input.
int next_dime_chunk(struct soap *s) {
    s->byte_count += s->dime_saved_length - s->io_length;
    s->io_length = s->dime_saved_length;
    s->dime_saved_length = 0;
    for (size_t pad = (0 - s->dime_size) & 3; pad; pad--)
        if (raw_byte(s) < 0) return -1;
    unsigned char header[12];
    for (unsigned char &b : header) {
        int c = raw_byte(s);
        if (c < 0) return -1;
        b = static_cast<unsigned char>(c);
    }
    s->dime_flags = header[0] & 7;
    s->dime_size = static_cast<size_t>(header[8]) << 24 | static_cast<size_t>(header[9]) << 16 |
                   static_cast<size_t>(header[10]) << 8 | header[11];
    if (s->dime_flags & kDimeChunkFlag) {
        s->dime_chunk_remaining = s->dime_size;
        clamp_dime_chunk(s);
    } else {
        s->dime_saved_length = 0;
        s->dime_chunk_remaining = 0;
    }
    s->byte_count = s->io_length - s->io_position;
    return 0;
}

}  // namespace
}  // namespace quillon

using namespace quillon;

extern "C" {

int soap_getchar(struct soap *s) { return io_getchar(s); }

int soap_recv(struct soap *s) {
    if (!(s->active_mode & MODE_DIME)) return soap_recv_raw(s);
    if (s->dime_saved_length) return next_dime_chunk(s);
    if (s->dime_chunk_remaining) {
        if (soap_recv_raw(s)) return -1;
        // The bytes behind the record do not count until the next one begins.
        size_t length = s->io_length;
        clamp_dime_chunk(s);
        s->byte_count -= length - s->io_length;
        return 0;
    }
    return soap_recv_raw(s);
}

int soap_recv_raw(struct soap *s) {
    size_t n;
    if (transfer_kind(s->active_mode) == MODE_XFER_CHUNKED && s != t_reading_header) {
        if (!refill_chunked(s, &n)) {
            s->lookahead = -1;
            return -1;
        }
    } else {
        n = receive(s, s->io_buffer, kIoBufferSize);
        s->io_position = 0;
        s->io_length = n;
    }
    if (s->recv_data_hook) {
        int r = s->recv_data_hook(s, s->io_buffer + s->io_position, n);
        if (r) return s->status = r;
    }
    s->byte_count += n;
    return n ? 0 : 1;
}

int soap_getline(struct soap *s, char *buffer, size_t size) {
    if (!buffer || !size) return s->status = STATUS_EOF, -1;
    size_t limit = size - 1, i = 0;
    for (;;) {
        int c;
        for (;;) {
            c = io_getchar(s);
            if (c == '\r') {
                c = io_getchar(s);
                if (c == '\n') break;
                if (c == -1) break;
                continue;  // a CR not followed by LF is dropped with what follows it
            }
            if (c == '\n' || c == -1) break;
            if (i < limit) buffer[i++] = static_cast<char>(c);
        }
        buffer[i] = '\0';
        if (c == -1) {
            s->status = STATUS_EOF;
            return -1;
        }
        if (i == 0) return 0;
        // A line that begins with a blank or a tab continues this one.
        c = io_getchar(s);
        s->lookahead = c;
        if (c != ' ' && c != '\t') return 0;
    }
}

void soap_revert(struct soap *s) {
    if (!s->element_peeked) {
        s->element_peeked = 1;
        if (s->in_body) s->nesting_level--;
    }
}

int soap_begin_recv(struct soap *s) {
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
    if (!s->keep_alive_state) {
        s->io_position = 0;
        s->io_length = 0;
    }
    if (!(s->input_mode & MODE_KEEP_ALIVE)) s->keep_alive_state = 0;
    s->lookahead = 0;
    s->element_peeked = 0;
    s->nesting_level = 0;
    s->message_phase = 0;
    s->id_object_allocated = 0;
    s->byte_count = 0;
    s->content_length = 0;
    s->in_cdata = 0;
    s->dime_chunk_remaining = 0;
    s->dime_saved_length = 0;
    s->endpoint_text[0] = '\0';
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
    if (s->conn_socket == platform::kNoSocket) platform::fd_set_binary(s->in_fd);
    if (s->message_begin_hook) s->message_begin_hook(s);

    int c = io_getchar(s);
    if (c == '-' && io_peek_byte(s) == '-') {
        s->active_mode |= MODE_MIME;
    } else if (c >= 0x0C && c <= 0x0F && (io_peek_byte(s) & 0xF0) == 0x20) {
        s->active_mode |= MODE_DIME;
    } else {
        while (c >= 0 && c <= ' ') c = io_getchar(s);
        if (c == -1) return s->status = STATUS_EOF;
    }
    s->lookahead = c;

    if (c != '<' && c != 0xEF && !(s->active_mode & (MODE_DIME | MODE_MIME | MODE_COMPRESSED))) {
        s->active_mode &= ~static_cast<uint32_t>(MODE_XFER_MASK);
        struct soap *outer = t_reading_header;
        t_reading_header = s;
        s->status = s->http_parse_hook(s);
        t_reading_header = outer;
        if (s->status && s->status < STATUS_STOP) {
            s->keep_alive_state = 0;
            return s->status;
        }
        if (transfer_kind(s->active_mode) == MODE_XFER_CHUNKED) {
            // Bytes of the body already buffered are decoded from here on.
            s->chunk_remaining = 0;
            s->chunk_saved_length = s->io_length;
            s->io_length = s->io_position;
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
    }
    if (s->active_mode & MODE_MIME) {
        if (soap_getmimehdr(s)) return s->status;
        if (s->mime_first &&
            soap_get_header_attribute(s, s->mime_first->content_type, "application/dime"))
            s->active_mode |= MODE_DIME;
    }
    if (s->active_mode & MODE_DIME) {
        if (soap_getdimehdr(s)) return s->status;
        if (s->dime_flags & kDimeChunkFlag) {
            s->dime_chunk_remaining = s->dime_size;
            clamp_dime_chunk(s);
        }
        s->byte_count = s->io_length - s->io_position;
    }
    return STATUS_OK;
}

int soap_end_recv(struct soap *s) {
    s->message_phase = 9;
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
    if (transfer_kind(s->active_mode) == MODE_XFER_CHUNKED) {
        // Drop the rest of the body, up to the last chunk.
        if (s->lookahead != -1) s->lookahead = 0;
        while (s->lookahead != -1) {
            s->io_position = s->io_length;
            if (soap_recv(s)) break;
        }
    }
    if (s->recv_done_hook) {
        int r = s->recv_done_hook(s);
        if (r) return s->status = r;
    }
    return soap_resolve(s);
}

}  // extern "C"

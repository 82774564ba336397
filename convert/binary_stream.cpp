// Binary data as base64 and hex element content, streamed: the writers
// encode straight into the output path, the readers decode straight from
// the lexer into the label buffer, so a large value is never held twice as
// text.
#include <string.h>

#include "convert/convert_internal.h"

namespace quillon {
namespace {

// Encoded text is handed to the output path in pieces of this size.
constexpr size_t kStreamPiece = 1024;

const char kHexUpper[] = "0123456789ABCDEF";

// Makes room for n more bytes in the label buffer.
inline bool label_room(struct soap *s, size_t n) {
    if (s->label_buffer && s->label_capacity - s->label_index > n) return true;
    return soap_append_lab(s, nullptr, n) == STATUS_OK;
}

// The decoded bytes of the label buffer as a managed copy.
unsigned char *label_result(struct soap *s, int *length) {
    size_t n = s->label_index;
    if (n > INT32_MAX) {
        s->status = STATUS_OUT_OF_MEMORY;
        return nullptr;
    }
    unsigned char *p = static_cast<unsigned char *>(soap_malloc(s, n));
    if (!p) {
        s->status = STATUS_OUT_OF_MEMORY;
        return nullptr;
    }
    if (n) memcpy(p, s->label_buffer, n);
    if (length) *length = static_cast<int>(n);
    return p;
}

inline bool is_hex_digit(int32_t c) {
    return (c >= '0' && c <= '9') || ((c | 32) >= 'a' && (c | 32) <= 'f');
}

}  // namespace
}  // namespace quillon

using namespace quillon;

extern "C" {

int soap_putbase64(struct soap *s, const unsigned char *bytes, int n) {
    if (!bytes || n <= 0) return STATUS_OK;
    char piece[kStreamPiece];
    size_t used = 0;
    const unsigned char *p = bytes;
    const unsigned char *end = bytes + n;
    while (p < end) {
        size_t take = end - p >= 3 ? 3 : static_cast<size_t>(end - p);
        char *o = piece + used;
        if (take == 3) {
            uint32_t m = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
            memcpy(o, kBase64Pairs.v[m >> 12], 2);
            memcpy(o + 2, kBase64Pairs.v[m & 0xFFF], 2);
        } else {
            uint32_t m = (uint32_t(p[0]) << 16) | (take > 1 ? uint32_t(p[1]) << 8 : 0);
            memcpy(o, kBase64Pairs.v[m >> 12], 2);
            o[2] = take > 1 ? kBase64Alphabet[(m >> 6) & 63] : '=';
            o[3] = '=';
        }
        used += 4;
        p += take;
        if (used == kStreamPiece) {
            if (soap_send_raw(s, piece, used)) return s->status;
            used = 0;
        }
    }
    if (used && soap_send_raw(s, piece, used)) return s->status;
    return STATUS_OK;
}

int soap_puthex(struct soap *s, const unsigned char *bytes, int n) {
    if (!bytes || n <= 0) return STATUS_OK;
    char piece[kStreamPiece];
    size_t used = 0;
    for (int i = 0; i < n; i++) {
        piece[used++] = kHexUpper[bytes[i] >> 4];
        piece[used++] = kHexUpper[bytes[i] & 15];
        if (used == kStreamPiece) {
            if (soap_send_raw(s, piece, used)) return s->status;
            used = 0;
        }
    }
    if (used && soap_send_raw(s, piece, used)) return s->status;
    return STATUS_OK;
}

// The readers take runs of plain bytes straight from the input buffer, as
// the lexer would deliver them: base64 characters, hex digits and white
// space mean the same as values of soap_get, in CDATA sections too. Any
// other byte (markup, references, padding) and every refill of the buffer
// go through soap_get.

unsigned char *soap_getbase64(struct soap *s, int *length) {
    if (length) *length = 0;
    s->label_index = 0;
    uint32_t m = 0;
    int k = 0;
    for (;;) {
        if (!s->lookahead && s->io_position < s->io_length) {
            size_t avail = s->io_length - s->io_position;
            if (!label_room(s, avail / 4 * 3 + 3)) return nullptr;
            const unsigned char *p =
                reinterpret_cast<const unsigned char *>(s->io_buffer) + s->io_position;
            const unsigned char *end = p + avail;
            unsigned char *o = reinterpret_cast<unsigned char *>(s->label_buffer) + s->label_index;
            for (; p < end; p++) {
                // Whole groups of four at the start of a group.
                if (k == 0) {
                    while (end - p >= 4) {
                        if (!decode_group(p, o)) break;
                        o += 3;
                        p += 4;
                    }
                    if (p == end) break;
                }
                unsigned v = kBase64Decode.v[*p];
                if (v < 64) {
                    m = (m << 6) | v;
                    if (++k == 4) {
                        store_group(o, m);
                        o += 3;
                        m = 0;
                        k = 0;
                    }
                } else if (*p != ' ' && *p != '\n' && *p != '\r' && *p != '\t') {
                    break;
                }
            }
            s->io_position =
                static_cast<size_t>(p - reinterpret_cast<const unsigned char *>(s->io_buffer));
            s->label_index =
                static_cast<size_t>(o - reinterpret_cast<unsigned char *>(s->label_buffer));
        }
        if (!label_room(s, 3)) return nullptr;
        int32_t c = soap_get(s);
        if (c < 0) {
            // A token, a reference or the end of input ends the data and is
            // left for the element reader.
            s->lookahead = c;
            break;
        }
        if (c > 255) continue;
        unsigned v = kBase64Decode.v[c];
        if (v == kBase64Skip) continue;
        if (v == kBase64Pad) {
            // Padding ends the data; drop what is left up to the next tag.
            do c = soap_get(s);
            while (c != TOKEN_END_TAG && c != TOKEN_START_TAG && c != TOKEN_END_OF_INPUT);
            s->lookahead = c;
            break;
        }
        m = (m << 6) + v;
        if (++k == 4) {
            unsigned char *o = reinterpret_cast<unsigned char *>(s->label_buffer) + s->label_index;
            store_group(o, m);
            s->label_index += 3;
            m = 0;
            k = 0;
        }
    }
    unsigned char *o = reinterpret_cast<unsigned char *>(s->label_buffer) + s->label_index;
    if (k == 2) {
        o[0] = static_cast<unsigned char>(m >> 4);
        s->label_index += 1;
    } else if (k == 3) {
        o[0] = static_cast<unsigned char>(m >> 10);
        o[1] = static_cast<unsigned char>(m >> 2);
        s->label_index += 2;
    }
    return label_result(s, length);
}

unsigned char *soap_gethex(struct soap *s, int *length) {
    if (length) *length = 0;
    s->label_index = 0;
    for (;;) {
        if (!s->lookahead && s->io_length - s->io_position >= 2) {
            size_t avail = s->io_length - s->io_position;
            if (!label_room(s, avail / 2 + 1)) return nullptr;
            const unsigned char *p =
                reinterpret_cast<const unsigned char *>(s->io_buffer) + s->io_position;
            const unsigned char *last = p + avail - 1;
            char *o = s->label_buffer + s->label_index;
            for (; p < last && is_hex_digit(p[0]) && is_hex_digit(p[1]); p += 2)
                *o++ = static_cast<char>(hex_value(p[0]) * 16 + hex_value(p[1]));
            s->io_position =
                static_cast<size_t>(p - reinterpret_cast<const unsigned char *>(s->io_buffer));
            s->label_index = static_cast<size_t>(o - s->label_buffer);
        }
        if (!label_room(s, 1)) return nullptr;
        int32_t c = soap_get(s);
        if (!is_hex_digit(c)) {
            s->lookahead = c;
            return label_result(s, length);
        }
        int32_t d = soap_get(s);
        if (!is_hex_digit(d)) {
            s->status = STATUS_TYPE_MISMATCH;
            return nullptr;
        }
        s->label_buffer[s->label_index++] =
            static_cast<char>(hex_value(static_cast<unsigned char>(c)) * 16 +
                              hex_value(static_cast<unsigned char>(d)));
    }
}

}  // extern "C"

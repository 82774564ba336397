// Binary data as base64 and hex texts, whole in memory.
//
// Decoding is lenient: base64 characters outside '+'..'z' are skipped (line
// breaks, blanks), the other characters of that range corrupt their group
// instead of being refused; hex digits follow the rule of hex_value().
#include <string.h>

#include "convert/convert_internal.h"

namespace quillon {

namespace {

const char kHexLower[] = "0123456789abcdef";

}  // namespace

}  // namespace quillon

using namespace quillon;

extern "C" {

char *soap_s2base64(struct soap *s, const unsigned char *bytes, char *buffer, int n) {
    if (n < 0) n = 0;
    if (!buffer) {
        buffer = static_cast<char *>(soap_malloc(s, (static_cast<size_t>(n) + 2) / 3 * 4 + 1));
        if (!buffer) {
            s->status = STATUS_OUT_OF_MEMORY;
            return nullptr;
        }
    }
    char *o = buffer;
    if (bytes) {
        const unsigned char *p = bytes;
        const unsigned char *full = bytes + n / 3 * 3;
        for (; p < full; p += 3, o += 4) {
            uint32_t m = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
            memcpy(o, kBase64Pairs.v[m >> 12], 2);
            memcpy(o + 2, kBase64Pairs.v[m & 0xFFF], 2);
        }
        int rest = n % 3;
        if (rest) {
            uint32_t m = uint32_t(p[0]) << 16 | (rest == 2 ? uint32_t(p[1]) << 8 : 0);
            o[0] = kBase64Alphabet[m >> 18];
            o[1] = kBase64Alphabet[(m >> 12) & 63];
            o[2] = rest == 2 ? kBase64Alphabet[(m >> 6) & 63] : '=';
            o[3] = '=';
            o += 4;
        }
    }
    *o = '\0';
    return buffer;
}

const char *soap_base642s(struct soap *s, const char *text, char *buffer, uint64_t size,
                          int *length) {
    if (length) *length = 0;
    if (!text || !*text) return s->status ? nullptr : "";
    size_t n = strlen(text);
    if (!buffer) {
        size = (static_cast<uint64_t>(n) + 3) / 4 * 3;
        buffer = static_cast<char *>(soap_malloc(s, size));
        if (!buffer) {
            s->status = STATUS_OUT_OF_MEMORY;
            return nullptr;
        }
    }
    // A length is an int: never report (or write) more than it can count.
    if (size > INT32_MAX) size = INT32_MAX;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    const unsigned char *end = p + n;
    unsigned char *o = reinterpret_cast<unsigned char *>(buffer);
    unsigned char *limit = o + size;
    uint32_t m = 0;
    int k = 0;
    for (;;) {
        // Whole groups of four alphabet characters, the common case.
        if (k == 0) {
            size_t groups = static_cast<size_t>(end - p) / 4;
            size_t room = static_cast<size_t>(limit - o) / 3;
            if (room < groups) groups = room;
            for (; groups; groups--) {
                if (!decode_group(p, o)) break;
                o += 3;
                p += 4;
            }
        }
        if (p == end) break;
        unsigned v = kBase64Decode.v[*p++];
        if (v == kBase64Skip) continue;
        if (v == kBase64Pad) break;
        m = (m << 6) + v;
        if (++k == 4) {
            if (limit - o < 3) {
                k = 0;
                break;
            }
            store_group(o, m);
            o += 3;
            m = 0;
            k = 0;
        }
    }
    // A group cut by '=' or the end: two characters give one byte, three
    // give two, as far as the buffer holds them.
    if (k == 2 && limit - o >= 1) {
        *o++ = static_cast<unsigned char>(m >> 4);
    } else if (k == 3) {
        if (limit - o >= 1) *o++ = static_cast<unsigned char>(m >> 10);
        if (limit - o >= 1) *o++ = static_cast<unsigned char>(m >> 2);
    }
    if (length) *length = static_cast<int>(o - reinterpret_cast<unsigned char *>(buffer));
    return buffer;
}

char *soap_s2hex(struct soap *s, const unsigned char *bytes, char *buffer, int n) {
    if (n < 0) n = 0;
    if (!buffer) {
        buffer = static_cast<char *>(soap_malloc(s, 2 * static_cast<size_t>(n) + 1));
        if (!buffer) {
            s->status = STATUS_OUT_OF_MEMORY;
            return nullptr;
        }
    }
    char *o = buffer;
    if (bytes) {
        for (int i = 0; i < n; i++, o += 2) {
            o[0] = kHexLower[bytes[i] >> 4];
            o[1] = kHexLower[bytes[i] & 15];
        }
    }
    *o = '\0';
    return buffer;
}

const char *soap_hex2s(struct soap *s, const char *text, char *buffer, uint64_t size, int *length) {
    if (length) *length = 0;
    if (!text || !*text) return s->status ? nullptr : "";
    size_t n = strlen(text);
    if (!buffer) {
        size = n / 2;
        buffer = static_cast<char *>(soap_malloc(s, size));
        if (!buffer) {
            s->status = STATUS_OUT_OF_MEMORY;
            return nullptr;
        }
    }
    if (size > INT32_MAX) size = INT32_MAX;
    size_t pairs = n / 2 < size ? n / 2 : static_cast<size_t>(size);
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    for (size_t i = 0; i < pairs; i++, p += 2)
        buffer[i] = static_cast<char>(hex_value(p[0]) * 16 + hex_value(p[1]));
    if (length) *length = static_cast<int>(pairs);
    return buffer;
}

}  // extern "C"

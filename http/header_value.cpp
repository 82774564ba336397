// Decoding of header attributes: names and values of "a=b; c=\"d\"" lists,
// shared by the header reader and the cookie parser.
#include <string.h>

#include "http/http_internal.h"

namespace quillon {
namespace {

inline int hex_digit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c |= 0x20;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The separator lists are two or three characters long: a loop over them is
// cheaper than a call per character.
inline bool is_separator(char c, const char *separators) {
    for (; *separators; separators++)
        if (*separators == c) return true;
    return false;
}

}  // namespace

// text points at the first character not yet decoded. Every step stops at
// the string end: a '%' needs two hexadecimal digits behind it to be an
// escape, otherwise it is copied as it stands.
const char *decode_header_token(char *buffer, size_t capacity, const char *text,
                                const char *separators) {
    while (*text == ' ' || *text == '\t' || is_separator(*text, separators)) text++;
    size_t room = capacity ? capacity - 1 : 0;
    char *o = buffer;
    if (*text == '"') {
        text++;
        while (*text && *text != '"') {
            if (room) {
                *o++ = *text;
                room--;
            }
            text++;
        }
        if (*text == '"') text++;
    } else {
        for (;;) {
            unsigned char c = static_cast<unsigned char>(*text);
            if (c <= ' ' || c >= 0x80 || is_separator(static_cast<char>(c), separators) || !room)
                break;
            text++;
            int high, low;
            if (c == '%' && (high = hex_digit(static_cast<unsigned char>(text[0]))) >= 0 &&
                (low = hex_digit(static_cast<unsigned char>(text[1]))) >= 0) {
                c = static_cast<unsigned char>(high << 4 | low);
                text += 2;
            }
            *o++ = static_cast<char>(c);
            room--;
        }
    }
    if (capacity) *o = '\0';
    while (*text && !is_separator(*text, separators)) text++;
    return text;
}

}  // namespace quillon

using namespace quillon;

extern "C" {

const char *soap_decode_key(char *buffer, size_t capacity, const char *text) {
    return decode_header_token(buffer, capacity, text, "=,;");
}

const char *soap_decode_val(char *buffer, size_t capacity, const char *text) {
    if (*text != '=') {
        if (capacity) *buffer = '\0';
        return text;
    }
    return decode_header_token(buffer, capacity, text + 1, ",;");
}

const char *soap_get_header_attribute(struct soap *s, const char *value, const char *key) {
    if (!value) return nullptr;
    char *buffer = s->scratch_buffer;
    while (*value) {
        value = soap_decode_key(buffer, sizeof s->scratch_buffer, value);
        bool match = !soap_tag_cmp(buffer, key);
        value = soap_decode_val(buffer, sizeof s->scratch_buffer, value);
        if (match) return buffer;
    }
    return nullptr;
}

}  // extern "C"

// Internal helpers shared by the value conversions.
#ifndef QUILLON_CONVERT_INTERNAL_H
#define QUILLON_CONVERT_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include <type_traits>

#include "context/decimal.h"
#include "quillon.h"

namespace quillon {

// White space as the C library's isspace sees it in the "C" locale.
inline bool is_c_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }


// Makes the next local date-time written look again at whether local time
// is plain UTC (each message does, so that a changed zone is seen).
void forget_local_zone_check();

// The length of the text soap_dateTime2s writes for t when it is known
// without writing it (local time is UTC and the year has four digits),
// else 0.
size_t date_time_length(struct soap *s, int64_t t);

// The magnitude of an integer as the unsigned type of its width.
template <typename T>
inline auto magnitude_of(T v) {
    using U = typename std::make_unsigned<T>::type;
    U u = static_cast<U>(v);
    return v < 0 ? static_cast<U>(0 - u) : u;
}

// The text of v in scratch_buffer.
const char *format_signed(struct soap *s, int64_t v);
const char *format_unsigned(struct soap *s, uint64_t v);

// Formats v with a printf format of the "%[.P][l]g" family into buf (of at
// least 32 bytes) without going through printf; returns the length, or -1
// when the format is not one of that family (the caller then uses printf).
int format_double_fast(char *buf, const char *format, double v);

// The default float and double formats. These texts themselves (not a copy
// of them) make the writers give the shortest text that reads back as the
// same value, which never has more significant digits than they name.
extern const char default_float_format[];
extern const char default_double_format[];

inline constexpr char kBase64Alphabet[65] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two base64 characters of every 12-bit value.
struct pair_table {
    char v[4096][2];
    constexpr pair_table() : v() {
        for (int i = 0; i < 4096; i++) {
            v[i][0] = kBase64Alphabet[i >> 6];
            v[i][1] = kBase64Alphabet[i & 63];
        }
    }
};
inline constexpr pair_table kBase64Pairs{};

constexpr unsigned char kBase64Pad = 0xFE;
constexpr unsigned char kBase64Skip = 0xFF;

// Value of the base64 character c: 0-63 for the alphabet, 88 for the other
// characters from '+' to 'z' but '=' (they corrupt their group), kBase64Pad
// for '=', kBase64Skip for everything outside that range.
constexpr unsigned char base64_value(int c) {
    return c >= 'A' && c <= 'Z'   ? c - 'A'
           : c >= 'a' && c <= 'z' ? c - 'a' + 26
           : c >= '0' && c <= '9' ? c - '0' + 52
           : c == '+'             ? 62
           : c == '/'             ? 63
           : c == '='             ? kBase64Pad
           : c > '+' && c < 'z'   ? 88
                                  : kBase64Skip;
}

struct base64_table {
    unsigned char v[256];
    constexpr base64_table() : v() {
        for (int c = 0; c < 256; c++) v[c] = base64_value(c);
    }
};
inline constexpr base64_table kBase64Decode{};

// The value of a base64 character already shifted to its place in a group
// of four; every character outside the alphabet sets kNotAlphabet.
inline constexpr uint32_t kNotAlphabet = 0x80000000u;
struct shifted_tables {
    uint32_t v[4][256];
    constexpr shifted_tables() : v() {
        for (int place = 0; place < 4; place++)
            for (int c = 0; c < 256; c++) {
                unsigned d = base64_value(c);
                v[place][c] = d < 64 ? uint32_t(d) << (18 - 6 * place) : kNotAlphabet;
            }
    }
};
inline constexpr shifted_tables kShifted{};

// The three bytes of a group of four base64 values in m.
inline void store_group(unsigned char *o, uint32_t m) {
    o[0] = static_cast<unsigned char>(m >> 16);
    o[1] = static_cast<unsigned char>(m >> 8);
    o[2] = static_cast<unsigned char>(m);
}

// Decodes four base64 characters into three bytes; false (nothing written)
// when one of them is not of the alphabet.
inline bool decode_group(const unsigned char *in, unsigned char *o) {
    uint32_t g =
        kShifted.v[0][in[0]] | kShifted.v[1][in[1]] | kShifted.v[2][in[2]] | kShifted.v[3][in[3]];
    if (g & kNotAlphabet) return false;
    store_group(o, g);
    return true;
}

// The digit value of a hex character: its code minus '0' up to '@', its low
// three bits plus 9 above (so 'A'/'a' give 10). Nothing is refused.
inline unsigned hex_value(unsigned char c) { return c <= 64 ? c - 48u : (c & 7u) + 9u; }

}  // namespace quillon

#endif

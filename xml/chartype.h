// Byte classes of the XML reader: one load and one AND per test.
#ifndef QUILLON_XML_CHARTYPE_H
#define QUILLON_XML_CHARTYPE_H

#include <stdint.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillon {

enum : uint8_t {
    CT_SPACE = 0x01,     // 0..32: white space and control bytes the reader skips
    CT_TAG_END = 0x02,   // 0..32 > / : ends a tag name
    CT_NAME_END = 0x04,  // 0..32 = > / : ends an attribute name
    CT_LEXICAL = 0x08,   // < & > " ' : bytes the lexer turns into tokens or references
    CT_HIGH = 0x10,      // 128..255: lead and continuation bytes of UTF-8
    CT_SKIP = 0x20,      // < / & : bytes the content skipper must look at
    CT_CR = 0x40,        // carriage return: read as a line feed, with any that follows
    CT_COLON = 0x80,     // ':' : ends the prefix of a qualified name
};

struct char_class_table {
    uint8_t flags[256];
    constexpr char_class_table() : flags() {
        for (int c = 0; c < 256; c++) {
            uint8_t f = 0;
            if (c <= 32) f |= CT_SPACE | CT_TAG_END | CT_NAME_END;
            if (c == '>' || c == '/') f |= CT_TAG_END | CT_NAME_END;
            if (c == '=') f |= CT_NAME_END;
            if (c == '<' || c == '&' || c == '>' || c == '"' || c == '\'') f |= CT_LEXICAL;
            if (c >= 128) f |= CT_HIGH;
            if (c == '<' || c == '/' || c == '&') f |= CT_SKIP;
            if (c == '\r') f |= CT_CR;
            if (c == ':') f |= CT_COLON;
            flags[c] = f;
        }
    }
};

inline constexpr char_class_table char_classes{};

inline bool is_class(unsigned char c, uint8_t mask) { return (char_classes.flags[c] & mask) != 0; }

// The first byte in [p, e) of a class in mask, or e. Text runs are long:
// with SSE2, masks made of CT_LEXICAL, CT_SKIP, CT_HIGH and CT_CR are tested
// 16 bytes at a time.
inline const char *scan_until(const char *p, const char *e, uint8_t mask) {
#if defined(__SSE2__)
    if (!(mask & ~(CT_LEXICAL | CT_SKIP | CT_HIGH | CT_CR)) && (mask & (CT_LEXICAL | CT_SKIP))) {
        const bool lexical = mask & CT_LEXICAL, slash = mask & CT_SKIP, high = mask & CT_HIGH;
        const bool cr = mask & CT_CR;
        const __m128i lt = _mm_set1_epi8('<'), amp = _mm_set1_epi8('&');
        const __m128i gt = _mm_set1_epi8('>'), dq = _mm_set1_epi8('"');
        const __m128i sq = _mm_set1_epi8('\''), sl = _mm_set1_epi8('/');
        const __m128i ret = _mm_set1_epi8('\r');
        while (e - p >= 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            __m128i m = _mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, amp));
            if (lexical)
                m = _mm_or_si128(
                    m, _mm_or_si128(_mm_cmpeq_epi8(v, gt),
                                    _mm_or_si128(_mm_cmpeq_epi8(v, dq), _mm_cmpeq_epi8(v, sq))));
            if (slash) m = _mm_or_si128(m, _mm_cmpeq_epi8(v, sl));
            if (cr) m = _mm_or_si128(m, _mm_cmpeq_epi8(v, ret));
            int bits = _mm_movemask_epi8(m);
            if (high) bits |= _mm_movemask_epi8(v);
            if (bits) return p + __builtin_ctz(static_cast<unsigned>(bits));
            p += 16;
        }
    }
#endif
    while (p < e && !is_class(static_cast<unsigned char>(*p), mask)) p++;
    return p;
}

// The first byte in [p, e) of a class in mask, or e, for the short runs of
// names. Every class has its bytes below 'A' or above 127, so with SSE2 a
// block of 16 name bytes is passed in one test; only its bytes below 'A'
// (digits, '-', '.', markup) or above 127 are looked up.
inline const char *scan_name_end(const char *p, const char *e, uint8_t mask) {
#if defined(__SSE2__)
    const __m128i below = _mm_set1_epi8('A');
    while (e - p >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(v, below)));
        for (; bits; bits &= bits - 1) {
            unsigned i = static_cast<unsigned>(__builtin_ctz(bits));
            if (is_class(static_cast<unsigned char>(p[i]), mask)) return p + i;
        }
        p += 16;
    }
#endif
    while (p < e && !is_class(static_cast<unsigned char>(*p), mask)) p++;
    return p;
}

}  // namespace quillon

#endif

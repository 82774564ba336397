// Decimal digits of integers, two at a time: shared by the XML writer (ids,
// character references) and the value conversions.
#ifndef QUILLON_CONTEXT_DECIMAL_H
#define QUILLON_CONTEXT_DECIMAL_H

#include <stdint.h>
#include <string.h>

namespace quillon {

inline constexpr char kPairs[201] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Two digits at a time from the end; T is 32 bits wide where the value
// allows it, which makes the divisions cheaper.
template <typename T>
[[gnu::always_inline]] inline char *digits_backwards(char *p, T v) {
    while (v >= 100) {
        unsigned r = static_cast<unsigned>(v % 100);
        v /= 100;
        p -= 2;
        memcpy(p, kPairs + 2 * r, 2);
    }
    if (v >= 10) {
        p -= 2;
        memcpy(p, kPairs + 2 * v, 2);
    } else {
        *--p = static_cast<char>('0' + v);
    }
    return p;
}

template <typename T>
[[gnu::always_inline]] inline int digit_count(T v) {
    int n = 1;
    for (;;) {
        if (v < 10) return n;
        if (v < 100) return n + 1;
        if (v < 1000) return n + 2;
        if (v < 10000) return n + 3;
        v /= 10000;
        n += 4;
    }
}

// Decimal digits of v, most significant first, ending at end (exclusive);
// returns the first character written. Writes at most 20 characters.
inline char *format_decimal_backwards(char *end, uint64_t v) {
    return v <= UINT32_MAX ? digits_backwards(end, static_cast<uint32_t>(v))
                           : digits_backwards(end, v);
}

}  // namespace quillon

#endif

// Integers, floats and doubles between their text form and their value.
//
// The integer readers keep the semantics of the C library's base-10
// conversions on a platform whose long is 32 bits (leading white space and
// a sign accepted, saturation on overflow, a range error), without calling
// them: the C library's long is 64 bits here, and a scan of our own is
// faster. Writers format into scratch_buffer.
#include <float.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <charconv>
#include <limits>
#include <type_traits>

#include "convert/convert_internal.h"

namespace quillon {
namespace {

// A decimal number scanned as strtol/strtoul/scanf would scan it.
struct scanned_number {
    uint64_t magnitude;  // saturated at UINT64_MAX
    bool negative;
    bool digits;      // at least one digit was read
    bool too_big;     // the magnitude did not fit in 64 bits
    const char *end;  // first character after the number; the text itself without digits
};

// p points to the text (not null). Never reads past its NUL.
scanned_number scan_decimal(const char *text) {
    scanned_number n{0, false, false, false, text};
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    while (is_c_space(*p)) p++;
    if (*p == '+' || *p == '-') n.negative = *p++ == '-';
    if (unsigned(*p - '0') > 9u) return n;
    // Nineteen digits always fit in 64 bits; only longer numbers need the
    // overflow test.
    uint64_t v = 0;
    unsigned d;
    for (int k = 0; k < 19 && (d = unsigned(*p - '0')) <= 9; k++, p++) v = v * 10 + d;
    for (; (d = unsigned(*p - '0')) <= 9; p++) {
        // Stop accumulating once the value cannot fit; keep consuming digits
        // so a number with thousands of digits ends where it ends.
        if (!n.too_big) {
            if (v > (UINT64_MAX - d) / 10)
                n.too_big = true;
            else
                v = v * 10 + d;
        }
    }
    n.magnitude = n.too_big ? UINT64_MAX : v;
    n.digits = true;
    n.end = reinterpret_cast<const char *>(p);
    return n;
}

// strtol on a 32-bit long: the value and whether it was a range error.
int32_t to_long32(const scanned_number &n, bool *range_error) {
    *range_error = false;
    if (n.negative) {
        if (n.magnitude > uint64_t(1) << 31) {
            *range_error = true;
            return INT32_MIN;
        }
        return static_cast<int32_t>(-static_cast<int64_t>(n.magnitude));
    }
    if (n.magnitude > INT32_MAX) {
        *range_error = true;
        return INT32_MAX;
    }
    return static_cast<int32_t>(n.magnitude);
}

// strtoul on a 32-bit unsigned long: a minus sign negates modulo 2^32.
uint32_t to_ulong32(const scanned_number &n, bool *range_error) {
    *range_error = n.magnitude > UINT32_MAX;
    if (*range_error) return UINT32_MAX;
    uint32_t v = static_cast<uint32_t>(n.magnitude);
    return n.negative ? 0u - v : v;
}

int mismatch(struct soap *s) {
    s->status = STATUS_TYPE_MISMATCH;
    return STATUS_TYPE_MISMATCH;
}

// Reader of the 8- and 16-bit signed types: a digit is required.
template <typename T>
int s2small_signed(struct soap *s, const char *text, T *p) {
    if (!text) return s->status;
    scanned_number n = scan_decimal(text);
    bool range_error;
    int32_t v = to_long32(n, &range_error);
    *p = static_cast<T>(v);
    if (!n.digits || *n.end || v < std::numeric_limits<T>::min() ||
        v > std::numeric_limits<T>::max())
        return mismatch(s);
    return s->status;
}

template <typename T>
int s2small_unsigned(struct soap *s, const char *text, T *p) {
    if (!text) return s->status;
    scanned_number n = scan_decimal(text);
    bool range_error;
    uint32_t v = to_ulong32(n, &range_error);
    *p = static_cast<T>(v);
    if (!n.digits || *n.end || v > std::numeric_limits<T>::max()) return mismatch(s);
    return s->status;
}

// The largest finite value of T, its negative and the all-ones NaN stand
// for INF, -INF and NaN.
template <typename T>
T all_ones_nan();
template <>
float all_ones_nan<float>() {
    uint32_t bits = 0xFFFFFFFFu;
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}
template <>
double all_ones_nan<double>() {
    uint64_t bits = ~uint64_t(0);
    double d;
    memcpy(&d, &bits, sizeof d);
    return d;
}

// Powers of ten a double holds exactly.
constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The usual short number, read at once: an optional sign, digits with an
// optional fraction and exponent, and nothing after them. When the digits
// make an integer of at most 53 bits and the power of ten is exact, one
// multiplication or division gives the correctly rounded value, the one
// the general conversion gives. False for every other text.
bool read_short_double(const char *p, double *out) {
#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD == 0
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') p++;
    uint64_t m = 0;
    int significant = 0, scale = 0;
    bool digits = false;
    unsigned d;
    for (; (d = unsigned(*p - '0')) <= 9; p++) {
        digits = true;
        if ((m || d) && ++significant > 19) return false;
        m = m * 10 + d;
    }
    if (*p == '.') {
        for (p++; (d = unsigned(*p - '0')) <= 9; p++) {
            digits = true;
            if ((m || d) && ++significant > 19) return false;
            m = m * 10 + d;
            scale--;
        }
    }
    if (!digits) return false;
    if (*p == 'e' || *p == 'E') {
        p++;
        bool below = *p == '-';
        if (*p == '-' || *p == '+') p++;
        if (unsigned(*p - '0') > 9) return false;
        int x = 0;
        for (; (d = unsigned(*p - '0')) <= 9; p++)
            if (x < 100000) x = x * 10 + static_cast<int>(d);
        scale += below ? -x : x;
    }
    if (*p || m > (uint64_t(1) << 53) || scale < -22 || scale > 22) return false;
    double v = static_cast<double>(m);
    v = scale < 0 ? v / kExactPowers[-scale] : v * kExactPowers[scale];
    *out = negative ? -v : v;
    return true;
#else
    // Without strict double arithmetic the single operation could round
    // twice.
    (void)p;
    (void)out;
    return false;
#endif
}

// Reads a double from text; false when no number could be read. Trailing
// characters after a number are accepted. Numbers are read without regard
// to the locale (an XML number always has a decimal point).
bool read_double(const char *text, double *out) {
    const char *p = text;
    while (is_c_space(static_cast<unsigned char>(*p))) p++;
    if (read_short_double(p, out)) return true;
    const char *q = p + (*p == '+');
    if (*q != '-' || q == p) {
        size_t n = strlen(q);
        auto r = std::from_chars(q, q + n, *out, std::chars_format::general);
        // A clean read to the end is the common case; anything else (hex
        // forms, out of range, trailing text) goes to strtod, which also
        // tells how far a number reaches.
        if (r.ec == std::errc() && r.ptr == q + n) return true;
    }
    char *end;
    *out = strtod(text, &end);
    return end != text;
}

template <typename T>
int s2real(struct soap *s, const char *text, T *p) {
    if (!text) return s->status;
    if (!*text) return mismatch(s);
    unsigned char c0 = static_cast<unsigned char>(text[0]);
    // The special words go through tag comparison (letters without case, the
    // '-' of "-INF" matching any character); only a text whose first or
    // second character is an I or an N can be one of them.
    if ((c0 | 32) == 'i' || (c0 | 32) == 'n' || (text[1] | 32) == 'i') {
        if (!soap_tag_cmp(text, "INF") || !soap_tag_cmp(text, "+INF")) {
            *p = std::numeric_limits<T>::max();
            return s->status;
        }
        if (!soap_tag_cmp(text, "-INF")) {
            *p = -std::numeric_limits<T>::max();
            return s->status;
        }
        if (!soap_tag_cmp(text, "NaN")) {
            *p = all_ones_nan<T>();
            return s->status;
        }
    }
    double d;
    if (!read_double(text, &d)) return mismatch(s);
    // Narrowed to float as IEEE arithmetic does, without the undefined
    // behaviour of converting a value beyond the float range.
    if (fabs(d) > static_cast<double>(std::numeric_limits<T>::max()))
        *p = static_cast<T>(d < 0 ? -HUGE_VAL : HUGE_VAL);
    else
        *p = static_cast<T>(d);
    return s->status;
}

// The shortest "%G" text of a double of at most four decimals and fewer
// than sixteen digits, the usual kind of a measured or priced value, into
// buf: its length, or 0 for any other value (the caller then uses the
// general conversion, which gives the same text for these). The form is
// the general conversion's: the shortest digits that read back as v, fixed
// when the place X of the first digit is from -4 to 5, else with exponent.
//
// v reads back from "m" with k decimals when m / 10^k, a correctly rounded
// division of exact numbers, is v; the first k for which the nearest m does
// is the shortest text, as fewer digits would mean fewer decimals. Below
// 10^15 the product v * 10^k is within a tenth of that m, so the nearest
// integer to it is m, and m +- 1 are too far from v to read back as v.
int short_decimal(char *buf, double v) {
    static const double kPowers[] = {1, 10, 100, 1000, 10000};
    char *o = buf;
    if (v == 0) {
        if (signbit(v)) *o++ = '-';
        *o++ = '0';
        *o = '\0';
        return static_cast<int>(o - buf);
    }
    const double a = fabs(v);
    if (!(a < 1e15)) return 0;
    for (int k = 0; k < 5; k++) {
        const double scaled = a * kPowers[k];
        if (scaled >= 1e15) return 0;
        uint64_t m = static_cast<uint64_t>(scaled + 0.5);
        if (static_cast<double>(m) / kPowers[k] != a) continue;
        // The digits of m and the place of its first one, X, as printf's
        // "%g" names it; trailing zeros (of an integer) are not significant.
        char digits[24];
        char *end = digits + sizeof digits;
        char *d = format_decimal_backwards(end, m);
        const int count = static_cast<int>(end - d);
        const int x = count - 1 - k;
        while (end[-1] == '0') end--;
        const int p = static_cast<int>(end - d);
        if (v < 0) *o++ = '-';
        if (x < -4 || x >= 6) {
            // d.dddE+XX
            *o++ = d[0];
            if (p > 1) {
                *o++ = '.';
                memcpy(o, d + 1, static_cast<size_t>(p - 1));
                o += p - 1;
            }
            *o++ = 'E';
            *o++ = x < 0 ? '-' : '+';
            const int e = x < 0 ? -x : x;
            *o++ = static_cast<char>('0' + e / 10);
            *o++ = static_cast<char>('0' + e % 10);
        } else if (x >= 0) {
            // The integer part, then the decimals that are significant.
            memcpy(o, d, static_cast<size_t>(x + 1));
            o += x + 1;
            if (p > x + 1) {
                *o++ = '.';
                memcpy(o, d + x + 1, static_cast<size_t>(p - x - 1));
                o += p - x - 1;
            }
        } else {
            // 0.000ddd
            *o++ = '0';
            *o++ = '.';
            for (int z = -x - 1; z > 0; z--) *o++ = '0';
            memcpy(o, d, static_cast<size_t>(p));
            o += p;
        }
        *o = '\0';
        return static_cast<int>(o - buf);
    }
    return 0;
}

// The general conversion with 'E' for 'e'.
template <typename T>
char *general_real(char *buf, T v) {
    auto r = std::to_chars(buf, buf + 48, v, std::chars_format::general);
    *r.ptr = '\0';
    for (char *p = buf; p < r.ptr; p++)
        if (*p == 'e') *p = 'E';
    return buf;
}

// Whether short_decimal gives what the general conversion of this C++
// library gives, for values on each side of its choices of form.
bool short_decimal_agrees() {
    static const double kProbes[] = {100000,   1e6,     123456.5, 1234567, 0.0001, 0.0012,
                                     12300,    -0.0,    0.25,     999999.5, 1e14,  123456789012345,
                                     0.1,      2.675,   -42.0625};
    for (double v : kProbes) {
        char fast[48], general[48];
        if (!short_decimal(fast, v) || strcmp(fast, general_real(general, v))) return false;
    }
    return true;
}

// The shortest text of v in the "%G" style that reads back as v itself.
template <typename T>
const char *shortest_real(char *buf, T v) {
    if constexpr (std::is_same<T, double>::value) {
        static const bool fast = short_decimal_agrees();
        if (fast && short_decimal(buf, v)) return buf;
    }
    return general_real(buf, v);
}

template <typename T>
const char *real2s(struct soap *s, T v, const char *format) {
    if (isnan(v)) return "NaN";
    if (v >= std::numeric_limits<T>::max()) return "INF";
    if (v <= -std::numeric_limits<T>::max()) return "-INF";
    char *buf = s->scratch_buffer;
    if (format == default_float_format || format == default_double_format)
        return shortest_real(buf, v);
    if (format_double_fast(buf, format, static_cast<double>(v)) >= 0) return buf;
    snprintf(buf, SOAP_TEXT_BUFFER_SIZE, format ? format : "%G", static_cast<double>(v));
    // A locale with a decimal comma still gives an XML number.
    if (char *comma = strchr(buf, ',')) *comma = '.';
    return buf;
}

}  // namespace

namespace {

// Writes the digits of v forwards from o and a NUL.
inline void write_decimal(char *o, uint64_t v) {
    char *end;
    if (v <= UINT32_MAX) {
        end = o + digit_count(static_cast<uint32_t>(v));
        digits_backwards(end, static_cast<uint32_t>(v));
    } else {
        end = o + digit_count(v);
        digits_backwards(end, v);
    }
    *end = '\0';
}

}  // namespace

const char *format_unsigned(struct soap *s, uint64_t v) {
    write_decimal(s->scratch_buffer, v);
    return s->scratch_buffer;
}

const char *format_signed(struct soap *s, int64_t v) {
    char *o = s->scratch_buffer;
    uint64_t magnitude = static_cast<uint64_t>(v);
    if (v < 0) {
        *o++ = '-';
        magnitude = 0 - magnitude;
    }
    write_decimal(o, magnitude);
    return s->scratch_buffer;
}

int format_double_fast(char *buf, const char *format, double v) {
    // Recognises exactly "%" ["." digits] ["l"] ("g" | "G").
    if (!format || format[0] != '%') return -1;
    const char *f = format + 1;
    int precision = 6;
    if (*f == '.') {
        precision = 0;
        for (f++; *f >= '0' && *f <= '9'; f++) {
            precision = precision * 10 + (*f - '0');
            if (precision > 17) return -1;
        }
    }
    if (*f == 'l') f++;
    if ((*f != 'g' && *f != 'G') || f[1]) return -1;
    bool upper = *f == 'G';
    // "%.0g" means one significant digit, as in printf.
    auto r = std::to_chars(buf, buf + 31, v, std::chars_format::general, precision ? precision : 1);
    if (r.ec != std::errc()) return -1;
    *r.ptr = '\0';
    if (upper) {
        for (char *p = buf; p < r.ptr; p++)
            if (*p == 'e') *p = 'E';
    }
    return static_cast<int>(r.ptr - buf);
}

const char default_float_format[] = "%.9G";
const char default_double_format[] = "%.17lG";

}  // namespace quillon

using namespace quillon;

extern "C" {

int soap_s2byte(struct soap *s, const char *text, int8_t *p) { return s2small_signed(s, text, p); }

int soap_s2short(struct soap *s, const char *text, int16_t *p) {
    return s2small_signed(s, text, p);
}

int soap_s2int(struct soap *s, const char *text, int32_t *p) {
    if (!text) return s->status;
    scanned_number n = scan_decimal(text);
    bool range_error;
    *p = to_long32(n, &range_error);
    if (*n.end || range_error || (!n.digits && (s->active_mode & MODE_STRICT))) return mismatch(s);
    return s->status;
}

int soap_s2long(struct soap *s, const char *text, int32_t *p) { return soap_s2int(s, text, p); }

int soap_s2unsignedByte(struct soap *s, const char *text, uint8_t *p) {
    return s2small_unsigned(s, text, p);
}

int soap_s2unsignedShort(struct soap *s, const char *text, uint16_t *p) {
    return s2small_unsigned(s, text, p);
}

int soap_s2unsignedInt(struct soap *s, const char *text, uint32_t *p) {
    if (!text) return s->status;
    scanned_number n = scan_decimal(text);
    bool range_error;
    *p = to_ulong32(n, &range_error);
    if (*n.end || range_error || (!n.digits && (s->active_mode & MODE_STRICT))) return mismatch(s);
    return s->status;
}

int soap_s2unsignedLong(struct soap *s, const char *text, uint32_t *p) {
    return soap_s2unsignedInt(s, text, p);
}

// The 64-bit readers scan like "%I64d": text after the number is ignored. A
// number beyond the 64-bit range is stored saturated and refused.
int soap_s2LONG64(struct soap *s, const char *text, int64_t *p) {
    if (!text) return s->status;
    scanned_number n = scan_decimal(text);
    if (!n.digits) return mismatch(s);
    uint64_t limit = n.negative ? uint64_t(1) << 63 : uint64_t(INT64_MAX);
    if (n.magnitude > limit) {
        *p = n.negative ? INT64_MIN : INT64_MAX;
        return mismatch(s);
    }
    *p = n.negative ? static_cast<int64_t>(0 - n.magnitude) : static_cast<int64_t>(n.magnitude);
    return s->status;
}

int soap_s2ULONG64(struct soap *s, const char *text, uint64_t *p) {
    if (!text) return s->status;
    scanned_number n = scan_decimal(text);
    if (!n.digits) return mismatch(s);
    if (n.too_big) {
        *p = UINT64_MAX;
        return mismatch(s);
    }
    *p = n.negative ? 0 - n.magnitude : n.magnitude;
    return s->status;
}

int soap_s2float(struct soap *s, const char *text, float *p) { return s2real(s, text, p); }

int soap_s2double(struct soap *s, const char *text, double *p) { return s2real(s, text, p); }

const char *soap_byte2s(struct soap *s, int8_t v) { return format_signed(s, v); }
const char *soap_short2s(struct soap *s, int16_t v) { return format_signed(s, v); }
const char *soap_int2s(struct soap *s, int32_t v) { return format_signed(s, v); }
const char *soap_long2s(struct soap *s, int32_t v) { return format_signed(s, v); }
const char *soap_LONG642s(struct soap *s, int64_t v) { return format_signed(s, v); }
const char *soap_unsignedByte2s(struct soap *s, uint8_t v) { return format_unsigned(s, v); }
const char *soap_unsignedShort2s(struct soap *s, uint16_t v) { return format_unsigned(s, v); }
const char *soap_unsignedInt2s(struct soap *s, uint32_t v) { return format_unsigned(s, v); }
const char *soap_unsignedLong2s(struct soap *s, uint32_t v) { return format_unsigned(s, v); }
const char *soap_ULONG642s(struct soap *s, uint64_t v) { return format_unsigned(s, v); }

const char *soap_float2s(struct soap *s, float v) { return real2s(s, v, s->float_text_format); }

const char *soap_double2s(struct soap *s, double v) { return real2s(s, v, s->double_text_format); }

}  // extern "C"

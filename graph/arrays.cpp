// SOAP-encoded arrays: dimension sizes, offsets and positions between int
// arrays and their attribute texts ("xsd:int[2,3]", "[1,0]"; SOAP 1.2
// "2 3"). The start tag of an encoded array element is written by the XML
// layer (xml/array_tag.cpp).
#include <limits.h>
#include <stdio.h>
#include <string.h>

#include "quillon.h"

namespace quillon {
namespace {

// Reads the decimal number at p (white space and a sign allowed, as the C
// library's conversion does), saturated to the int range; *end gets the
// first character after it, or p when there is no number.
long read_number(const char *p, const char **end) {
    const char *q = p;
    while (*q == ' ' || (*q >= '\t' && *q <= '\r')) q++;
    bool negative = false;
    if (*q == '+' || *q == '-') negative = *q++ == '-';
    if (*q < '0' || *q > '9') {
        *end = p;
        return 0;
    }
    long long v = 0;
    for (; *q >= '0' && *q <= '9'; q++)
        if (v <= INT_MAX) v = v * 10 + (*q - '0');
    if (v > INT_MAX) v = (long long)INT_MAX + 1;  // beyond every limit below
    *end = q;
    return static_cast<long>(negative ? -v : v);
}

// Appends the text of fmt to buf (of SOAP_TEXT_BUFFER_SIZE) at *used, cut
// to fit.
void append(char *buf, size_t *used, const char *fmt, long a) {
    if (*used >= SOAP_TEXT_BUFFER_SIZE - 1) return;
    int n = snprintf(buf + *used, SOAP_TEXT_BUFFER_SIZE - *used, fmt, a);
    if (n > 0) *used += static_cast<size_t>(n);
    if (*used > SOAP_TEXT_BUFFER_SIZE - 1) *used = SOAP_TEXT_BUFFER_SIZE - 1;
}

}  // namespace
}  // namespace quillon

using namespace quillon;

extern "C" {

int soap_size(const int *sizes, int n) {
    // 32-bit arithmetic that wraps rather than overflowing.
    uint32_t product = static_cast<uint32_t>(sizes[0]);
    for (int i = 1; i < n; i++) product *= static_cast<uint32_t>(sizes[i]);
    return static_cast<int>(product);
}

int soap_getsize(const char *s, const char *o, int *offset) {
    *offset = 0;
    if (!s || !*s) return -1;
    if (*s == '[') s++;
    const char *end;
    long d = read_number(s, &end);
    bool digits = end != s;
    long long product = d;
    long long linear = 0;
    for (;;) {
        if (product > SOAP_MAX_ARRAY_ELEMENTS || !digits || d < 0) return -1;
        s = end;
        const char *sep = strchr(s, ',');
        if (!sep) sep = strchr(s, ' ');
        if (o && *o) {
            const char *oend;
            long k = read_number(o + 1, &oend);
            if (k < 0) return -1;
            linear = linear * d + k;
            // An offset beyond the elements there are cannot be right.
            if (linear > SOAP_MAX_ARRAY_ELEMENTS) return -1;
            o = oend;
        }
        if (!sep) {
            if (linear > product) return -1;
            *offset = static_cast<int>(linear);
            return static_cast<int>(product - linear);
        }
        s = sep + 1;
        d = read_number(s, &end);
        digits = end != s;
        product *= d;
    }
}

int soap_getsizes(const char *s, int *sizes, int n) {
    if (!s || !*s) return -1;
    long long product = 1;
    const char *p = s + strlen(s);
    int k = n;
    for (;;) {
        // Back to the nearest '[', ',' or blank, or to the start.
        while (p > s && p[-1] != '[' && p[-1] != ',' && p[-1] != ' ') p--;
        const char *end;
        long d = read_number(p, &end);
        if (d < 0) return -1;
        // More sizes than the caller's array holds cannot be stored.
        if (k <= 0) return -1;
        sizes[--k] = static_cast<int>(d);
        product *= d;
        if (product > SOAP_MAX_ARRAY_ELEMENTS) return -1;
        if (p == s || p[-1] == '[') break;
        p--;
    }
    return static_cast<int>(product);
}

int soap_getoffsets(const char *s, const int *sizes, int *offsets, int n) {
    long long result = 0;
    bool valid = true;
    for (int j = 0; j < n && s && *s; j++) {
        const char *end;
        long value = read_number(s + 1, &end);
        if (offsets) offsets[j] = static_cast<int>(value);
        // A negative index, or one whose linear position leaves the int
        // range, is refused (-1); the arithmetic stays defined.
        if (value < 0) valid = false;
        if (valid) {
            result = result * sizes[j] + value;
            if (result > INT_MAX || result < 0) valid = false;
        }
        s = strchr(s + 1, ',');
    }
    return valid ? static_cast<int>(result) : -1;
}

char *soap_putsize(struct soap *s, const char *type, int size) {
    return soap_putsizes(s, type, &size, 1);
}

char *soap_putsizes(struct soap *s, const char *type, const int *sizes, int n) {
    return soap_putsizesoffsets(s, type, sizes, nullptr, n);
}

char *soap_putsizesoffsets(struct soap *s, const char *type, const int *sizes, const int *offsets,
                           int n) {
    if (!type) return nullptr;
    char *buf = s->type_buffer;
    size_t used = 0;
    int written = snprintf(buf, SOAP_TEXT_BUFFER_SIZE, "%s[", type);
    used =
        written < SOAP_TEXT_BUFFER_SIZE ? static_cast<size_t>(written) : SOAP_TEXT_BUFFER_SIZE - 1;
    if (s->soap_version == 2) {
        append(buf, &used, "%ld", sizes[0]);
        for (int i = 1; i < n; i++) append(buf, &used, " %ld", sizes[i]);
        return buf;
    }
    append(buf, &used, "%ld", static_cast<long>(sizes[0]) + (offsets ? offsets[0] : 0));
    for (int i = 1; i < n; i++)
        append(buf, &used, ",%ld", static_cast<long>(sizes[i]) + (offsets ? offsets[i] : 0));
    append(buf, &used, "]", 0);
    return buf;
}

char *soap_putoffset(struct soap *s, int offset) { return soap_putoffsets(s, &offset, 1); }

char *soap_putoffsets(struct soap *s, const int *offsets, int n) {
    char *buf = s->array_offset_buffer;
    size_t used = 0;
    buf[0] = '\0';
    append(buf, &used, "[%ld", offsets[0]);
    for (int i = 1; i < n; i++) append(buf, &used, ",%ld", offsets[i]);
    append(buf, &used, "]", 0);
    return buf;
}

int soap_match_array(struct soap *s, const char *type) {
    const char *received = s->array_type_buffer;
    if (!*received || !soap_match_tag(s, received, type) ||
        !soap_match_tag(s, received, "xsd:anyType") || !soap_match_tag(s, received, "xsd:ur-type"))
        return STATUS_OK;
    return STATUS_TAG_MISMATCH;
}

}  // extern "C"

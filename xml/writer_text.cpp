// Escaped text output: byte strings in their string mode, wide strings and
// single characters.
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "context/decimal.h"
#include "xml/reader_internal.h"
#include "xml/writer_internal.h"

namespace quillon {
namespace {

// Byte classes. A run of bytes none of whose classes is in the mask of the
// text being written is copied as it is.
enum : uint8_t {
    kEnd = 1,          // NUL: the end of a byte string
    kContent = 2,      // escaped in element content: & < > CR LF
    kContentC14n = 4,  // escaped in canonical content: & < > CR
    kAttribute = 8,    // escaped in attribute values: & < " TAB LF CR
    kHigh = 16,        // 128..255: Latin-1, UTF-8 or multibyte by the mode
};

struct byte_classes {
    uint8_t c[256];
    constexpr byte_classes() : c() {
        c[0] = kEnd;
        c[static_cast<unsigned char>('&')] = kContent | kContentC14n | kAttribute;
        c[static_cast<unsigned char>('<')] = kContent | kContentC14n | kAttribute;
        c[static_cast<unsigned char>('>')] = kContent | kContentC14n;
        c[static_cast<unsigned char>('\r')] = kContent | kContentC14n | kAttribute;
        c[static_cast<unsigned char>('\n')] = kContent | kAttribute;
        c[static_cast<unsigned char>('\t')] = kAttribute;
        c[static_cast<unsigned char>('"')] = kAttribute;
        for (int b = 128; b < 256; b++) c[b] = kHigh;
    }
};
constexpr byte_classes kClasses;

// The replacement of a byte below 128 whose class is in the mask.
inline const char *escape_of(unsigned c, size_t *n) {
    switch (c) {
        case '&': *n = 5; return "&amp;";
        case '<': *n = 4; return "&lt;";
        case '>': *n = 4; return "&gt;";
        case '"': *n = 6; return "&quot;";
        case '\t': *n = 5; return "&#x9;";
        case '\n': *n = 5; return "&#xA;";
        default: *n = 5; return "&#xD;";  // CR
    }
}

#if defined(__SSE2__)
// The bytes that end a run, sixteen copies each, for the three masks of
// plain text: content, canonical content and attribute values (padded with
// repeats). The high bytes are tested apart.
constexpr int kNeedles = 6;
struct needle_table {
    alignas(16) unsigned char n[3][kNeedles][16];
    constexpr needle_table() : n() {
        const char sets[3][kNeedles] = {{'&', '<', '>', '\r', '\n', '&'},
                                        {'&', '<', '>', '\r', '&', '&'},
                                        {'&', '<', '"', '\t', '\n', '\r'}};
        for (int k = 0; k < 3; k++)
            for (int i = 0; i < kNeedles; i++)
                for (int j = 0; j < 16; j++) n[k][i][j] = static_cast<unsigned char>(sets[k][i]);
    }
};
constexpr needle_table kNeedleTable;

inline unsigned stop_bits(__m128i x, const unsigned char (*needles)[16], bool high) {
    __m128i hit = _mm_cmpeq_epi8(x, _mm_load_si128(reinterpret_cast<const __m128i *>(needles[0])));
    for (int i = 1; i < kNeedles; i++)
        hit = _mm_or_si128(
            hit, _mm_cmpeq_epi8(x, _mm_load_si128(reinterpret_cast<const __m128i *>(needles[i]))));
    unsigned m = static_cast<unsigned>(_mm_movemask_epi8(hit));
    if (high) m |= static_cast<unsigned>(_mm_movemask_epi8(x));
    return m;
}
#endif

// The first byte at or after p that ends a run (a byte whose class is in
// mask), in a text of sixteen bytes at least whose NUL is at e. With SSE2,
// sixteen bytes at a time, the last load ending at e and overlapping the one
// before, so that no load leaves the text.
inline const char *skip_run(const char *p, const char *e, uint8_t mask, int set, bool high) {
#if defined(__SSE2__)
    (void)mask;
    const unsigned char(*needles)[16] = kNeedleTable.n[set];
    for (;;) {
        const char *q = e - p >= 16 ? p : e - 16;
        unsigned m =
            stop_bits(_mm_loadu_si128(reinterpret_cast<const __m128i *>(q)), needles, high) >>
            (p - q);
        if (m) return p + __builtin_ctz(m);
        if (q + 16 == e) return e;
        p += 16;
    }
#else
    (void)e;
    (void)set;
    (void)high;
    while (!(kClasses.c[static_cast<unsigned char>(*p)] & mask)) p++;
    return p;
#endif
}

inline uint8_t text_mask(const struct soap *s, int attribute) {
    uint8_t m = kEnd;
    if (attribute)
        m |= kAttribute;
    else
        m |= (s->active_mode & MODE_CANONICAL) ? kContentC14n : kContent;
    return m;
}

// The mask of the bytes that end a plain run of text in the current mode:
// UTF-8 strings pass their high bytes through, unless multibyte conversion
// comes first.
inline uint8_t run_mask(const struct soap *s, int attribute) {
    uint8_t mask = text_mask(s, attribute);
    if ((s->active_mode & (MODE_UTF8_STRINGS | MODE_MULTIBYTE_STRINGS)) != MODE_UTF8_STRINGS)
        mask |= kHigh;
    return mask;
}

}  // namespace

bool plain_content(const struct soap *s, const char *text, size_t n) {
    const uint8_t mask = run_mask(s, 0);
    const uint8_t *c = kClasses.c;
    const unsigned char *t = reinterpret_cast<const unsigned char *>(text);
    size_t i = 0;
    for (; i + 4 <= n; i += 4)
        if ((c[t[i]] | c[t[i + 1]] | c[t[i + 2]] | c[t[i + 3]]) & mask) return false;
    for (; i < n; i++)
        if (c[t[i]] & mask) return false;
    return true;
}

int text_element_slow(struct soap *s, const char *tag, int id, const char *type,
                      const char *text) {
    if (soap_element_begin_out(s, tag, id, type) || soap_string_out(s, text, 0) ||
        soap_element_end_out(s, tag))
        return s->status;
    return STATUS_OK;
}

}  // namespace quillon

using namespace quillon;

extern "C" {

int soap_pututf8(struct soap *s, uint32_t c) {
    if (c - 1 < 127) {
        char b = static_cast<char>(c);
        return out(s, &b, 1);
    }
    char buf[24];
    if (s->active_mode & MODE_CANONICAL) {
        // NUL in its two-byte form, which no reader takes for the end.
        if (!c) return out(s, "\xC0\x80", 2);
        return out(s, buf, encode_utf8(c, buf));
    }
    char *end = buf + sizeof buf;
    *--end = ';';
    char *p = format_decimal_backwards(end, c);
    *--p = '#';
    *--p = '&';
    return out(s, p, static_cast<size_t>(buf + sizeof buf - p));
}

int soap_string_out(struct soap *s, const char *text, int attribute) {
    if (!text) return STATUS_OK;
    const uint32_t mode = s->active_mode;
    const uint8_t mask = run_mask(s, attribute);
    const char *run = text, *p = text;
    // Runs are scanned bytewise until one passes sixteen bytes; the end of
    // the text is found then, and bounds the wider scan from there on.
    const char *end = nullptr;
    const int set = attribute ? 2 : (mode & MODE_CANONICAL) ? 1 : 0;
    const bool high = mask & kHigh;
    for (;;) {
        // p is at the first byte of a run that may be copied as it is.
        if (end) {
            p = skip_run(p, end, mask, set, high);
        } else {
            size_t k = 0;
            while (k < 16 && !(kClasses.c[static_cast<unsigned char>(p[k])] & mask)) k++;
            p += k;
            if (k == 16) {
                end = p + strlen(p);
                p = skip_run(p, end, mask, set, high);
            }
        }
        if (p > run)
            if (int r = out(s, run, static_cast<size_t>(p - run))) return r;
        unsigned b = static_cast<unsigned char>(*p);
        if (!b) return STATUS_OK;
        if (b < 128) {
            size_t n;
            const char *e = escape_of(b, &n);
            if (int r = out(s, e, n)) return r;
            run = ++p;
            continue;
        }
        if (mode & MODE_MULTIBYTE_STRINGS) {
            wchar_t wc;
            mbstate_t state = {};
            size_t n = mbrtowc(&wc, p, MB_CUR_MAX, &state);
            if (n - 1 < static_cast<size_t>(MB_CUR_MAX) && static_cast<uint32_t>(wc) != b) {
                if (int r = soap_pututf8(s, static_cast<uint32_t>(wc))) return r;
                run = p += n;
                continue;
            }
            if (mode & MODE_UTF8_STRINGS) {
                run = p++;  // unchanged: it begins the next run
                continue;
            }
        }
        if (int r = soap_pututf8(s, b)) return r;
        run = ++p;
    }
}

int soap_wstring_out(struct soap *s, const wchar_t *text, int attribute) {
    if (!text) return STATUS_OK;
    uint8_t mask = text_mask(s, attribute);
    const uint8_t *c = kClasses.c;
    // Units below 128 are copied in runs through a small buffer.
    char buf[256];
    size_t used = 0;
    for (const wchar_t *p = text;; p++) {
        uint32_t u = static_cast<uint32_t>(*p);
        if (u && u < 128 && !(c[u] & mask)) {
            buf[used++] = static_cast<char>(u);
            if (used < sizeof buf) continue;
        }
        if (used) {
            if (int r = out(s, buf, used)) return r;
            used = 0;
        }
        if (!u) return STATUS_OK;
        if (u < 128) {
            if (!(c[u] & mask)) continue;  // the unit that filled the buffer
            size_t n;
            const char *e = escape_of(u, &n);
            if (int r = out(s, e, n)) return r;
        } else if (int r = soap_pututf8(s, u)) {
            return r;
        }
    }
}

}  // extern "C"

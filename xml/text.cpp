// Element text: the simple value, narrow and wide strings in their string
// modes, and elements kept as literal XML.
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "context/memory.h"
#include "xml/reader_internal.h"

namespace quillon {
namespace {

constexpr size_t kTextLimit = SOAP_TEXT_BUFFER_SIZE - 1;

// The named reference of a markup character, or null.
inline const char *markup_name(int32_t c) {
    switch (c) {
        case '<': return "&lt;";
        case '>': return "&gt;";
        case '&': return "&amp;";
        case '"': return "&quot;";
        case '\'': return "&apos;";
    }
    return nullptr;
}

// What the text reader stores in the label buffer: narrow units of kind K.
template <narrow_kind K>
struct narrow_units {
    struct soap *s;
    // Bytes above 127 are decoded into characters first, unless they are
    // kept as they came.
    bool decodes_high() const {
        return K == narrow_kind::multibyte ||
               (K == narrow_kind::latin1 && !(s->active_mode & MODE_LATIN1));
    }
    int32_t next() { return K == narrow_kind::utf8 ? soap_get(s) : soap_getutf8(s); }
    int bytes(const char *p, size_t n) { return append_bytes(s, p, n); }
    int byte(char c) { return append_byte(s, c); }
    int character(int32_t c, bool reference) { return store_character<K>(s, c, reference); }
};

// Wide units: one per character.
struct wide_units {
    struct soap *s;
    bool decodes_high() const { return !(s->active_mode & MODE_LATIN1); }
    int32_t next() { return soap_getutf8(s); }
    int bytes(const char *p, size_t n) {
        if (soap_append_lab(s, nullptr, n * sizeof(wchar_t))) return s->status;
        wchar_t *w = reinterpret_cast<wchar_t *>(s->label_buffer + s->label_index);
        for (size_t i = 0; i < n; i++) w[i] = static_cast<unsigned char>(p[i]);
        s->label_index += n * sizeof(wchar_t);
        return STATUS_OK;
    }
    int byte(char c) { return character(static_cast<unsigned char>(c), false); }
    int character(int32_t c, bool) {
        if (sizeof(wchar_t) < 4 && c > 0xFFFF) c = 0xFFFD;  // no unit holds it
        wchar_t w = static_cast<wchar_t>(c);
        if (soap_append_lab(s, nullptr, sizeof w)) return s->status;
        memcpy(s->label_buffer + s->label_index, &w, sizeof w);
        s->label_index += sizeof w;
        return STATUS_OK;
    }
};

// Passes bytes of a stored tag name or attribute value (as they came in)
// on; units that decode bytes above 127 get each UTF-8 sequence as its
// character, a byte that begins none alone.
template <typename Units>
int stored_bytes(Units &units, const char *p, size_t n) {
    if (!units.decodes_high()) return units.bytes(p, n);
    const unsigned char *u = reinterpret_cast<const unsigned char *>(p), *end = u + n;
    while (u < end) {
        const unsigned char *q = u;
        while (q < end && *q < 0x80) q++;
        if (q > u && units.bytes(reinterpret_cast<const char *>(u), static_cast<size_t>(q - u)))
            return -1;
        if (q == end) break;
        unsigned b = *q;
        size_t k = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        uint32_t c = k == 1 ? b : b & (0x3Fu >> (k - 1));
        size_t i = 1;
        for (; i < k && q + i < end && (q[i] & 0xC0) == 0x80; i++) c = c << 6 | (q[i] & 0x3Fu);
        if (i < k) {
            c = b;
            i = 1;
        }
        if (units.character(static_cast<int32_t>(c), false)) return -1;
        u = q + i;
    }
    return STATUS_OK;
}

// Writes the attributes of the start tag just read, escaped for a quoted
// value.
template <typename Units>
int pending_attributes(struct soap *s, Units &units) {
    for (const struct attribute_entry *a = s->attribute_list; a; a = a->next) {
        if (a->state == ATTRIBUTE_ABSENT) continue;
        if (units.byte(' ') || stored_bytes(units, a->name, strlen(a->name))) return s->status;
        if (a->state != ATTRIBUTE_VALUE || !a->value) continue;
        if (units.bytes("=\"", 2)) return s->status;
        const char *p = a->value;
        for (;;) {
            const char *q = p + strcspn(p, "&<\"\t\n\r");
            if (q > p && stored_bytes(units, p, static_cast<size_t>(q - p))) return s->status;
            if (!*q) break;
            const char *name = *q == '\t' ? "&#x9;" : *q == '\n' ? "&#xA;" : *q == '\r' ? "&#xD;"
                                                                       : markup_name(*q);
            if (units.bytes(name, strlen(name))) return s->status;
            p = q + 1;
        }
        if (units.byte('"')) return s->status;
    }
    return STATUS_OK;
}

// Reads text up to the end tag of the element (or the end of input) into
// the label buffer, in the units of Units. Child elements are reproduced as
// markup. Returns the number of characters, or -1 when status was set.
template <typename Units>
long read_text(struct soap *s, Units units, int mode, long maximum) {
    bool strict = (s->active_mode & MODE_STRICT) && maximum >= 0;
    // Bytes that cannot be copied as they are: markup and references, '/'
    // (it may close a child), and bytes that must be decoded.
    uint8_t stop = CT_LEXICAL | CT_SKIP | CT_CR;
    if (units.decodes_high()) stop |= CT_HIGH;
    long count = 0;
    size_t open = 0;
    if (s->element_peeked && s->tag_buffer[0]) {
        // The content begins with a child whose start tag was read ahead:
        // it is written again with its attributes (its namespace
        // declarations went into the bindings), as an empty-element tag when
        // it was one.
        s->element_peeked = 0;
        if (units.byte('<') || stored_bytes(units, s->tag_buffer, strlen(s->tag_buffer)) ||
            pending_attributes(s, units) || (!s->in_body && units.byte('/')) || units.byte('>'))
            return -1;
        open = s->in_body ? 1 : 0;
    }
    for (;;) {
        if (!s->lookahead && !s->in_cdata) {
            const char *p = s->io_buffer + s->io_position;
            const char *e = s->io_buffer + s->io_length;
            const char *q = scan_until(p, e, stop);
            if (q > p) {
                size_t run = static_cast<size_t>(q - p);
                if (units.bytes(p, run)) return -1;
                s->io_position += run;
                count += static_cast<long>(run);
                if (strict && count > maximum) return s->status = STATUS_LENGTH, -1;
                if (q == e) continue;
            }
        }
        int32_t c = units.next();
        int r;
        if (c == TOKEN_END_OF_INPUT || (c == TOKEN_END_TAG && !open)) {
            s->lookahead = c;
            return count;
        }
        switch (c) {
            case TOKEN_START_TAG:
                r = units.byte('<');
                open++;
                break;
            case TOKEN_END_TAG:
                r = units.bytes("</", 2);
                open--;
                break;
            case TOKEN_TAG_CLOSE: r = units.byte('>'); break;
            case TOKEN_DOUBLE_QUOTE: r = units.byte('"'); break;
            case TOKEN_SINGLE_QUOTE: r = units.byte('\''); break;
            case '\r':
                // A line end, alone or before a line feed, reads as a line
                // feed (a character reference keeps the carriage return).
                r = units.byte('\n');
                skip_line_feed(s);
                break;
            case '/':
                r = units.byte('/');
                // "/>" closes a child written as an empty-element tag; the
                // '>' is read next as the token.
                if (open && !s->in_cdata && !s->lookahead && io_peek_byte(s) == '>') open--;
                break;
            default:
                if (c < 0) {
                    c &= 0x7FFFFFFF;
                    const char *name = markup_name(c);
                    if (name) {
                        r = mode == 0 ? units.bytes(name, strlen(name))
                                      : units.byte(static_cast<char>(c));
                    } else {
                        r = units.character(c, true);
                    }
                } else if (mode == 0 && (c == '<' || c == '>' || c == '"' || c == '&')) {
                    // Only a CDATA section delivers these as characters;
                    // XML text keeps them escaped.
                    const char *name = markup_name(c);
                    r = units.bytes(name, strlen(name));
                } else {
                    r = units.character(c, false);
                }
        }
        if (r) return -1;
        if (++count > maximum && strict) return s->status = STATUS_LENGTH, -1;
    }
}

// Copies label_index bytes of the label buffer plus a terminator of unit
// bytes into managed memory.
void *save_label(struct soap *s, size_t unit) {
    size_t n = s->label_index;
    char *t = static_cast<char *>(soap_malloc(s, n + unit));
    if (!t) {
        s->status = STATUS_OUT_OF_MEMORY;
        return nullptr;
    }
    if (n) memcpy(t, s->label_buffer, n);
    memset(t + n, 0, unit);
    return t;
}

// The character of a predefined entity reference at p (its '&') when the
// whole reference lies before e, with its length in *n; 0 for anything else.
inline char named_reference(const char *p, const char *e, size_t *n) {
    static const struct {
        const char *text;
        size_t length;
        char c;
    } names[] = {{"&lt;", 4, '<'}, {"&gt;", 4, '>'}, {"&amp;", 5, '&'}, {"&quot;", 6, '"'},
                 {"&apos;", 6, '\''}};
    for (const auto &r : names)
        if (static_cast<size_t>(e - p) >= r.length && !memcmp(p, r.text, r.length)) {
            *n = r.length;
            return r.c;
        }
    return 0;
}

// The common text: bytes up to "</" in the buffer, with nothing pending or
// pushed back, where markup characters other than '<' stand for themselves
// and references are the predefined ones. It is copied from the buffer at
// once (the references decoded unless mode 0 keeps them written), the end
// tag left as the lexer would (the token in lookahead). Null when the text
// is not of this kind, or with *failed set and status STATUS_LENGTH or
// STATUS_OUT_OF_MEMORY.
char *direct_text(struct soap *s, int mode, long minimum, long maximum, bool *failed) {
    if (s->lookahead || s->in_cdata || (s->element_peeked && s->tag_buffer[0])) return nullptr;
    uint8_t stop = CT_SKIP | CT_CR;
    if (narrow_kind_of(s) == narrow_kind::multibyte ||
        (narrow_kind_of(s) == narrow_kind::latin1 && !(s->active_mode & MODE_LATIN1)))
        stop |= CT_HIGH;
    const char *p = s->io_buffer + s->io_position;
    const char *e = s->io_buffer + s->io_length;
    // First the extent: characters counted as the text reader counts them
    // (a reference is one), the bytes the copy will have.
    long count = 0;
    size_t bytes = 0, references = 0;
    const char *q = p;
    for (;;) {
        const char *r = scan_until(q, e, stop);
        count += static_cast<long>(r - q);
        bytes += static_cast<size_t>(r - q);
        if (r == e) return nullptr;
        if (*r == '/') {
            q = r + 1;
            count++;
            bytes++;
            continue;
        }
        if (*r == '&') {
            size_t n;
            if (!named_reference(r, e, &n)) return nullptr;
            q = r + n;
            count++;
            bytes += mode == 0 ? n : 1;
            references++;
            continue;
        }
        if (*r != '<' || e - r < 2 || r[1] != '/') return nullptr;
        q = r;
        break;
    }
    if ((s->active_mode & MODE_STRICT) && ((maximum >= 0 && count > maximum) || count < minimum)) {
        // A text with references fails where the text reader fails.
        if (references) return nullptr;
        s->status = STATUS_LENGTH;
        *failed = true;
        return nullptr;
    }
    char *t = static_cast<char *>(soap_malloc(s, bytes + 1));
    if (!t) {
        s->status = STATUS_OUT_OF_MEMORY;
        *failed = true;
        return nullptr;
    }
    if (!references || mode == 0) {
        memcpy(t, p, bytes);
    } else {
        char *o = t;
        for (const char *r = p; r < q;) {
            const char *a = static_cast<const char *>(memchr(r, '&', static_cast<size_t>(q - r)));
            if (!a) a = q;
            memcpy(o, r, static_cast<size_t>(a - r));
            o += a - r;
            if (a == q) break;
            size_t n = 1;
            *o++ = named_reference(a, q, &n);
            r = a + n;
        }
    }
    t[bytes] = '\0';
    s->io_position = static_cast<size_t>(q + 2 - s->io_buffer);
    s->lookahead = TOKEN_END_TAG;
    return t;
}

}  // namespace
}  // namespace quillon

using namespace quillon;

extern "C" {

const char *soap_value(struct soap *s) {
    char *t = s->scratch_buffer;
    t[0] = '\0';
    if (!s->in_body) return t;
    if (!s->lookahead && !s->in_cdata) {
        // The usual value: plain bytes up to "</", all in the buffer. The
        // end tag is left as the lexer leaves it (the token in lookahead).
        const char *p = s->io_buffer + s->io_position;
        const char *e = s->io_buffer + s->io_length;
        while (p < e && static_cast<unsigned char>(*p) <= 32) p++;
        const char *q = scan_until(p, e, CT_LEXICAL);
        if (e - q >= 2 && q[0] == '<' && q[1] == '/' && static_cast<size_t>(q - p) < kTextLimit) {
            size_t n = static_cast<size_t>(q - p);
            while (n > 0 && static_cast<unsigned char>(p[n - 1]) >= 1 &&
                   static_cast<unsigned char>(p[n - 1]) <= 32)
                n--;
            memcpy(t, p, n);
            t[n] = '\0';
            s->io_position = static_cast<size_t>(q + 2 - s->io_buffer);
            s->lookahead = TOKEN_END_TAG;
            return t;
        }
    }
    int32_t c;
    do c = lex_get(s);
    while (c >= 0 && c <= 32);
    size_t n = 0;
    while (c != TOKEN_END_TAG && c != TOKEN_END_OF_INPUT && n < kTextLimit) {
        switch (c) {
            case TOKEN_DOUBLE_QUOTE: t[n++] = '"'; break;
            case TOKEN_SINGLE_QUOTE: t[n++] = '\''; break;
            case TOKEN_TAG_CLOSE: t[n++] = '>'; break;
            case TOKEN_START_TAG: t[n++] = '<'; break;
            default:
                if (c < 0) {
                    c &= 0x7FFFFFFF;
                    t[n++] = static_cast<char>(c <= 255 ? c : 0x7F);
                } else if (c <= 255) {
                    t[n++] = static_cast<char>(c);
                } else {
                    // A code point pushed back by a peek: as UTF-8, if it fits.
                    char b[6];
                    size_t k = encode_utf8(static_cast<uint32_t>(c), b);
                    if (k > kTextLimit - n) k = kTextLimit - n;
                    memcpy(t + n, b, k);
                    n += k;
                }
        }
        if (n >= kTextLimit) break;
        if (!s->lookahead && !s->in_cdata) {
            // Copy the run of plain bytes that follows, as far as it fits.
            const char *p = s->io_buffer + s->io_position;
            const char *e = s->io_buffer + s->io_length;
            if (static_cast<size_t>(e - p) > kTextLimit - n) e = p + (kTextLimit - n);
            const char *q = scan_until(p, e, CT_LEXICAL);
            memcpy(t + n, p, static_cast<size_t>(q - p));
            n += static_cast<size_t>(q - p);
            s->io_position += static_cast<size_t>(q - p);
            if (n >= kTextLimit) break;
        }
        c = lex_get(s);
    }
    while (n > 0 && static_cast<unsigned char>(t[n - 1]) >= 1 &&
           static_cast<unsigned char>(t[n - 1]) <= 32)
        n--;
    t[n] = '\0';
    if (c == TOKEN_END_TAG || c == TOKEN_END_OF_INPUT) s->lookahead = c;
    return t;
}

char *soap_string_in(struct soap *s, int mode, int32_t minimum, int32_t maximum) {
    if (s->element_peeked && !s->in_body && !s->tag_buffer[0]) return nullptr;
    bool failed = false;
    char *t = direct_text(s, mode, minimum, maximum, &failed);
    if (failed) return nullptr;
    if (!t) {
        s->label_index = 0;
        long count;
        switch (narrow_kind_of(s)) {
            case narrow_kind::utf8:
                count = read_text(s, narrow_units<narrow_kind::utf8>{s}, mode, maximum);
                break;
            case narrow_kind::multibyte:
                count = read_text(s, narrow_units<narrow_kind::multibyte>{s}, mode, maximum);
                break;
            default: count = read_text(s, narrow_units<narrow_kind::latin1>{s}, mode, maximum);
        }
        if (count < 0) return nullptr;
        if ((s->active_mode & MODE_STRICT) && count < minimum) {
            s->status = STATUS_LENGTH;
            return nullptr;
        }
        t = static_cast<char *>(save_label(s, 1));
    }
    if (!t || mode != 2) return t;
    char *q = nullptr;
    if (soap_s2QName(s, t, &q)) return nullptr;
    return q;
}

wchar_t *soap_wstring_in(struct soap *s, int mode, int32_t minimum, int32_t maximum) {
    if (s->element_peeked && !s->in_body && !s->tag_buffer[0]) return nullptr;
    s->label_index = 0;
    long count = read_text(s, wide_units{s}, mode, maximum);
    if (count < 0) return nullptr;
    if ((s->active_mode & MODE_STRICT) && count < minimum) {
        s->status = STATUS_LENGTH;
        return nullptr;
    }
    return static_cast<wchar_t *>(save_label(s, sizeof(wchar_t)));
}

}  // extern "C"

namespace {

// Reads an element whose content is kept as literal XML into *slot.
template <typename Char, typename Read>
Char **read_literal(struct soap *s, const char *tag, Char **slot, Read read) {
    if (soap_element_begin_in(s, tag, 1, nullptr)) {
        if (s->status != STATUS_NO_TAG) return nullptr;
        int32_t c = soap_get(s);
        s->lookahead = c;
        if (c == TOKEN_END_TAG) return nullptr;
        s->status = STATUS_OK;
    }
    if (!slot) {
        slot = static_cast<Char **>(soap_malloc(s, sizeof(Char *)));
        if (!slot) {
            s->status = STATUS_OUT_OF_MEMORY;
            return nullptr;
        }
    }
    // Without an element of its own, the content is that of the current
    // element, which begins with the child just peeked (empty or not).
    bool own = !(tag && *tag == '-');
    bool content = s->in_body || (!own && s->element_peeked && s->tag_buffer[0]);
    if (own && s->element_is_nil) {
        // Nil, with an end tag or without.
        *slot = nullptr;
        if (s->in_body && soap_element_end_in(s, tag)) return nullptr;
    } else if (content) {
        *slot = read(s);
        if (!*slot || soap_element_end_in(s, tag)) return nullptr;
    } else {
        *slot = static_cast<Char *>(soap_malloc(s, sizeof(Char)));
        if (!*slot) {
            s->status = STATUS_OUT_OF_MEMORY;
            return nullptr;
        }
        **slot = 0;
    }
    return slot;
}

}  // namespace

extern "C" {

char **soap_inliteral(struct soap *s, const char *tag, char **slot) {
    return read_literal<char>(s, tag, slot,
                              [](struct soap *x) { return soap_string_in(x, 0, -1, -1); });
}

wchar_t **soap_inwliteral(struct soap *s, const char *tag, wchar_t **slot) {
    return read_literal<wchar_t>(s, tag, slot,
                                 [](struct soap *x) { return soap_wstring_in(x, 0, -1, -1); });
}

}  // extern "C"

// The character lexer: markup tokens, references, CDATA, skipped constructs,
// the encoding of the XML declaration and UTF-8 decoding; code maps.
#include <stdlib.h>
#include <string.h>

#include "xml/reader_internal.h"

namespace quillon {

const struct code_map named_entity_map[] = {
    {160, "nbsp"},   {161, "iexcl"},  {162, "cent"},   {163, "pound"},  {164, "curren"},
    {165, "yen"},    {166, "brvbar"}, {167, "sect"},   {168, "uml"},    {169, "copy"},
    {170, "ordf"},   {171, "laquo"},  {172, "not"},    {173, "shy"},    {174, "reg"},
    {175, "macr"},   {176, "deg"},    {177, "plusmn"}, {178, "sup2"},   {179, "sup3"},
    {180, "acute"},  {181, "micro"},  {182, "para"},   {183, "middot"}, {184, "cedil"},
    {185, "sup1"},   {186, "ordm"},   {187, "raquo"},  {188, "frac14"}, {189, "frac12"},
    {190, "frac34"}, {191, "iquest"}, {192, "Agrave"}, {193, "Aacute"}, {194, "Acirc"},
    {195, "Atilde"}, {196, "Auml"},   {197, "Aring"},  {198, "AElig"},  {199, "Ccedil"},
    {200, "Egrave"}, {201, "Eacute"}, {202, "Ecirc"},  {203, "Euml"},   {204, "Igrave"},
    {205, "Iacute"}, {206, "Icirc"},  {207, "Iuml"},   {208, "ETH"},    {209, "Ntilde"},
    {210, "Ograve"}, {211, "Oacute"}, {212, "Ocirc"},  {213, "Otilde"}, {214, "Ouml"},
    {215, "times"},  {216, "Oslash"}, {217, "Ugrave"}, {218, "Uacute"}, {219, "Ucirc"},
    {220, "Uuml"},   {221, "Yacute"}, {222, "THORN"},  {223, "szlig"},  {224, "agrave"},
    {225, "aacute"}, {226, "acirc"},  {227, "atilde"}, {228, "auml"},   {229, "aring"},
    {230, "aelig"},  {231, "ccedil"}, {232, "egrave"}, {233, "eacute"}, {234, "ecirc"},
    {235, "euml"},   {236, "igrave"}, {237, "iacute"}, {238, "icirc"},  {239, "iuml"},
    {240, "eth"},    {241, "ntilde"}, {242, "ograve"}, {243, "oacute"}, {244, "ocirc"},
    {245, "otilde"}, {246, "ouml"},   {247, "divide"}, {248, "oslash"}, {249, "ugrave"},
    {250, "uacute"}, {251, "ucirc"},  {252, "uuml"},   {253, "yacute"}, {254, "thorn"},
    {255, "yuml"},   {0, nullptr}};

namespace {

// The longest reference name read after '&'; a longer one is cut and its
// rest is read as text.
constexpr int kReferenceNameLimit = 7;
// What a processing instruction keeps of its text to find an encoding.
constexpr size_t kInstructionLimit = 64;
// The code of an unknown entity name.
constexpr int32_t kUnknownEntity = 127;

// Skips the rest of a "<!...>" or "<?...?>" construct, c being its first
// unexamined byte: angle brackets nest. Returns the byte after the closing
// '>', or -1 at the end of input.
int skip_construct(struct soap *s, int c) {
    size_t depth = 1;
    for (;;) {
        if (c < 0) return -1;
        if (c == '<') {
            depth++;
        } else if (c == '>') {
            if (--depth == 0) return io_next_byte(s);
        }
        // Comments and document type declarations can be long: scan the
        // buffer for the next angle bracket.
        const char *p = s->io_buffer + s->io_position;
        const char *end = s->io_buffer + s->io_length;
        while (p < end && *p != '<' && *p != '>') p++;
        s->io_position = static_cast<size_t>(p - s->io_buffer);
        c = io_next_byte(s);
    }
}

// After "<!--": consumes up to and including the next "--" and returns the
// byte after the construct, or -1.
int skip_comment(struct soap *s) {
    int prev = 0;
    for (;;) {
        const char *p = s->io_buffer + s->io_position;
        const char *end = s->io_buffer + s->io_length;
        if (prev != '-') {
            p = static_cast<const char *>(memchr(p, '-', static_cast<size_t>(end - p)));
            s->io_position = p ? static_cast<size_t>(p - s->io_buffer) : s->io_length;
        }
        int c = io_next_byte(s);
        if (c < 0) return -1;
        if (c == '-' && prev == '-') return skip_construct(s, io_next_byte(s));
        prev = c;
    }
}

// The low six bits of a further continuation byte of a UTF-8 sequence. A
// missing one counts as 0x3F; so does a byte below 128, which is put back:
// it is markup or text of its own and must not be swallowed by a broken
// sequence ("\xE0\x80</a>" keeps its end tag).
inline int continuation(struct soap *s) {
    int b = io_next_byte(s);
    if (b < 0) return 0x3F;
    if (b < 128) {
        s->io_position--;
        return 0x3F;
    }
    return b & 0x3F;
}

inline bool markup_reference(const char *name, int32_t *code) {
    switch (name[0]) {
        case 'l':
            if (name[1] == 't' && !name[2]) return *code = '<', true;
            break;
        case 'g':
            if (name[1] == 't' && !name[2]) return *code = '>', true;
            break;
        case 'a':
            if (!strcmp(name + 1, "mp")) return *code = '&', true;
            if (!strcmp(name + 1, "pos")) return *code = '\'', true;
            break;
        case 'q':
            if (!strcmp(name + 1, "uot")) return *code = '"', true;
            break;
    }
    return false;
}

}  // namespace

int32_t read_reference(struct soap *s) {
    char name[kReferenceNameLimit + 1];
    int n = 0;
    int c = 0;
    while (n < kReferenceNameLimit) {
        c = io_next_byte(s);
        if (c < 0 || c == ';') break;
        name[n++] = static_cast<char>(c);
    }
    // A name of the full length may still be followed by its ';'
    // ("&#x1F600;"): take it too, so it does not turn up as text.
    if (n == kReferenceNameLimit && io_peek_byte(s) == ';') s->io_position++;
    name[n] = '\0';
    int32_t code;
    if (name[0] == '#') {
        long v = (name[1] == 'x' || name[1] == 'X') ? strtol(name + 2, nullptr, 16)
                                                    : strtol(name + 1, nullptr, 10);
        // A negative number would carry the reference flag into the token
        // values ("&#-2;" would read as a start tag).
        return v < 0 ? kUnknownEntity : static_cast<int32_t>(v);
    }
    if (markup_reference(name, &code)) return code;
    for (const struct code_map *e = named_entity_map; e->name; e++)
        if (!strcmp(e->name, name)) return e->code;
    return kUnknownEntity;
}

int32_t read_processing_instruction(struct soap *s) {
    char text[kInstructionLimit];
    size_t n = 0;
    int c;
    for (;;) {
        if (!s->lookahead && s->io_position < s->io_length) {
            // The run up to the '?' that may end it, straight from the buffer.
            const char *p = s->io_buffer + s->io_position;
            size_t avail = s->io_length - s->io_position;
            const char *q = static_cast<const char *>(memchr(p, '?', avail));
            size_t run = q ? static_cast<size_t>(q - p) : avail;
            size_t keep = run < kInstructionLimit - 1 - n ? run : kInstructionLimit - 1 - n;
            memcpy(text + n, p, keep);
            for (size_t i = n; i < n + keep; i++)
                if (static_cast<unsigned char>(text[i]) <= 32) text[i] = ' ';
            n += keep;
            s->io_position += run;
            if (q) {
                s->io_position++;
                c = '?';
                break;
            }
            continue;
        }
        c = io_getchar(s);
        if (c < 0 || c == '?') break;
        if (n < kInstructionLimit - 1) text[n++] = c <= 32 ? ' ' : static_cast<char>(c);
    }
    text[n] = '\0';
    if (!strncmp(text, "xml ", 4)) {
        const char *e = strstr(text, " encoding=");
        if (e && e[10]) {
            e += 11;  // past the opening quote, whatever it is
            // No name matches two of these: the usual one is tried first.
            if (!soap_tag_cmp(e, "utf-8*"))
                s->active_mode &= ~static_cast<uint32_t>(MODE_LATIN1);
            else if (!soap_tag_cmp(e, "iso-8859-1*") || !soap_tag_cmp(e, "latin1*"))
                s->active_mode |= MODE_LATIN1;
        }
    }
    return c == '?' ? io_getchar(s) : -1;
}

}  // namespace quillon

using namespace quillon;

extern "C" {

int32_t soap_get(struct soap *s) {
    int c;
    if (s->lookahead) {
        c = s->lookahead;
        if (c == -1) return -1;
        s->lookahead = 0;
    } else {
        c = io_next_byte(s);
        if (c < 0) return -1;
    }
    for (;;) {
        if (s->in_cdata) {
            if (c != ']') return c;
            int d = io_next_byte(s);
            if (d < 0) return ']';
            if (d != ']') {
                s->io_position--;
                return ']';
            }
            if (io_peek_byte(s) != '>') {
                s->lookahead = ']';
                return ']';
            }
            s->in_cdata = 0;
            s->io_position++;
            c = io_next_byte(s);
            if (c < 0) return -1;
        }
        switch (c) {
            case '"': return TOKEN_DOUBLE_QUOTE;
            case '\'': return TOKEN_SINGLE_QUOTE;
            case '>': return TOKEN_TAG_CLOSE;
            case '&': return read_reference(s) | REFERENCE_FLAG;
            case '<': break;
            default: return c;
        }
        // After '<'.
        do c = io_next_byte(s);
        while (c >= 0 && c <= 32);
        if (c < 0) return TOKEN_START_TAG;
        if (c == '/') return TOKEN_END_TAG;
        if (c == '!') {
            c = io_next_byte(s);
            if (c == '[') {
                do c = io_next_byte(s);
                while (c >= 0 && c != '[');
                if (c < 0) return -1;
                s->in_cdata = 1;
                c = io_next_byte(s);
                if (c < 0) return -1;
                continue;
            }
            if (c == '-') {
                c = io_next_byte(s);
                c = c == '-' ? skip_comment(s) : skip_construct(s, c);
            } else {
                // A declaration (a document type declaration and its
                // subset): skipped in plain XML; a SOAP message may have
                // none, so before its envelope the mark is left for the
                // envelope reader to refuse it.
                if (s->message_phase == PHASE_ENVELOPE) s->library_private.declaration_seen = 1;
                c = skip_construct(s, c);
            }
        } else if (c == '?') {
            c = skip_construct(s, read_processing_instruction(s));
        } else if (c == '%') {
            c = skip_construct(s, c);
        } else {
            s->io_position--;
            return TOKEN_START_TAG;
        }
        if (c < 0) return -1;
    }
}

int32_t soap_getutf8(struct soap *s) {
    if (s->lookahead >= 256) {
        int32_t c = s->lookahead;
        s->lookahead = 0;
        return c;
    }
    for (;;) {
        int32_t c = soap_get(s);
        if (c < 128 || (s->active_mode & MODE_LATIN1)) return c;
        int d = io_next_byte(s);
        if (d < 128) {
            if (d >= 0) s->io_position--;
            return c;
        }
        d &= 0x3F;
        if (c < 0xE0) return ((c & 0x1F) << 6) | d;
        int e = continuation(s);
        if (c < 0xF0) {
            if (c == 0xEF && d == 0x3B && e == 0x3F) continue;  // byte order mark
            return ((c & 0x0F) << 12) | (d << 6) | e;
        }
        int f = continuation(s);
        if (c < 0xF8) return ((c & 0x07) << 18) | (d << 12) | (e << 6) | f;
        int g = continuation(s);
        if (c < 0xFC) return ((c & 0x03) << 24) | (d << 18) | (e << 12) | (f << 6) | g;
        int h = continuation(s);
        return ((c & 0x01) << 30) | (d << 24) | (e << 18) | (f << 12) | (g << 6) | h;
    }
}

const struct code_map *soap_code(const struct code_map *map, const char *name) {
    if (!map || !name) return nullptr;
    for (; map->name; map++)
        if (!strcmp(map->name, name)) return map;
    return nullptr;
}

int32_t soap_code_int(const struct code_map *map, const char *name, int32_t other) {
    if (!map || !name) return other;
    for (; map->name; map++)
        if (!soap_tag_cmp(name, map->name)) return map->code;
    return other;
}

const char *soap_code_str(const struct code_map *map, int32_t code) {
    if (!map) return nullptr;
    for (; map->name; map++)
        if (map->code == code) return map->name;
    return nullptr;
}

int32_t soap_code_bits(const struct code_map *map, const char *list) {
    if (!map || !list) return 0;
    int32_t bits = 0;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(list);
    while (*p) {
        const struct code_map *e = map;
        size_t n = 0;
        for (; e->name; e++) {
            n = strlen(e->name);
            if (!strncmp(e->name, reinterpret_cast<const char *>(p), n) && p[n] <= 32) break;
        }
        if (!e->name) return 0;
        bits |= e->code;
        p += n;
        while (*p && *p <= 32) p++;
    }
    return bits;
}

const char *soap_code_list(struct soap *s, const struct code_map *map, int32_t bits) {
    char *t = s->scratch_buffer;
    size_t n = 0;
    const size_t limit = sizeof s->scratch_buffer - 1;
    for (; map && map->name && n < limit; map++) {
        if (!(map->code & bits)) continue;
        if (n && n < limit) t[n++] = ' ';
        for (const char *q = map->name; *q && n < limit;) t[n++] = *q++;
    }
    t[n] = '\0';
    return t;
}

}  // extern "C"

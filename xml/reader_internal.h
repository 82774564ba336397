// Internal operations of the XML reader and the namespace stack, shared with
// the XML writer and the value converters.
#ifndef QUILLON_XML_READER_INTERNAL_H
#define QUILLON_XML_READER_INTERNAL_H

#include <limits.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "io/io_internal.h"
#include "quillon.h"
#include "xml/chartype.h"

namespace quillon {

// Releases the namespace bindings, the attribute list and the working
// namespace table (xml/release.cpp). An encoding style that points into the
// table falls back to the empty text.
void xml_release(struct soap *s);

// The SOAP 1.1 envelope namespace; a table whose first row has it is SOAP 1.1.

// Rows of the namespace table with a fixed meaning: the envelope namespace
// and the encoding namespace.
constexpr long kEnvelopeRow = 0;
constexpr long kEncodingRow = 1;

// Once the envelope is recognised: the envelope and encoding rows stand for
// the given namespaces for the rest of the message (the SOAP namespace
// constants themselves, else copies; without memory an encoding row has no
// current URI), and bindings in scope of another URI for
// those rows become bindings of namespaces of their own. STATUS_OK, or
// STATUS_OUT_OF_MEMORY when the envelope row's copy could not be made.
int fix_envelope_rows(struct soap *s, const char *envelope_uri, const char *encoding_uri);

// The namespace the element just read (its tag in tag_buffer) is bound to,
// or null for none.
const char *element_namespace(struct soap *s);

// A header block: a child of the Header element, the only elements whose
// mustUnderstand and role (actor) attributes count.
inline bool at_header_block(const struct soap *s) {
    return s->message_phase == PHASE_HEADER && s->nesting_level == 2;
}

// ---- Records of bindings and attributes ---------------------------------

// The first namespace bindings and attribute entries of a message that fit
// take slots of the context instead of heap blocks (a slot entry holds its
// first value buffer too). Released records give their slot back.

// A binding block of size bytes, or null when memory runs out.
struct namespace_binding *take_binding(struct soap *s, size_t size);
void release_binding(struct soap *s, struct namespace_binding *b);

// An attribute entry for the first n bytes of name, absent, or null when
// memory runs out.
struct attribute_entry *new_attribute(struct soap *s, const char *name, size_t n);
void release_attribute(struct soap *s, struct attribute_entry *a);
// Gives entry a (without a value buffer) one of size bytes: the buffer of
// its slot when it fits, else a heap block. False when memory runs out.
bool give_value(struct soap *s, struct attribute_entry *a, size_t size);

// An xsd:boolean, with the white space XML allows around it: 1 true, 0 false,
// -1 not a boolean.
int boolean_value(const char *v);
// Frees the value buffer of an entry (not one of its slot) and clears it.
void drop_value(struct soap *s, struct attribute_entry *a);

// The working namespace table of rows entries (its end row included) and
// the URI variants its rows remember take the context's room for them when
// they fit and it is free. Null when memory runs out.
struct namespace_entry *take_table(struct soap *s, size_t rows);
void release_table(struct soap *s, struct namespace_entry *t);
char *copy_uri(struct soap *s, const char *uri);
void release_uri(struct soap *s, char *uri);

// ---- Namespace bindings -------------------------------------------------

// The newest binding whose prefix is exactly the first length bytes of text,
// or null.
struct namespace_binding *find_binding(struct soap *s, const char *text, size_t length);

// Canonical output: pushes a binding for prefix with a copy of uri (null for
// a marker of a prefix used without declaration) in state 0 (declared, not
// used), 1 (used, declaration due on the element being written) or 2
// (declared on output). Returns null when nothing was pushed: the prefix is
// excluded, a state-0 declaration is already in scope, or memory ran out
// (status STATUS_OUT_OF_MEMORY).
struct namespace_binding *push_output_binding(struct soap *s, const char *prefix, const char *uri,
                                              int state);

// Canonical output: marks the prefix of tag (its first length bytes) used,
// so that its declaration is written on the element being started.
void use_prefix(struct soap *s, const char *tag, size_t length);

// ---- Raw input ------------------------------------------------------------

// soap_get with the common case inline: a plain byte in the buffer with
// nothing pushed back and no CDATA section open.
inline int32_t lex_get(struct soap *s) {
    if (!s->lookahead && !s->in_cdata && s->io_position < s->io_length) {
        unsigned char c = static_cast<unsigned char>(s->io_buffer[s->io_position]);
        if (!is_class(c, CT_LEXICAL)) {
            s->io_position++;
            return c;
        }
    }
    return soap_get(s);
}

// After a carriage return read as a line feed: consumes the line feed that
// follows it directly in the input, so that CR LF reads as one line feed.
inline void skip_line_feed(struct soap *s) {
    if (!s->lookahead && io_peek_byte(s) == '\n') s->io_position++;
}

// ---- Label buffer appends of the text readers --------------------------

// Writes the UTF-8 form of c (up to 6 bytes, the original 31-bit form; the
// 32nd bit is dropped) into b and returns its length.
inline size_t encode_utf8(uint32_t c, char *b) {
    if (c < 0x80) {
        b[0] = static_cast<char>(c);
        return 1;
    }
    size_t n = c < 0x800 ? 2 : c < 0x10000 ? 3 : c < 0x200000 ? 4 : c < 0x4000000 ? 5 : 6;
    static const unsigned char lead[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    for (size_t i = n - 1; i > 0; i--) {
        b[i] = static_cast<char>(0x80 | (c & 0x3F));
        c >>= 6;
    }
    b[0] = static_cast<char>(lead[n] | (c & (0x7Fu >> n)));
    return n;
}

// Appends the UTF-8 form of code point c to the label buffer.
inline int append_utf8(struct soap *s, uint32_t c) {
    char b[6];
    return soap_append_lab(s, b, encode_utf8(c, b));
}

// soap_append_lab of n bytes with the common case inline: they fit.
inline int append_bytes(struct soap *s, const char *p, size_t n) {
    if (s->label_buffer && n < s->label_capacity - s->label_index) {
        memcpy(s->label_buffer + s->label_index, p, n);
        s->label_index += n;
        return STATUS_OK;
    }
    return soap_append_lab(s, p, n);
}

inline int append_byte(struct soap *s, char c) {
    if (s->label_buffer && s->label_index + 1 < s->label_capacity) {
        s->label_buffer[s->label_index++] = c;
        return STATUS_OK;
    }
    return soap_append_lab(s, &c, 1);
}

// The byte a byte-wise reader stores for value c of soap_get: plain bytes
// as they came, references as Latin-1 (0x7F when above 255: one byte per
// character). A plain value above 255 can only be a code point a caller
// pushed back; it is stored as UTF-8 like the bytes it was read from.
inline int append_narrow(struct soap *s, int32_t c) {
    if (c < 0) {
        c &= 0x7FFFFFFF;
        return append_byte(s, static_cast<char>(c <= 255 ? c : 0x7F));
    }
    if (c <= 255) return append_byte(s, static_cast<char>(c));
    return append_utf8(s, static_cast<uint32_t>(c));
}

// How a narrow string reader turns characters into bytes, chosen once per
// text from the mode bits.
enum class narrow_kind {
    latin1,     // decoded characters stored as Latin-1 bytes
    utf8,       // input bytes kept as they came (MODE_UTF8_STRINGS)
    multibyte,  // decoded characters in the locale's multibyte encoding
};

// One unit of a narrow text for a decoded character c.
template <narrow_kind K>
inline int store_character(struct soap *s, int32_t c, bool reference) {
    if (K == narrow_kind::utf8) {
        if (reference ? c >= 128 : c > 255) return append_utf8(s, static_cast<uint32_t>(c));
        return append_byte(s, static_cast<char>(c));
    }
    if (K == narrow_kind::multibyte) {
        // A character no wide unit holds (16-bit units) has no conversion.
        if (sizeof(wchar_t) < 4 && c > 0xFFFF) return append_byte(s, 0x7F);
        char b[MB_LEN_MAX];
        mbstate_t state;
        memset(&state, 0, sizeof state);
        size_t n = wcrtomb(b, static_cast<wchar_t>(c), &state);
        if (n == static_cast<size_t>(-1) || n > static_cast<size_t>(MB_CUR_MAX))
            return append_byte(s, 0x7F);
        return soap_append_lab(s, b, n);
    }
    return append_byte(s, static_cast<char>(c <= 255 ? c : 0x7F));
}

// The decoding the string mode asks for.
inline narrow_kind narrow_kind_of(const struct soap *s) {
    if (s->active_mode & MODE_UTF8_STRINGS) return narrow_kind::utf8;
    if (s->active_mode & MODE_MULTIBYTE_STRINGS) return narrow_kind::multibyte;
    return narrow_kind::latin1;
}

// ---- Lexer ----------------------------------------------------------------

// The Latin-1 entity names of code points 160 to 255, ended by a null name.
extern const struct code_map named_entity_map[];

// Reads the rest of a reference after '&' and returns its code (no flag).
int32_t read_reference(struct soap *s);

// Reads the rest of "<?...?>" after "<?", honours the encoding of an XML
// declaration and returns the byte after the closing '?' (or -1).
int32_t read_processing_instruction(struct soap *s);

}  // namespace quillon

#endif

// Internal helpers of the XML writer: the buffered fast path of the output
// and the byte classes of escaped text.
#ifndef QUILLON_XML_WRITER_INTERNAL_H
#define QUILLON_XML_WRITER_INTERNAL_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "quillon.h"

namespace quillon {

// The end of the room output may fill in io_buffer: unread input carried
// at the end of the buffer (a pipelined request) leaves the room before it.
inline char *out_limit(struct soap *s) {
    return s->io_buffer + SOAP_IO_BUFFER_SIZE - s->library_private.carried_input;
}

// True when output goes into io_buffer as it is written: buffered (any kind
// but direct) and not counted.
inline bool out_buffered(const struct soap *s) {
    return !(s->active_mode & MODE_COUNTING) &&
           (s->active_mode & MODE_XFER_MASK) != MODE_XFER_DIRECT;
}

// True when output is only counted and no send_data_hook sees the bytes:
// a piece then comes to its length added to byte_count.
inline bool only_counted(const struct soap *s) {
    return (s->active_mode & MODE_COUNTING) && !s->send_data_hook;
}

// Room for n more bytes at the end of io_buffer when output is buffered,
// else null. Writing there and adding n to io_position is what
// soap_send_raw does with a piece that fits (one that would fill the room
// exactly is flushed at once, so it does not fit here).
inline char *out_room(struct soap *s, size_t n) {
    char *at = s->io_buffer + s->io_position;
    char *limit = out_limit(s);
    if (out_buffered(s) && at < limit && n < static_cast<size_t>(limit - at)) return at;
    return nullptr;
}

// Copies n bytes; pieces of up to sixteen bytes (the usual tag, number or
// date) inline.
inline void copy_bytes(char *to, const char *from, size_t n) {
    if (n > 16) {
        memcpy(to, from, n);
    } else if (n >= 8) {
        uint64_t a, b;
        memcpy(&a, from, 8);
        memcpy(&b, from + n - 8, 8);
        memcpy(to, &a, 8);
        memcpy(to + n - 8, &b, 8);
    } else if (n >= 4) {
        uint32_t a, b;
        memcpy(&a, from, 4);
        memcpy(&b, from + n - 4, 4);
        memcpy(to, &a, 4);
        memcpy(to + n - 4, &b, 4);
    } else if (n) {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
}

// soap_send_raw with the common cases inline: a piece that fits the buffer
// and a counting pass without a data hook. Returns STATUS_OK or the status.
inline int out(struct soap *s, const char *bytes, size_t n) {
    if (char *room = out_room(s, n)) {
        copy_bytes(room, bytes, n);
        s->io_position += n;
        return STATUS_OK;
    }
    if ((s->active_mode & MODE_COUNTING) && !s->send_data_hook) {
        s->byte_count += n;
        return STATUS_OK;
    }
    return soap_send_raw(s, bytes, n);
}

inline int out(struct soap *s, const char *text) { return out(s, text, strlen(text)); }

// A tag that begins with '-' (or a null tag) stands for no element.
inline bool no_element(const char *tag) { return !tag || *tag == '-'; }

// Nothing but the tag (and an xsi:type) to write at the start of an element:
// the namespaces are declared, output is neither indented nor canonical, and
// no header block, encoding style, position or pending attribute comes with it.
inline bool plain_start(const struct soap *s) {
    if (!s->namespaces_emitted || (s->active_mode & (MODE_INDENT | MODE_CANONICAL)) ||
        s->must_understand || s->encoding_style_pending ||
        (s->element_is_nil && s->position_count > 0))
        return false;
    for (const struct attribute_entry *a = s->attribute_list; a; a = a->next)
        if (a->state != ATTRIBUTE_ABSENT) return false;
    return true;
}

// Counts the element tag holding n bytes of text, of a plain start
// (only_counted and plain_start hold).
inline int count_simple_element(struct soap *s, const char *tag, size_t n) {
    s->byte_count += 2 * strlen(tag) + 5 + n;
    s->element_is_nil = 0;
    s->position_count = 0;
    return STATUS_OK;
}

// soap_element_begin_out, the text and soap_element_end_out, one piece at a
// time.
int simple_element_slow(struct soap *s, const char *tag, int id, const char *type,
                        const char *text, size_t n);

// The element tag holding text (n bytes as they are), its start known to be
// plain: at once into the buffer (or the count), else one piece at a time.
inline int plain_simple_element_out(struct soap *s, const char *tag, int id, const char *type,
                                    const char *text, size_t n) {
    if (only_counted(s)) return count_simple_element(s, tag, n);
    const size_t k = strlen(tag);
    if (char *at = out_room(s, 2 * k + 5 + n)) {
        at[0] = '<';
        copy_bytes(at + 1, tag, k);
        at[k + 1] = '>';
        at += k + 2;
        copy_bytes(at, text, n);
        at += n;
        at[0] = '<';
        at[1] = '/';
        copy_bytes(at + 2, tag, k);
        at[k + 2] = '>';
        s->io_position += 2 * k + 5 + n;
        s->element_is_nil = 0;
        s->position_count = 0;
        return STATUS_OK;
    }
    return simple_element_slow(s, tag, id, type, text, n);
}

// Writes the element tag holding text (n bytes written as they are, no
// escaping), as soap_element_begin_out, the text and soap_element_end_out
// would: at once into the buffer (or the count) when nothing else comes with
// the start tag.
inline int simple_element_out(struct soap *s, const char *tag, int id, const char *type,
                              const char *text, size_t n) {
    if (!no_element(tag) && id <= 0 && (!type || !*type) && plain_start(s))
        return plain_simple_element_out(s, tag, id, type, text, n);
    return simple_element_slow(s, tag, id, type, text, n);
}

// True when element content takes the n bytes of text as they are in the
// current string mode.
bool plain_content(const struct soap *s, const char *text, size_t n);

// soap_element_begin_out, soap_string_out of the text and
// soap_element_end_out.
int text_element_slow(struct soap *s, const char *tag, int id, const char *type,
                      const char *text);

// Writes the element tag holding text, escaped, as text_element_slow does:
// a short text with nothing to escape at once with its tags.
inline int text_element_out(struct soap *s, const char *tag, int id, const char *type,
                            const char *text) {
    if (!no_element(tag) && id <= 0 && (!type || !*type) && plain_start(s)) {
        const size_t n = strnlen(text, 257);
        if (n <= 256 && plain_content(s, text, n))
            return plain_simple_element_out(s, tag, id, nullptr, text, n);
    }
    return text_element_slow(s, tag, id, type, text);
}

}  // namespace quillon

#endif

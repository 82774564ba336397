// Internal helpers of the XML writer: the buffered fast path of the output
// and the byte classes of escaped text.
#ifndef QUILLON_XML_WRITER_INTERNAL_H
#define QUILLON_XML_WRITER_INTERNAL_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "quillon.h"

namespace quillon {

// Room for n more bytes at the end of io_buffer when output is buffered
// (any kind but direct) and not counted, else null. Writing there and
// adding n to io_position is what soap_send_raw does with a piece that fits.
inline char *out_room(struct soap *s, size_t n) {
    if (!(s->active_mode & MODE_COUNTING) &&
        (s->active_mode & MODE_XFER_MASK) != MODE_XFER_DIRECT &&
        n < SOAP_IO_BUFFER_SIZE - s->io_position)
        return s->io_buffer + s->io_position;
    return nullptr;
}

// soap_send_raw with the common cases inline: a piece that fits the buffer
// and a counting pass without a data hook. Returns STATUS_OK or the status.
inline int out(struct soap *s, const char *bytes, size_t n) {
    if (char *room = out_room(s, n)) {
        memcpy(room, bytes, n);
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

}  // namespace quillon

#endif

// The DIME side of the byte path: telling a package from plain XML by its
// first bytes, the receive step that joins the chunks of a chunked record,
// and the order in which queued attachments are sent.
#include "attachments/attachments_internal.h"
#include "attachments/dime_internal.h"
#include "io/frame.h"
#include "io/io_internal.h"

namespace quillon {
namespace {

// Next byte below the DIME step; -1 at the end.
inline int raw_byte(struct soap *s, struct soap_frame_step *self) {
    if (s->io_position >= s->io_length && frame_refill_below(s, self, kIoBufferSize)) return -1;
    return static_cast<unsigned char>(s->io_buffer[s->io_position++]);
}

// Clamps the buffer to the DIME chunk that begins at io_position and is
// dime_chunk_remaining bytes long, or counts down what the buffer holds of it.
void clamp_chunk(struct soap *s) {
    size_t available = s->io_length - s->io_position;
    if (available >= s->dime_chunk_remaining) {
        s->dime_saved_length = s->io_length;
        s->io_length = s->io_position + s->dime_chunk_remaining;
    } else {
        s->dime_chunk_remaining -= available;
    }
}

// The data of a DIME chunk ended inside the buffer: skip its padding and
// read the next continuation header. 0, or -1 at the end of input.
int next_chunk(struct soap *s, struct soap_frame_step *self) {
    s->byte_count += s->dime_saved_length - s->io_length;
    s->io_length = s->dime_saved_length;
    s->dime_saved_length = 0;
    for (size_t pad = (0 - s->dime_size) & 3; pad; pad--)
        if (raw_byte(s, self) < 0) return -1;
    unsigned char header[kDimeHeaderSize];
    for (unsigned char &b : header) {
        int c = raw_byte(s, self);
        if (c < 0) return -1;
        b = static_cast<unsigned char>(c);
    }
    // A continuation record carries no options, id or type: lengths of
    // them would be read as envelope text, so such a record is refused.
    if ((header[0] & 0xF8) != 0x08 ||
        (header[2] | header[3] | header[4] | header[5] | header[6] | header[7]))
        return frame_fail(s, STATUS_DIME_MISMATCH);
    s->dime_flags = header[0] & 7;
    s->dime_size = dime_data_length(header);
    // The last chunk of the SOAP record may end the message.
    if (s->dime_flags & kDimeME) s->active_mode &= ~static_cast<uint32_t>(MODE_DIME);
    if (s->dime_flags & kDimeChunkFlag) {
        s->dime_chunk_remaining = s->dime_size;
        clamp_chunk(s);
    } else {
        s->dime_saved_length = 0;
        s->dime_chunk_remaining = 0;
    }
    s->byte_count = s->io_length - s->io_position;
    return 0;
}

int dime_refill(struct soap *s, struct soap_frame_step *self, size_t capacity) {
    if (s->dime_saved_length) return next_chunk(s, self);
    if (s->dime_chunk_remaining) {
        if (frame_refill_below(s, self, capacity)) return -1;
        // The bytes behind the record do not count until the next one begins.
        size_t length = s->io_length;
        clamp_chunk(s);
        s->byte_count -= length - s->io_length;
        return 0;
    }
    return frame_refill_below(s, self, capacity);
}

void dime_release(struct soap *s, struct soap_frame_step *) {
    if (s->dime_saved_length) s->io_length = s->dime_saved_length;
    s->dime_saved_length = 0;
    s->dime_chunk_remaining = 0;
}

}  // namespace

const struct soap_frame_ops dime_frame = {"dime", true, dime_refill, nullptr, dime_release};

size_t dime_data_length(const unsigned char *header) {
    return static_cast<size_t>(header[8]) << 24 | static_cast<size_t>(header[9]) << 16 |
           static_cast<size_t>(header[10]) << 8 | header[11];
}

uint32_t detect_package(struct soap *s, int c) {
    if (c == '-' && io_peek_byte(s) == '-') return MODE_MIME;
    // Version 1 with the begin flag, then an absolute-URI type (a failed
    // look counts as no match).
    if (c >= 0x0C && c <= 0x0F && (io_peek_byte(s) & 0xF0) == 0x20) return MODE_DIME;
    return 0;
}

int dime_frame_start(struct soap *s) {
    if (!frame_push(s, &dime_frame)) return s->status;
    if (s->dime_flags & kDimeChunkFlag) {
        s->dime_chunk_remaining = s->dime_size;
        clamp_chunk(s);
    }
    s->byte_count = s->io_length - s->io_position;
    return STATUS_OK;
}

void dime_order_list(struct soap *s) {
    struct attachment_record *mark = s->dime_list;
    if (!mark || !mark->next || !s->dime_first) return;
    struct attachment_record *counted = mark->next;
    s->dime_last->next = s->dime_first;
    mark->next = nullptr;
    s->dime_first = counted;
    s->dime_last = mark;
}

}  // namespace quillon

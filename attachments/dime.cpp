// DIME attachments: queuing records and writing them after the envelope.
#include <string.h>

#include "attachments/attachments_internal.h"
#include "attachments/dime_internal.h"
#include "attachments/stream.h"

namespace quillon {
namespace {

// Queues attachments as DIME records and writes them after the envelope, each field and each run
// of data filled up with zero bytes to a multiple of four. soap_set_dime starts an empty list,
// soap_set_dime_attachment appends to it, and soap_putdime walks it when the message is sent. The
// record being written is described by the context's dime_size, dime_flags, dime_id, dime_type and
// dime_options, which soap_putdime loads and soap_putdimehdr turns into header bytes. Data comes
// from memory or through the application's send hooks.
const char kZeros[4] = {0, 0, 0, 0};

// High byte first: 300 is stored as 0x01 0x2C. Bits above the low 16 are dropped, so callers
// check, cut or mask the value beforehand.
inline void put16(unsigned char *p, size_t v) {
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}

// Fills scratch_buffer with up to 1024 bytes of the source: a source may
// give fewer than asked before its end, which only a read of 0 marks.
size_t fill_piece(struct soap *s, void *handle) {
    size_t n = 0;
    while (n < kStreamPiece) {
        // Each read lands behind the bytes already gathered, so a source that gives 600 and then
        // 424 bytes still fills one piece.
        size_t k = read_piece(s, s->dime_send_read_hook, handle, s->scratch_buffer + n,
                              kStreamPiece - n);
        if (!k) break;
        n += k;
    }
    return n;
}

// Sends an attachment's data to its end in 1024-byte chunks (CF set on all
// but the last, possibly empty, one); the first carries the record's id,
// type and options, the others none.
int send_chunked(struct soap *s, void *handle, bool last) {
    for (;;) {
        size_t n = fill_piece(s, handle);
        // A full piece cannot show whether more follows, so it goes out with CF set: 2048 bytes
        // become chunks of 1024, 1024 and 0, and 2500 bytes become 1024, 1024 and 452.
        if (n == kStreamPiece) {
            s->dime_flags |= kDimeCF;
        } else {
            s->dime_flags &= static_cast<unsigned char>(~kDimeCF);
            // ME waits for the final chunk because soap_getdimehdr leaves DIME mode when it sees
            // the flag and would read no further chunk header.
            if (last) s->dime_flags |= kDimeME;
        }
        s->dime_size = n;
        if (soap_putdimehdr(s) || send_padded(s, s->scratch_buffer, n)) return s->status;
        if (s->dime_id) {
            s->dime_flags &= static_cast<unsigned char>(~(kDimeMB | 0x10));
            s->dime_id = nullptr;
            s->dime_type = nullptr;
            s->dime_options = nullptr;
        }
        if (n != kStreamPiece) return STATUS_OK;
    }
}

}  // namespace

int send_padded(struct soap *s, const char *bytes, size_t n) {
    if (soap_send_raw(s, bytes, n)) return s->status;
    // (0 - n) & 3 is the distance to the next multiple of 4: n = 5 gives 3, n = 8 gives 0.
    return soap_send_raw(s, kZeros, (0 - n) & 3);
}

size_t dime_options_length(const char *options) {
    if (!options) return 0;
    const unsigned char *o = reinterpret_cast<const unsigned char *>(options);
    // The text length sits big-endian in bytes 2 and 3: 0x01 0x2C gives 300 + 4 = 304. The block
    // must hold at least four bytes.
    return (static_cast<size_t>(o[2]) << 8 | o[3]) + 4;
}

}  // namespace quillon

using namespace quillon;

extern "C" {

// Call this before queuing anything, since records already queued drop out of the list.
int soap_set_dime(struct soap *s) {
    s->output_mode |= MODE_DIME;
    s->dime_first = nullptr;
    s->dime_last = nullptr;
    return STATUS_OK;
}

int soap_clr_dime(struct soap *s) {
    s->output_mode &= ~static_cast<uint32_t>(MODE_DIME);
    s->dime_first = nullptr;
    s->dime_last = nullptr;
    return STATUS_OK;
}

char *soap_dime_option(struct soap *s, unsigned short option_type, const char *option) {
    if (!option) return nullptr;
    size_t n = strlen(option);
    // Longer text is cut to 65531 bytes, so that with the four bytes in front it still fits a
    // 16-bit length field.
    if (n > kDimeMaxField - 4) n = kDimeMaxField - 4;
    char *block = static_cast<char *>(soap_malloc(s, n + 5));
    if (!block) return nullptr;
    unsigned char *p = reinterpret_cast<unsigned char *>(block);
    put16(p, option_type);
    put16(p + 2, n);
    memcpy(block + 4, option, n);
    block[n + 4] = '\0';
    return block;
}

int soap_set_dime_attachment(struct soap *s, char *data, size_t size, const char *content_type,
                             const char *content_id, unsigned short option_type,
                             const char *option) {
    // Running out of memory is told by the return value alone; the status found on entry is put
    // back at the end.
    int status = s->status;
    struct attachment_record *a = add_attachment(s, &s->dime_first, &s->dime_last, data, size);
    bool lost = !a;
    if (a) {
        a->content_id = content_id ? soap_strdup(s, content_id) : nullptr;
        a->content_type = content_type ? soap_strdup(s, content_type) : nullptr;
        a->dime_options = soap_dime_option(s, option_type, option);
        // A null copy counts as lost only where the caller gave a text.
        lost = (content_id && !a->content_id) || (content_type && !a->content_type) ||
               (option && !a->dime_options);
    }
    s->status = status;
    return lost ? STATUS_OUT_OF_MEMORY : STATUS_OK;
}

int soap_putdimehdr(struct soap *s) {
    size_t options = dime_options_length(s->dime_options);
    size_t id = s->dime_id ? strlen(s->dime_id) : 0;
    size_t type = s->dime_type ? strlen(s->dime_type) : 0;
    // Checked before any byte is sent: a longer value would be cut by its 16- or 32-bit field, and
    // the reader would lose its place in the message.
    if (id > kDimeMaxField || type > kDimeMaxField || options > kDimeMaxField ||
        static_cast<uint64_t>(s->dime_size) > 0xFFFFFFFFu)
        return s->status = STATUS_DIME_ERROR;
    unsigned char h[12];
    // Flags 0x24 give the bytes 0x0C and 0x20, flags 0x18 give 0x08 and 0x10.
    h[0] = static_cast<unsigned char>((s->dime_flags & 7) | 0x08);
    h[1] = static_cast<unsigned char>(s->dime_flags & 0xF0);
    put16(h + 2, options);
    put16(h + 4, id);
    put16(h + 6, type);
    put16(h + 8, s->dime_size >> 16);
    put16(h + 10, s->dime_size & 0xFFFF);
    // soap_getdimehdr reads the fields back in this same order: options, id, type.
    if (soap_send_raw(s, reinterpret_cast<char *>(h), sizeof h) ||
        send_padded(s, s->dime_options, options) || send_padded(s, s->dime_id, id) ||
        send_padded(s, s->dime_type, type))
        return s->status;
    return STATUS_OK;
}

int soap_putdime(struct soap *s) {
    if (!(s->active_mode & MODE_DIME)) return STATUS_OK;
    for (struct attachment_record *a = s->dime_first; a; a = a->next) {
        bool last = !a->next;
        s->dime_size = a->size;
        s->dime_id = const_cast<char *>(a->content_id);
        s->dime_type = const_cast<char *>(a->content_type);
        s->dime_options = const_cast<char *>(a->dime_options);
        // Set afresh for each record, because send_chunked alters the flags while it writes.
        s->dime_flags = kDimeAttachmentFlags;
        void *handle = nullptr;
        if (s->dime_send_open_hook) {
            handle = s->dime_send_open_hook(s, a->data, a->content_id, a->content_type,
                                            a->dime_options);
            // A null handle is a failure only when status is set; otherwise the record is sent
            // from memory.
            if (!handle && s->status) return s->status;
        }
        if (!handle) {
            if (last) s->dime_flags |= kDimeME;
            if (soap_putdimehdr(s) || send_padded(s, a->data, a->size)) return s->status;
            continue;
        }
        if (!a->size && stream_without_length(s)) {
            send_chunked(s, handle, last);
        } else {
            if (last) s->dime_flags |= kDimeME;
            // The header announces the size ahead of the data, so on this path an opened source
            // whose size is 0 ends in STATUS_EOF.
            if (!soap_putdimehdr(s)) {
                if (!a->size)
                    s->status = STATUS_EOF;
                else if (!send_streamed(s, s->dime_send_read_hook, handle, a->size))
                    soap_send_raw(s, kZeros, (0 - a->size) & 3);
            }
        }
        // The source is closed after a failed send too, which is why status is looked at only
        // afterwards.
        if (s->dime_send_close_hook) s->dime_send_close_hook(s, handle);
        if (s->status) return s->status;
    }
    return STATUS_OK;
}

}  // extern "C"

// The SOAP envelope as the root MIME part or the first DIME record, and the
// bytes the attachments add to the announced content length.
#include <stdio.h>
#include <string.h>

#include "attachments/attachments_internal.h"
#include "attachments/dime_internal.h"

namespace quillon {
namespace {

// Bytes of a MIME part header line besides its value: the name with ": "
// and the CR LF.
constexpr uint64_t kTypeLine = 16, kEncodingLine = 29, kIdLine = 14, kLocationLine = 20,
                   kDescriptionLine = 23;

const char *root_content_type(struct soap *s) {
    // DIME without MTOM is decided first, whatever the SOAP version.
    uint32_t mode = s->active_mode;
    if ((mode & MODE_DIME) && !(mode & MODE_MTOM)) return "application/dime";
    if (s->soap_version == 2)
        return (mode & MODE_MTOM)
                   ? "application/xop+xml; charset=utf-8; type=application/soap+xml"
                   : "application/soap+xml; charset=utf-8";
    return "text/xml; charset=utf-8";
}

// A null text takes no bytes, just as soap_putdimehdr writes a null id or type with length 0.
inline uint64_t text_length(const char *t) { return t ? strlen(t) : 0; }

inline bool framed_as_dime(struct soap *s) {
    return (s->active_mode & MODE_DIME) && !(s->active_mode & MODE_MTOM);
}

}  // namespace

// Runs in the counting pass and again when sending. The DIME header stands before the envelope but
// holds its length, so the counting pass has to find that length first.
int attachment_part_begin(struct soap *s) {
    if ((s->active_mode & MODE_MIME) && s->mime_boundary && s->mime_start) {
        // Sent piece by piece: no boundary or start id can cut the header.
        if (soap_send2(s, "--", s->mime_boundary) ||
            soap_send3(s, "\r\nContent-Type: ", root_content_type(s),
                       "\r\nContent-Transfer-Encoding: binary\r\nContent-ID: ") ||
            soap_send2(s, s->mime_start, "\r\n\r\n"))
            return s->status;
    }
    if (s->active_mode & MODE_COUNTING) {
        // The watch starts after the part header is written, so the boundary in that header is not
        // among the watched bytes.
        if ((s->active_mode & MODE_MIME) && s->mime_boundary) mime_watch_begin(s);
        // Only a mark for now: attachment_part_end subtracts it from the later byte_count. A mark
        // of 120 and an end at 620 give an envelope of 500 bytes.
        s->dime_size = s->byte_count;
    } else if (s->active_mode & MODE_DIME) {
        // Size, flags, id and type are those attachment_part_end stored while counting; id_buffer
        // must keep the id's text until this header is out.
        if (soap_putdimehdr(s)) return s->status;
    }
    return STATUS_OK;
}

int attachment_part_end(struct soap *s) {
    if (!framed_as_dime(s)) return STATUS_OK;
    if (s->active_mode & MODE_COUNTING) {
        // Must come before byte_count is raised below, or the header would count as envelope data.
        s->dime_size = s->byte_count - s->dime_size;
        snprintf(s->id_buffer, sizeof s->id_buffer, s->attachment_id_format, 0);
        s->dime_id = s->id_buffer;
        struct namespace_entry *table = s->local_namespace_table;
        if (table && table[0].prefix)
            s->dime_type = const_cast<char *>(table[0].current_uri ? table[0].current_uri
                                                                   : table[0].uri);
        s->dime_options = nullptr;
        // The envelope's record is also the last one when no attachment is queued.
        s->dime_flags = s->dime_first ? kDimeSoapFlags : kDimeSoapFlags | kDimeME;
        // No DIME header was sent while counting, so its 12 bytes and the padded id and type are
        // added here.
        s->byte_count += kDimeHeaderSize + padded4(strlen(s->dime_id));
        if (s->dime_type) s->byte_count += padded4(strlen(s->dime_type));
    }
    static const char zeros[4] = {0, 0, 0, 0};
    // Done in both passes, so the padding is counted as well as sent: 501 bytes of envelope take 3
    // zeros.
    return soap_send_raw(s, zeros, (0 - s->dime_size) & 3);
}

uint64_t attachment_content_length(struct soap *s) {
    uint64_t n = 0;
    if (framed_as_dime(s)) {
        for (struct attachment_record *a = s->dime_first; a; a = a->next) {
            // Mirrors soap_putdimehdr and send_padded: 10 bytes of data with a 5-byte id and
            // nothing else take 12 + 12 + 8 = 32.
            n += kDimeHeaderSize + padded4(a->size);
            n += padded4(text_length(a->content_id));
            n += padded4(text_length(a->content_type));
            n += padded4(dime_options_length(a->dime_options));
        }
    }
    if ((s->active_mode & MODE_MIME) && s->mime_boundary) {
        // The 6 are CR LF and "--" before the boundary and CR LF after it.
        const uint64_t delimiter = strlen(s->mime_boundary) + 6;
        for (struct attachment_record *a = s->mime_first; a; a = a->next) {
            // The last 2 are the empty line ending the part's header. These sums must follow
            // soap_putmimehdr whenever it changes.
            n += delimiter + a->size + 2;
            if (a->content_type) n += strlen(a->content_type) + kTypeLine;
            if (const char *e = transfer_encoding_name(a->transfer_encoding))
                n += strlen(e) + kEncodingLine;
            if (a->content_id) n += strlen(a->content_id) + kIdLine;
            if (a->content_location) n += strlen(a->content_location) + kLocationLine;
            if (a->content_description) n += strlen(a->content_description) + kDescriptionLine;
        }
        // The closing delimiter has "--" in place of the last CR LF, so its length is the same.
        n += delimiter;
    }
    return n;
}

}  // namespace quillon

// DIME record layout shared by the record writer, the record reader and the
// framing of the SOAP record.
#ifndef QUILLON_ATTACHMENTS_DIME_INTERNAL_H
#define QUILLON_ATTACHMENTS_DIME_INTERNAL_H

#include <stddef.h>

#include "attachments/attachments_internal.h"

namespace quillon {

// dime_flags: bits 2..0 as in the first header byte, bits 7..4 the type
// name format as in the second.
constexpr unsigned char kDimeCF = kDimeChunkFlag;
constexpr unsigned char kDimeME = 0x02;  // last record of the message
constexpr unsigned char kDimeMB = 0x04;  // first record of the message
constexpr unsigned char kDimeAttachmentFlags = 0x18;  // media type format
constexpr unsigned char kDimeSoapFlags = 0x24;        // MB, absolute URI format

inline size_t padded4(size_t n) { return (n + 3) & ~static_cast<size_t>(3); }

// Sends n bytes and the zero bytes up to the next multiple of 4. Returns
// status.
int send_padded(struct soap *s, const char *bytes, size_t n);

// The length an options block takes in a record (its text length plus the
// four bytes of type and length), 0 for none.
size_t dime_options_length(const char *options);

// Reads a field (or an unchunked record's data) of n bytes and its padding
// into managed memory, NUL added; the allocation grows with the bytes that
// arrive. Null for n = 0 (no failure), or null with STATUS_EOF or
// STATUS_OUT_OF_MEMORY in status.
char *read_dime_field(struct soap *s, size_t n);

}  // namespace quillon

#endif

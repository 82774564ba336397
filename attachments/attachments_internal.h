// Attachment internals shared with the message layer.
#ifndef QUILLON_ATTACHMENTS_INTERNAL_H
#define QUILLON_ATTACHMENTS_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include "quillon.h"

namespace quillon {

// Chooses the MIME boundary of an outgoing message (one that occurs in no
// attachment) and the default root part; called when a message with
// MODE_MIME is begun.
void choose_mime_boundary(struct soap *s);

// Releases the list of body elements waiting for attachments
// (attachments/release.cpp).
void attachments_release(struct soap *s);
// Moves the slots of waiting body elements that lie in [start, start +
// size) by delta: a block piece there is being copied to start + delta.
void attachments_relocate(struct soap *s, const char *start, size_t size, ptrdiff_t delta);

// ---- DIME records (attachments/dime_frame.cpp) ----

// Record flag: more chunks of the record follow.
constexpr unsigned char kDimeChunkFlag = 1;
// Bytes of the fixed part of a record header.
constexpr size_t kDimeHeaderSize = 12;

// The data length of a record: big-endian in bytes 8 to 11 of its header.
size_t dime_data_length(const unsigned char *header);

// The package a message beginning with byte c (already taken) is: MODE_MIME
// for "--", MODE_DIME for a version-1 record header with the begin flag and
// an absolute-URI type, else 0. Looks at the next byte without taking it.
uint32_t detect_package(struct soap *s, int c);

// The receive step over a DIME message's records: while the current record
// (dime_size, dime_flags) is chunked, it hides the padding and continuation
// headers, so that the reader sees the chunks' data as one run (dime_size
// and dime_flags then describe the current chunk). After the last chunk's
// header it passes the bytes below through unframed. A package step:
// soap_recv refills through it, soap_recv_raw below it.
extern const struct soap_frame_ops dime_frame;

// Pushes the DIME step once the first record header was read (by
// soap_getdimehdr, at io_position = the record's data): clamps the buffer to
// the first chunk of a chunked record and sets byte_count to the bytes
// buffered. STATUS_OK or the push failure.
int dime_frame_start(struct soap *s);

// Before the attachments of a sent message are written: moves those queued
// after dime_list (the mark set when the message was begun; they are the
// ones the body refers to) in front of the application's own, and makes the
// mark the list's last one.
void dime_order_list(struct soap *s);

}  // namespace quillon

#endif

// Attachment internals shared by the DIME and MIME readers and writers and
// with the layers that frame a message.
#ifndef QUILLON_ATTACHMENTS_INTERNAL_H
#define QUILLON_ATTACHMENTS_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include "quillon.h"

namespace quillon {

// Longest id, type or option text of a DIME record (16-bit length fields).
constexpr size_t kDimeMaxField = 0xFFFF;

// Bytes asked of a send read hook at a time, and the size of the chunks of a
// streamed DIME record of unknown length.
constexpr size_t kStreamPiece = 1024;

// Boundary of a message when none was set (or the one set was too short to
// be rewritten in place).
constexpr size_t kDefaultBoundaryLength = 64;

// A new record in managed memory with data and size set, every other field
// null or 0, appended at the tail of the list; null when memory runs out
// (status is then STATUS_OUT_OF_MEMORY).
struct attachment_record *add_attachment(struct soap *s, struct attachment_record **first,
                                         struct attachment_record **last, char *data,
                                         size_t size);

// Chooses the MIME boundary of an outgoing message (one that occurs neither
// in an attachment nor could end the root part early) and the default root
// part; called when a message with MODE_MIME is begun.
void choose_mime_boundary(struct soap *s);

// While a MIME message is counted, the bytes of its root part are watched
// for the delimiter of the boundary (an application's boundary may occur in
// the envelope it writes, which would end the root part early for every
// reader). mime_watch_begin starts watching (when the envelope begins in
// the counting pass); mime_watch_end stops, and when the delimiter was seen
// replaces the boundary as one found in an attachment would be, correcting
// byte_count for the root part's header. Either is harmless when repeated.
void mime_watch_begin(struct soap *s);
void mime_watch_end(struct soap *s);

// Releases the list of body elements waiting for attachments
// (attachments/release.cpp).
void attachments_release(struct soap *s);
// Moves the slots of waiting body elements that lie in [start, start +
// size) by delta: a block piece there is being copied to start + delta.
void attachments_relocate(struct soap *s, const char *start, size_t size, ptrdiff_t delta);
// Forgets the attachment records and lists, which lived in managed memory:
// the MIME state as soap_clr_mime leaves it, no DIME record or list.
void attachments_forget_managed(struct soap *s);

// 0 when the boundary occurs in no attachment kept in memory, -1 otherwise.
int boundary_in_attachments(struct soap *s);

// Hands the attachment to every pending reference that names it.
void resolve_pending_references(struct soap *s, struct attachment_record *a);

// The framing of the SOAP part: opened when the envelope begins, closed when
// it ends (DIME record padding), and the bytes the attachments add to the
// announced content length. The first two answer STATUS_OK or the status of
// a failed write.
int attachment_part_begin(struct soap *s);
int attachment_part_end(struct soap *s);
uint64_t attachment_content_length(struct soap *s);

// The name of a MIME transfer encoding code, null for 0 or an unknown code;
// and the code of a name (letter case ignored), 0 when unknown.
const char *transfer_encoding_name(int code);
int transfer_encoding_code(const char *name);

// Collects received bytes into the context's current block in pieces that
// grow only as bytes arrive. Begin with soap_new_block; finish() trims the
// last piece, after which soap_save_block makes the bytes contiguous.
struct BlockAppender {
    char *piece = nullptr;
    size_t room = 0;
    size_t used = 0;
    // STATUS_OK or STATUS_OUT_OF_MEMORY.
    int append(struct soap *s, const char *bytes, size_t n);
    void finish(struct soap *s);
};

// Received content whose greatest possible length is known in advance (a
// DIME record's announced length, the rest of an HTTP body), in one managed
// allocation: it grows fourfold with the bytes that arrive and takes the
// whole expected length once a sixteenth of it has come. An announced
// length thus costs at most sixteen times the bytes that came (four while
// less than a sixteenth has come), and holding the whole content costs one
// sixteenth more than it at the moment of the jump; the content
// ends as a single copy that needs no joining.
struct GrowingContent {
    char *data = nullptr;
    size_t size = 0;
    size_t capacity = 0;  // bytes of data, the NUL's place not counted
    size_t expected = 0;
    // STATUS_OK or STATUS_OUT_OF_MEMORY.
    int append(struct soap *s, const char *bytes, size_t n);
    // The content followed by a NUL that size does not count; null when
    // memory ran out.
    char *finish(struct soap *s);
};

// The most bytes the rest of the message can have: what the input buffer
// holds of it and what the HTTP body's announced length still lets come; 0
// when no length was announced.
size_t input_left(struct soap *s);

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

// Framing steps of the byte path.
//
// Every byte of a message passes through one buffer, io_buffer, and no step
// copies it: a step frames the bytes by moving the buffer's limits.
//
// Receiving. The reader takes bytes from io_buffer[io_position, io_length).
// When they are used up it asks the top step of the receive stack to refill
// (soap_recv). Steps stack on the transport, which is the bottom step
// (recv_hook, through the per-message size limit):
//
//     reader -> [package step, e.g. DIME record] -> soap_recv_raw ->
//               [transfer step: chunked or length-bounded] -> transport
//
// soap_recv refills from the top step; soap_recv_raw refills from the top
// transfer step (below every package step) and then shows the new bytes to
// recv_data_hook and adds them to byte_count. A step refills by asking the
// step below it (frame_refill_below), which leaves fresh bytes at
// io_buffer[io_position, io_length); the step then narrows io_length to the
// end of its own frame. Bytes behind that end (the next chunk header, the
// next record, the next message on a kept-alive connection) stay in the
// buffer: the step keeps the true end in a saved length of its own and goes
// on from there before it asks below again. A step that meets the end of its
// frame keeps io_length at io_position, so that nothing behind the frame can
// be read as part of it, and reports the end (non-zero) from then on.
//
// A step is pushed once the bytes before its frame have been read: the HTTP
// header reader reads the header through the steps below, and the message
// layer pushes the chunked step after it. Popping a step (at the end of the
// message, or when the next one begins) gives the bytes it held behind its
// frame back to the step below. Pushing and popping are cheap; refills are
// one indirect call per buffer, never per byte.
//
// Sending. Bytes go into io_buffer through soap_send_raw; soap_flush_raw
// hands each full buffer to the transfer step that the transfer kind of
// active_mode selects (stored into blocks, chunked, or straight to
// send_hook, which is the bottom step). frame_finish_send ends the body of
// the transfer step (the last chunk). A header written before the body
// (HTTP) is written with a plain transfer kind in active_mode and flushed
// before the body's kind is put back.
#ifndef QUILLON_IO_FRAME_H
#define QUILLON_IO_FRAME_H

#include "quillon.h"

// The operations of one receive step.
struct soap_frame_ops {
    // Names the step in diagnostics and tests ("chunked", "length", "dime").
    const char *name;
    // true for a step that frames a package part (DIME record, MIME part):
    // soap_recv_raw refills below it.
    bool package;
    // Makes the next bytes of the step's frame available at
    // io_buffer[io_position, io_length), asking for at most capacity bytes
    // from below. 0 when bytes came (a refill may bring none: ask again);
    // non-zero at the end of the frame or on a failure (the step then sets
    // lookahead to -1 and, for a failure it can name, frame_fail's status).
    int (*refill)(struct soap *s, struct soap_frame_step *self, size_t capacity);
    // At the end of the message: reads what is left of the frame so that the
    // next message starts behind it (the rest of a chunked body and its
    // trailer, the rest of a length-bounded body). 0, or non-zero when the
    // frame could not be read to its end. May be null: nothing to read.
    int (*drain)(struct soap *s, struct soap_frame_step *self);
    // Gives the bytes held behind the frame back to the step below (restores
    // io_length). May be null: nothing held.
    void (*release)(struct soap *s, struct soap_frame_step *self);
};

namespace quillon {

// Pushes a receive step on top of the stack, with both counters 0, and
// returns it for the caller to set up; null (status STATUS_FATAL_ERROR) when
// SOAP_FRAME_DEPTH steps are in use already.
struct soap_frame_step *frame_push(struct soap *s, const struct soap_frame_ops *ops);
// Drains and pops every step, top first. STATUS_OK, or the first failing
// drain's status (STATUS_EOF when the step named none). Steps are popped in
// every case.
int frame_drain_all(struct soap *s);
// Pops every step without reading (release only): the start of the next
// message, or a failed one.
void frame_pop_all(struct soap *s);
// The top step, or null when only the transport is left.
struct soap_frame_step *frame_top(struct soap *s);
// The step with these operations, or null.
struct soap_frame_step *frame_find(struct soap *s, const struct soap_frame_ops *ops);

// Refills the step below self (the transport when self is the lowest step;
// soap_recv_raw when self is the lowest package step). Same results as a
// refill.
int frame_refill_below(struct soap *s, struct soap_frame_step *self, size_t capacity);

// Ends the input with a status a step can name (malformed framing, the size
// limit): readers that turn the end of input into a status report this one
// instead of STATUS_EOF. Returns non-zero (a refill result).
int frame_fail(struct soap *s, int status);

// The status of the end of input: what a step named, else STATUS_EOF. Stores
// it in status and returns it.
inline int input_end_status(struct soap *s) {
    int r = s->library_private.input_end_status;
    return s->status = r ? r : STATUS_EOF;
}

// Starts the receive side of a new message: pops every step, forgets an
// ended input's status and counts the bytes already buffered against the
// size limit.
void frame_begin_message(struct soap *s);

// The chunked step (io/chunked.cpp). io_chunked_push starts decoding at
// io_position: the bytes already buffered behind it are the start of the
// body.
extern const struct soap_frame_ops chunked_frame;
struct soap_frame_step *io_chunked_push(struct soap *s);

// Send side of chunked transfer coding: one chunk of n bytes to send_hook;
// the end of the body (last chunk and empty trailer).
int chunked_flush(struct soap *s, const char *bytes, size_t n);
int chunked_finish(struct soap *s);

// Ends the body of the transfer kind in active_mode (the last chunk of a
// chunked body). STATUS_OK or the send failure.
int frame_finish_send(struct soap *s);

}  // namespace quillon

#endif

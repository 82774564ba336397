// The receive stack: the transport at the bottom, the framing steps pushed
// on it, and the two refill entry points.
#include <string.h>

#include "io/frame.h"
#include "io/io_internal.h"

namespace quillon {
namespace {

inline struct soap_private_block &state(struct soap *s) { return s->library_private; }

inline int step_index(struct soap *s, const struct soap_frame_step *step) {
    return static_cast<int>(step - state(s).recv_steps);
}

// The bottom step: a fresh buffer from recv_hook, within the size limit of
// the message. 0 with bytes, 1 at the end of the input (nothing read), -1
// when the limit is reached.
int transport_refill(struct soap *s, size_t capacity) {
    if (capacity > kIoBufferSize) capacity = kIoBufferSize;
    if (size_t limit = s->max_message_size) {
        size_t used = state(s).received;
        if (used >= limit) {
            // The rest of the message stays unread: the connection cannot
            // carry another one.
            s->keep_alive_state = 0;
            return frame_fail(s, STATUS_MESSAGE_TOO_LARGE);
        }
        // Never read ahead beyond the limit: what is buffered is bounded too.
        if (capacity > limit - used) capacity = limit - used;
    }
    size_t n = s->recv_hook(s, s->io_buffer, capacity);
    // A hook that claims more bytes than fit has failed: the end.
    if (n > capacity) n = 0;
    s->io_position = 0;
    s->io_length = n;
    state(s).received += n;
    return n ? 0 : 1;
}

// The topmost step that is not a package step, or null.
struct soap_frame_step *transfer_top(struct soap *s) {
    for (int i = state(s).recv_depth - 1; i >= 0; i--)
        if (!state(s).recv_steps[i].ops->package) return &state(s).recv_steps[i];
    return nullptr;
}

void pop_top(struct soap *s) {
    struct soap_frame_step *top = &state(s).recv_steps[state(s).recv_depth - 1];
    if (top->ops->release) top->ops->release(s, top);
    top->ops = nullptr;
    state(s).recv_depth--;
}

}  // namespace

struct soap_frame_step *frame_push(struct soap *s, const struct soap_frame_ops *ops) {
    if (state(s).recv_depth >= SOAP_FRAME_DEPTH) {
        s->status = STATUS_FATAL_ERROR;
        return nullptr;
    }
    struct soap_frame_step *step = &state(s).recv_steps[state(s).recv_depth++];
    step->ops = ops;
    step->remaining = 0;
    step->saved_length = 0;
    return step;
}

int frame_drain_all(struct soap *s) {
    int result = STATUS_OK;
    while (state(s).recv_depth) {
        struct soap_frame_step *top = &state(s).recv_steps[state(s).recv_depth - 1];
        if (top->ops->drain && top->ops->drain(s, top) && !result)
            result = state(s).input_end_status ? state(s).input_end_status : STATUS_EOF;
        pop_top(s);
    }
    return result;
}

void frame_pop_all(struct soap *s) {
    while (state(s).recv_depth) pop_top(s);
}

struct soap_frame_step *frame_top(struct soap *s) {
    return state(s).recv_depth ? &state(s).recv_steps[state(s).recv_depth - 1] : nullptr;
}

struct soap_frame_step *frame_find(struct soap *s, const struct soap_frame_ops *ops) {
    for (int i = 0; i < state(s).recv_depth; i++)
        if (state(s).recv_steps[i].ops == ops) return &state(s).recv_steps[i];
    return nullptr;
}

int frame_refill_below(struct soap *s, struct soap_frame_step *self, size_t capacity) {
    int i = step_index(s, self);
    if (i == 0) {
        // The lowest package step reads through soap_recv_raw as well.
        if (self->ops->package) return soap_recv_raw(s);
        return transport_refill(s, capacity);
    }
    struct soap_frame_step *below = self - 1;
    if (self->ops->package && !below->ops->package) return soap_recv_raw(s);
    return below->ops->refill(s, below, capacity);
}

int frame_fail(struct soap *s, int status) {
    state(s).input_end_status = status;
    s->status = status;
    s->lookahead = -1;
    return -1;
}

void frame_begin_message(struct soap *s) {
    frame_pop_all(s);
    state(s).input_end_status = 0;
    state(s).received = s->io_length - s->io_position;
}

}  // namespace quillon

using namespace quillon;

extern "C" {

int soap_recv(struct soap *s) {
    struct soap_frame_step *top = frame_top(s);
    if (!top || !top->ops->package) return soap_recv_raw(s);
    return top->ops->refill(s, top, kIoBufferSize);
}

int soap_recv_raw(struct soap *s) {
    if (struct soap_frame_step *step = transfer_top(s)) {
        // The end of a framed body (or a failure) is the end of the input.
        if (step->ops->refill(s, step, kIoBufferSize)) return -1;
    } else if (transport_refill(s, kIoBufferSize) < 0) {
        return -1;
    }
    size_t n = s->io_length - s->io_position;
    if (s->recv_data_hook) {
        int hook = s->recv_data_hook(s, s->io_buffer + s->io_position, n);
        if (hook) return s->status = hook;
    }
    s->byte_count += n;
    return n ? 0 : 1;
}

}  // extern "C"

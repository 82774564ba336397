// The length-bounded receive step: a message body of an announced length.
#include "http/http_internal.h"
#include "io/frame.h"
#include "io/io_internal.h"

namespace quillon {
namespace {

// The step's counters: remaining = body bytes not yet in the buffer (or
// kCutShort); saved_length = the true end of the buffer once the body ended
// inside it.
constexpr size_t kCutShort = ~static_cast<size_t>(0);

int body_refill(struct soap *s, struct soap_frame_step *self, size_t capacity) {
    if (self->saved_length || !self->remaining || self->remaining == kCutShort) {
        s->io_length = s->io_position;
        s->lookahead = -1;
        return -1;
    }
    size_t want = self->remaining < capacity ? self->remaining : capacity;
    if (frame_refill_below(s, self, want)) {
        // Cut short: the connection cannot carry another message.
        self->remaining = kCutShort;
        s->keep_alive_state = 0;
        s->lookahead = -1;
        return -1;
    }
    size_t n = s->io_length - s->io_position;
    if (n > self->remaining) {
        self->saved_length = s->io_length;
        s->io_length = s->io_position + self->remaining;
        self->remaining = 0;
    } else {
        self->remaining -= n;
    }
    return 0;
}

int body_drain(struct soap *s, struct soap_frame_step *self) {
    s->io_position = s->io_length;
    while (!body_refill(s, self, kIoBufferSize)) s->io_position = s->io_length;
    return self->remaining == kCutShort ? -1 : 0;
}

void body_release(struct soap *s, struct soap_frame_step *self) {
    // Left before its end: where the next message begins is not known.
    if (self->remaining || s->io_position < s->io_length) s->keep_alive_state = 0;
    if (self->saved_length) s->io_length = self->saved_length;
    self->saved_length = 0;
}

}  // namespace

const struct soap_frame_ops http_body_frame = {"length", false, body_refill, body_drain,
                                               body_release};

struct soap_frame_step *http_body_push(struct soap *s, size_t length) {
    struct soap_frame_step *step = frame_push(s, &http_body_frame);
    if (!step) return nullptr;
    if (length == kCutShort) length--;  // no body that long can come anyway
    size_t available = s->io_length - s->io_position;
    if (available > length) {
        step->saved_length = s->io_length;
        s->io_length = s->io_position + length;
    } else {
        step->remaining = length - available;
    }
    return step;
}

}  // namespace quillon

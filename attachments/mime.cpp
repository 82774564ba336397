// MIME attachments.
#include "attachments/attachments_internal.h"
#include "quillon.h"

extern "C" {

int soap_clr_mime(struct soap *s) {
    if (!s) return STATUS_OK;
    s->output_mode &= ~(uint32_t)MODE_MIME;
    s->mime_boundary = nullptr;
    s->mime_start = nullptr;
    s->mime_first = nullptr;
    s->mime_last = nullptr;
    return STATUS_OK;
}

// Placeholders until MIME parts are written and read: a message without
// queued parts needs nothing; anything else fails cleanly.
int soap_putmime(struct soap *s) {
    if (!(s->active_mode & MODE_MIME) || !s->mime_boundary || !s->mime_first) return STATUS_OK;
    return s->status = STATUS_MIME_ERROR;
}

int soap_getmimehdr(struct soap *s) { return s->status = STATUS_MIME_ERROR; }

int soap_getmime(struct soap *s) { return s->status = STATUS_MIME_ERROR; }

}  // extern "C"

namespace quillon {

// Placeholder until MIME output is built: the boundary stays as set.
void choose_mime_boundary(struct soap *) {}

}  // namespace quillon

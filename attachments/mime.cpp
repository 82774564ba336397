// MIME attachments.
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

}  // extern "C"

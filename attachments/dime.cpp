// DIME attachments.
#include "quillon.h"

extern "C" {

// Placeholders until DIME records are written and read: a message without
// queued attachments needs nothing; anything else fails cleanly.
int soap_putdime(struct soap *s) {
    if (!(s->active_mode & MODE_DIME) || !s->dime_first) return STATUS_OK;
    return s->status = STATUS_DIME_ERROR;
}

int soap_getdimehdr(struct soap *s) {
    if (!(s->active_mode & MODE_DIME)) return s->status = STATUS_DIME_END;
    return s->status = STATUS_DIME_ERROR;
}

int soap_getdime(struct soap *s) { return s->status = STATUS_DIME_ERROR; }

}  // extern "C"

// Output path.
#include "context/defaults.h"

namespace quillon {

int io_default_send(struct soap *, const char *, size_t) { return STATUS_EOF; }

}  // namespace quillon

extern "C" {

// Placeholders until the output path lands: each fails cleanly.
int soap_send_raw(struct soap *s, const char *, size_t) { return s->status = STATUS_EOF; }
int soap_send(struct soap *s, const char *) { return s->status = STATUS_EOF; }
int soap_send2(struct soap *s, const char *, const char *) { return s->status = STATUS_EOF; }
int soap_send3(struct soap *s, const char *, const char *, const char *) {
    return s->status = STATUS_EOF;
}
int soap_flush(struct soap *s) { return s->status = STATUS_EOF; }
int soap_flush_raw(struct soap *s, const char *, size_t) { return s->status = STATUS_EOF; }
int soap_begin_count(struct soap *s) { return s->status = STATUS_OK; }
int soap_end_count(struct soap *s) { return s->status = STATUS_OK; }
int soap_begin_send(struct soap *s) { return s->status = STATUS_OK; }
int soap_end_send(struct soap *s) { return s->status = STATUS_EOF; }

}  // extern "C"

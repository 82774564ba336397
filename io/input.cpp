// Input path.
#include "context/defaults.h"

namespace quillon {

size_t io_default_recv(struct soap *, char *, size_t) { return 0; }

}  // namespace quillon

extern "C" {

// Placeholders until the input path lands: each reports the end of input.
int soap_getchar(struct soap *) { return -1; }
int soap_recv(struct soap *) { return -1; }
int soap_recv_raw(struct soap *) { return -1; }
int soap_getline(struct soap *s, char *buffer, size_t size) {
    if (buffer && size) buffer[0] = '\0';
    s->status = STATUS_EOF;
    return -1;
}
void soap_revert(struct soap *) {}
int soap_begin_recv(struct soap *s) { return s->status = STATUS_EOF; }
int soap_end_recv(struct soap *s) { return s->status = STATUS_OK; }

}  // extern "C"

// HTTP header parsing and server responses.
#include "http/http_internal.h"

namespace quillon {

int http_default_get(struct soap *s) { return s->status = STATUS_GET_NOT_IMPLEMENTED; }

int http_default_response(struct soap *s, int, size_t) { return s->status = STATUS_HTTP_ERROR; }

int http_default_parse(struct soap *s) { return s->status = STATUS_HTTP_ERROR; }

int http_default_parse_header(struct soap *, const char *, const char *) { return STATUS_OK; }

}  // namespace quillon

extern "C" {

// Placeholder until header values are decoded: no attribute is found.
const char *soap_get_header_attribute(struct soap *, const char *, const char *) { return nullptr; }

}  // extern "C"

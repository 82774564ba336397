// HTTP client requests.
#include "http/http_internal.h"

namespace quillon {

int http_default_post(struct soap *s, const char *, const char *, int, const char *, const char *,
                      size_t) {
    return s->status = STATUS_HTTP_ERROR;
}

int http_default_header_line(struct soap *s, const char *, const char *) {
    return s->status = STATUS_HTTP_ERROR;
}

}  // namespace quillon

// HTTP internals shared with other subsystems.
#ifndef QUILLON_HTTP_INTERNAL_H
#define QUILLON_HTTP_INTERNAL_H

#include <stddef.h>

#include "context/context_internal.h"
#include "quillon.h"

namespace quillon {

// http_reason_phrase (the reason phrase of an HTTP status number) is the
// context's: statuses report it too.

// The defaults of the HTTP slots, installed by soap_init and soap_done.
int http_default_post(struct soap *, const char *endpoint, const char *host, int port,
                      const char *path, const char *action, size_t count);
int http_default_get(struct soap *);
int http_default_header_line(struct soap *, const char *key, const char *value);
int http_default_response(struct soap *, int status, size_t count);
int http_default_parse(struct soap *);
int http_default_parse_header(struct soap *, const char *key, const char *value);

// The length-bounded receive step (http/body_frame.cpp): a body of exactly
// length bytes (Content-Length). Pushed by the header reader once the header
// has been read, at io_position = the first byte of the body; the bytes
// already buffered count as the body's first. The reader then sees the end
// of input after length bytes; bytes behind the body stay buffered for the
// next message and come back when the step is popped. A body that ends
// early ends the input and forgets keep-alive. At the end of the message the
// rest of the body is read and dropped, so that a kept-alive connection goes
// on behind it. Returns the step, or null (status set) when the stack is
// full.
extern const struct soap_frame_ops http_body_frame;
struct soap_frame_step *http_body_push(struct soap *s, size_t length);

}  // namespace quillon

#endif

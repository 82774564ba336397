// HTTP internals shared with other subsystems.
#ifndef QUILLON_HTTP_INTERNAL_H
#define QUILLON_HTTP_INTERNAL_H

namespace quillon {

// The reason phrase of an HTTP status number, or "" when there is none.
const char *http_reason_phrase(int code);

}  // namespace quillon

#endif

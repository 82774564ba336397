// TLS internals shared with the context lifecycle.
#ifndef QUILLON_NET_TLS_H
#define QUILLON_NET_TLS_H

#include "quillon.h"

namespace quillon {

void tls_free_session(struct ssl_session_st *session);
void tls_free_context(struct ssl_ctx_st *context);

}  // namespace quillon

#endif

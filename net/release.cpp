// What a context's connection holds when the context is done with it.
#include "net/net_internal.h"
#include "net/tls.h"

namespace quillon {

void net_release(struct soap *s, bool owner) {
    if (s->tls_session) {
        tls_free_session(s->tls_session);
        s->tls_session = nullptr;
    }
    if (owner) {
        if (s->master_socket != -1) {
            s->close_socket_hook(s, s->master_socket);
            s->master_socket = -1;
        }
        if (s->tls_context) {
            tls_free_context(s->tls_context);
            s->tls_context = nullptr;
        }
    }
}

}  // namespace quillon

// TCP connections and server sockets.
#include "context/context_internal.h"
#include "net/net_internal.h"
#include "platform/platform.h"

namespace quillon {

int net_default_resolve(struct soap *s, const char *, uint32_t *) {
    return s->status = STATUS_TCP_ERROR;
}

int net_default_close_socket(struct soap *, int sock) { return platform::socket_close(sock); }

int net_default_shutdown_socket(struct soap *, int sock, int how) {
    return platform::socket_shutdown(sock, how);
}

int net_default_connect(struct soap *s, const char *, const char *, int) {
    s->status = STATUS_TCP_ERROR;
    return -1;
}

int net_default_accept(struct soap *s, int, struct sockaddr *, int *) {
    s->status = STATUS_TCP_ERROR;
    return -1;
}

int net_default_disconnect(struct soap *s) {
    if (s->conn_socket != -1) {
        s->close_socket_hook(s, s->conn_socket);
        s->conn_socket = -1;
    }
    return STATUS_OK;
}

int net_default_poll(struct soap *s) { return s->conn_socket != -1 ? STATUS_OK : STATUS_EOF; }

}  // namespace quillon

using namespace quillon;

extern "C" {

int soap_closesock(struct soap *s) {
    if (!s) return STATUS_OK;
    int status = s->status;
    if (status == STATUS_EOF || status == STATUS_TCP_ERROR || status == STATUS_SSL_ERROR ||
        !s->keep_alive_state) {
        s->disconnect_hook(s);
    }
    return status;
}

}  // extern "C"

// Network internals shared with the lifecycle.
#ifndef QUILLON_NET_INTERNAL_H
#define QUILLON_NET_INTERNAL_H

#include "quillon.h"

namespace quillon {

// The defaults of the network and TLS slots, installed by soap_init and
// soap_done.
int net_default_resolve(struct soap *, const char *host, uint32_t *address);
int net_default_close_socket(struct soap *, int sock);
int net_default_shutdown_socket(struct soap *, int sock, int how);
int net_default_connect(struct soap *, const char *endpoint, const char *host, int port);
int net_default_accept(struct soap *, int sock, struct sockaddr *address, int *length);
int net_default_disconnect(struct soap *);
int net_default_poll(struct soap *);
int tls_default_auth(struct soap *);
int tls_default_verify(int preverify_ok, struct x509_store_ctx_st *store);

// Releases the saved TLS session; with owner (a context set up by soap_init
// rather than copied) also closes the listening socket (close_socket_hook)
// and releases the TLS context, which copies share with it. The connection
// itself is closed by soap_closesock.
void net_release(struct soap *s, bool owner);

}  // namespace quillon

#endif

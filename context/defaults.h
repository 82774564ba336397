// The default callbacks that soap_init installs and soap_done puts back.
// Each subsystem defines its own defaults; the context only wires them.
#ifndef QUILLON_CONTEXT_DEFAULTS_H
#define QUILLON_CONTEXT_DEFAULTS_H

#include "quillon.h"

namespace quillon {

// http/
int http_default_post(struct soap *, const char *endpoint, const char *host, int port,
                      const char *path, const char *action, size_t count);
int http_default_get(struct soap *);
int http_default_header_line(struct soap *, const char *key, const char *value);
int http_default_response(struct soap *, int status, size_t count);
int http_default_parse(struct soap *);
int http_default_parse_header(struct soap *, const char *key, const char *value);

// net/
int net_default_resolve(struct soap *, const char *host, uint32_t *address);
int net_default_close_socket(struct soap *, int sock);
int net_default_shutdown_socket(struct soap *, int sock, int how);
int net_default_connect(struct soap *, const char *endpoint, const char *host, int port);
int net_default_accept(struct soap *, int sock, struct sockaddr *address, int *length);
int net_default_disconnect(struct soap *);
int net_default_poll(struct soap *);
int tls_default_auth(struct soap *);
int tls_default_verify(int preverify_ok, struct x509_store_ctx_st *store);

// io/
int io_default_send(struct soap *, const char *bytes, size_t count);
size_t io_default_recv(struct soap *, char *buffer, size_t capacity);

// context/
void *plugin_default_lookup(struct soap *, const char *id);

// Puts every slot soap_done restores back to its default (and the slots it
// clears to null).
void restore_default_hooks(struct soap *s);

}  // namespace quillon

#endif

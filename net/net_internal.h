// Internal side of the network layer: socket library start-up, waits, the
// client's TLS handshake.
#ifndef QUILLON_NET_INTERNAL_H
#define QUILLON_NET_INTERNAL_H

#include "platform/net.h"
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

// Size of the send and receive buffers of every socket: the context's I/O
// buffer.
constexpr int kSocketBufferSize = SOAP_IO_BUFFER_SIZE;

// Starts the socket library once per process. Sets system_error_kind to
// SYSTEM_ERROR_SOCKET_STARTUP; 0, or -1 when the library cannot start.
int start_socket_library(struct soap *s);

// Waits for a socket as platform::socket_wait_either does, again after an
// interrupted wait. >0 ready; 0 timed out (system_error 0); <0 failed
// (system_error and kind 0 set).
int net_wait(struct soap *s, int sock, bool read, bool write, int timeout);

// Puts a connection into the mode its exchange needs: non-blocking when a
// send or receive time-out is set, so that no single send, receive or TLS
// record can wait past the time-out (the byte path waits for the socket
// itself and retries), blocking otherwise.
void net_settle_connection(struct soap *s, int sock);

// Records a transport failure: the transport error text, detail and
// STATUS_TCP_ERROR, as a sender (client) or receiver (server) fault.
// Returns STATUS_TCP_ERROR.
int net_client_error(struct soap *s, const char *detail);
int net_server_error(struct soap *s, const char *detail);

// The addresses of a host for the default connection and soap_bind: a
// numeric IPv4 or IPv6 address (brackets allowed) as it stands, else a
// lookup, IPv4 addresses first. Returns the count; 0 with system_error set
// to the lookup number (kind 2) when nothing was found.
int net_lookup(struct soap *s, const char *host, platform::ip_address *out, int max);

// Stores an address and port as the record's peer address: peer_address
// for IPv4 (and for IPv4 peers mapped into IPv6), peer_address6 for IPv6.
void net_set_peer(struct soap *s, const platform::ip_address *address, int port);

// Runs the client side of TLS on conn_socket for host and port: builds the
// TLS context when needed, offers a saved session, shakes hands and checks
// the server's certificate. STATUS_OK, or the failure's status with the
// fault recorded and the socket closed (conn_socket -1).
int tls_client_handshake(struct soap *s, const char *host, int port);

// True when a certificate name (a DNS name of the subject alternative
// names, or the common name) names host: equal ignoring letter case, a "*"
// standing only as the whole left-most label of the name and matching
// exactly one label of host. An IP address host matches no wildcard.
bool tls_name_matches(const char *name, size_t name_length, const char *host);

}  // namespace quillon

#endif

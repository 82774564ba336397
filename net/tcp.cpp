// Socket library start-up, host lookup, the socket hooks, and the end of a
// connection (disconnect_hook, soap_closesock).
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <string.h>

#include "context/context_internal.h"
#include "io/frame.h"
#include "net/net_internal.h"
#include "platform/platform.h"

namespace quillon {

// Brings up the platform's socket layer, waits on sockets, resolves hosts, and supplies default
// bodies for the socket hooks. Failures are recorded as a number in system_error, with
// system_error_kind telling which numbering it belongs to. A connection ends through
// soap_closesock, which decides from status and keep_alive_state whether disconnect_hook runs.
// net_default_disconnect then finishes TLS before it closes the socket, since the TLS goodbye
// still travels over it.
int start_socket_library(struct soap *s) {
    s->system_error_kind = SYSTEM_ERROR_SOCKET_STARTUP;
    return platform::socket_library_start() ? 0 : -1;
}

// Returns above 0 when ready, 0 on time-out and -1 on failure. A wait broken off by a signal is
// repeated, not reported.
int net_wait(struct soap *s, int sock, bool read, bool write, int timeout) {
    for (;;) {
        int r = platform::socket_wait_either(sock, read, write, timeout);
        if (r > 0) return r;
        if (r == 0) {
            // Zero marks a time-out, so a number left by an earlier failure is not taken for the
            // cause.
            s->system_error = 0;
            s->system_error_kind = SYSTEM_ERROR_NUMBER;
            return 0;
        }
        int err = platform::last_error();
        if (!platform::error_is_interrupted(err)) {
            s->system_error = err;
            s->system_error_kind = SYSTEM_ERROR_NUMBER;
            return -1;
        }
    }
}

// One time-out is enough: timeout_send 5 with timeout_recv 0 makes the socket non-blocking in both
// directions. The TLS handshakes switch the mode themselves and call this afterwards.
void net_settle_connection(struct soap *s, int sock) {
    platform::socket_set_nonblocking(sock, s->timeout_send != 0 || s->timeout_recv != 0);
}

int net_client_error(struct soap *s, const char *detail) {
    return soap_set_sender_error(s, format_transport_error(s), detail, STATUS_TCP_ERROR);
}

int net_server_error(struct soap *s, const char *detail) {
    return soap_set_receiver_error(s, format_transport_error(s), detail, STATUS_TCP_ERROR);
}

// Returns the number of addresses written, 0 on failure. A numeric address skips the resolver and
// fills out[0] without looking at max, so max must be at least 1.
int net_lookup(struct soap *s, const char *host, platform::ip_address *out, int max) {
    s->system_error_kind = SYSTEM_ERROR_HOST_LOOKUP;
    if (!host || !*host) {
        s->system_error = platform::kLookupNotFound;
        return 0;
    }
    if (platform::parse_numeric_address(host, out)) return 1;
    int err = 0;
    int n = platform::lookup_host(host, false, out, max, &err);
    if (!n) s->system_error = err;
    return n;
}

void net_set_peer(struct soap *s, const platform::ip_address *address, int port) {
    memset(&s->peer_address, 0, sizeof s->peer_address);
    memset(&s->peer_address6, 0, sizeof s->peer_address6);
    static const unsigned char kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    const unsigned char *v4 = nullptr;
    if (address->family == 4)
        v4 = address->bytes;
    else if (memcmp(address->bytes, kMappedPrefix, sizeof kMappedPrefix) == 0)
        v4 = address->bytes + 12;
    if (address->family == 6) {
        platform::socket_address_fill(&s->peer_address6, address, port);
        s->peer_address_length = sizeof s->peer_address6;
    }
    if (v4) {
        platform::ip_address a;
        memset(&a, 0, sizeof a);
        a.family = 4;
        memcpy(a.bytes, v4, 4);
        platform::socket_address_fill(&s->peer_address, &a, port);
        if (address->family == 4) s->peer_address_length = sizeof s->peer_address;
    }
}

// The default resolver keeps its IPv4 contract: one IPv4 address.
int net_default_resolve(struct soap *s, const char *host, uint32_t *address) {
    platform::ip_address a;
    if (host && platform::parse_numeric_address(host, &a) && a.family == 4) {
        memcpy(address, a.bytes, 4);
        return 0;
    }
    // Stands as the error for a null or empty host, for which no lookup runs.
    int err = platform::kLookupNotFound;
    if (host && *host && platform::lookup_host(host, true, &a, 1, &err) == 1) {
        memcpy(address, a.bytes, 4);
        return 0;
    }
    s->system_error = err;
    return -1;
}

int net_default_close_socket(struct soap *, int sock) { return platform::socket_close(sock); }

int net_default_shutdown_socket(struct soap *, int sock, int how) {
    return platform::socket_shutdown(sock, how);
}

int net_default_accept(struct soap *, int sock, struct sockaddr *address, int *length) {
    return platform::socket_accept(sock, address, length);
}

namespace {

long run_ssl_shutdown(void *ssl) { return SSL_shutdown(static_cast<SSL *>(ssl)); }

// SSL_shutdown writes an alert, which must not raise SIGPIPE when the peer
// has gone.
int tls_shutdown(SSL *ssl) {
    return static_cast<int>(platform::call_without_sigpipe(run_ssl_shutdown, ssl));
}

}  // namespace

int net_default_disconnect(struct soap *s) {
    bool tls_failed = false;
    if (s->tls_connection) {
        if (s->tls_session) {
            SSL_SESSION_free(s->tls_session);
            s->tls_session = nullptr;
        }
        // SSL_get1_session takes a reference of its own, so the session outlives SSL_free below.
        // Host and port are stored with it because tls_client_handshake offers it again only to
        // the same pair.
        if (s->url_host[0]) {
            s->tls_session = SSL_get1_session(s->tls_connection);
            if (s->tls_session) {
                copy_text(s->tls_session_host, sizeof s->tls_session_host, s->url_host);
                s->tls_session_port = s->url_port;
            }
        }
        // Only a close_notify is sent; the peer's is not waited for.
        int r = tls_shutdown(s->tls_connection);
        // SSL_shutdown returns 0 when its alert is sent but the peer's has not arrived, so only a
        // queued error counts as failure.
        if (r != 1 && ERR_get_error()) {
            tls_failed = true;
            if (s->conn_socket != -1) s->shutdown_socket_hook(s, s->conn_socket, 1);
            tls_shutdown(s->tls_connection);
        }
        SSL_free(s->tls_connection);
        s->tls_connection = nullptr;
        ERR_clear_error();
    }
    if (s->conn_socket != -1 && !(s->output_mode & MODE_DATAGRAM)) {
        if (!tls_failed) s->shutdown_socket_hook(s, s->conn_socket, 2);
        s->close_socket_hook(s, s->conn_socket);
        s->conn_socket = -1;
    }
    return tls_failed ? STATUS_SSL_ERROR : STATUS_OK;
}

}  // namespace quillon

using namespace quillon;

extern "C" {

int soap_closesock(struct soap *s) {
    if (!s) return STATUS_OK;
    // Kept so that line-end status is the caller's, whatever the disconnect hook does to
    // s->status.
    int status = s->status;
    if (status == STATUS_EOF || status == STATUS_TCP_ERROR || status == STATUS_SSL_ERROR ||
        !s->keep_alive_state) {
        int r = s->disconnect_hook ? s->disconnect_hook(s) : STATUS_OK;
        s->keep_alive_state = 0;
        // Nothing read ahead on this connection may pass for the next one's.
        frame_pop_all(s);
        s->library_private.carried_input = 0;
        s->io_position = 0;
        s->io_length = 0;
        // Tested after the read-ahead is dropped, so a failed disconnect leaves no old input
        // either.
        if (r) return s->status = r;
    }
    s->status = status;
    return status;
}

}  // extern "C"

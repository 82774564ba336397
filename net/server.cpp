// Server sockets: soap_bind, soap_accept, and soap_poll, which tells
// whether a kept connection is still usable.
#include <openssl/ssl.h>
#include <string.h>

#include "context/context_internal.h"
#include "net/net_internal.h"
#include "platform/platform.h"

namespace quillon {
namespace {

// Socket options of a listening or accepted socket; the detail of the first
// failure, or null. Linger applies to accepted sockets only.
const char *apply_server_options(struct soap *s, int sock, int option, bool accepted) {
    if (accepted && option == platform::socket_linger_option()) {
        if (platform::socket_set_linger_zero(sock)) return "setsockopt SO_LINGER failed in soap_accept()";
    } else if (option && platform::socket_set_flag(sock, option)) {
        return accepted ? "setsockopt failed in soap_accept()" : "setsockopt failed in soap_bind()";
    }
    // The mode flags are tested rather than keep_alive_state, which soap_accept has zeroed by now
    // and sets only after these options succeed.
    bool keep_alive = ((s->input_mode | s->output_mode) & MODE_KEEP_ALIVE) != 0;
    if (keep_alive && platform::socket_set_keepalive(sock))
        return accepted ? "setsockopt SO_KEEPALIVE failed in soap_accept()"
                        : "setsockopt SO_KEEPALIVE failed in soap_bind()";
    if (platform::socket_set_send_buffer(sock, kSocketBufferSize))
        return accepted ? "setsockopt SO_SNDBUF failed in soap_accept()"
                        : "setsockopt SO_SNDBUF failed in soap_bind()";
    if (platform::socket_set_recv_buffer(sock, kSocketBufferSize))
        return accepted ? "setsockopt SO_RCVBUF failed in soap_accept()"
                        : "setsockopt SO_RCVBUF failed in soap_bind()";
    // Datagram sockets have no TCP_NODELAY option to set.
    if (!(s->output_mode & MODE_DATAGRAM) && platform::socket_set_nodelay(sock))
        return accepted ? "setsockopt TCP_NODELAY failed in soap_accept()"
                        : "setsockopt TCP_NODELAY failed in soap_bind()";
    // The callers record the fault themselves. Returning at the first failure keeps its system
    // error in place for them to capture.
    return nullptr;
}

// The address a server binds: the host's (through the resolver an
// application installed, which answers IPv4), or every IPv4 interface.
bool bind_address(struct soap *s, const char *host, platform::ip_address *out) {
    memset(out, 0, sizeof *out);
    out->family = 4;
    if (!host) return true;
    if (s->resolve_host_hook != net_default_resolve) {
        uint32_t a = 0;
        // No fault is recorded here; soap_bind does that for a false result.
        if (s->resolve_host_hook(s, host, &a)) return false;
        memcpy(out->bytes, &a, 4);
        return true;
    }
    platform::ip_address found[platform::kMaxLookupAddresses];
    // Only the first address is used. Since net_lookup puts IPv4 first, a name with both kinds
    // binds its IPv4 address.
    if (!net_lookup(s, host, found, platform::kMaxLookupAddresses)) return false;
    *out = found[0];
    return true;
}

}  // namespace

}  // namespace quillon

using namespace quillon;

extern "C" {

// Returns the listening socket, which also stays in master_socket for soap_accept, or -1 with a
// fault recorded when s is not null.
int soap_bind(struct soap *s, const char *host, int port, int backlog) {
    if (!s) return -1;
    // Binding again replaces the previous listening socket, which is closed first.
    if (s->master_socket != -1) {
        s->close_socket_hook(s, s->master_socket);
        s->master_socket = -1;
    }
    s->conn_socket = -1;
    if (start_socket_library(s)) {
        s->system_error = 0;
        net_server_error(s, "TCP init failed in soap_bind()");
        return -1;
    }
    memset(&s->peer_address, 0, sizeof s->peer_address);
    memset(&s->peer_address6, 0, sizeof s->peer_address6);
    s->peer_address.family = static_cast<uint16_t>(platform::family_number(4));
    s->peer_address_length = sizeof s->peer_address;
    // A failure in bind_address is thus reported as a lookup error; the kind changes to a system
    // error number once the address is known.
    s->system_error_kind = SYSTEM_ERROR_HOST_LOOKUP;
    // The address is known before the socket, whose family it decides.
    platform::ip_address address;
    if (!bind_address(s, host, &address)) {
        net_server_error(s, "get host by name failed in soap_bind()");
        return -1;
    }
    s->system_error_kind = SYSTEM_ERROR_NUMBER;
    s->master_socket = platform::socket_open(address.family);
    if (s->master_socket < 0) {
        // Any negative result is stored as exactly -1, the value other code compares with to mean
        // no socket.
        s->master_socket = -1;
        capture_system_error(s);
        net_server_error(s, "socket failed in soap_bind()");
        return -1;
    }
    int sock = s->master_socket;
    if (const char *failed = apply_server_options(s, sock, s->bind_socket_options, false)) {
        capture_system_error(s);
        net_server_error(s, failed);
        return -1;
    }
    // A restarted server gets its port back while old connections linger;
    // "::" serves IPv4 peers as well.
    platform::socket_set_reuse_address(sock);
    // The all-zero address "::" compares equal, so IPv6-only is switched off. A specific address
    // such as "::1" differs and switches it on.
    if (address.family == 6) {
        static const unsigned char kAny[16] = {0};
        platform::socket_set_ipv6_only(sock, memcmp(address.bytes, kAny, 16) != 0);
    }
    net_set_peer(s, &address, port);
    if (platform::socket_bind(sock, &address, port)) {
        // The error is captured before closing, which could replace it, and the fault is recorded
        // last so that it is what the caller finds.
        capture_system_error(s);
        soap_closesock(s);
        net_server_error(s, "bind failed in soap_bind()");
        return -1;
    }
    // Datagram sockets take no connections, so they are bound but not put into listening.
    if (!(s->output_mode & MODE_DATAGRAM) && platform::socket_listen(sock, backlog)) {
        capture_system_error(s);
        soap_closesock(s);
        net_server_error(s, "listen failed in soap_bind()");
        return -1;
    }
    return sock;
}

// Returns the accepted socket, also kept in conn_socket, or -1. The peer's address, peer_ip and
// url_port are filled in on the way.
int soap_accept(struct soap *s) {
    if (!s) return -1;
    s->status = STATUS_OK;
    memset(&s->peer_address, 0, sizeof s->peer_address);
    memset(&s->peer_address6, 0, sizeof s->peer_address6);
    s->conn_socket = -1;
    s->system_error_kind = SYSTEM_ERROR_NUMBER;
    s->keep_alive_state = 0;
    int master = s->master_socket;
    if (master == -1) {
        // No system call has failed here, so an older error number must not appear in the fault.
        s->system_error = 0;
        net_server_error(s, "no master socket in soap_accept()");
        return -1;
    }
    // IPv6 addresses need the larger record; an IPv4 peer of an IPv6
    // socket comes mapped and shows in peer_address as well.
    bool six = platform::socket_family(master) == 6;
    int timeout = s->timeout_accept;
    // An interrupted or would-block accept starts over, and the wait then begins again with the
    // full time-out.
    for (;;) {
        if (timeout) {
            int r = net_wait(s, master, true, false, timeout);
            // A time-out leaves the listening socket open, so the caller can simply call
            // soap_accept again.
            if (r == 0) {
                soap_set_receiver_error(s, "Timeout", "accept failed in soap_accept()",
                                        STATUS_TCP_ERROR);
                return -1;
            }
            if (r < 0) {
                soap_closesock(s);
                soap_set_sender_error(s, format_transport_error(s), "accept failed in soap_accept()",
                                      STATUS_TCP_ERROR);
                return -1;
            }
            // A client may vanish between the wait and the accept. In blocking mode the accept
            // could then hang past the time-out; this way it reports would-block and the loop
            // waits again.
            platform::socket_set_nonblocking(master, true);
        } else {
            // Also undoes non-blocking mode left by an earlier call that had a time-out and
            // returned early.
            platform::socket_set_nonblocking(master, false);
        }
        // Large enough for either address record. It is zeroed so that bytes the hook does not
        // fill read as 0.
        unsigned char address[64];
        memset(address, 0, sizeof address);
        int length = six ? static_cast<int>(sizeof s->peer_address6)
                         : static_cast<int>(sizeof s->peer_address);
        int sock = s->accept_hook(s, master, reinterpret_cast<struct sockaddr *>(address), &length);
        s->conn_socket = sock;
        if (sock == -1) {
            int err = platform::last_error();
            if (platform::error_is_interrupted(err) || platform::error_is_would_block(err)) continue;
            s->system_error = err;
            net_server_error(s, "accept failed in soap_accept()");
            soap_closesock(s);
            return -1;
        }
        platform::ip_address peer;
        int peer_port = 0;
        if (platform::socket_address_read(address, length, &peer, &peer_port)) {
            net_set_peer(s, &peer, peer_port);
            // Stays 0 for a true IPv6 peer: peer_address was zeroed above and net_set_peer fills
            // it only for IPv4 and mapped IPv4 peers.
            uint32_t ip = 0;
            if (s->peer_address.family)
                memcpy(&ip, &s->peer_address.address, 4);
            const unsigned char *b = reinterpret_cast<const unsigned char *>(&ip);
            s->peer_ip = (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3];
            s->url_port = peer_port;
        } else {
            // An address that cannot be decoded is kept as raw bytes, with peer_ip and url_port
            // set to 0.
            memcpy(&s->peer_address, address, sizeof s->peer_address);
            s->peer_ip = 0;
            s->url_port = 0;
        }
        s->peer_address_length = static_cast<size_t>(length);
        if (const char *failed = apply_server_options(s, sock, s->accept_socket_options, true)) {
            capture_system_error(s);
            net_server_error(s, failed);
            soap_closesock(s);
            return -1;
        }
        // The accepted socket may inherit non-blocking mode from the
        // listening one; its own mode follows the exchange's time-outs.
        if (timeout) platform::socket_set_nonblocking(master, false);
        net_settle_connection(s, sock);
        // The starting state for this connection; soap_begin_send clears it when its own mode does
        // not ask for keep-alive.
        s->keep_alive_state = ((s->input_mode | s->output_mode) & MODE_KEEP_ALIVE) ? 1 : 0;
        return sock;
    }
}

// STATUS_OK means the connection can be used, or that there is no socket at all. STATUS_EOF means
// it cannot be relied on, and is returned without setting s->status.
int soap_poll(struct soap *s) {
    if (!s) return STATUS_EOF;
    // Without a connection the listening socket is probed, which can reveal a failed socket but
    // otherwise ends in STATUS_EOF.
    int sock = s->conn_socket != -1 ? s->conn_socket : s->master_socket;
    if (sock == -1) return STATUS_OK;
    bool readable = false, writable = false;
    int r = platform::socket_probe(sock, &readable, &writable);
    if (r < 0) {
        s->system_error = platform::last_error();
        s->system_error_kind = SYSTEM_ERROR_NUMBER;
        // An interrupted probe says nothing about the socket, so no fault is recorded.
        if (platform::error_is_interrupted(s->system_error)) return STATUS_EOF;
        net_server_error(s, "select failed in soap_poll()");
        return s->status = STATUS_TCP_ERROR;
    }
    if (r == 0) {
        s->system_error = 0;
        return STATUS_EOF;
    }
    if (s->conn_socket == -1 || !writable) return STATUS_EOF;
    // Writable with nothing to read is the normal state of an idle connection.
    if (!readable) return STATUS_OK;
    // Readable: data waits, or the peer has closed or reset the connection.
    if ((s->input_mode & MODE_TLS) && s->tls_connection) {
        // TLS records without data (session tickets) make the socket
        // readable too; the peek must not wait for data behind them.
        platform::socket_set_nonblocking(sock, true);
        // Peeking leaves the byte in place for the next message to read.
        int n = SSL_peek(s->tls_connection, s->scratch_buffer, 1);
        // SSL_get_error must directly follow the call it explains, before other socket work can
        // disturb the error state.
        int e = n > 0 ? SSL_ERROR_NONE : SSL_get_error(s->tls_connection, n);
        net_settle_connection(s, sock);
        // SSL_ERROR_WANT_READ means no application data has arrived yet but the connection is
        // still open, so it counts as usable.
        return n > 0 || e == SSL_ERROR_WANT_READ ? STATUS_OK : STATUS_EOF;
    }
    // A result above 0 is waiting data, 0 is an orderly close by the peer and a negative one is an
    // error such as a reset.
    return platform::socket_peek(sock, s->scratch_buffer, 1) > 0 ? STATUS_OK : STATUS_EOF;
}

}  // extern "C"

namespace quillon {

int net_default_poll(struct soap *s) { return soap_poll(s); }

}  // namespace quillon

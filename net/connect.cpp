// The default client connection: TCP connect with its time-out, the
// CONNECT tunnel of an HTTP proxy, then TLS for an "https:" endpoint.
#include <stdio.h>
#include <string.h>

#include "context/context_internal.h"
#include "http/http_internal.h"
#include "net/net_internal.h"
#include "platform/platform.h"

namespace quillon {
namespace {

// Closes a socket that is not kept and returns -1.
int drop(struct soap *s, int sock) {
    // Does not touch conn_socket, so a caller that has already stored the socket there must clear
    // it itself.
    s->close_socket_hook(s, sock);
    return -1;
}

// A new client socket with the options of the context (tcp_connect steps 3
// and 4); -1 with the fault recorded.
int open_client_socket(struct soap *s, int family) {
    // Replaces the host lookup kind set by net_default_connect, so that a failure from here on is
    // recorded as a system error number.
    s->system_error_kind = SYSTEM_ERROR_NUMBER;
    int sock = platform::socket_open(family);
    if (sock < 0) {
        capture_system_error(s);
        net_client_error(s, "socket failed in tcp_connect()");
        return -1;
    }
    // Holds the text of the first option that failed. Each later step tests it first, so no
    // further call can overwrite the error number of the failing one.
    const char *failed = nullptr;
    int option = s->connect_socket_options;
    if (option == platform::socket_linger_option()) {
        if (platform::socket_set_linger_zero(sock)) failed = "setsockopt SO_LINGER failed in tcp_connect()";
    } else if (option && platform::socket_set_flag(sock, option)) {
        failed = "setsockopt failed in tcp_connect()";
    }
    if (!failed && s->keep_alive_state && platform::socket_set_keepalive(sock))
        failed = "setsockopt SO_KEEPALIVE failed in tcp_connect()";
    if (!failed && platform::socket_set_send_buffer(sock, kSocketBufferSize))
        failed = "setsockopt SO_SNDBUF failed in tcp_connect()";
    if (!failed && platform::socket_set_recv_buffer(sock, kSocketBufferSize))
        failed = "setsockopt SO_RCVBUF failed in tcp_connect()";
    // TCP_NODELAY exists only for TCP, so a datagram socket skips it.
    if (!failed && !(s->output_mode & MODE_DATAGRAM) && platform::socket_set_nodelay(sock))
        failed = "setsockopt TCP_NODELAY failed in tcp_connect()";
    if (failed) {
        // The error is captured before drop, because closing the socket could replace the
        // platform's last error.
        capture_system_error(s);
        net_client_error(s, failed);
        return drop(s, sock);
    }
    return sock;
}

// The difference matters to the address loop in net_default_connect: after kRefused it tries the
// next address, after kTimedOut it gives up.
enum ConnectResult { kConnected, kRefused, kTimedOut };

// Connects sock to address and port, waiting at most timeout_connect when
// it is set (steps 8 to 10). On failure the fault is recorded; the caller
// closes the socket.
ConnectResult connect_socket(struct soap *s, int sock, const platform::ip_address *address,
                             int port) {
    const char *detail = "connect failed in tcp_connect()";
    int timeout = s->timeout_connect;
    // With a time-out the connect call returns at once and net_wait does the waiting. With 0 the
    // call blocks for as long as the system lets it.
    platform::socket_set_nonblocking(sock, timeout != 0);
    for (;;) {
        if (platform::socket_connect(sock, address, port) == 0) break;
        int err = platform::last_error();
        if (timeout && (platform::error_is_in_progress(err) || platform::error_is_would_block(err))) {
            // A connecting socket turns writable when the attempt ends, whether it succeeded or
            // failed, so the wait is for writing.
            int r = net_wait(s, sock, false, true, timeout);
            if (r == 0) {
                soap_set_sender_error(s, "Timeout", detail, STATUS_TCP_ERROR);
                return kTimedOut;
            }
            if (r < 0) {
                net_client_error(s, detail);
                return kRefused;
            }
            int pending = 0;
            // Being writable does not prove success. The socket's pending error decides: 0 means
            // connected, while a refused connection leaves its error number here.
            if (platform::socket_pending_error(sock, &pending) == 0 && pending == 0) break;
            // A pending value of 0 at this point means the query itself failed, so the platform's
            // last error is used instead.
            s->system_error = pending ? pending : platform::last_error();
            s->system_error_kind = SYSTEM_ERROR_NUMBER;
            net_client_error(s, detail);
            return kRefused;
        }
        if (platform::error_is_interrupted(err)) continue;
        s->system_error = err;
        s->system_error_kind = SYSTEM_ERROR_NUMBER;
        net_client_error(s, detail);
        return kRefused;
    }
    net_settle_connection(s, sock);
    return kConnected;
}

// Writes the CONNECT request to the proxy and reads its answer (step 13).
// STATUS_OK, or the failing status (a proxy's refusal keeps its HTTP status).
int proxy_tunnel(struct soap *s, const char *host, int port) {
    // The proxy exchange runs through the same context as the message to come, so that message's
    // counted length and output mode are set aside.
    size_t saved_count = s->byte_count;
    uint32_t saved_output = s->output_mode;
    s->output_mode = (s->output_mode & ~0xffeu) | MODE_XFER_BUFFERED;
    int r = STATUS_OK;
    // The tunnel names the endpoint, not the proxy: host example.org and port 443 give "CONNECT
    // example.org:443 HTTP/1.1" when no version text is set.
    snprintf(s->scratch_buffer, sizeof s->scratch_buffer, "CONNECT %s:%d HTTP/%s", host, port,
             s->http_version_text ? s->http_version_text : "1.1");
    if (soap_begin_send(s) || s->http_header_line_hook(s, s->scratch_buffer, nullptr)) r = s->status;
    if (!r) r = put_basic_credentials(s, "Proxy-Authorization", s->proxy_user, s->proxy_password);
    if (!r && (s->http_header_line_hook(s, nullptr, nullptr) || soap_flush(s))) r = s->status;
    // The caller's mode returns without the TLS bit, since the handshake comes only after the
    // tunnel stands.
    s->output_mode = saved_output & ~static_cast<uint32_t>(MODE_TLS);
    if (!r) {
        uint32_t saved_input = s->input_mode;
        // Parsing the proxy's answer may overwrite the user and password, which belong to the
        // endpoint's request, so they are put back afterwards.
        const char *user = s->http_user;
        const char *password = s->http_password;
        s->input_mode &= ~0xfffu;
        r = s->http_parse_hook(s);
        s->http_user = user;
        s->http_password = password;
        s->input_mode = saved_input;
        s->byte_count = saved_count;
        // Prepares the context again for the real message. The count must be restored first,
        // because soap_begin_send reads byte_count when it chooses between buffered and stored
        // transfer.
        if (!r && soap_begin_send(s)) r = s->status;
    }
    s->byte_count = saved_count;
    if (r) s->status = r;
    return r;
}

}  // namespace

int net_default_connect(struct soap *s, const char *url, const char *host, int port) {
    if (s->conn_socket != -1) {
        s->close_socket_hook(s, s->conn_socket);
        s->conn_socket = -1;
    }
    if (start_socket_library(s)) {
        // No error number belongs to a failed library start, so an older one is cleared.
        s->system_error = 0;
        net_client_error(s, "TCP init failed in tcp_connect()");
        return -1;
    }
    // With a proxy the TCP connection goes to the proxy, while host and port still name the
    // endpoint for the CONNECT request and the handshake.
    const char *target = s->proxy_host ? s->proxy_host : host;
    int target_port = s->proxy_host ? s->proxy_port : port;
    const char *lookup_failed = s->proxy_host ? "get proxy host by name failed in tcp_connect()"
                                              : "get host by name failed in tcp_connect()";
    memset(&s->peer_address, 0, sizeof s->peer_address);
    memset(&s->peer_address6, 0, sizeof s->peer_address6);
    s->peer_address.family = static_cast<uint16_t>(platform::family_number(4));
    s->peer_address_length = sizeof s->peer_address;
    s->system_error_kind = SYSTEM_ERROR_HOST_LOOKUP;

    // An application's resolver answers with one IPv4 address; the default
    // path also reaches IPv6 hosts and tries each address of a name in turn.
    platform::ip_address addresses[platform::kMaxLookupAddresses];
    int count;
    if (s->resolve_host_hook != net_default_resolve) {
        uint32_t a = 0;
        if (s->resolve_host_hook(s, target, &a)) {
            net_client_error(s, lookup_failed);
            return -1;
        }
        memset(&addresses[0], 0, sizeof addresses[0]);
        addresses[0].family = 4;
        // The resolver's four bytes are copied in memory order, with no byte swap.
        memcpy(addresses[0].bytes, &a, 4);
        count = 1;
    } else {
        count = net_lookup(s, target, addresses, platform::kMaxLookupAddresses);
        if (!count) {
            net_client_error(s, lookup_failed);
            return -1;
        }
    }

    int sock = -1;
    // With two addresses, a refusal by the first closes its socket and the second is tried on a
    // new one. A refusal by the last, or a time-out on either, returns -1 with that fault
    // recorded.
    for (int i = 0; i < count; i++) {
        sock = open_client_socket(s, addresses[i].family);
        if (sock < 0) return -1;
        net_set_peer(s, &addresses[i], target_port);
        s->system_error_kind = SYSTEM_ERROR_NUMBER;
        // A datagram socket needs no connection; the peer recorded just above is kept in the
        // context.
        if (s->output_mode & MODE_DATAGRAM) return sock;
        ConnectResult r = connect_socket(s, sock, &addresses[i], target_port);
        if (r == kConnected) break;
        sock = drop(s, sock);
        if (r == kTimedOut || i + 1 == count) return -1;
    }
    s->input_mode &= ~static_cast<uint32_t>(MODE_TLS);
    s->output_mode &= ~static_cast<uint32_t>(MODE_TLS);
    // The tunnel and the handshake both work on conn_socket, so it is set before them.
    s->conn_socket = sock;
    // Clears the fault that an earlier, refused address may have left.
    s->status = STATUS_OK;
    // A nonzero result means no match, so a null url or another scheme gets the plain connection,
    // without a CONNECT tunnel even when a proxy is set.
    if (!url || soap_tag_cmp(url, "https:*")) return sock;

    if (s->proxy_host && proxy_tunnel(s, host, port)) {
        s->conn_socket = -1;
        return drop(s, sock);
    }
    // A failed handshake has already closed the socket and reset conn_socket, so drop must not be
    // called here.
    if (tls_client_handshake(s, host, port)) return -1;
    return sock;
}

}  // namespace quillon

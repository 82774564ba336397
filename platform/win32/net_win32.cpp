// Windows side of the network platform layer: Windows Sockets calls,
// getaddrinfo lookups, select waits.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include "platform/net.h"

namespace quillon {
namespace platform {

namespace {

// Going through intptr_t extends the sign, so -1 becomes INVALID_SOCKET on 64-bit Windows too,
// where SOCKET is wider than int.
inline SOCKET as_socket(int sock) { return (SOCKET)(intptr_t)sock; }

// Reduces the result to 0 or -1; the reason stays in the thread's last error, where last_error()
// finds it.
inline int set_int(int sock, int level, int option, int value) {
    return setsockopt(as_socket(sock), level, option, (const char *)&value, sizeof value) == 0
               ? 0
               : -1;
}

// getaddrinfo reports Windows Sockets numbers; the texts know four of them.
int lookup_number(int err) {
    switch (err) {
        case WSAHOST_NOT_FOUND: return kLookupNotFound;
        case WSATRY_AGAIN: return kLookupTryAgain;
        case WSANO_RECOVERY: return kLookupNoRecovery;
        case WSANO_DATA: return kLookupNoData;
        // Other numbers pass through unchanged, so a caller can receive a Windows Sockets error
        // here besides the four kLookup values.
        default: return err;
    }
}

}  // namespace

// Lets getaddrinfo do the parsing for both families, so an IPv6 zone is resolved by the system and
// arrives in scope. Brackets are removed before either family is tried. Windows Sockets must have
// been started, or the call fails and the text counts as no address.
bool parse_numeric_address(const char *text, ip_address *out) {
    if (!text || !*text) return false;
    char buf[128];
    size_t n = strlen(text);
    if (text[0] == '[') {
        if (n < 2 || text[n - 1] != ']') return false;
        text++;
        n -= 2;
    }
    // A text that does not fit is refused instead of cut, since the shortened text might still be
    // a valid but different address.
    if (n >= sizeof buf) return false;
    memcpy(buf, text, n);
    buf[n] = '\0';
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    // AI_NUMERICHOST stops getaddrinfo from asking a name server: a host name fails at once
    // instead of being looked up.
    hints.ai_flags = AI_NUMERICHOST;
    struct addrinfo *list = nullptr;
    if (getaddrinfo(buf, nullptr, &hints, &list) != 0 || !list) return false;
    int port;
    // Only the first entry is read. The result is copied into out, so the list can be freed before
    // the checks that follow.
    bool ok = socket_address_read(list->ai_addr, (int)list->ai_addrlen, out, &port);
    freeaddrinfo(list);
    // A dotted text of fewer than four parts is not an address here.
    if (ok && out->family == 4 && !strchr(buf, '.')) ok = false;
    return ok;
}

// Fills out with at most max distinct addresses and returns their number; lookup_error is written
// only when that number is 0. Needs socket_library_start first, otherwise getaddrinfo fails with a
// Windows Sockets error that lookup_number hands on as it is.
int lookup_host(const char *name, bool ipv4_only, ip_address *out, int max, int *lookup_error) {
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = ipv4_only ? AF_INET : AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo *list = nullptr;
    int r = getaddrinfo(name, nullptr, &hints, &list);
    if (r != 0) {
        *lookup_error = lookup_number(r);
        return 0;
    }
    int count = 0;
    // The list is walked twice, first for family 4 and then for family 6, so IPv4 addresses come
    // first whatever order the system gave. When max is reached in the first pass, no IPv6 address
    // is returned.
    for (int pass = 4; pass <= 6 && count < max; pass += 2) {
        for (struct addrinfo *a = list; a && count < max; a = a->ai_next) {
            ip_address found;
            int port;
            if (!socket_address_read(a->ai_addr, (int)a->ai_addrlen, &found, &port)) continue;
            if (found.family != pass) continue;
            bool seen = false;
            // The byte comparison relies on socket_address_read clearing the whole structure,
            // which makes the unused bytes of two equal IPv4 addresses match.
            for (int i = 0; i < count; i++)
                if (memcmp(&out[i], &found, sizeof found) == 0) seen = true;
            if (!seen) out[count++] = found;
        }
    }
    freeaddrinfo(list);
    // Reached with a successful lookup that yielded nothing usable, for example only families
    // other than IPv4 and IPv6, or a max of 0.
    if (!count) *lookup_error = kLookupNoData;
    return count;
}

int socket_open(int family) {
    SOCKET s = socket(family == 6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    // The test is made on the SOCKET itself, before it is narrowed to the int that the platform
    // layer passes around; as_socket widens it again for each call.
    if (s == INVALID_SOCKET) return -1;
    // Not inherited by processes the host starts.
    SetHandleInformation((HANDLE)s, HANDLE_FLAG_INHERIT, 0);
    return (int)(intptr_t)s;
}

int socket_set_flag(int sock, int option) { return set_int(sock, SOL_SOCKET, option, 1); }

int socket_linger_option() { return SO_LINGER; }

// Closing the socket after this resets the connection and discards data not yet sent, instead of
// finishing the transfer in the background.
int socket_set_linger_zero(int sock) {
    struct linger lg;
    lg.l_onoff = 1;
    lg.l_linger = 0;
    return setsockopt(as_socket(sock), SOL_SOCKET, SO_LINGER, (const char *)&lg, sizeof lg) == 0
               ? 0
               : -1;
}

int socket_set_keepalive(int sock) { return set_int(sock, SOL_SOCKET, SO_KEEPALIVE, 1); }

int socket_set_send_buffer(int sock, int size) { return set_int(sock, SOL_SOCKET, SO_SNDBUF, size); }

int socket_set_recv_buffer(int sock, int size) { return set_int(sock, SOL_SOCKET, SO_RCVBUF, size); }

int socket_set_nodelay(int sock) { return set_int(sock, IPPROTO_TCP, TCP_NODELAY, 1); }

int socket_set_ipv6_only(int sock, bool on) {
    // Windows has this option on by default, so passing false is what lets an IPv6 socket also
    // serve IPv4 peers.
    return set_int(sock, IPPROTO_IPV6, IPV6_V6ONLY, on ? 1 : 0);
}

// Windows lets SO_REUSEADDR take a port another process is listening on;
// SO_EXCLUSIVEADDRUSE is the safe counterpart, and a port in TIME_WAIT can
// be bound again without either.
int socket_set_reuse_address(int sock) {
    // The option has to be set before socket_bind to have an effect on the port.
    return set_int(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, 1);
}

int socket_family(int sock) {
    struct sockaddr_storage a;
    int n = sizeof a;
    if (getsockname(as_socket(sock), (struct sockaddr *)&a, &n) != 0) return 0;
    return a.ss_family == AF_INET6 ? 6 : a.ss_family == AF_INET ? 4 : 0;
}

// Gives the port the system chose when the socket was bound to port 0. A socket not yet bound
// makes getsockname fail on Windows, which gives -1.
int socket_local_port(int sock) {
    struct sockaddr_storage a;
    int n = sizeof a;
    if (getsockname(as_socket(sock), (struct sockaddr *)&a, &n) != 0) return -1;
    ip_address ignored;
    int port;
    if (!socket_address_read(&a, n, &ignored, &port)) return -1;
    return port;
}

// A non-blocking connect that is still under way returns -1 with WSAEWOULDBLOCK, where POSIX
// reports EINPROGRESS, so it is error_is_would_block that recognises it here.
int socket_connect(int sock, const ip_address *address, int port) {
    struct sockaddr_storage a;
    int n = socket_address_fill(&a, address, port);
    return connect(as_socket(sock), (struct sockaddr *)&a, n) == 0 ? 0 : -1;
}

// err receives the socket's pending error, 0 when there is none; the return value only says
// whether it could be read.
int socket_pending_error(int sock, int *err) {
    int n = sizeof *err;
    return getsockopt(as_socket(sock), SOL_SOCKET, SO_ERROR, (char *)err, &n) == 0 ? 0 : -1;
}

int socket_bind(int sock, const ip_address *address, int port) {
    struct sockaddr_storage a;
    int n = socket_address_fill(&a, address, port);
    return bind(as_socket(sock), (struct sockaddr *)&a, n) == 0 ? 0 : -1;
}

int socket_listen(int sock, int backlog) {
    return listen(as_socket(sock), backlog) == 0 ? 0 : -1;
}

int socket_accept(int sock, void *address, int *length) {
    SOCKET s = accept(as_socket(sock), (struct sockaddr *)address, length);
    if (s == INVALID_SOCKET) return -1;
    // An accepted socket is a new handle, so inheritance is switched off for it as socket_open
    // does for its own.
    SetHandleInformation((HANDLE)s, HANDLE_FLAG_INHERIT, 0);
    return (int)(intptr_t)s;
}

// out must have room for a sockaddr_in6, the larger of the two forms; the return value is the
// length actually written. Any family other than 6 is written as IPv4, using the first 4 bytes and
// ignoring scope.
int socket_address_fill(void *out, const ip_address *address, int port) {
    if (address->family == 6) {
        struct sockaddr_in6 a;
        memset(&a, 0, sizeof a);
        a.sin6_family = AF_INET6;
        a.sin6_port = htons((u_short)port);
        memcpy(&a.sin6_addr, address->bytes, 16);
        a.sin6_scope_id = address->scope;
        memcpy(out, &a, sizeof a);
        return (int)sizeof a;
    }
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons((u_short)port);
    memcpy(&a.sin_addr, address->bytes, 4);
    memcpy(out, &a, sizeof a);
    return (int)sizeof a;
}

// The copies through local structures allow an input of any alignment. A length too short for its
// family, or another family, gives false with out zeroed and port not written.
bool socket_address_read(const void *in, int length, ip_address *out, int *port) {
    memset(out, 0, sizeof *out);
    u_short family;
    if (length < (int)sizeof family) return false;
    memcpy(&family, in, sizeof family);
    if (family == AF_INET && length >= (int)sizeof(struct sockaddr_in)) {
        struct sockaddr_in a;
        memcpy(&a, in, sizeof a);
        out->family = 4;
        memcpy(out->bytes, &a.sin_addr, 4);
        *port = ntohs(a.sin_port);
        return true;
    }
    if (family == AF_INET6 && length >= (int)sizeof(struct sockaddr_in6)) {
        struct sockaddr_in6 a;
        memcpy(&a, in, sizeof a);
        out->family = 6;
        memcpy(out->bytes, &a.sin6_addr, 16);
        out->scope = a.sin6_scope_id;
        *port = ntohs(a.sin6_port);
        return true;
    }
    return false;
}

int family_number(int family) { return family == 6 ? AF_INET6 : AF_INET; }

// Waits with select, whose Windows sets are lists of sockets, so a large socket value is no
// problem. The result can be above 1, because a socket is counted once for each set it is found
// in; callers should test only its sign.
int socket_wait_either(int sock, bool read, bool write, int timeout) {
    fd_set read_set, write_set, failed;
    FD_ZERO(&read_set);
    FD_ZERO(&write_set);
    FD_ZERO(&failed);
    if (read) FD_SET(as_socket(sock), &read_set);
    if (write) FD_SET(as_socket(sock), &write_set);
    // The third set is always watched because Windows reports a failed non-blocking connect there
    // and not as writable; without it such a wait would run to its time limit.
    FD_SET(as_socket(sock), &failed);
    struct timeval tv;
    struct timeval *limit = &tv;
    if (timeout > 0) {
        tv.tv_sec = timeout;
        tv.tv_usec = 0;
    } else if (timeout < 0) {
        // The microseconds are split because tv_usec holds only the part below one second:
        // -1500000 gives 1 second and 500000 microseconds.
        long long us = -(long long)timeout;
        tv.tv_sec = (long)(us / 1000000);
        tv.tv_usec = (long)(us % 1000000);
    } else {
        // A null limit makes select wait without end, whereas a zeroed timeval would return at
        // once.
        limit = nullptr;
    }
    // Windows ignores the first argument. A direction that was not asked for is passed as null,
    // since its set is empty.
    int r = select(0, read ? &read_set : nullptr, write ? &write_set : nullptr, &failed, limit);
    return r == SOCKET_ERROR ? -1 : r;
}

}  // namespace platform
}  // namespace quillon

// POSIX side of the network platform layer: getaddrinfo lookups, BSD
// socket calls, poll waits.
#include <arpa/inet.h>
#include <errno.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>

#include "platform/net.h"

namespace quillon {
namespace platform {

namespace {

// Default also takes EAI_SYSTEM and unknown codes, so a failed lookup ends up as one of the four
// kLookup values. The two guarded cases are compiled only where the system defines those codes.
int lookup_number(int eai) {
    switch (eai) {
        case EAI_NONAME: return kLookupNotFound;
#ifdef EAI_NODATA
        case EAI_NODATA: return kLookupNoData;
#endif
#ifdef EAI_ADDRFAMILY
        case EAI_ADDRFAMILY: return kLookupNoData;
#endif
        case EAI_AGAIN: return kLookupTryAgain;
        case EAI_FAIL: return kLookupNoRecovery;
        default: return kLookupNoRecovery;
    }
}

// The option is passed as an int, which is what the options set through this helper expect. The
// result is setsockopt's own: 0, or -1 with errno set.
inline int set_int(int sock, int level, int option, int value) {
    return setsockopt(sock, level, option, &value, sizeof value);
}

// The poll time of a record time-out, in milliseconds; -1 waits forever.
int poll_time(int timeout) {
    // The cap keeps timeout * 1000 inside an int: 2000000 seconds gives 2000000000 ms, and
    // anything longer is held at that value.
    if (timeout > 0) return timeout > 2000000 ? 2000000000 : timeout * 1000;
    // Microseconds are rounded up, so a short wait never becomes 0, which poll would take as no
    // wait: -1 gives 1 ms and -1500 gives 2 ms. Widening to long long before negating keeps
    // INT_MIN from overflowing.
    if (timeout < 0) return (int)((-(long long)timeout + 999) / 1000);
    return -1;
}

}  // namespace

// Tries plain IPv4 first, then IPv6 with optional brackets and zone, without any name lookup. On
// false, family stays 0 once out has been cleared; a null or empty text returns before out is
// touched.
bool parse_numeric_address(const char *text, ip_address *out) {
    if (!text || !*text) return false;
    memset(out, 0, sizeof *out);
    if (inet_pton(AF_INET, text, out->bytes) == 1) {
        out->family = 4;
        return true;
    }
    // IPv6: strip square brackets and a zone.
    char buf[INET6_ADDRSTRLEN + IF_NAMESIZE + 4];
    size_t n = strlen(text);
    if (text[0] == '[') {
        if (n < 2 || text[n - 1] != ']') return false;
        text++;
        n -= 2;
    }
    // The length test leaves room for the terminator; a longer text is refused rather than cut,
    // since a cut address could still parse as a different one.
    if (n >= sizeof buf) return false;
    memcpy(buf, text, n);
    buf[n] = '\0';
    // Splitting at the percent sign leaves only the address in buf, because inet_pton does not
    // accept a zone. For fe80::1%eth0, buf becomes fe80::1 and zone points at eth0.
    char *zone = strchr(buf, '%');
    if (zone) *zone++ = '\0';
    if (inet_pton(AF_INET6, buf, out->bytes) != 1) return false;
    if (zone) {
        // An interface name is tried before a number; if_nametoindex gives 0 for an unknown name.
        // The number must then use up the whole zone text, so an empty zone or one like 3x is
        // refused.
        out->scope = if_nametoindex(zone);
        if (!out->scope) {
            char *end;
            unsigned long v = strtoul(zone, &end, 10);
            if (*end || end == zone) return false;
            out->scope = (uint32_t)v;
        }
    }
    out->family = 6;
    return true;
}

// Writes at most max distinct addresses to out and returns how many. lookup_error is set only when
// the result is 0, so a caller must not read it after a success.
int lookup_host(const char *name, bool ipv4_only, ip_address *out, int max, int *lookup_error) {
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = ipv4_only ? AF_INET : AF_UNSPEC;
    // Without a socket type, getaddrinfo would list each address once per type; naming one keeps
    // the list short.
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo *list = nullptr;
    int r = getaddrinfo(name, nullptr, &hints, &list);
    if (r != 0) {
        *lookup_error = lookup_number(r);
        return 0;
    }
    int count = 0;
    // IPv4 addresses first, then IPv6 ones.
    for (int pass = 4; pass <= 6 && count < max; pass += 2) {
        for (struct addrinfo *a = list; a && count < max; a = a->ai_next) {
            ip_address found;
            int port;
            if (!socket_address_read(a->ai_addr, (int)a->ai_addrlen, &found, &port)) continue;
            if (found.family != pass) continue;
            bool seen = false;
            // Comparing whole structures works because socket_address_read zeroes the result
            // first, so the bytes an IPv4 address leaves unused are equal in both.
            for (int i = 0; i < count; i++)
                if (memcmp(&out[i], &found, sizeof found) == 0) seen = true;
            if (!seen) out[count++] = found;
        }
    }
    freeaddrinfo(list);
    if (!count) *lookup_error = kLookupNoData;
    return count;
}

int socket_open(int family) {
    // SOCK_CLOEXEC sets close-on-exec in the same call that creates the socket, so a process
    // started by another thread in between cannot inherit it.
    return socket(family == 6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

int socket_set_flag(int sock, int option) { return set_int(sock, SOL_SOCKET, option, 1); }

int socket_linger_option() { return SO_LINGER; }

// With lingering on and a time of zero, closing a TCP connection drops unsent data and resets the
// connection instead of ending it in order.
int socket_set_linger_zero(int sock) {
    struct linger lg;
    lg.l_onoff = 1;
    lg.l_linger = 0;
    return setsockopt(sock, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
}

int socket_set_keepalive(int sock) { return set_int(sock, SOL_SOCKET, SO_KEEPALIVE, 1); }

int socket_set_send_buffer(int sock, int size) { return set_int(sock, SOL_SOCKET, SO_SNDBUF, size); }

int socket_set_recv_buffer(int sock, int size) { return set_int(sock, SOL_SOCKET, SO_RCVBUF, size); }

int socket_set_nodelay(int sock) { return set_int(sock, IPPROTO_TCP, TCP_NODELAY, 1); }

int socket_set_ipv6_only(int sock, bool on) {
    return set_int(sock, IPPROTO_IPV6, IPV6_V6ONLY, on ? 1 : 0);
}

int socket_set_reuse_address(int sock) { return set_int(sock, SOL_SOCKET, SO_REUSEADDR, 1); }

int socket_family(int sock) {
    struct sockaddr_storage a;
    socklen_t n = sizeof a;
    if (getsockname(sock, (struct sockaddr *)&a, &n) != 0) return 0;
    return a.ss_family == AF_INET6 ? 6 : a.ss_family == AF_INET ? 4 : 0;
}

int socket_local_port(int sock) {
    struct sockaddr_storage a;
    socklen_t n = sizeof a;
    if (getsockname(sock, (struct sockaddr *)&a, &n) != 0) return -1;
    ip_address ignored;
    int port;
    if (!socket_address_read(&a, (int)n, &ignored, &port)) return -1;
    return port;
}

// On a non-blocking socket, -1 with EINPROGRESS means the connection is still being made. Its
// outcome is read with socket_pending_error once the socket is writable.
int socket_connect(int sock, const ip_address *address, int port) {
    struct sockaddr_storage a;
    int n = socket_address_fill(&a, address, port);
    return connect(sock, (struct sockaddr *)&a, (socklen_t)n);
}

// The return value only tells whether the query worked; the socket's own error goes to err, 0
// meaning none. Reading SO_ERROR also clears it, so a second call does not see the same error.
int socket_pending_error(int sock, int *err) {
    socklen_t n = sizeof *err;
    return getsockopt(sock, SOL_SOCKET, SO_ERROR, err, &n) == 0 ? 0 : -1;
}

int socket_bind(int sock, const ip_address *address, int port) {
    struct sockaddr_storage a;
    int n = socket_address_fill(&a, address, port);
    return bind(sock, (struct sockaddr *)&a, (socklen_t)n);
}

int socket_listen(int sock, int backlog) { return listen(sock, backlog); }

// length goes in as the capacity of address and comes back as the size the system reported. Both
// pointers may be null when the peer's address is not wanted.
int socket_accept(int sock, void *address, int *length) {
    socklen_t n = length ? (socklen_t)*length : 0;
    int r = accept4(sock, (struct sockaddr *)address, length ? &n : nullptr, SOCK_CLOEXEC);
    if (length) *length = (int)n;
    return r;
}

// Builds the address in a local structure and copies it out, so out needs no particular alignment
// but must have room for a sockaddr_in6. The returned length is the one to hand to connect or
// bind.
int socket_address_fill(void *out, const ip_address *address, int port) {
    if (address->family == 6) {
        struct sockaddr_in6 a;
        memset(&a, 0, sizeof a);
        a.sin6_family = AF_INET6;
        a.sin6_port = htons((uint16_t)port);
        memcpy(&a.sin6_addr, address->bytes, 16);
        a.sin6_scope_id = address->scope;
        memcpy(out, &a, sizeof a);
        return (int)sizeof a;
    }
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    memcpy(&a.sin_addr, address->bytes, 4);
    memcpy(out, &a, sizeof a);
    return (int)sizeof a;
}

// Reverse of socket_address_fill. Each family is accepted only when length covers its whole
// structure; on false, out is zeroed and port is left unset.
bool socket_address_read(const void *in, int length, ip_address *out, int *port) {
    memset(out, 0, sizeof *out);
    sa_family_t family;
    if (length < (int)sizeof family) return false;
    memcpy(&family, (const char *)in + offsetof(struct sockaddr, sa_family), sizeof family);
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

int socket_wait_either(int sock, bool read, bool write, int timeout) {
    struct pollfd p;
    p.fd = sock;
    // poll reports errors and hang-ups even when they are not asked for, so the result can be
    // positive although neither requested direction is ready. Callers learn only that something
    // happened, not which event.
    p.events = (short)((read ? POLLIN : 0) | (write ? POLLOUT : 0));
    p.revents = 0;
    return poll(&p, 1, poll_time(timeout));
}

}  // namespace platform
}  // namespace quillon

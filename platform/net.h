// Platform layer, network side: host lookup, socket creation and options,
// connect, bind, listen and accept, and the socket addresses of the record.
// platform/posix and platform/win32 each implement all of it.
#ifndef QUILLON_PLATFORM_NET_H
#define QUILLON_PLATFORM_NET_H

#include <stddef.h>
#include <stdint.h>

namespace quillon {
namespace platform {

// An IPv4 or IPv6 address, in network byte order.
struct ip_address {
    int family;               // 4 or 6
    unsigned char bytes[16];  // 4 bytes for IPv4
    uint32_t scope;           // IPv6 scope (interface) id
};

// Host lookup failures, numbered as Windows Sockets numbers them (the host
// lookup texts of the status table are keyed by these).
constexpr int kLookupNotFound = 11001;
constexpr int kLookupTryAgain = 11002;
constexpr int kLookupNoRecovery = 11003;
constexpr int kLookupNoData = 11004;

// Most addresses one lookup hands back.
constexpr int kMaxLookupAddresses = 8;

// Reads a numeric address: dotted IPv4, or IPv6 with or without square
// brackets (and an optional "%zone"). False when text is no such address.
bool parse_numeric_address(const char *text, ip_address *out);

// Looks a host name up. Fills out with up to max addresses, IPv4 ones
// before IPv6 ones (IPv4 only when ipv4_only), and returns their count; 0
// when nothing was found, with *lookup_error set to one of the kLookup*
// numbers (or the platform's own when none fits). Thread-safe.
int lookup_host(const char *name, bool ipv4_only, ip_address *out, int max, int *lookup_error);

// A new TCP socket of the family (4 or 6); -1 on failure (last_error()).
int socket_open(int family);

// setsockopt at level SOL_SOCKET: option on with the int value 1.
int socket_set_flag(int sock, int option);
// The platform's SO_LINGER number, as applications write it into the
// socket option fields.
int socket_linger_option();
// Lingering on with a linger time of 0: a close resets the connection.
int socket_set_linger_zero(int sock);
int socket_set_keepalive(int sock);
int socket_set_send_buffer(int sock, int size);
int socket_set_recv_buffer(int sock, int size);
int socket_set_nodelay(int sock);
// For an IPv6 socket: false also serves IPv4 peers through mapped addresses.
int socket_set_ipv6_only(int sock, bool on);
// Lets a server bind its port again at once after a restart.
int socket_set_reuse_address(int sock);

// The family (4 or 6) of a socket's own address; 0 when unknown.
int socket_family(int sock);
// The port of a socket's own address in host byte order; -1 on failure.
int socket_local_port(int sock);

int socket_connect(int sock, const ip_address *address, int port);
// The pending error of a socket (SO_ERROR): 0 read into *err, or -1.
int socket_pending_error(int sock, int *err);
int socket_bind(int sock, const ip_address *address, int port);
int socket_listen(int sock, int backlog);
// accept: address and length as the platform's accept takes them.
int socket_accept(int sock, void *address, int *length);

// Writes the platform socket address of an address and port into out (at
// least 28 bytes); returns its length.
int socket_address_fill(void *out, const ip_address *address, int port);
// Reads a platform socket address; false when its family is neither.
bool socket_address_read(const void *in, int length, ip_address *out, int *port);
// The platform's AF_INET and AF_INET6 numbers.
int family_number(int family);

// Waits until the socket is readable (read) and/or writable (write), or has
// failed, with the time-out in the record's form (positive seconds, negative
// minus microseconds, 0 no limit). >0 ready, 0 timed out, <0 failed.
int socket_wait_either(int sock, bool read, bool write, int timeout);

}  // namespace platform
}  // namespace quillon

#endif

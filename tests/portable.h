// Stand-ins for the few POSIX calls the tests use, so the same test sources
// run on Linux and on Windows (under Wine). The library itself needs none of
// this: it goes through platform/platform.h.
#ifndef QUILLON_TESTS_PORTABLE_H
#define QUILLON_TESTS_PORTABLE_H

#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <time.h>

#include <string>

#ifdef _WIN32
// Windows Sockets 2 first: windows.h must not bring the old one.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#endif
#include <unistd.h>  // mingw-w64 has one too

#include "platform/platform.h"

namespace portable {

#ifdef _WIN32
// Error numbers as the platform layer reports them (GetLastError).
constexpr int kClosedSocket = WSAENOTSOCK;            // a socket used after closing
constexpr int kBadDescriptor = ERROR_INVALID_HANDLE;  // a file descriptor not open
#else
constexpr int kClosedSocket = EBADF;
constexpr int kBadDescriptor = EBADF;
#endif

// True for the error numbers of a write whose reader has gone: a socket
// peer that closed or a pipe whose read end is closed.
inline bool is_peer_gone(int err) {
#ifdef _WIN32
    return err == WSAECONNRESET || err == WSAECONNABORTED || err == WSAESHUTDOWN ||
           err == ERROR_NO_DATA || err == ERROR_BROKEN_PIPE;
#else
    return err == EPIPE;
#endif
}

// The system's text for an error number, as the status texts show it.
inline std::string error_text(int err) {
    char buf[256];
    quillon::platform::error_text(err, buf, sizeof buf);
    return buf;
}

// Both ends of a fresh TCP connection over the loopback interface, as
// socket values of the platform layer. False when none could be made.
inline bool tcp_pair(int fd[2]) {
    fd[0] = fd[1] = -1;
#ifdef _WIN32
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) return false;
#endif
    int listener = (int)socket(AF_INET, SOCK_STREAM, 0);
    if (listener < 0) return false;
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int a = -1, b = -1;
    if (bind(listener, (struct sockaddr *)&address, sizeof address) == 0 &&
        listen(listener, 1) == 0 &&
        getsockname(listener, (struct sockaddr *)&address, &length) == 0) {
        a = (int)socket(AF_INET, SOCK_STREAM, 0);
        if (a >= 0 && connect(a, (struct sockaddr *)&address, sizeof address) == 0)
            b = (int)accept(listener, nullptr, nullptr);
    }
    quillon::platform::socket_close(listener);
    if (b < 0) {
        if (a >= 0) quillon::platform::socket_close(a);
        return false;
    }
    fd[0] = a;
    fd[1] = b;
    return true;
}

// A connected pair of stream sockets: a local socket pair, on Windows a
// loopback TCP connection. False when none could be made.
inline bool socket_pair(int fd[2]) {
#ifdef _WIN32
    return tcp_pair(fd);
#else
    return socketpair(AF_UNIX, SOCK_STREAM, 0, fd) == 0;
#endif
}

// Ends the sending direction of a socket; the peer reads the end.
inline int shutdown_send(int sock) {
#ifdef _WIN32
    return quillon::platform::socket_shutdown(sock, SD_SEND);
#else
    return quillon::platform::socket_shutdown(sock, SHUT_WR);
#endif
}

// Closes a TCP socket with a zero linger time, which resets the connection.
inline void close_with_reset(int sock) {
    struct linger lg = {1, 0};
    setsockopt(sock, SOL_SOCKET, SO_LINGER, (const char *)&lg, sizeof lg);
    quillon::platform::socket_close(sock);
}

// Whether a peeking receive on a connection the peer has reset fails, as
// on Linux and Windows; Wine reports an orderly end instead. Tried on a
// connection of its own.
inline bool reset_fails_peek() {
    int ends[2];
    if (!tcp_pair(ends)) return false;
    close_with_reset(ends[1]);
    char c;
    long r = 0;
    if (quillon::platform::socket_wait(ends[0], false, 5) > 0)
        r = quillon::platform::socket_peek(ends[0], &c, 1);
    quillon::platform::socket_close(ends[0]);
    return r < 0;
}

// A pipe of file descriptors in binary mode: fd[0] reads, fd[1] writes.
inline bool make_pipe(int fd[2]) {
#ifdef _WIN32
    return _pipe(fd, 65536, _O_BINARY) == 0;
#else
    return pipe(fd) == 0;
#endif
}

// Reads from offset of a file descriptor (pread, which Windows lacks).
inline long read_at(int fd, char *buffer, size_t capacity, long offset) {
    if (lseek(fd, offset, SEEK_SET) != offset) return -1;
    return quillon::platform::fd_read(fd, buffer, capacity);
}

// Sets (value not null) or removes an environment variable.
inline void set_env(const char *name, const char *value) {
#ifdef _WIN32
    _putenv_s(name, value ? value : "");
#else
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
#endif
}

// Makes the process pick up a changed TZ variable.
inline void reload_time_zone() {
#ifdef _WIN32
    _tzset();
#else
    tzset();
#endif
}

// True when TZ can name a zone of the system's zone files (Europe/Moscow):
// on POSIX when the file is there. The Windows C run-time reads only the
// "CET-1CEST" form of TZ.
inline bool tz_names_zone(const char *name) {
#ifdef _WIN32
    (void)name;
    return false;
#else
    std::string path = std::string("/usr/share/zoneinfo/") + name;
    return access(path.c_str(), R_OK) == 0;
#endif
}

// Local time of the C run-time (localtime_r); false when it cannot tell.
inline bool local_time(int64_t t, struct tm *out) {
#ifdef _WIN32
    __time64_t tt = t;
    return _localtime64_s(out, &tt) == 0;
#else
    time_t tt = (time_t)t;
    return localtime_r(&tt, out) != nullptr;
#endif
}

// Gives SIGPIPE its default action, which ends the process; true when it
// had that action already. Windows has no such signal: true.
inline bool sigpipe_default() {
#ifdef _WIN32
    return true;
#else
    return signal(SIGPIPE, SIG_DFL) == SIG_DFL;
#endif
}

}  // namespace portable

#endif

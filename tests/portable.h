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
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <winsock2.h>
#else
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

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

// A connected pair of stream sockets: a local socket pair, on Windows two
// ends of a loopback TCP connection. False when none could be made.
inline bool socket_pair(int fd[2]) {
    fd[0] = fd[1] = -1;
#ifdef _WIN32
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) return false;
    SOCKET listener = socket(AF_INET, SOCK_STREAM, 0);
    if (listener == INVALID_SOCKET) return false;
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    SOCKET a = INVALID_SOCKET, b = INVALID_SOCKET;
    if (bind(listener, (struct sockaddr *)&address, sizeof address) == 0 &&
        listen(listener, 1) == 0 &&
        getsockname(listener, (struct sockaddr *)&address, &length) == 0) {
        a = socket(AF_INET, SOCK_STREAM, 0);
        if (a != INVALID_SOCKET && connect(a, (struct sockaddr *)&address, sizeof address) == 0)
            b = accept(listener, nullptr, nullptr);
    }
    closesocket(listener);
    if (b == INVALID_SOCKET) {
        if (a != INVALID_SOCKET) closesocket(a);
        return false;
    }
    fd[0] = (int)a;
    fd[1] = (int)b;
    return true;
#else
    return socketpair(AF_UNIX, SOCK_STREAM, 0, fd) == 0;
#endif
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

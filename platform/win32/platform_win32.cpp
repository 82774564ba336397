// Windows side of the platform layer: Windows Sockets 1.1, select waits,
// system error texts from the message table, C run-time file descriptors.
#include "platform/net.h"
#include "platform/platform.h"

// Windows Sockets 2 first: windows.h must not bring the old one.
#include <winsock2.h>

#include <windows.h>
#include <bcrypt.h>

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>

namespace quillon {
namespace platform {

namespace {

// Process-wide, set without locking: the first context is set up before
// worker threads start.
bool g_socket_library_started = false;

inline SOCKET as_socket(int sock) { return (SOCKET)(intptr_t)sock; }

// Socket calls take int lengths; longer requests move what fits and report it.
inline int clamp_length(size_t count) { return count > INT_MAX ? INT_MAX : (int)count; }

// The C run-time reports file descriptor failures in errno and, when the
// system refused the call, in _doserrno. Leaves the system error number where
// last_error() reads it.
void keep_crt_error() {
    unsigned long dos = _doserrno;
    if (dos != 0) {
        SetLastError((DWORD)dos);
        return;
    }
    switch (errno) {
        case EBADF: SetLastError(ERROR_INVALID_HANDLE); break;
        case EINTR: SetLastError(WSAEINTR); break;
        case EAGAIN: SetLastError(WSAEWOULDBLOCK); break;
        case ENOSPC: SetLastError(ERROR_DISK_FULL); break;
        case EPIPE: SetLastError(ERROR_BROKEN_PIPE); break;
        case EACCES: SetLastError(ERROR_ACCESS_DENIED); break;
        case ENOMEM: SetLastError(ERROR_NOT_ENOUGH_MEMORY); break;
        default: SetLastError(ERROR_INVALID_PARAMETER); break;
    }
}

}  // namespace

// Windows keeps one last-error value per thread for system and socket calls
// alike; WSAGetLastError reads the same value as GetLastError.
int last_error() { return (int)GetLastError(); }

bool error_is_interrupted(int err) { return err == WSAEINTR; }

bool error_is_would_block(int err) { return err == WSAEWOULDBLOCK; }

bool error_is_in_progress(int err) { return err == WSAEINPROGRESS; }

void error_text(int err, char *buf, size_t capacity) {
    if (capacity == 0) return;
    // FormatMessageA fails rather than cut a text that does not fit, so the
    // message goes through a buffer of its own and is cut here.
    char text[1024];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             (DWORD)err, 0, text, sizeof text, nullptr);
    if (n == 0) {
        // No message for this number.
        snprintf(buf, capacity, "Unknown error %d", err);
        return;
    }
    // System messages end with a line break; the text goes into one line.
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ')) n--;
    if (n >= capacity) n = (DWORD)(capacity - 1);
    memcpy(buf, text, n);
    buf[n] = '\0';
}

bool socket_library_start() {
    if (g_socket_library_started) return true;
    WSADATA data;
    if (WSAStartup(MAKEWORD(1, 1), &data) != 0) return false;
    g_socket_library_started = true;
    return true;
}

void socket_library_cleanup() {
    if (!g_socket_library_started) return;
    g_socket_library_started = false;
    WSACleanup();
}

bool socket_library_started() { return g_socket_library_started; }

int socket_close(int sock) { return closesocket(as_socket(sock)); }

int socket_shutdown(int sock, int how) { return shutdown(as_socket(sock), how); }

long socket_send(int sock, const char *bytes, size_t count, int flags) {
    return send(as_socket(sock), bytes, clamp_length(count), flags);
}

long socket_recv(int sock, char *buffer, size_t capacity, int flags) {
    return recv(as_socket(sock), buffer, clamp_length(capacity), flags);
}

long socket_peek(int sock, char *buffer, size_t capacity) {
    return recv(as_socket(sock), buffer, clamp_length(capacity), MSG_PEEK);
}

int socket_set_nonblocking(int sock, bool on) {
    u_long mode = on ? 1 : 0;
    return ioctlsocket(as_socket(sock), FIONBIO, &mode) == 0 ? 0 : -1;
}

int socket_wait(int sock, bool for_write, int timeout) {
    // An error or hang-up counts as ready: the following call sees the
    // failure itself.
    return socket_wait_either(sock, !for_write, for_write, timeout);
}

int socket_probe(int sock, bool *readable, bool *writable) {
    fd_set read_set, write_set, failed;
    FD_ZERO(&read_set);
    FD_ZERO(&write_set);
    FD_ZERO(&failed);
    FD_SET(as_socket(sock), &read_set);
    FD_SET(as_socket(sock), &write_set);
    FD_SET(as_socket(sock), &failed);
    struct timeval no_wait = {0, 0};
    int r = select(0, &read_set, &write_set, &failed, &no_wait);
    if (r == SOCKET_ERROR) {
        *readable = *writable = false;
        return -1;
    }
    // A pending error reads as readable, so a peek that follows sees it.
    *readable =
        r > 0 && (FD_ISSET(as_socket(sock), &read_set) || FD_ISSET(as_socket(sock), &failed));
    *writable = r > 0 && FD_ISSET(as_socket(sock), &write_set);
    return r;
}

void fd_set_binary(int fd) { _setmode(fd, _O_BINARY); }

// Windows raises no signal for a write to a peer that has gone.
long call_without_sigpipe(long (*fn)(void *), void *arg) { return fn(arg); }

long fd_write(int fd, const char *bytes, size_t count) {
    _doserrno = 0;
    int n = _write(fd, bytes, (unsigned)clamp_length(count));
    if (n < 0) keep_crt_error();
    return n;
}

long fd_read(int fd, char *buffer, size_t capacity) {
    _doserrno = 0;
    int n = _read(fd, buffer, (unsigned)clamp_length(capacity));
    if (n < 0) keep_crt_error();
    return n;
}

bool random_bytes(void *buf, size_t count) {
    return BCryptGenRandom(nullptr, static_cast<PUCHAR>(buf), static_cast<ULONG>(count),
                           BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
}

int64_t time_from_utc(struct tm *tm) { return (int64_t)_mkgmtime64(tm); }

bool time_to_utc(int64_t t, struct tm *out) {
    __time64_t tt = (__time64_t)t;
    return _gmtime64_s(out, &tt) == 0;
}

bool time_to_local(int64_t t, struct tm *out) {
    __time64_t tt = (__time64_t)t;
    return _localtime64_s(out, &tt) == 0;
}

int64_t time_from_local(struct tm *tm) { return (int64_t)_mktime64(tm); }

long local_utc_offset(const struct tm *local) {
    // The run-time library keeps the zone's bias west of UTC and the
    // daylight saving bias, both in seconds.
    return -(_timezone + (local->tm_isdst > 0 ? _dstbias : 0));
}

bool local_zone_named_utc() { return false; }

}  // namespace platform
}  // namespace quillon

// Platform layer: everything that differs between Windows and POSIX.
// The subsystems call only these functions; platform/posix and
// platform/win32 each implement all of them.
#ifndef QUILLON_PLATFORM_H
#define QUILLON_PLATFORM_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

namespace quillon {
namespace platform {

// Socket values are int; -1 is none.
constexpr int kNoSocket = -1;

// Last error number of a socket or system call (errno, or
// WSAGetLastError/GetLastError on Windows).
int last_error();
// Error-number classes.
bool error_is_interrupted(int err);
bool error_is_would_block(int err);
bool error_is_in_progress(int err);
// The system text of an error number into buf (always NUL-terminated).
void error_text(int err, char *buf, size_t capacity);

// Starts the socket library once per process; true when it is usable.
// Sets the process-wide started flag the first time it succeeds.
bool socket_library_start();
// Stops it when socket_library_start started it, clearing the flag.
void socket_library_cleanup();
bool socket_library_started();

int socket_close(int sock);
int socket_shutdown(int sock, int how);
// send/recv on a socket; never raises SIGPIPE. Returns bytes moved or -1.
long socket_send(int sock, const char *bytes, size_t count, int flags);
long socket_recv(int sock, char *buffer, size_t capacity, int flags);
long socket_peek(int sock, char *buffer, size_t capacity);
// Puts a socket into non-blocking (true) or blocking (false) mode.
int socket_set_nonblocking(int sock, bool on);

// Waits until a socket is readable (for_write false) or writable.
// timeout: positive seconds, negative minus microseconds, 0 no limit.
// Returns >0 ready, 0 timed out, <0 failed (last_error() tells why).
int socket_wait(int sock, bool for_write, int timeout);
// Looks without waiting whether a socket is readable and writable. Returns
// >0 when either is, 0 when neither, <0 on failure.
int socket_probe(int sock, bool *readable, bool *writable);

// Runs fn(arg) so that a write inside it to a peer that has gone cannot
// raise SIGPIPE (as a TLS library writing to a socket would); returns fn's
// result with the platform error it left. Just calls fn where no such
// signal exists.
long call_without_sigpipe(long (*fn)(void *), void *arg);

// File descriptors (binary mode on Windows). fd_write never raises SIGPIPE.
void fd_set_binary(int fd);
long fd_write(int fd, const char *bytes, size_t count);
long fd_read(int fd, char *buffer, size_t capacity);

// Fills buf with count bytes from the system's source of randomness; false
// when it gives none.
bool random_bytes(void *buf, size_t count);

// 64-bit time conversions.
int64_t time_from_utc(struct tm *tm);           // timegm
bool time_to_utc(int64_t t, struct tm *out);    // gmtime_r
bool time_to_local(int64_t t, struct tm *out);  // localtime_r
// Broken-down local time to seconds (mktime); -1 when it cannot be done.
int64_t time_from_local(struct tm *tm);
// Offset from UTC, in seconds east, of a time broken down by time_to_local.
long local_utc_offset(const struct tm *local);
// True when the zone the C library last loaded for local time names itself
// UTC, with no offset and no daylight saving rule. A cheap hint, read from
// the library's zone globals without loading anything: false until a local
// time conversion has loaded the zone, and blind to leap seconds.
bool local_zone_named_utc();

}  // namespace platform
}  // namespace quillon

#endif

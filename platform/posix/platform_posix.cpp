// POSIX side of the platform layer.
#include "platform/net.h"
#include "platform/platform.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillon {
namespace platform {

namespace {
// Process-wide, set without locking: the first context is set up before
// worker threads start.
bool g_socket_library_started = false;
}  // namespace

// Must be read right after the failing call, since a later library call may overwrite errno.
int last_error() { return errno; }

bool error_is_interrupted(int err) { return err == EINTR; }

// POSIX lets the two numbers differ, so both are tested.
bool error_is_would_block(int err) { return err == EWOULDBLOCK || err == EAGAIN; }

bool error_is_in_progress(int err) { return err == EINPROGRESS; }

void error_text(int err, char *buf, size_t capacity) {
    if (capacity == 0) return;
    buf[0] = '\0';
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
    // GNU strerror_r may return a static text instead of filling buf.
    const char *text = strerror_r(err, buf, capacity);
    if (text != buf) {
        size_t n = strlen(text);
        if (n >= capacity) n = capacity - 1;
        memcpy(buf, text, n);
        buf[n] = '\0';
    }
#else
    // The POSIX form returns a status instead of a text; on failure the buffer is emptied rather
    // than left with whatever was written.
    if (strerror_r(err, buf, capacity) != 0) buf[0] = '\0';
#endif
    buf[capacity - 1] = '\0';
}

// POSIX sockets need no start-up, so this only records the flag that socket_library_started
// reports, and repeated calls change nothing.
bool socket_library_start() {
    g_socket_library_started = true;
    return true;
}

void socket_library_cleanup() { g_socket_library_started = false; }

bool socket_library_started() { return g_socket_library_started; }

int socket_close(int sock) { return close(sock); }

int socket_shutdown(int sock, int how) { return shutdown(sock, how); }

long socket_send(int sock, const char *bytes, size_t count, int flags) {
    // MSG_NOSIGNAL turns the SIGPIPE of a closed peer into a plain EPIPE failure, without the
    // signal mask work that fd_write needs.
    return (long)send(sock, bytes, count, flags | MSG_NOSIGNAL);
}

long socket_recv(int sock, char *buffer, size_t capacity, int flags) {
    return (long)recv(sock, buffer, capacity, flags);
}

// The bytes stay queued, so the next socket_recv returns them again. On a blocking socket this
// waits when nothing has arrived.
long socket_peek(int sock, char *buffer, size_t capacity) {
    return (long)recv(sock, buffer, capacity, MSG_PEEK);
}

int socket_set_nonblocking(int sock, bool on) {
    // The current flags are read first because F_SETFL replaces the whole set; writing O_NONBLOCK
    // alone would drop the others.
    int flags = fcntl(sock, F_GETFL, 0);
    if (flags < 0) return -1;
    flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return fcntl(sock, F_SETFL, flags);
}

int socket_wait(int sock, bool for_write, int timeout) {
    // An error or hang-up counts as ready: the following call sees the
    // failure itself.
    return socket_wait_either(sock, !for_write, for_write, timeout);
}

int socket_probe(int sock, bool *readable, bool *writable) {
    struct pollfd p;
    p.fd = sock;
    p.events = POLLIN | POLLOUT;
    p.revents = 0;
    int r = poll(&p, 1, 0);
    *readable = r > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR));
    *writable = r > 0 && (p.revents & POLLOUT);
    // For a descriptor that is not open, poll still succeeds and returns 1 with POLLNVAL, so that
    // case is turned into a failure here.
    if (r > 0 && (p.revents & POLLNVAL)) return -1;
    return r;
}

void fd_set_binary(int) {}

long call_without_sigpipe(long (*fn)(void *), void *arg) {
    // A write to a pipe or socket whose reader has gone raises SIGPIPE, which
    // would end the host process: hold the signal back on this thread during
    // the call and drop the one the call raised (one already pending stays).
    sigset_t pipe_only, old_mask, pending;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    // Standard signals do not queue: a SIGPIPE raised while one is pending merges with it. The
    // earlier state therefore has to be known before fn runs, to decide whether the pending one
    // may be removed.
    sigpending(&pending);
    bool was_pending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_only, &old_mask);
    long r = fn(arg);
    // The signal calls below can change errno, so fn's value is kept aside and put back last for
    // last_error().
    int err = errno;
    if (!was_pending) {
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE) == 1) {
            // A zero time-out takes the pending signal without waiting; the loop repeats only when
            // another signal interrupts it.
            struct timespec no_wait = {0, 0};
            while (sigtimedwait(&pipe_only, nullptr, &no_wait) < 0 && errno == EINTR) {
            }
        }
    }
    // The mask comes back only after the signal was taken, as unblocking earlier would deliver it.
    // Restoring the old mask, rather than unblocking SIGPIPE, keeps it blocked for a caller that
    // had blocked it.
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    errno = err;
    return r;
}

// MSG_NOSIGNAL exists only for socket sends, so a write to any descriptor goes through
// call_without_sigpipe. The three arguments travel in a local structure, which outlives the call
// because fn runs before this returns. The count may be smaller than asked.
long fd_write(int fd, const char *bytes, size_t count) {
    struct Call {
        int fd;
        const char *bytes;
        size_t count;
    } call = {fd, bytes, count};
    return call_without_sigpipe(
        [](void *arg) {
            Call *c = static_cast<Call *>(arg);
            return (long)write(c->fd, c->bytes, c->count);
        },
        &call);
}

long fd_read(int fd, char *buffer, size_t capacity) { return (long)read(fd, buffer, capacity); }

// getrandom may deliver fewer bytes than asked or be interrupted, so the loop goes on until count
// reaches 0. On false the buffer may be partly filled and must not be used.
bool random_bytes(void *buf, size_t count) {
    char *p = static_cast<char *>(buf);
    while (count) {
        ssize_t n = getrandom(p, count, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

// timegm also normalises the fields of tm in place, so the caller's structure can change.
int64_t time_from_utc(struct tm *tm) { return (int64_t)timegm(tm); }

bool time_to_utc(int64_t t, struct tm *out) {
    time_t tt = (time_t)t;
    return gmtime_r(&tt, out) != nullptr;
}

bool time_to_local(int64_t t, struct tm *out) {
    time_t tt = (time_t)t;
    return localtime_r(&tt, out) != nullptr;
}

int64_t time_from_local(struct tm *tm) { return (int64_t)mktime(tm); }

long local_utc_offset(const struct tm *local) { return local->tm_gmtoff; }

bool local_zone_named_utc() {
#if defined(__GLIBC__)
    const char *name = tzname[0];
    // The letters are compared in order and stop at the first mismatch, so a shorter name is not
    // read past its end. A zone named GMT gives false even with no offset.
    return daylight == 0 && timezone == 0 && name && name[0] == 'U' && name[1] == 'T' &&
           name[2] == 'C' && name[3] == '\0';
#else
    return false;
#endif
}

}  // namespace platform
}  // namespace quillon

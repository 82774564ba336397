// The default send_hook and recv_hook: a socket (optionally through TLS), a
// standard stream object, or a file descriptor.
#include <limits.h>
#include <openssl/bio.h>
#include <openssl/ssl.h>

#include <istream>
#include <ostream>

#include "io/io_internal.h"
#include "platform/platform.h"

namespace quillon {
namespace {

// Wait between retries when TLS or a non-blocking socket asks to try again
// (minus microseconds, as the time-out fields).
constexpr int kRetryWait = -10000;

inline int clamp_int(size_t n) { return n > INT_MAX ? INT_MAX : static_cast<int>(n); }

inline bool error_is_retry(int err) {
    return platform::error_is_interrupted(err) || platform::error_is_would_block(err);
}

inline void record_error(struct soap *s, int err) {
    s->system_error = err;
    s->system_error_kind = SYSTEM_ERROR_NUMBER;
}

// Waits for the socket with the given time-out, again after an interrupted
// wait. >0 ready; 0 timed out (system_error 0); <0 failed (system_error set).
int wait_socket(struct soap *s, bool for_write, int timeout) {
    for (;;) {
        int r = platform::socket_wait(s->conn_socket, for_write, timeout);
        if (r > 0) return r;
        if (r == 0) {
            record_error(s, 0);
            return 0;
        }
        int err = platform::last_error();
        if (!error_is_retry(err)) {
            record_error(s, err);
            return -1;
        }
    }
}

// Result of one write attempt that TLS refused for good.
constexpr long kTlsFailed = -2;

// One TLS or BIO call, held apart from SIGPIPE: OpenSSL writes to its socket
// without MSG_NOSIGNAL, also while reading (alerts, key updates).
struct TlsCall {
    struct soap *s;
    char *buffer;
    size_t n;
    enum { kSslWrite, kBioWrite, kSslRead, kBioRead } op;
};

long run_tls_call(void *arg) {
    TlsCall *c = static_cast<TlsCall *>(arg);
    int n = clamp_int(c->n);
    switch (c->op) {
        case TlsCall::kSslWrite: return SSL_write(c->s->tls_connection, c->buffer, n);
        case TlsCall::kBioWrite: return BIO_write(c->s->tls_bio, c->buffer, n);
        case TlsCall::kSslRead: return SSL_read(c->s->tls_connection, c->buffer, n);
        case TlsCall::kBioRead: return BIO_read(c->s->tls_bio, c->buffer, n);
    }
    return -1;
}

inline int tls_call(struct soap *s, decltype(TlsCall::kSslRead) op, const char *buffer, size_t n) {
    TlsCall call = {s, const_cast<char *>(buffer), n, op};
    return static_cast<int>(platform::call_without_sigpipe(run_tls_call, &call));
}

// TLS errors after which the call may simply be tried again.
inline bool tls_may_retry(struct soap *s, int r) {
    int e = SSL_get_error(s->tls_connection, r);
    return e == SSL_ERROR_NONE || e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE;
}

// One write attempt on the connection: bytes written, 0 or -1 with the
// platform error set, or kTlsFailed.
long socket_write(struct soap *s, const char *bytes, size_t n) {
    if (s->tls_connection) {
        int r = tls_call(s, TlsCall::kSslWrite, bytes, n);
        if (r <= 0 && !tls_may_retry(s, r)) return kTlsFailed;
        return r;
    }
    if (s->tls_bio) return tls_call(s, TlsCall::kBioWrite, bytes, n);
    return platform::socket_send(s->conn_socket, bytes, n, s->io_socket_flags);
}

size_t socket_read(struct soap *s, char *buffer, size_t n) {
    for (;;) {
        // Bytes that TLS already holds need no wait on the socket.
        bool pending = s->tls_connection && SSL_pending(s->tls_connection) > 0;
        if (s->timeout_recv && !pending && wait_socket(s, false, s->timeout_recv) <= 0) return 0;
        bool want_write = false;
        if (s->tls_connection) {
            int r = tls_call(s, TlsCall::kSslRead, buffer, n);
            if (r > 0) return static_cast<size_t>(r);
            if (!tls_may_retry(s, r)) return 0;
            want_write = SSL_get_error(s->tls_connection, r) == SSL_ERROR_WANT_WRITE;
        } else if (s->tls_bio) {
            int r = tls_call(s, TlsCall::kBioRead, buffer, n);
            return r > 0 ? static_cast<size_t>(r) : 0;
        } else {
            long r = platform::socket_recv(s->conn_socket, buffer, n, s->io_socket_flags);
            if (r >= 0) return static_cast<size_t>(r);
            int err = platform::last_error();
            if (!error_is_retry(err)) {
                record_error(s, err);
                return 0;
            }
        }
        // Asked to try again: give the socket a moment, then start over.
        if (platform::socket_wait(s->conn_socket, want_write, kRetryWait) < 0) {
            int err = platform::last_error();
            if (!platform::error_is_interrupted(err)) {
                record_error(s, err);
                return 0;
            }
        }
    }
}

}  // namespace

int io_default_send(struct soap *s, const char *bytes, size_t n) {
    if (s->out_stream) {
        // A stream the application set to throw must not throw through the
        // library: its failure is a failed write.
        try {
            s->out_stream->write(bytes, static_cast<std::streamsize>(n));
            return s->out_stream->good() ? STATUS_OK : STATUS_EOF;
        } catch (...) {
            return STATUS_EOF;
        }
    }
    while (n) {
        long written;
        if (s->conn_socket == platform::kNoSocket) {
            written = platform::fd_write(s->out_fd, bytes, n);
        } else {
            // The time-out applies to each wait anew.
            if (s->timeout_send && wait_socket(s, true, s->timeout_send) <= 0) return STATUS_EOF;
            written = socket_write(s, bytes, n);
            if (written == kTlsFailed) return STATUS_EOF;
        }
        if (written <= 0) {
            int err = platform::last_error();
            if (!error_is_retry(err)) {
                record_error(s, err);
                return STATUS_EOF;
            }
            // A full non-blocking socket without a send time-out (the
            // receive time-out made it non-blocking): wait until it drains.
            if (s->conn_socket != platform::kNoSocket && !s->timeout_send &&
                platform::error_is_would_block(err) && wait_socket(s, true, 0) < 0)
                return STATUS_EOF;
            continue;
        }
        bytes += written;
        n -= static_cast<size_t>(written);
    }
    return STATUS_OK;
}

size_t io_default_recv(struct soap *s, char *buffer, size_t n) {
    s->system_error = 0;
    if (s->in_stream) {
        if (!s->in_stream->good()) return 0;
        try {
            s->in_stream->read(buffer, static_cast<std::streamsize>(n));
        } catch (...) {
            // Thrown at the end by a stream set to throw: what was read counts.
        }
        return static_cast<size_t>(s->in_stream->gcount());
    }
    if (s->conn_socket == platform::kNoSocket) {
        long r = platform::fd_read(s->in_fd, buffer, n);
        if (r < 0) {
            record_error(s, platform::last_error());
            return 0;
        }
        return static_cast<size_t>(r);
    }
    return socket_read(s, buffer, n);
}

}  // namespace quillon

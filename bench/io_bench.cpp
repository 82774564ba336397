// Buffered send and receive of a 64 MiB message through a socket pair,
// against a plain write/read loop moving the same bytes. The peer is the
// same plain loop in every case.
#include <benchmark/benchmark.h>
#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "quillon.h"

namespace {

constexpr size_t kMessage = 64u << 20;
constexpr size_t kPiece = 65536;

const char *message() {
    static std::vector<char> m = [] {
        std::vector<char> v(kMessage);
        for (size_t i = 0; i < kMessage; i++) v[i] = (char)('a' + i % 26);
        return v;
    }();
    return m.data();
}

void plain_read(int fd, size_t n) {
    static thread_local char buf[kPiece];
    while (n) {
        ssize_t r = read(fd, buf, n < kPiece ? n : kPiece);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) abort();
        n -= (size_t)r;
    }
}

void plain_write(int fd, const char *p, size_t n) {
    while (n) {
        ssize_t r = write(fd, p, n < kPiece ? n : kPiece);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) abort();
        p += r;
        n -= (size_t)r;
    }
}

// A socket pair whose end 0 belongs to a context. Each iteration moves the
// whole message: body(context, fd0) on this thread, the peer on fd1.
template <typename Body>
void run(benchmark::State &state, bool peer_reads, Body body) {
    int fd[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fd)) abort();
    struct soap *s = soap_new();
    s->conn_socket = fd[0];
    for (auto _ : state) {
        std::thread peer = peer_reads ? std::thread(plain_read, fd[1], kMessage)
                                      : std::thread(plain_write, fd[1], message(), kMessage);
        body(s, fd[0]);
        peer.join();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kMessage);
    s->conn_socket = -1;
    soap_done(s);
    soap_del(s);
    close(fd[0]);
    close(fd[1]);
}

// Send: the message goes in pieces of state.range(0) bytes through
// soap_send_raw in the buffered kind.
void BM_soap_send_buffered(benchmark::State &state) {
    size_t piece = (size_t)state.range(0);
    run(state, true, [piece](struct soap *s, int) {
        s->output_mode = MODE_XFER_BUFFERED;
        soap_begin_send(s);
        for (size_t at = 0; at < kMessage; at += piece)
            if (soap_send_raw(s, message() + at, piece)) abort();
        if (soap_end_send(s)) abort();
    });
}
BENCHMARK(BM_soap_send_buffered)
    ->Arg(kMessage)
    ->Arg(4096)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The plain loop writes pieces of at most state.range(0) bytes.
void BM_plain_write(benchmark::State &state) {
    size_t piece = (size_t)state.range(0) < kPiece ? (size_t)state.range(0) : kPiece;
    run(state, true, [piece](struct soap *, int fd) {
        for (size_t at = 0; at < kMessage; at += piece) plain_write(fd, message() + at, piece);
    });
}
BENCHMARK(BM_plain_write)->Arg(kMessage)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();

// Receive: buffer refills through soap_recv_raw.
void BM_soap_recv_buffered(benchmark::State &state) {
    run(state, false, [](struct soap *s, int) {
        for (size_t total = 0; total < kMessage; total += s->io_length)
            if (soap_recv_raw(s)) abort();
    });
}
BENCHMARK(BM_soap_recv_buffered)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_plain_read(benchmark::State &state) {
    run(state, false, [](struct soap *, int fd) { plain_read(fd, kMessage); });
}
BENCHMARK(BM_plain_read)->Unit(benchmark::kMillisecond)->UseRealTime();

// Receive byte by byte through the exported soap_getchar (one call per
// byte), against a plain read loop that also looks at every byte.
void BM_soap_getchar(benchmark::State &state) {
    run(state, false, [](struct soap *s, int) {
        unsigned sum = 0;
        for (size_t i = 0; i < kMessage; i++) sum += (unsigned)soap_getchar(s);
        benchmark::DoNotOptimize(sum);
    });
}
BENCHMARK(BM_soap_getchar)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_plain_read_bytes(benchmark::State &state) {
    run(state, false, [](struct soap *, int fd) {
        static char buf[kPiece];
        unsigned sum = 0;
        for (size_t n = kMessage; n;) {
            ssize_t r = read(fd, buf, n < kPiece ? n : kPiece);
            if (r <= 0) abort();
            for (ssize_t i = 0; i < r; i++) sum += (unsigned char)buf[i];
            n -= (size_t)r;
        }
        benchmark::DoNotOptimize(sum);
    });
}
BENCHMARK(BM_plain_read_bytes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

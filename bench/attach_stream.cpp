// A large attachment sent by one process and received by another over HTTP
// on the loopback interface, MTOM and DIME, with a known Content-Length and
// chunked: the sender's contents come from its streaming read hook, the
// receiver's go to its streaming write hook. Each side reports its peak
// resident memory; the throughput is set against a plain socket copy of the
// same bytes between two processes of this program, in the same run.
//
// A second table keeps a 100 MiB attachment in memory on both sides (no
// hooks) and reports what each side holds beyond the attachment's bytes.
//
// Usage: attach_stream [--size MiB] [--memory-size MiB] [--rounds n]
// (at most 2047 MiB: the body value's size is a signed 32-bit number)
// (the roles "recv", "send", "plain-recv" and "plain-send" are this
// program's own children).
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "quillon.h"

namespace {

// Run without a role, the program is a parent that starts a receiver and a sender as children for
// each transfer, reads their short reports from stdout pipes and prints two tables. The receiver
// prints its port once it listens, the sender connects to that port, and both report again after
// the transfer; these lines and the argument lists are the whole protocol between parent and
// children. Both sides derive the contents from one generated pattern, so the receiver checks them
// without a reference copy. A transfer counts only if both children exit with 0 and the receiver
// saw the full size unchanged.
constexpr size_t kPattern = 1 << 16;

// The bytes of the attachment: a fixed pseudo-random run of 64 KiB,
// repeated. Every receiver compares what it gets with it.
const unsigned char *pattern() {
    static unsigned char p[kPattern];
    static bool made = false;
    if (!made) {
        // The state must start nonzero, because the three shift-and-xor steps turn zero into zero
        // again. The fixed start gives sender and receiver the same bytes although they are
        // separate processes.
        uint64_t x = 0x9E3779B97F4A7C15ull;
        for (size_t i = 0; i < kPattern; i++) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            p[i] = static_cast<unsigned char>(x);
        }
        made = true;
    }
    return p;
}

// The monotonic clock is not moved by changes to the wall clock; only the difference of two calls
// has a meaning.
double now() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// On Linux ru_maxrss is in KiB and is a high-water mark that never falls, so each transfer is
// measured in newly started processes.
long peak_rss_kib() {
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// What a receiver got: the bytes counted and checked against the pattern
// at their place in the stream.
struct Check {
    // The count doubles as the position in the pattern, so pieces have to be added in stream order
    // and without gaps.
    uint64_t bytes = 0;
    bool intact = true;
    void add(const char *p, size_t n) {
        while (n) {
            // A piece that crosses the end of the pattern is compared in parts. With bytes = 65000
            // and n = 1000, the first pass checks 536 bytes at offset 65000 and the second 464
            // bytes at offset 0.
            size_t at = bytes % kPattern, k = kPattern - at < n ? kPattern - at : n;
            if (memcmp(p, pattern() + at, k)) intact = false;
            bytes += k;
            p += k;
            n -= k;
        }
    }
};

// ---- plain socket copy ----

// The options the library gives its sockets (64 KiB buffers, no delay), so
// that both copies move their bytes through alike configured sockets.
void like_the_library(int fd) {
    int size = 1 << 16, one = 1;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// The port in the address stays 0, so the kernel picks a free one and getsockname reads it back.
// Returns the listening descriptor, or -1 with *port left unset.
int listen_loopback(int *port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    // Buffer sizes have to be set before listen, since TCP settles its window scaling while the
    // connection is being made.
    if (fd >= 0) like_the_library(fd);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) || listen(fd, 1) ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n))
        return -1;
    *port = ntohs(a.sin_port);
    return fd;
}

// A short or altered stream does not by itself make the exit status nonzero; the parent finds it
// by comparing the printed count and flag.
int plain_recv(uint64_t size) {
    int port;
    int lfd = listen_loopback(&port);
    if (lfd < 0) return 1;
    printf("%d\n", port);
    // Stdout is a pipe here and therefore fully buffered. Without the flush the parent would wait
    // for the port while this process waits in accept.
    fflush(stdout);
    int fd = accept(lfd, nullptr, nullptr);
    like_the_library(fd);
    std::vector<char> buffer(kPattern);
    Check got;
    while (got.bytes < size) {
        ssize_t r = read(fd, buffer.data(), buffer.size());
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got.add(buffer.data(), static_cast<size_t>(r));
    }
    // The byte is sent only after the last read, so the sender's clock covers delivery and
    // checking, not just the filling of socket buffers.
    char ack = 'k';
    if (write(fd, &ack, 1) != 1) return 1;
    close(fd);
    printf("%llu %d %ld\n", static_cast<unsigned long long>(got.bytes), got.intact ? 1 : 0,
           peak_rss_kib());
    return 0;
}

int plain_send(int port, uint64_t size) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    like_the_library(fd);
    double begun = now();
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a)) return 1;
    uint64_t sent = 0;
    while (sent < size) {
        // One write goes at most to the end of the pattern. A partial write needs no special care:
        // after 65636 bytes sent, the next one starts at offset 100 with up to 65436 bytes.
        size_t at = sent % kPattern, k = kPattern - at;
        if (k > size - sent) k = static_cast<size_t>(size - sent);
        ssize_t r = write(fd, pattern() + at, k);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return 1;
        sent += static_cast<uint64_t>(r);
    }
    char ack;
    if (read(fd, &ack, 1) != 1) return 1;
    double seconds = now() - begun;
    close(fd);
    printf("%.6f %ld\n", seconds, peak_rss_kib());
    return 0;
}

// ---- the library's two sides ----

const struct namespace_entry kNamespaces[] = {
    {"SOAP-ENV", "http://schemas.xmlsoap.org/soap/envelope/", "http://www.w3.org/*/soap-envelope",
     nullptr},
    {"SOAP-ENC", "http://schemas.xmlsoap.org/soap/encoding/", "http://www.w3.org/*/soap-encoding",
     nullptr},
    {"xsi", "http://www.w3.org/2001/XMLSchema-instance", nullptr, nullptr},
    {"xsd", "http://www.w3.org/2001/XMLSchema", nullptr, nullptr},
    {"xop", "http://www.w3.org/2004/08/xop/include", nullptr, nullptr},
    {"ex", "urn:quillon:example", nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr}};

// The body's binary value, shaped as a one-dimensional array record.
struct Blob {
    // In streamed runs this points to a Source instead of to the bytes. write_upload casts the
    // whole record to array_record, so the order and types of the two fields must not change.
    void *data;
    int32_t size[1];
};

// The application's source of the attachment: the pattern, size bytes.
struct Source {
    uint64_t size;
    // Only read_source moves this, and only forward, so one Source can be read through once.
    uint64_t at = 0;
};

// The handle is passed on unchanged and read_source casts it to Source, so it has to be the
// pointer that lib_send stores in file.data.
void *open_source(struct soap *, void *handle, const char *, const char *, const char *) {
    return handle;
}
// Fills the buffer completely unless the source runs out, and returns 0 at its end. For 100000
// bytes and a capacity of 65536 the calls return 65536, 34464 and 0.
size_t read_source(struct soap *, void *handle, char *buffer, size_t capacity) {
    Source *src = static_cast<Source *>(handle);
    size_t n = 0;
    while (n < capacity && src->at < src->size) {
        size_t at = src->at % kPattern, k = kPattern - at;
        if (k > capacity - n) k = capacity - n;
        if (k > src->size - src->at) k = static_cast<size_t>(src->size - src->at);
        memcpy(buffer + n, pattern() + at, k);
        n += k;
        src->at += k;
    }
    return n;
}
// There is nothing to release, because the Source is a local variable of lib_send.
void close_source(struct soap *, void *) {}

// Filled by write_sink in streamed runs and by lib_recv itself in memory runs. It is never reset,
// which works because a receiver process handles one transfer.
Check received;
int closed_sinks = 0;
void *open_sink(struct soap *) { return &received; }
// A mismatch is only recorded, not returned as an error, so the transfer runs to its end and the
// parent still gets a full report.
int write_sink(struct soap *, void *handle, const char *bytes, size_t n) {
    static_cast<Check *>(handle)->add(bytes, n);
    return STATUS_OK;
}
void close_sink(struct soap *, void *) { closed_sinks++; }

// lib_send may call this twice, for counting and for sending. Each step returns nonzero on
// failure, and the chains stop at the first one that does.
int write_upload(struct soap *s, Blob *file) {
    if (soap_envelope_begin_out(s) || soap_body_begin_out(s) ||
        soap_element_begin_out(s, "ex:upload", 0, nullptr))
        return s->status;
    // The attachment call has succeeded only if it returns -1 and leaves the status at 0. Any
    // other result with a zero status becomes STATUS_FATAL_ERROR, so that the caller cannot take
    // it for success.
    if (soap_attachment(s, "ex:file", -1, file, reinterpret_cast<struct array_record *>(file),
                        "cid:file-1", "application/octet-stream", nullptr, 1, nullptr, 7001) !=
            -1 ||
        s->status)
        return s->status ? s->status : STATUS_FATAL_ERROR;
    if (soap_element_end_out(s, "ex:upload") || soap_body_end_out(s) || soap_envelope_end_out(s))
        return s->status;
    return STATUS_OK;
}

// Ends the child with status 1, which the parent sees in finish; the message goes to stderr
// because stdout carries the report.
void fail(struct soap *s, const char *step) {
    fprintf(stderr, "%s: status %d\n", step, s->status);
    soap_print_fault(s, stderr);
    exit(1);
}

int lib_recv(bool mtom, bool streamed) {
    struct soap *s = soap_new();
    s->namespace_table = kNamespaces;
    if (soap_bind(s, "127.0.0.1", 0, 1) < 0) fail(s, "bind");
    struct sockaddr_in a = {};
    socklen_t n = sizeof a;
    getsockname(s->master_socket, reinterpret_cast<sockaddr *>(&a), &n);
    printf("%d\n", ntohs(a.sin_port));
    fflush(stdout);
    if (soap_accept(s) < 0) fail(s, "accept");
    // The hooks are set before soap_begin_recv reads anything. Both families share one sink, and
    // the lambdas only adapt the differing parameter lists of the open hooks.
    if (streamed) {
        s->dime_recv_open_hook = [](struct soap *t, const char *, const char *,
                                    const char *) { return open_sink(t); };
        s->mime_recv_open_hook = [](struct soap *t, void *, const char *, const char *,
                                    const char *, int) { return open_sink(t); };
        s->dime_recv_write_hook = s->mime_recv_write_hook = write_sink;
        s->dime_recv_close_hook = s->mime_recv_close_hook = close_sink;
    }
    unsigned char *data = nullptr;
    int size = 0;
    char *id, *type, *options;
    if (soap_begin_recv(s) || soap_envelope_begin_in(s) || soap_recv_header(s) ||
        soap_body_begin_in(s) || soap_element_begin_in(s, "ex:upload", 0, nullptr) ||
        soap_element_begin_in(s, "ex:file", 0, nullptr))
        fail(s, "request");
    if (mtom ? soap_xop_forward(s, &data, &size, &id, &type, &options)
             : soap_dime_forward(s, &data, &size, &id, &type, &options))
        fail(s, "reference");
    if ((s->in_body && soap_element_end_in(s, "ex:file")) ||
        soap_element_end_in(s, "ex:upload") || soap_body_end_in(s) || soap_envelope_end_in(s) ||
        soap_end_recv(s))
        fail(s, "request end");
    // In memory runs the contents are checked here in one piece. In streamed runs the sink has
    // already counted them, and adding them again would double the total.
    if (!streamed && data) received.add(reinterpret_cast<char *>(data), static_cast<size_t>(size));
    if (soap_send_empty_response(s, 202)) fail(s, "answer");
    printf("%llu %d %ld\n", static_cast<unsigned long long>(received.bytes),
           received.intact && (!streamed || closed_sinks == 1) ? 1 : 0, peak_rss_kib());
    soap_end(s);
    soap_free(s);
    return 0;
}

int lib_send(int port, bool mtom, bool chunked, bool streamed, uint64_t size) {
    struct soap *s = soap_new();
    s->namespace_table = kNamespaces;
    s->output_mode = MODE_DIME | (mtom ? MODE_MTOM : 0) | (chunked ? MODE_XFER_CHUNKED : 0);
    Source src{size};
    std::vector<char> memory;
    // The cast keeps its value because main refuses sizes above 0x7FFFFFFF.
    Blob file = {&src, {static_cast<int32_t>(size)}};
    if (streamed) {
        s->dime_send_open_hook = open_source;
        s->mime_send_open_hook = open_source;
        s->dime_send_read_hook = s->mime_send_read_hook = read_source;
        s->dime_send_close_hook = s->mime_send_close_hook = close_source;
    } else {
        // The copy is built before the clock starts, so filling it is not timed. 100 MiB take 1600
        // pattern copies; a size that is no multiple of 64 KiB ends with a shorter one.
        memory.resize(size);
        for (uint64_t at = 0; at < size; at += kPattern)
            memcpy(&memory[at], pattern(), size - at < kPattern ? size - at : kPattern);
        file.data = memory.data();
    }
    std::string url = "http://127.0.0.1:" + std::to_string(port) + "/upload";
    double begun = now();
    if (soap_begin_count(s)) fail(s, "count");
    // The body is written for measuring only if soap_begin_count has left the counting mode on;
    // otherwise it is written once, after the connection is made.
    if ((s->active_mode & MODE_COUNTING) && write_upload(s, &file)) fail(s, "count");
    if (soap_end_count(s) || soap_connect(s, url.c_str(), "urn:upload") ||
        write_upload(s, &file) || soap_end_send(s))
        fail(s, "send");
    // Waiting for the answer ends the timing after the receiver has read the request, as the
    // acknowledging byte does in the plain copy.
    if (soap_recv_empty_response(s)) fail(s, "answer");
    double seconds = now() - begun;
    printf("%.6f %ld\n", seconds, peak_rss_kib());
    soap_end(s);
    soap_free(s);
    return 0;
}

// ---- the orchestrating parent ----

struct Child {
    pid_t pid;
    FILE *out;
};

Child spawn(const std::vector<std::string> &args) {
    int fd[2];
    if (pipe(fd)) abort();
    pid_t pid = fork();
    if (pid == 0) {
        // The child's stdout becomes the pipe. Both original descriptors are closed, so that
        // descriptor 1 alone holds the write end.
        dup2(fd[1], 1);
        close(fd[0]);
        close(fd[1]);
        std::vector<char *> argv;
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv("/proc/self/exe", argv.data());
        // Reached only if execv fails. _exit skips the flushing of stdio buffers inherited from
        // the parent, which would print pending table text twice.
        _exit(127);
    }
    // If the parent kept its write end, fscanf would never see the end of the pipe when a child
    // dies without a report.
    close(fd[1]);
    return {pid, fdopen(fd[0], "r")};
}

bool finish(Child c) {
    int status;
    fclose(c.out);
    return waitpid(c.pid, &status, 0) == c.pid && WIFEXITED(status) && !WEXITSTATUS(status);
}

struct Result {
    bool ok = false;
    double seconds = 0;
    long send_rss = 0, recv_rss = 0;  // KiB
};

// One transfer: the receiver role first (it prints its port), then the
// sender role with that port.
Result transfer(const char *self, const std::vector<std::string> &recv_args,
                std::vector<std::string> send_args, uint64_t size) {
    Result r;
    std::vector<std::string> ra = {self};
    ra.insert(ra.end(), recv_args.begin(), recv_args.end());
    Child receiver = spawn(ra);
    int port = 0;
    // This blocks until the receiver listens, so the sender can connect without retrying. A
    // receiver that fails earlier closes the pipe and gives the result with ok = false.
    if (fscanf(receiver.out, "%d", &port) != 1) {
        finish(receiver);
        return r;
    }
    // The final layout must match the argument counts in main: {"send", "mtom", "chunked",
    // "streamed"} becomes program, four words, port and size, which is argc 7.
    send_args.insert(send_args.begin(), self);
    send_args.push_back(std::to_string(port));
    send_args.push_back(std::to_string(size));
    Child sender = spawn(send_args);
    unsigned long long bytes = 0;
    int intact = 0;
    bool got_send = fscanf(sender.out, "%lf %ld", &r.seconds, &r.send_rss) == 2;
    bool got_recv = fscanf(receiver.out, "%llu %d %ld", &bytes, &intact, &r.recv_rss) == 3;
    // The single & is deliberate in effect: both children are waited for even when the first has
    // failed, where && would skip the second.
    bool ended = finish(sender) & finish(receiver);
    r.ok = ended && got_send && got_recv && bytes == size && intact;
    return r;
}

double mib_per_s(uint64_t size, double seconds) { return size / seconds / (1 << 20); }

// Takes a copy because it sorts. The vector must not be empty; {3, 1, 2} gives 2 and {1, 2, 3, 4}
// gives 2.5.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char **argv) {
    // Set before the role is looked at, so it holds in the children too: writing to a closed
    // connection then returns an error instead of killing the process.
    signal(SIGPIPE, SIG_IGN);
    if (argc >= 2) {
        std::string role = argv[1];
        if (role == "plain-recv" && argc == 3) return plain_recv(strtoull(argv[2], nullptr, 10));
        if (role == "plain-send" && argc == 4)
            return plain_send(atoi(argv[2]), strtoull(argv[3], nullptr, 10));
        // recv <mtom|dime> <streamed|memory>
        if (role == "recv" && argc == 4)
            return lib_recv(!strcmp(argv[2], "mtom"), !strcmp(argv[3], "streamed"));
        // send <mtom|dime> <length|chunked> <streamed|memory> <port> <size>
        if (role == "send" && argc == 7)
            return lib_send(atoi(argv[5]), !strcmp(argv[2], "mtom"), !strcmp(argv[3], "chunked"),
                            !strcmp(argv[4], "streamed"), strtoull(argv[6], nullptr, 10));
    }
    uint64_t size = 1024ull << 20, memory_size = 100ull << 20;
    int rounds = 5;
    // Options are read in pairs; an unknown pair is skipped, and so is a last word without a
    // value.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "--size")) size = strtoull(argv[i + 1], nullptr, 10) << 20;
        else if (!strcmp(argv[i], "--memory-size"))
            memory_size = strtoull(argv[i + 1], nullptr, 10) << 20;
        else if (!strcmp(argv[i], "--rounds")) rounds = atoi(argv[i + 1]);
    }
    if (size > 0x7FFFFFFFull || memory_size > 0x7FFFFFFFull) {
        fprintf(stderr, "a body value's size is a signed 32-bit number: at most 2047 MiB\n");
        return 2;
    }
    const char *self = argv[0];
    // kind and framing are handed to the children word for word and compared there as strings.
    struct Case {
        const char *name, *kind, *framing;
    };
    const Case cases[] = {{"MTOM, Content-Length", "mtom", "length"},
                          {"MTOM, chunked", "mtom", "chunked"},
                          {"DIME, Content-Length", "dime", "length"},
                          {"DIME, chunked", "dime", "chunked"}};
    bool all_ok = true;
    printf("streamed attachment of %llu MiB; medians of %d interleaved rounds (library, then a\n"
           "plain socket copy of the same bytes); ratio = median of the rounds' ratios\n",
           static_cast<unsigned long long>(size >> 20), rounds);
    printf("%-22s %12s %12s %7s %14s %14s\n", "case", "lib MiB/s", "plain MiB/s", "ratio",
           "send peak MiB", "recv peak MiB");
    for (const Case &k : cases) {
        std::vector<double> lib_rates, plain_rates, ratios;
        long send_peak = 0, recv_peak = 0;
        for (int round = 0; round < rounds; round++) {
            // Interleaved, so that both see the same machine.
            Result lib = transfer(self, {"recv", k.kind, "streamed"},
                                  {"send", k.kind, k.framing, "streamed"}, size);
            Result p = transfer(self, {"plain-recv", std::to_string(size)}, {"plain-send"}, size);
            // A round counts only if both transfers worked, which keeps the three vectors equally
            // long and each ratio within one round.
            if (!p.ok || !lib.ok) {
                all_ok = false;
                continue;
            }
            lib_rates.push_back(mib_per_s(size, lib.seconds));
            plain_rates.push_back(mib_per_s(size, p.seconds));
            ratios.push_back(lib_rates.back() / plain_rates.back());
            if (lib.send_rss > send_peak) send_peak = lib.send_rss;
            if (lib.recv_rss > recv_peak) recv_peak = lib.recv_rss;
        }
        // With no good round there is nothing to take a median of, and median needs at least one
        // value.
        if (ratios.empty()) {
            printf("%-22s FAILED\n", k.name);
            continue;
        }
        printf("%-22s %12.0f %12.0f %7.2f %14.1f %14.1f\n", k.name, median(lib_rates),
               median(plain_rates), median(ratios), send_peak / 1024.0, recv_peak / 1024.0);
        fflush(stdout);
    }
    printf("\nattachment of %llu MiB kept in memory (no hooks): peak beyond the attachment\n",
           static_cast<unsigned long long>(memory_size >> 20));
    printf("%-22s %18s %18s\n", "case", "send extra MiB", "recv extra MiB");
    for (const Case &k : cases) {
        // Only the two Content-Length cases are run in memory.
        if (strcmp(k.framing, "length")) continue;
        Result r = transfer(self, {"recv", k.kind, "memory"}, {"send", k.kind, k.framing, "memory"},
                            memory_size);
        if (!r.ok) {
            printf("%-22s FAILED\n", k.name);
            all_ok = false;
            continue;
        }
        double mib = static_cast<double>(memory_size >> 20);
        // The reports are in KiB: a peak of 112640 KiB for a 100 MiB attachment prints as 10.0.
        printf("%-22s %18.1f %18.1f\n", k.name, r.send_rss / 1024.0 - mib, r.recv_rss / 1024.0 - mib);
    }
    return all_ok ? 0 : 1;
}

// Byte-stream fixtures of the stream I/O tests: socket pairs, scripted
// receive hooks and capturing send hooks.
#ifndef QUILLON_TESTS_IO_FIXTURE_H
#define QUILLON_TESTS_IO_FIXTURE_H

#include <errno.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "portable.h"
#include "test_support.h"

namespace io_test {

// A connected pair of stream sockets; end 0 goes to the context.
struct SocketPair {
    int fd[2] = {-1, -1};
    SocketPair() { EXPECT_TRUE(portable::socket_pair(fd)); }
    ~SocketPair() { close_all(); }
    void close_end(int i) {
        if (fd[i] != -1) quillon::platform::socket_close(fd[i]);
        fd[i] = -1;
    }
    void close_all() {
        close_end(0);
        close_end(1);
    }
    void write_all(int i, const std::string &bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            long r =
                quillon::platform::socket_send(fd[i], bytes.data() + done, bytes.size() - done, 0);
            ASSERT_GT(r, 0);
            done += (size_t)r;
        }
    }
};

// Reads everything from a descriptor on a thread until end of file.
struct Drain {
    std::string bytes;
    std::thread thread;
    explicit Drain(int fd) {
        thread = std::thread([this, fd] {
            char buf[65536];
            for (;;) {
                long r = quillon::platform::socket_recv(fd, buf, sizeof buf, 0);
                if (r < 0 &&
                    quillon::platform::error_is_interrupted(quillon::platform::last_error()))
                    continue;
                if (r <= 0) break;
                bytes.append(buf, (size_t)r);
            }
        });
    }
    std::string wait() {
        if (thread.joinable()) thread.join();
        return bytes;
    }
    ~Drain() {
        if (thread.joinable()) thread.join();
    }
};

// What a capturing send_hook saw: every call's bytes, in order.
struct Capture {
    std::vector<std::string> writes;
    int fail_at = -1;  // index of the write that fails with STATUS_EOF
    std::string all() const {
        std::string r;
        for (const std::string &w : writes) r += w;
        return r;
    }
};

inline int capture_send(struct soap *s, const char *bytes, size_t n) {
    Capture *c = static_cast<Capture *>(s->user_data);
    if ((int)c->writes.size() == c->fail_at) return STATUS_EOF;
    c->writes.emplace_back(bytes, n);
    return STATUS_OK;
}

// A receive script: the input and the sizes of successive reads (the last
// size repeats; 0 in the list means "as much as asked").
struct Script {
    std::string input;
    std::vector<size_t> pieces;
    size_t at = 0, call = 0;
};

inline size_t script_recv(struct soap *s, char *buf, size_t capacity) {
    Script *sc = static_cast<Script *>(s->user_data);
    size_t piece = 0;
    if (!sc->pieces.empty())
        piece = sc->pieces[sc->call < sc->pieces.size() ? sc->call : sc->pieces.size() - 1];
    sc->call++;
    size_t n = sc->input.size() - sc->at;
    if (piece && piece < n) n = piece;
    if (n > capacity) n = capacity;
    memcpy(buf, sc->input.data() + sc->at, n);
    sc->at += n;
    return n;
}

// Ways of feeding a script: whole, one byte per call, and split in two at
// a given offset.
inline std::vector<std::vector<size_t>> feeds(size_t length) {
    std::vector<std::vector<size_t>> r = {{}, {1}};
    for (size_t k = 1; k < length; k++) r.push_back({k, 0});
    return r;
}

// Reads with soap_getchar until it reports the end; at most limit bytes.
inline std::string read_rest(struct soap *s, size_t limit = 1 << 26) {
    std::string r;
    int c;
    while (r.size() < limit && (c = soap_getchar(s)) != -1) r.push_back((char)c);
    return r;
}

inline std::string pattern(size_t n) {
    std::string r(n, '\0');
    for (size_t i = 0; i < n; i++) r[i] = (char)('a' + (i * 7 + i / 251) % 26);
    return r;
}

}  // namespace io_test

#endif

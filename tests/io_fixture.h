// Byte-stream fixtures of the stream I/O tests: socket pairs and drains
// (the scripted wire is in wire.h).
#ifndef QUILLON_TESTS_IO_FIXTURE_H
#define QUILLON_TESTS_IO_FIXTURE_H

#include <errno.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "portable.h"
#include "test_support.h"
#include "wire.h"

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

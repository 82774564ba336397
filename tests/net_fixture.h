// Shared pieces of the socket and TLS tests: loopback ports, a server
// context on its own thread, outside programs started and stopped by
// process id, and a scratch folder.
#ifndef QUILLON_TESTS_NET_FIXTURE_H
#define QUILLON_TESTS_NET_FIXTURE_H

#include <string.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/net.h"
#include "platform/platform.h"
#include "portable.h"
#include "test_support.h"

#ifndef _WIN32
#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
extern char **environ;
#endif

namespace net_test {

inline const char *fault_string(struct soap *s) {
    const char **f = soap_faultstring(s);
    return f && *f ? *f : "";
}

inline const char *fault_detail(struct soap *s) {
    const char **f = soap_faultdetail(s);
    return f && *f ? *f : "";
}

// The port a listening socket got.
inline int local_port(int sock) { return quillon::platform::socket_local_port(sock); }

// A loopback port nothing listens on (bound once, then closed).
inline int unused_port() {
    quillon::platform::socket_library_start();
    int sock = quillon::platform::socket_open(4);
    quillon::platform::ip_address a = {};
    a.family = 4;
    a.bytes[0] = 127;
    a.bytes[3] = 1;
    int port = -1;
    if (quillon::platform::socket_bind(sock, &a, 0) == 0) port = local_port(sock);
    quillon::platform::socket_close(sock);
    return port;
}

inline double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A plain socket connected to 127.0.0.1:port, or -1.
inline int loopback_connect(int port) {
    int sock = quillon::platform::socket_open(4);
    quillon::platform::ip_address a = {};
    a.family = 4;
    a.bytes[0] = 127;
    a.bytes[3] = 1;
    if (sock < 0 || quillon::platform::socket_connect(sock, &a, port) == 0) return sock;
    quillon::platform::socket_close(sock);
    return -1;
}

// Waits until something accepts connections on 127.0.0.1:port; false when
// nothing did within the time given.
inline bool wait_for_port(int port, double seconds = 10) {
    auto start = std::chrono::steady_clock::now();
    while (seconds_since(start) < seconds) {
        int sock = loopback_connect(port);
        if (sock >= 0) {
            quillon::platform::socket_close(sock);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// A context listening on a loopback port (IPv4 unless host says otherwise).
struct Listener {
    struct soap s;
    int port = -1;
    explicit Listener(const char *host = "127.0.0.1") {
        soap_init(&s);
        if (soap_bind(&s, host, 0, 16) >= 0) port = local_port(s.master_socket);
    }
    ~Listener() {
        soap_end(&s);
        soap_done(&s);
    }
};

// A listening context that serves one connection on its own thread: reads
// until marker came (or the peer stopped), answers with the bytes given and
// closes, with a reset when asked. received() is what it read.
struct OneShotServer {
    Listener listener;
    std::string request;
    std::thread thread;
    OneShotServer(std::string marker, std::string answer, bool reset = false) {
        thread = std::thread([this, marker, answer, reset] {
            struct soap &s = listener.s;
            s.timeout_accept = 10;
            s.timeout_recv = 5;
            if (soap_accept(&s) < 0) return;
            char buf[4096];
            while (request.find(marker) == std::string::npos) {
                size_t n = s.recv_hook(&s, buf, sizeof buf);
                if (!n) break;
                request.append(buf, n);
            }
            s.send_hook(&s, answer.data(), answer.size());
            if (reset) quillon::platform::socket_set_linger_zero(s.conn_socket);
            quillon::platform::socket_close(s.conn_socket);
            s.conn_socket = -1;
        });
    }
    std::string received() {
        if (thread.joinable()) thread.join();
        return request;
    }
    ~OneShotServer() { received(); }
};

// Reads from a raw socket until count bytes came or the peer stopped.
inline std::string read_bytes(int sock, size_t count) {
    std::string r;
    char buf[4096];
    while (r.size() < count) {
        if (quillon::platform::socket_wait(sock, false, 10) <= 0) break;
        long n = quillon::platform::socket_recv(sock, buf, sizeof buf < count - r.size() ? sizeof buf : count - r.size(), 0);
        if (n <= 0) break;
        r.append(buf, (size_t)n);
    }
    return r;
}

inline bool send_all(int sock, const std::string &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        long n = quillon::platform::socket_send(sock, bytes.data() + done, bytes.size() - done, 0);
        if (n <= 0) return false;
        done += (size_t)n;
    }
    return true;
}

#ifndef _WIN32
// An outside program, stopped by its process id when the test ends.
struct Child {
    pid_t pid = -1;
    Child() = default;
    explicit Child(const std::vector<std::string> &argv, const char *output = nullptr) {
        start(argv, output);
    }
    bool start(const std::vector<std::string> &argv, const char *output = nullptr) {
        std::vector<char *> args;
        for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, output ? output : "/dev/null",
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        int r = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (r != 0) pid = -1;
        return pid > 0;
    }
    // Waits for the program to end by itself; its exit status, or -1.
    int wait() {
        if (pid <= 0) return -1;
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void stop() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        int status;
        for (int i = 0; i < 200; i++) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        pid = -1;
    }
    ~Child() { stop(); }
};

// Runs a shell command line; its exit status.
inline int run(const std::string &command) {
    int r = system(command.c_str());
    return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

inline bool have_program(const char *name) {
    return run(std::string("command -v ") + name + " >/dev/null 2>&1") == 0;
}

inline std::string read_file(const std::string &path) {
    std::string r;
    if (FILE *f = fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) r.append(buf, n);
        fclose(f);
    }
    return r;
}

// A fresh folder under the system's temporary folder, removed at the end.
struct ScratchDir {
    std::string path;
    ScratchDir() {
        char name[] = "/tmp/quillon-net-XXXXXX";
        if (mkdtemp(name)) path = name;
    }
    ~ScratchDir() {
        if (!path.empty()) run("rm -rf '" + path + "'");
    }
};
#endif

}  // namespace net_test

#endif

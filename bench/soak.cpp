// quillon_soak: a long run of the echo server under hostile traffic.
//
//   quillon_soak SERVER [-n requests] [-c connections] [-t threads]
//                       [-d seconds] [-r per-mille] [-s bytes] [-m kB]
//
// Starts SERVER (the quillon_echo_server program) on a free loopback port
// and sends it requests (default 1,000,000) over kept connections (default
// 256) from a few threads (default 16), each call checked. Along the way:
//   - some clients (-r per mille of the calls, default 10) drop their
//     connection, politely or with a reset, and others send half a request
//     and vanish;
//   - one client sends a request one byte per second: the server must cut
//     it within its request deadline (-d, default 3 seconds) while serving
//     the others.
// The server's resident memory and open descriptors are sampled as the run
// goes; after the run they must be flat (descriptors back to the idle
// count, memory grown by no more than a few megabytes after the first
// fifth, or by -m kB; -m -1 leaves memory unjudged, for a server under a
// sanitizer, whose allocator keeps freed memory and whose leak checker
// judges instead), the server must stop cleanly with status 0 (which under the leak
// checker also means it leaked nothing), and no call may have failed.
// Prints the samples and a verdict; exit status 0 when everything held.
// Linux only: it reads the server's /proc entries.
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "echo.h"

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    const char *server = nullptr;
    long requests = 1000000;
    int connections = 256;
    int threads = 16;
    int deadline = 3;
    int drop_per_mille = 10;
    int size = 200;
    long memory_kb = -2;  // allowed growth; -2: 8 MB and a tenth, -1: not judged
};

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

struct Sample {
    long requests;
    long rss_kb;
    int fds;
};

long resident_kb(pid_t pid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
    FILE *f = fopen(path, "r");
    if (!f) return -1;
    char line[256];
    long kb = -1;
    while (fgets(line, sizeof line, f))
        if (!strncmp(line, "VmRSS:", 6)) kb = atol(line + 6);
    fclose(f);
    return kb;
}

int open_fds(pid_t pid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/fd", static_cast<int>(pid));
    DIR *d = opendir(path);
    if (!d) return -1;
    int n = 0;
    while (struct dirent *e = readdir(d))
        if (e->d_name[0] != '.') n++;
    closedir(d);
    return n;
}

int raw_connect(int port) {
    int sock = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(sock, reinterpret_cast<struct sockaddr *>(&a), sizeof a)) {
        close(sock);
        return -1;
    }
    return sock;
}

void reset_close(int sock) {
    struct linger l = {1, 0};
    setsockopt(sock, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close(sock);
}

// A request header that promises a body it never finishes.
const char kHalfRequest[] =
    "POST /echo HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\nContent-Length: 500\r\n\r\n"
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">";

struct Run {
    Options o;
    int port = -1;
    pid_t server = -1;
    std::atomic<long> done{0}, failed{0}, dropped{0}, vanished{0};
    std::mutex lock;
    std::vector<Sample> samples;
    // The slow client: seconds until the server cut it, or -1.
    std::atomic<bool> stop_slow{false};
    double slow_cut_after = -1;
    long served_while_slow = 0;
};

void sample(Run &r) {
    Sample s = {r.done.load(), resident_kb(r.server), open_fds(r.server)};
    std::lock_guard<std::mutex> g(r.lock);
    r.samples.push_back(s);
    printf("  %9ld requests  %8ld kB resident  %5d descriptors\n", s.requests, s.rss_kb, s.fds);
    fflush(stdout);
}

void slow_client(Run &r) {
    int sock = raw_connect(r.port);
    if (sock < 0) return;
    std::string request = std::string(kHalfRequest) + std::string(400, 'x');
    auto start = Clock::now();
    long before = r.done.load();
    for (size_t i = 0; i < request.size() && !r.stop_slow; i++) {
        if (send(sock, request.data() + i, 1, MSG_NOSIGNAL) != 1) break;
        // A second between bytes, watching for the server's close.
        struct pollfd p = {sock, POLLIN, 0};
        if (poll(&p, 1, 1000) > 0) {
            char c;
            if (recv(sock, &c, 1, 0) <= 0) break;
        }
    }
    if (!r.stop_slow) {
        r.slow_cut_after = since(start);
        r.served_while_slow = r.done.load() - before;
    }
    close(sock);
}

void worker(Run &r, int index) {
    int mine = r.o.connections / r.o.threads + (index < r.o.connections % r.o.threads ? 1 : 0);
    if (mine < 1) return;
    std::vector<struct soap> clients(static_cast<size_t>(mine));
    for (struct soap &s : clients) {
        soap_init2(&s, MODE_KEEP_ALIVE, MODE_KEEP_ALIVE);
        soap_set_namespaces(&s, echo::namespaces());
        s.timeout_connect = s.timeout_recv = s.timeout_send = 30;
    }
    std::mt19937 random(static_cast<unsigned>(index) * 7919u + 1);
    std::string url = "http://127.0.0.1:" + std::to_string(r.port) + "/echo";
    std::string text(static_cast<size_t>(r.o.size), 'a' + index % 26);
    const echo::Operation *op = echo::find_operation("echoString");
    long total = r.o.requests;
    for (size_t turn = 0;; turn++) {
        long n = r.done.fetch_add(1);
        if (n >= total) break;
        struct soap &s = clients[turn % clients.size()];
        echo::Value in, out;
        in.text = const_cast<char *>(text.c_str());
        if (echo::call(&s, url.c_str(), *op, in, out) || !out.text || text != out.text) r.failed++;
        soap_end(&s);
        if (static_cast<int>(random() % 1000) < r.o.drop_per_mille) {
            switch (random() % 3) {
                case 0:  // a polite close
                    s.keep_alive_state = 0;
                    soap_closesock(&s);
                    break;
                case 1:  // a reset
                    if (s.conn_socket != -1) reset_close(s.conn_socket);
                    s.conn_socket = -1;
                    s.keep_alive_state = 0;
                    break;
                default: {  // half a request, then gone
                    int sock = raw_connect(r.port);
                    if (sock >= 0) {
                        send(sock, kHalfRequest, sizeof kHalfRequest - 1, MSG_NOSIGNAL);
                        reset_close(sock);
                    }
                    r.vanished++;
                    break;
                }
            }
            r.dropped++;
        }
        if (n > 0 && n % (total / 10 > 0 ? total / 10 : 1) == 0) sample(r);
    }
    for (struct soap &s : clients) {
        s.keep_alive_state = 0;
        soap_closesock(&s);
        soap_end(&s);
        soap_done(&s);
    }
}

void usage() {
    fprintf(stderr,
            "usage: quillon_soak SERVER [-n requests] [-c connections] [-t threads] [-d seconds] "
            "[-r per-mille] [-s bytes] [-m kB]\n");
    exit(2);
}

}  // namespace

int main(int argc, char **argv) {
    Run r;
    Options &o = r.o;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a[0] != '-') {
            o.server = argv[i];
            continue;
        }
        if (i + 1 >= argc) usage();
        long v = atol(argv[++i]);
        if (a == "-n") o.requests = v;
        else if (a == "-c") o.connections = static_cast<int>(v);
        else if (a == "-t") o.threads = static_cast<int>(v);
        else if (a == "-d") o.deadline = static_cast<int>(v);
        else if (a == "-r") o.drop_per_mille = static_cast<int>(v);
        else if (a == "-s") o.size = static_cast<int>(v);
        else if (a == "-m") o.memory_kb = v;
        else usage();
    }
    if (!o.server || o.requests < 1 || o.connections < 1 || o.threads < 1) usage();
    signal(SIGPIPE, SIG_IGN);

    char dir[] = "/tmp/quillon-soak-XXXXXX";
    if (!mkdtemp(dir)) return 1;
    std::string port_file = std::string(dir) + "/port", output = std::string(dir) + "/output";
    std::string workers = std::to_string(o.connections + 32), deadline = std::to_string(o.deadline);
    const char *args[] = {o.server, "-p", "0", "-f", port_file.c_str(), "-t", workers.c_str(),
                          "-k", "0", "-T", "5", "-d", deadline.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawn(&r.server, o.server, &actions, nullptr, const_cast<char **>(args), environ)) {
        perror(o.server);
        return 1;
    }
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; i < 1000 && r.port <= 0; i++) {
        if (FILE *f = fopen(port_file.c_str(), "r")) {
            if (fscanf(f, "%d", &r.port) != 1) r.port = -1;
            fclose(f);
        }
        if (r.port <= 0) usleep(10000);
    }
    if (r.port <= 0) {
        fprintf(stderr, "the server did not start\n");
        kill(r.server, SIGKILL);
        return 1;
    }
    printf("soak: %ld requests over %d connections from %d threads, %d per mille dropped; "
           "server pid %d on port %d\n",
           o.requests, o.connections, o.threads, o.drop_per_mille, static_cast<int>(r.server), r.port);
    int idle_fds = open_fds(r.server);
    printf("  idle server: %ld kB resident, %d descriptors\n", resident_kb(r.server), idle_fds);

    auto start = Clock::now();
    std::thread slow(slow_client, std::ref(r));
    std::vector<std::thread> threads;
    for (int t = 0; t < o.threads; t++) threads.emplace_back(worker, std::ref(r), t);
    for (std::thread &t : threads) t.join();
    double seconds = since(start);
    long requests = r.done.load() > o.requests ? o.requests : r.done.load();
    // The slow client may still be on its way to the deadline.
    for (int i = 0; i < (o.deadline + 10) * 10 && r.slow_cut_after < 0; i++) usleep(100000);
    r.stop_slow = true;
    slow.join();
    // Every client has gone: the server's descriptors drain back.
    int final_fds = -1;
    for (int i = 0; i < 100; i++) {
        final_fds = open_fds(r.server);
        if (final_fds <= idle_fds) break;
        usleep(50000);
    }
    long final_rss = resident_kb(r.server);
    printf("  after the run: %ld kB resident, %d descriptors\n", final_rss, final_fds);

    kill(r.server, SIGTERM);
    int status = 0;
    waitpid(r.server, &status, 0);
    std::string said;
    if (FILE *f = fopen(output.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) said.append(buf, n);
        fclose(f);
    }
    unlink(port_file.c_str());
    unlink(output.c_str());
    rmdir(dir);

    // Memory after the first fifth of the run, when the pools have grown.
    long rss_early = -1, rss_peak = 0;
    int fds_peak = 0;
    for (const Sample &s : r.samples) {
        if (rss_early < 0 && s.requests >= o.requests / 5) rss_early = s.rss_kb;
        if (s.rss_kb > rss_peak) rss_peak = s.rss_kb;
        if (s.fds > fds_peak) fds_peak = s.fds;
    }
    if (rss_early < 0) rss_early = final_rss;
    long growth = final_rss - rss_early;
    long allowed = o.memory_kb == -2 ? 8192 + rss_early / 10 : o.memory_kb;
    bool memory_flat = allowed < 0 || growth <= allowed;
    bool fds_flat = final_fds >= 0 && final_fds <= idle_fds &&
                    fds_peak <= idle_fds + o.connections + 2 * o.threads + 8;
    bool clean_exit = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    bool slow_cut = r.slow_cut_after >= 0 && r.slow_cut_after <= o.deadline + 5;
    bool others_served = r.served_while_slow > 0;

    printf("  %.0f requests/s, %ld failed, %ld dropped (%ld half requests)\n", requests / seconds,
           r.failed.load(), r.dropped.load(), r.vanished.load());
    printf("  slow client cut after %.1f s, %ld requests served meanwhile\n", r.slow_cut_after,
           r.served_while_slow);
    size_t at = said.find("served ");
    printf("  server: %s", at == std::string::npos ? "(no summary)\n" : said.substr(at).c_str());
    printf("  memory: %+ld kB after the first fifth (%s); descriptors: peak %d, idle %d, after %d "
           "(%s)\n",
           growth, allowed < 0 ? "not judged" : memory_flat ? "flat" : "GROWING", fds_peak, idle_fds, final_fds,
           fds_flat ? "flat" : "NOT FLAT");
    bool ok = r.failed == 0 && memory_flat && fds_flat && clean_exit && slow_cut && others_served;
    if (!clean_exit) printf("  the server did not stop cleanly (status %d)\n%s", status, said.c_str());
    printf("soak: %s\n", ok ? "passed" : "FAILED");
    return ok ? 0 : 1;
}

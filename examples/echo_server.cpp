// quillon_echo_server: the echo service over HTTP, or HTTPS with a
// certificate, on a pool of worker threads. The main thread accepts
// connections (soap_bind, soap_accept); each connection goes to a worker on
// a copy of the context (soap_copy), which serves its requests one after
// the other while the client keeps the connection alive.
//
//   quillon_echo_server [options]
//     -p PORT      port to listen on (0, the default, lets the system pick)
//     -H HOST      address to listen on (default 127.0.0.1; "::1", "::", ...)
//     -t THREADS   workers (default 8)
//     -c PEM       serve HTTPS with this certificate chain and key
//     -m BYTES     largest request taken (default 1 MB)
//     -T SECONDS   send and receive time-out of each wait (default 10)
//     -d SECONDS   longest time one request may take to arrive (default 30)
//     -k COUNT     requests per kept connection, 0 for no limit (default 100)
//     -f FILE      write the port into FILE once listening
//     -v           print every request and answer
//
// The rpc/encoded service answers at every path but /literal, where the
// document/literal one answers. GET PATH?wsdl returns the description of
// the service at PATH (echo_rpc.wsdl or echo_literal.wsdl) with the address
// the client used in it; other GETs are refused as without the hook.
//
// It prints "listening on port N" when ready and stops on SIGINT or
// SIGTERM (Ctrl+C), printing what it served.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include "echo.h"
#include "echo_wsdl.h"

namespace {

struct Options {
    int port = 0;
    const char *host = "127.0.0.1";
    int threads = 8;
    const char *certificate = nullptr;
    long max_message = 1 << 20;
    int timeout = 10;
    int deadline = 30;
    int keep_alive = 100;
    const char *port_file = nullptr;
    bool verbose = false;
};

std::atomic<bool> g_stop(false);
std::atomic<long> g_requests(0), g_connections(0), g_refused(0), g_cut(0);
std::mutex g_print;

extern "C" void on_signal(int) { g_stop = true; }

// What a worker keeps for the connection it serves: the transport hooks it
// wraps and the time by which the request at hand must have arrived.
struct Connection {
    soap_recv_fn recv;
    soap_send_fn send;
    std::chrono::steady_clock::time_point deadline;
    bool verbose;
    bool cut = false;
};

void show(const char *direction, const char *bytes, size_t n) {
    std::lock_guard<std::mutex> g(g_print);
    printf("%s", direction);
    fwrite(bytes, 1, n, stdout);
    printf("\n");
    fflush(stdout);
}

// The time-out of each wait bounds a silent client; a client that sends a
// byte now and then is bounded by the deadline of its request.
size_t recv_with_deadline(struct soap *s, char *buffer, size_t n) {
    Connection *c = static_cast<Connection *>(s->user_data);
    if (std::chrono::steady_clock::now() > c->deadline) {
        c->cut = true;
        return 0;
    }
    size_t got = c->recv(s, buffer, n);
    if (got && c->verbose) show("--- server received:\n", buffer, got);
    return got;
}

int send_shown(struct soap *s, const char *bytes, size_t n) {
    Connection *c = static_cast<Connection *>(s->user_data);
    show("--- server sent:\n", bytes, n);
    return c->send(s, bytes, n);
}

soap_http_get_fn g_default_get;

// GET PATH?wsdl: the description of the service at PATH, its address the
// one the client asked for (scheme, Host header and path). The address
// comes from the client, so it is written escaped.
int answer_get(struct soap *s) {
    const char *query = strchr(s->url_path, '?');
    if (!query || strcmp(query, "?wsdl")) return g_default_get(s);
    char address[SOAP_TEXT_BUFFER_SIZE];
    snprintf(address, sizeof address, "%s", s->endpoint_text);
    if (char *q = strchr(address, '?')) *q = '\0';
    const char *text = echo::literal_path(s->url_path) ? echo::kLiteralWsdl : echo::kRpcWsdl;
    static const char kPlaceholder[] = "QUILLON_ECHO_URL";
    s->http_content_type = "text/xml; charset=utf-8";
    if (soap_response(s, ANSWER_FILE)) return s->status;
    for (const char *at; (at = strstr(text, kPlaceholder)); text = at + sizeof kPlaceholder - 1)
        if (soap_send_raw(s, text, static_cast<size_t>(at - text)) || soap_string_out(s, address, 1))
            return s->status;
    if (soap_send_raw(s, text, strlen(text))) return s->status;
    return soap_end_send(s);
}

void serve_connection(struct soap *s, const Options &o) {
    g_connections++;
    if (o.certificate && soap_ssl_accept(s)) {
        g_refused++;
        return;
    }
    Connection c = {s->recv_hook, s->send_hook, {}, o.verbose};
    s->user_data = &c;
    s->recv_hook = recv_with_deadline;
    if (o.verbose) s->send_hook = send_shown;
    for (int served = 0; !g_stop; served++) {
        c.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(o.deadline);
        // The last request of a kept connection is answered with "close".
        if (o.keep_alive && served + 1 >= o.keep_alive) s->output_mode &= ~MODE_KEEP_ALIVE;
        int r = echo::serve_request(s);
        if (r != STATUS_EOF && r != STATUS_TCP_ERROR && r != STATUS_SSL_ERROR) g_requests++;
        soap_end(s);
        // An answered GET keeps the connection as an answered call does.
        if (r == STATUS_STOP) r = STATUS_OK;
        if (r != STATUS_OK || !s->keep_alive_state || s->conn_socket == -1) break;
    }
    if (c.cut) g_cut++;
    s->recv_hook = c.recv;
    s->send_hook = c.send;
    s->user_data = nullptr;
}

// Connections waiting for a worker.
struct Queue {
    std::mutex lock;
    std::condition_variable ready;
    std::deque<struct soap *> items;
    bool closed = false;

    void push(struct soap *s) {
        {
            std::lock_guard<std::mutex> g(lock);
            items.push_back(s);
        }
        ready.notify_one();
    }
    struct soap *pop() {
        std::unique_lock<std::mutex> g(lock);
        ready.wait(g, [&] { return closed || !items.empty(); });
        if (items.empty()) return nullptr;
        struct soap *s = items.front();
        items.pop_front();
        return s;
    }
    void close() {
        {
            std::lock_guard<std::mutex> g(lock);
            closed = true;
        }
        ready.notify_all();
    }
};

void release(struct soap *s) {
    s->keep_alive_state = 0;
    soap_closesock(s);
    soap_end(s);
    soap_done(s);
    soap_del(s);
}

// The port of a listening socket, also when the system picked it.
int bound_port(int sock) {
    struct sockaddr_storage a;
    socklen_t n = sizeof a;
    if (getsockname(sock, reinterpret_cast<struct sockaddr *>(&a), &n)) return -1;
    if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<struct sockaddr_in6 *>(&a)->sin6_port);
    return ntohs(reinterpret_cast<struct sockaddr_in *>(&a)->sin_port);
}

void usage() {
    fprintf(stderr,
            "usage: quillon_echo_server [-p port] [-H host] [-t threads] [-c cert.pem] "
            "[-m bytes] [-T seconds] [-d seconds] [-k count] [-f port-file] [-v]\n");
    exit(2);
}

Options parse(int argc, char **argv) {
    Options o;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "-v") {
            o.verbose = true;
            continue;
        }
        if (i + 1 >= argc) usage();
        const char *v = argv[++i];
        if (a == "-p") o.port = atoi(v);
        else if (a == "-H") o.host = v;
        else if (a == "-t") o.threads = atoi(v);
        else if (a == "-c") o.certificate = v;
        else if (a == "-m") o.max_message = atol(v);
        else if (a == "-T") o.timeout = atoi(v);
        else if (a == "-d") o.deadline = atoi(v);
        else if (a == "-k") o.keep_alive = atoi(v);
        else if (a == "-f") o.port_file = v;
        else usage();
    }
    if (o.threads < 1) o.threads = 1;
    return o;
}

}  // namespace

int main(int argc, char **argv) {
    Options o = parse(argc, argv);
    signal(SIGINT, on_signal);
    signal(SIGTERM, on_signal);
#ifdef SIGPIPE
    signal(SIGPIPE, SIG_IGN);
#endif
    struct soap master;
    soap_init2(&master, MODE_KEEP_ALIVE | MODE_UTF8_STRINGS, MODE_KEEP_ALIVE | MODE_UTF8_STRINGS);
    soap_set_namespaces(&master, echo::namespaces());
    g_default_get = master.http_get_hook;
    master.http_get_hook = answer_get;
    master.max_message_size = static_cast<size_t>(o.max_message > 0 ? o.max_message : 0);
    master.timeout_recv = master.timeout_send = o.timeout;
    // The accept loop looks at the stop flag once a second.
    master.timeout_accept = 1;
    master.keep_alive_limit = o.keep_alive;
    if (o.certificate &&
        soap_ssl_server_context(&master, 0, o.certificate, nullptr, nullptr, nullptr, nullptr,
                                nullptr, "quillon-echo")) {
        soap_print_fault(&master, stderr);
        return 1;
    }
    if (soap_bind(&master, o.host, o.port, 1024) < 0) {
        soap_print_fault(&master, stderr);
        return 1;
    }
    int port = bound_port(master.master_socket);
    printf("listening on port %d (%s, %d workers)\n", port, o.certificate ? "HTTPS" : "HTTP",
           o.threads);
    fflush(stdout);
    if (o.port_file) {
        if (FILE *f = fopen(o.port_file, "w")) {
            fprintf(f, "%d\n", port);
            fclose(f);
        }
    }

    Queue queue;
    std::vector<std::thread> workers;
    for (int i = 0; i < o.threads; i++)
        workers.emplace_back([&] {
            while (struct soap *s = queue.pop()) {
                serve_connection(s, o);
                release(s);
            }
        });
    while (!g_stop) {
        if (soap_accept(&master) < 0) {
            // The accept time-out lets the loop see the stop flag; a client
            // that left before being accepted is no reason to stop.
            soap_end(&master);
            continue;
        }
        struct soap *s = soap_copy(&master);
        if (!s) {
            master.keep_alive_state = 0;
            soap_closesock(&master);
            continue;
        }
        // The connection belongs to the copy now.
        master.conn_socket = -1;
        queue.push(s);
    }
    queue.close();
    for (std::thread &w : workers) w.join();
    printf("served %ld requests on %ld connections (%ld refused handshakes, %ld slow requests cut)\n",
           g_requests.load(), g_connections.load(), g_refused.load(), g_cut.load());
    soap_end(&master);
    soap_done(&master);
    return 0;
}

// The HTTP header path of a server: reading a typical SOAP request header
// (10 lines, about 400 bytes) and writing the answer's header, against a
// plain line splitter over the same bytes (memchr for the line ends and the
// colons) that copies out the same answer header; and, for scale, a whole
// small exchange (the request's envelope read, an envelope answered). All in
// memory, requests per second; and the same exchange over a socket pair
// with a plain peer, kept alive, as a service runs it.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "quillon.h"

namespace {

const char kEnvelope[] =
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:ns=\"urn:calc\"><SOAP-ENV:Body><ns:add><a>1</a><b>2</b></ns:add>"
    "</SOAP-ENV:Body></SOAP-ENV:Envelope>";

std::string request() {
    std::string body = kEnvelope;
    return "POST /calc/service HTTP/1.1\r\n"
           "Host: server.example.com:8080\r\n"
           "User-Agent: Client/3.2 (benchmark)\r\n"
           "Content-Type: text/xml; charset=utf-8\r\n"
           "Content-Length: " +
           std::to_string(body.size()) +
           "\r\n"
           "Connection: keep-alive\r\n"
           "SOAPAction: \"urn:calc#add\"\r\n"
           "Accept: text/xml, application/soap+xml\r\n"
           "Accept-Encoding: identity\r\n"
           "Cookie: session=0123456789abcdef0123456789abcdef\r\n"
           "\r\n" +
           body;
}

const std::string &bytes() {
    static const std::string r = request();
    return r;
}

size_t header_size() { return bytes().find("\r\n\r\n") + 4; }

// The input is the same request over and over; the output is counted.
struct Memory {
    const char *in;
    size_t size, position;
    size_t sent;
};

size_t memory_recv(struct soap *s, char *buffer, size_t capacity) {
    Memory *m = static_cast<Memory *>(s->user_data);
    size_t n = m->size - m->position;
    if (n > capacity) n = capacity;
    memcpy(buffer, m->in + m->position, n);
    m->position += n;
    return n;
}

int memory_send(struct soap *s, const char *, size_t n) {
    static_cast<Memory *>(s->user_data)->sent += n;
    return STATUS_OK;
}

struct soap *server(Memory *m) {
    struct soap *s = soap_new();
    s->user_data = m;
    s->recv_hook = memory_recv;
    s->send_hook = memory_send;
    return s;
}

void finish(benchmark::State &state, struct soap *s) {
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    soap_end(s);
    soap_done(s);
    soap_del(s);
}

// The library: the request header read (the body framed by its length and
// left unread), then an answer header for a 300-byte body.
void BM_library_header(benchmark::State &state) {
    Memory m{bytes().data(), header_size(), 0, 0};
    struct soap *s = server(&m);
    for (auto _ : state) {
        m.position = 0;
        s->io_position = s->io_length = 0;
        if (soap_begin_recv(s)) abort();
        s->byte_count = 300;
        if (soap_response(s, 200) || soap_end_send(s)) abort();
        soap_end(s);
    }
    benchmark::DoNotOptimize(m.sent);
    finish(state, s);
}
BENCHMARK(BM_library_header);

// The reference: the same header bytes cut into lines and names, and the
// same answer header copied out.
void BM_memchr_lines(benchmark::State &state) {
    const std::string &r = bytes();
    size_t n = header_size();
    static const char kAnswer[] =
        "HTTP/1.1 200 OK\r\nServer: Quillon/2.7\r\nContent-Type: text/xml; charset=utf-8\r\n"
        "Content-Length: 300\r\nConnection: keep-alive\r\n\r\n";
    char out[256];
    for (auto _ : state) {
        const char *p = r.data(), *end = p + n;
        size_t names = 0;
        while (p < end) {
            const char *lf = static_cast<const char *>(memchr(p, '\n', end - p));
            if (!lf) break;
            if (const char *colon = static_cast<const char *>(memchr(p, ':', lf - p)))
                names += colon - p;
            p = lf + 1;
        }
        memcpy(out, kAnswer, sizeof kAnswer - 1);
        benchmark::DoNotOptimize(names);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_memchr_lines);

const struct namespace_entry *calc_namespaces() {
    static const struct namespace_entry namespaces[] = {
        {"SOAP-ENV", "http://schemas.xmlsoap.org/soap/envelope/", nullptr, nullptr},
        {"ns", "urn:calc", nullptr, nullptr},
        {nullptr, nullptr, nullptr, nullptr}};
    return namespaces;
}

// One exchange of a server: the request read (header and envelope, the
// body's element skipped), then an envelope answered, counted first.
void serve_one(struct soap *s) {
    static const char answer[] = "<ns:addResponse><sum>3</sum></ns:addResponse>";
    if (soap_begin_recv(s) || soap_envelope_begin_in(s) || soap_body_begin_in(s) ||
        soap_ignore_element(s) || soap_body_end_in(s) || soap_envelope_end_in(s) ||
        soap_end_recv(s))
        abort();
    for (int pass = 0; pass < 2; pass++) {
        if (pass ? soap_response(s, 200) : soap_begin_count(s)) abort();
        if (soap_envelope_begin_out(s) || soap_body_begin_out(s) || soap_send(s, answer) ||
            soap_body_end_out(s) || soap_envelope_end_out(s))
            abort();
        if (pass ? soap_end_send(s) : soap_end_count(s)) abort();
    }
    soap_end(s);
}

// For scale: the whole exchange in memory.
void BM_library_exchange(benchmark::State &state) {
    Memory m{bytes().data(), bytes().size(), 0, 0};
    struct soap *s = server(&m);
    s->namespace_table = calc_namespaces();
    for (auto _ : state) {
        m.position = 0;
        s->io_position = s->io_length = 0;
        serve_one(s);
    }
    benchmark::DoNotOptimize(m.sent);
    finish(state, s);
}
BENCHMARK(BM_library_exchange);

// The peer of the socket exchange: writes the request, reads the answer
// (its header, then the body its Content-Length announces), until the
// server's end closes.
void plain_peer(int fd) {
    std::string answer;
    char buffer[4096];
    for (;;) {
        const std::string &r = bytes();
        if (send(fd, r.data(), r.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(r.size())) return;
        answer.clear();
        size_t end = std::string::npos, need = 0;
        while (end == std::string::npos || answer.size() < need) {
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) return;
            answer.append(buffer, static_cast<size_t>(n));
            if (end == std::string::npos && (end = answer.find("\r\n\r\n")) != std::string::npos) {
                size_t at = answer.find("Content-Length: ");
                need = end + 4 + (at < end ? strtoul(answer.c_str() + at + 16, nullptr, 10) : 0);
            }
        }
    }
}

// The whole exchange over a socket pair, kept alive.
void BM_library_socket_exchange(benchmark::State &state) {
    int fd[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fd)) abort();
    struct soap *s = soap_new1(MODE_KEEP_ALIVE);
    s->conn_socket = fd[0];
    s->namespace_table = calc_namespaces();
    std::thread peer(plain_peer, fd[1]);
    for (auto _ : state) {
        serve_one(s);
    }
    shutdown(fd[0], SHUT_RDWR);
    peer.join();
    s->conn_socket = -1;
    close(fd[0]);
    close(fd[1]);
    finish(state, s);
}
BENCHMARK(BM_library_socket_exchange)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

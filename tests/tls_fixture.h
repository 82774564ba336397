// TLS test pieces: the certificates made by tls/make_certs.sh, a TLS server
// context serving connections on its own thread, a TLS client context.
#ifndef QUILLON_TESTS_TLS_FIXTURE_H
#define QUILLON_TESTS_TLS_FIXTURE_H

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <stdio.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net_fixture.h"

namespace tls_test {

// The path of a file of the test certificates; they are made on first use
// when the test runs outside CTest (the CTest fixture makes them otherwise).
inline std::string cert(const char *name) {
    std::string dir = QUILLON_TEST_CERT_DIR;
#ifndef _WIN32
    static const bool made = [&] {
        return net_test::run(std::string("sh '") + QUILLON_TEST_CERT_SCRIPT + "' '" + dir + "'") == 0;
    }();
    (void)made;
#endif
    return dir + "/" + name;
}

inline bool certs_present() {
    FILE *f = fopen(cert("complete").c_str(), "rb");
    if (f) fclose(f);
    return f != nullptr;
}

// What a served connection did.
struct Served {
    int handshake = -1;    // soap_ssl_accept's status
    std::string detail;    // its fault detail
    std::string string;    // its fault string
    std::string received;  // what the client sent
    bool reused = false;   // the TLS session was resumed
    bool client_certificate = false;
};

// Answers "ok:" and what it read (up to 64 bytes, one read).
inline void echo_once(struct soap *s) {
    char buf[64];
    size_t n = s->recv_hook(s, buf, sizeof buf);
    std::string reply = "ok:" + std::string(buf, n);
    s->send_hook(s, reply.data(), reply.size());
}

// A TLS server on a loopback port. serve(n) handles n connections in the
// background, each on a copy of the context, as a threaded server does.
struct TlsServer {
    struct soap s;
    int setup = -1;
    int port = -1;
    std::thread thread;
    std::mutex lock;
    std::vector<Served> served;
    std::function<void(struct soap *)> handler = echo_once;

    TlsServer(unsigned short flags, const std::string &key, const char *password = nullptr,
              const char *dh = nullptr) {
        soap_init(&s);
        std::string ca = cert("ca.pem");
        key_ = key;
        ca_ = ca;
        setup = soap_ssl_server_context(&s, flags, key_.c_str(), password, ca_.c_str(), nullptr, dh,
                                        nullptr, "tests");
        if (soap_bind(&s, "127.0.0.1", 0, 16) >= 0) port = net_test::local_port(s.master_socket);
        s.timeout_accept = 30;
    }
    void serve(int connections) {
        thread = std::thread([this, connections] {
            for (int i = 0; i < connections; i++) {
                if (soap_accept(&s) < 0) return;
                struct soap *c = soap_copy(&s);
                Served r;
                r.handshake = soap_ssl_accept(c);
                r.detail = net_test::fault_detail(c);
                r.string = net_test::fault_string(c);
                if (r.handshake == STATUS_OK) {
                    r.reused = SSL_session_reused(c->tls_connection) == 1;
                    X509 *peer = SSL_get1_peer_certificate(c->tls_connection);
                    r.client_certificate = peer != nullptr;
                    X509_free(peer);
                    handler(c);
                }
                c->keep_alive_state = 0;
                soap_closesock(c);
                soap_end(c);
                soap_done(c);
                soap_del(c);
                std::lock_guard<std::mutex> g(lock);
                served.push_back(r);
            }
        });
    }
    void join() {
        if (thread.joinable()) thread.join();
    }
    Served result(size_t i) {
        join();
        std::lock_guard<std::mutex> g(lock);
        return i < served.size() ? served[i] : Served();
    }
    ~TlsServer() {
        join();
        soap_end(&s);
        soap_done(&s);
    }

private:
    std::string key_, ca_;
};

// A client context that connects with TLS.
struct TlsClient {
    struct soap s;
    std::string key_, ca_;
    int setup = -1;
    explicit TlsClient(unsigned short flags, const char *key = nullptr, const char *password = nullptr) {
        soap_init(&s);
        ca_ = cert("ca.pem");
        if (key) key_ = cert(key);
        setup = soap_ssl_client_context(&s, flags, key ? key_.c_str() : nullptr, password, ca_.c_str(),
                                        nullptr, nullptr);
    }
    // The default connection to https://host:port/; the socket or -1.
    int connect(const char *host, int port) {
        std::string url = std::string("https://") + host + ":" + std::to_string(port) + "/";
        // As the endpoint parser leaves them: the session is kept under them.
        snprintf(s.url_host, sizeof s.url_host, "%s", host);
        s.url_port = port;
        return s.connect_hook(&s, url.c_str(), host, port);
    }
    // Sends text and reads the answer until the server closes.
    std::string exchange(const std::string &text) {
        if (s.send_hook(&s, text.data(), text.size())) return "";
        std::string r;
        char buf[256];
        size_t n;
        while ((n = s.recv_hook(&s, buf, sizeof buf)) > 0) r.append(buf, n);
        return r;
    }
    void close() {
        s.keep_alive_state = 0;
        s.status = STATUS_OK;
        soap_closesock(&s);
    }
    ~TlsClient() {
        soap_end(&s);
        soap_done(&s);
        ERR_clear_error();
    }
};

}  // namespace tls_test

#endif

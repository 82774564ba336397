// TLS between the library's own client and server over the loopback
// interface: certificate and host-name checks, client certificates, keys
// with passwords, session reuse, handshake time-outs, the fault texts.
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <chrono>

#include "net/net_internal.h"
#include "tls_fixture.h"

using namespace net_test;
using namespace tls_test;

namespace {

// Connects a TlsClient to a TlsServer over loopback and compares what both ends report. Usually a
// test sets up the server, calls serve() with the number of connections it is going to make,
// connects, exchanges a short message and then asks for the server's result, which joins the
// thread. That number must match: the thread goes on accepting until it has served that many or an
// accept fails. Other tests call the set-up functions, the error texts and the name matching
// directly, without a connection.
class TlsConnectionTest : public LeakCheck {
protected:
    void SetUp() override {
        LeakCheck::SetUp();
        ASSERT_TRUE(certs_present()) << "no test certificates in " << QUILLON_TEST_CERT_DIR;
    }
};

TEST_F(TlsConnectionTest, ClientChecksTheServerCertificateAndName) {
    struct Case {
        const char *name;
        const char *server_key;
        // With 0 the client verifies nothing, so the last three rows connect to servers that are
        // expired, named for another host or from an unknown issuer.
        unsigned short client_flags;
        const char *host;
        int status;
        // Tells the two kinds of refusal apart: "SSL connect failed" means that the handshake
        // rejected the certificate itself, "host name mismatch" that the certificate passed and
        // its names did not fit the host.
        const char *detail;  // of the client's failure
    } cases[] = {
        {"DNS alternative name", "server.pem", TLS_VERIFY_SERVER, "localhost", STATUS_OK, ""},
        {"IPv4 alternative name", "server.pem", TLS_VERIFY_SERVER, "127.0.0.1", STATUS_OK, ""},
        {"common name, other letter case", "cn-only.pem", TLS_VERIFY_SERVER, "localhost", STATUS_OK, ""},
        {"common name never names an address", "cn-only.pem", TLS_VERIFY_SERVER, "127.0.0.1",
         STATUS_SSL_ERROR, "SSL certificate host name mismatch in tcp_connect()"},
        {"certificate for another host", "other.pem", TLS_VERIFY_SERVER, "localhost", STATUS_SSL_ERROR,
         "SSL certificate host name mismatch in tcp_connect()"},
        {"another host's address", "other.pem", TLS_VERIFY_SERVER, "127.0.0.1", STATUS_SSL_ERROR,
         "SSL certificate host name mismatch in tcp_connect()"},
        // Alternative names, when there are any, decide: the common name
        // is not looked at then.
        {"common name behind other alternative names", "san-first.pem", TLS_VERIFY_SERVER,
         "localhost", STATUS_SSL_ERROR, "SSL certificate host name mismatch in tcp_connect()"},
        {"certificate naming no host", "no-name.pem", TLS_VERIFY_SERVER, "localhost",
         STATUS_SSL_ERROR, "SSL certificate host name mismatch in tcp_connect()"},
        {"expired", "expired.pem", TLS_VERIFY_SERVER, "localhost", STATUS_SSL_ERROR,
         "SSL connect failed in tcp_connect()"},
        {"untrusted issuer", "stranger.pem", TLS_VERIFY_SERVER, "localhost", STATUS_SSL_ERROR,
         "SSL connect failed in tcp_connect()"},
        {"unverified: expired", "expired.pem", 0, "localhost", STATUS_OK, ""},
        {"unverified: another host", "other.pem", 0, "localhost", STATUS_OK, ""},
        {"unverified: untrusted issuer", "stranger.pem", 0, "127.0.0.1", STATUS_OK, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TlsServer server(0, cert(c.server_key));
        ASSERT_EQ(server.setup, STATUS_OK);
        server.serve(1);
        TlsClient client(c.client_flags);
        ASSERT_EQ(client.setup, STATUS_OK);
        int sock = client.connect(c.host, server.port);
        EXPECT_EQ(client.s.status, c.status) << fault_string(&client.s);
        EXPECT_STREQ(fault_detail(&client.s), c.detail);
        if (c.status == STATUS_OK) {
            // Stops the test here on a bad socket, since the checks below use the connection.
            ASSERT_GE(sock, 0);
            EXPECT_NE(client.s.tls_connection, nullptr);
            // The mode bit goes with the TLS connection: set while there is one, and clear after
            // the failures checked below.
            EXPECT_NE(client.s.input_mode & MODE_TLS, 0u);
            EXPECT_EQ(client.exchange("ping"), "ok:ping");
        } else {
            // A refused server leaves nothing behind in the context: no socket, no TLS object and
            // no mode bit, although the TCP connection had been made.
            EXPECT_EQ(sock, -1);
            EXPECT_EQ(client.s.conn_socket, -1);
            EXPECT_EQ(client.s.tls_connection, nullptr);
            EXPECT_EQ(client.s.input_mode & MODE_TLS, 0u);
        }
        // The client's end is closed before the join, so the server thread cannot be left waiting
        // for it.
        client.close();
        server.join();
    }
}

TEST_F(TlsConnectionTest, FailedVerificationNamesTheReason) {
    TlsServer server(0, cert("expired.pem"));
    server.serve(1);
    TlsClient client(TLS_VERIFY_SERVER);
    EXPECT_EQ(client.connect("localhost", server.port), -1);
    std::string text = fault_string(&client.s);
    // The text starts with the name of the error class on a line of its own; OpenSSL's queued
    // reason follows, and it must say that verification failed rather than name some general
    // error.
    EXPECT_EQ(text.rfind("SSL_ERROR_SSL\n", 0), 0u) << text;
    EXPECT_NE(text.find("certificate verify failed"), std::string::npos) << text;
}

TEST_F(TlsConnectionTest, ServerCanRequireAClientCertificate) {
    struct Case {
        const char *name;
        // Null connects without a certificate.
        const char *client_key;
        // The server's status, not the client's: the server is the end that judges this
        // certificate.
        int handshake;
    } cases[] = {
        {"certificate from the trusted CA", "client.pem", STATUS_OK},
        {"no certificate", nullptr, STATUS_SSL_ERROR},
        {"certificate from an unknown CA", "stranger.pem", STATUS_SSL_ERROR},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TlsServer server(TLS_VERIFY_CLIENT, cert("server.pem"));
        ASSERT_EQ(server.setup, STATUS_OK);
        server.serve(1);
        TlsClient client(TLS_VERIFY_SERVER, c.client_key);
        ASSERT_EQ(client.setup, STATUS_OK);
        // The result is left unchecked on purpose of the protocol: under TLS 1.3 the client may
        // complete its handshake before the server has refused the certificate, so connect can
        // succeed even in the failing rows.
        client.connect("localhost", server.port);
        // In the refused rows this gives "" whether the send already fails or the read finds the
        // connection ended.
        std::string answer = client.exchange("who");
        Served r = server.result(0);
        EXPECT_EQ(r.handshake, c.handshake) << r.string;
        if (c.handshake == STATUS_OK) {
            // Taken from the peer certificate on the server's connection, so it shows that the
            // certificate arrived and not merely that the handshake passed.
            EXPECT_TRUE(r.client_certificate);
            EXPECT_EQ(answer, "ok:who");
        } else {
            EXPECT_EQ(r.detail, "SSL_accept() failed in soap_ssl_accept()");
            EXPECT_EQ(r.string.rfind("SSL_ERROR_SSL", 0), 0u) << r.string;
            EXPECT_EQ(answer, "");
        }
        client.close();
    }
}

TEST_F(TlsConnectionTest, ClientSessionIsOfferedAgainToTheSameHostAndPort) {
    TlsServer server(0, cert("server.pem"));
    // Three connections follow, and their results are asked for by index 0 to 2 at the end.
    server.serve(3);
    TlsClient client(TLS_VERIFY_SERVER);
    ASSERT_GE(client.connect("localhost", server.port), 0);
    // The exchange also matters for the session: under TLS 1.3 the tickets arrive after the
    // handshake, and the client takes them in while it reads.
    EXPECT_EQ(client.exchange("1"), "ok:1");
    client.close();
    // Closing has put the session aside under the host and port that TlsClient::connect wrote to
    // url_host and url_port. The next connect must find the same pair to use it.
    ASSERT_NE(client.s.tls_session, nullptr);
    EXPECT_STREQ(client.s.tls_session_host, "localhost");
    EXPECT_EQ(client.s.tls_session_port, server.port);

    ASSERT_GE(client.connect("localhost", server.port), 0);
    EXPECT_EQ(client.s.tls_session, nullptr);  // handed to the connection
    // Shows that the server accepted the offered session; the null pointer above shows only that
    // it was handed over.
    EXPECT_EQ(SSL_session_reused(client.s.tls_connection), 1);
    EXPECT_EQ(client.exchange("2"), "ok:2");
    client.close();

    // Another host name for the same server: a full handshake.
    ASSERT_GE(client.connect("127.0.0.1", server.port), 0);
    EXPECT_EQ(SSL_session_reused(client.s.tls_connection), 0);
    EXPECT_EQ(client.exchange("3"), "ok:3");
    client.close();
    // The server's view must agree with the client's: of the three connections only the middle one
    // was resumed.
    EXPECT_FALSE(server.result(0).reused);
    EXPECT_TRUE(server.result(1).reused);
    EXPECT_FALSE(server.result(2).reused);
}

TEST_F(TlsConnectionTest, KeyPasswordsAndSetUpFailures) {
    // These strings are named variables because the table holds pointers into them; they have to
    // outlive the loop.
    std::string locked = cert("server-locked.pem"), plain = cert("server.pem"), ca = cert("ca.pem"),
                dh = cert("dh.pem"), missing = cert("no-such-file.pem"),
                long_password(2000, 'x');
    struct Case {
        const char *name;
        const char *key;
        // Null gives no password, which makes a locked key unreadable just as a wrong one does.
        const char *password;
        const char *ca;
        // With null no Diffie-Hellman file is read. The CA file serves as an example of a file
        // that can be opened but holds no parameters, which gives another detail than a missing
        // file.
        const char *dh;
        const char *random;
        const char *detail;  // null: succeeds
    } cases[] = {
        {"locked key with its password", locked.c_str(), "secret", ca.c_str(), nullptr, nullptr, nullptr},
        {"locked key without password", locked.c_str(), nullptr, ca.c_str(), nullptr, nullptr,
         "Can't read key file"},
        {"locked key, wrong password", locked.c_str(), "guess", ca.c_str(), nullptr, nullptr,
         "Can't read key file"},
        {"password longer than OpenSSL's room", locked.c_str(), long_password.c_str(), ca.c_str(),
         nullptr, nullptr, "Can't read key file"},
        {"missing key file", missing.c_str(), nullptr, ca.c_str(), nullptr, nullptr,
         "Can't read certificate key file"},
        {"missing CA file", plain.c_str(), nullptr, missing.c_str(), nullptr, nullptr,
         "Can't read CA file and directory"},
        {"DH parameters", plain.c_str(), nullptr, ca.c_str(), dh.c_str(), nullptr, nullptr},
        {"missing DH file", plain.c_str(), nullptr, ca.c_str(), missing.c_str(), nullptr,
         "Can't read DH file"},
        {"DH file without parameters", plain.c_str(), nullptr, ca.c_str(), ca.c_str(), nullptr,
         "Can't set DH parameters"},
        {"randomness file", plain.c_str(), nullptr, ca.c_str(), nullptr, ca.c_str(), nullptr},
        {"missing randomness file", plain.c_str(), nullptr, ca.c_str(), nullptr, missing.c_str(),
         "Can't load randomness"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a fresh context, so a failed set-up cannot influence the next one.
        struct soap s;
        soap_init(&s);
        int r = soap_ssl_server_context(&s, 0, c.key, c.password, c.ca, nullptr, c.dh, c.random, nullptr);
        // The flag is 1 without a DH file and 0 with one. This holds in the failing rows too, for
        // example 0 for the missing DH file.
        EXPECT_EQ(s.tls_temp_rsa, c.dh ? 0 : 1);
        if (c.detail) {
            EXPECT_EQ(r, STATUS_SSL_ERROR);
            // The string is the same for every set-up failure; only the detail tells which step
            // went wrong.
            EXPECT_STREQ(fault_string(&s), "SSL error");
            EXPECT_STREQ(fault_detail(&s), c.detail);
        } else {
            EXPECT_EQ(r, STATUS_OK) << fault_detail(&s);
            EXPECT_NE(s.tls_context, nullptr);
        }
        soap_end(&s);
        soap_done(&s);
        // soap_done must release the TLS context and clear the pointer, after a failed set-up as
        // well as after a good one.
        EXPECT_EQ(s.tls_context, nullptr);
        // OpenSSL keeps failed reads in an error queue of the thread. Left there, they would show
        // up in later error texts.
        ERR_clear_error();
    }
}

TEST_F(TlsConnectionTest, LockedKeyServesWithItsPassword) {
    TlsServer server(0, cert("server-locked.pem"), "secret", cert("dh.pem").c_str());
    ASSERT_EQ(server.setup, STATUS_OK);
    server.serve(1);
    TlsClient client(TLS_VERIFY_SERVER);
    ASSERT_GE(client.connect("localhost", server.port), 0) << fault_string(&client.s);
    // The handshake needs the private key, so an answer proves that the unlocked key works, beyond
    // the loading checked by the set-up table.
    EXPECT_EQ(client.exchange("key"), "ok:key");
}

TEST_F(TlsConnectionTest, ClientWithoutUsableSetUpFailsItsConnection) {
    TlsServer server(0, cert("server.pem"));
    server.serve(1);
    struct soap c;
    soap_init(&c);
    std::string missing = cert("no-such-file.pem");
    // The context never went through soap_ssl_client_context; it only names a CA file that does
    // not exist. The set-up is therefore left to the connect hook, and its failure becomes the
    // failure of the connection.
    c.tls_ca_file = missing.c_str();
    // The https scheme is what asks the hook for TLS; the tests below use http to get a bare TCP
    // connection to the same kind of server.
    std::string url = "https://localhost:" + std::to_string(server.port) + "/";
    EXPECT_EQ(c.connect_hook(&c, url.c_str(), "localhost", server.port), -1);
    EXPECT_EQ(c.status, STATUS_SSL_ERROR);
    EXPECT_STREQ(fault_string(&c), "SSL error");
    EXPECT_STREQ(fault_detail(&c),
                 "SSL authentication failed in tcp_connect(): check password, key file, and ca file.");
    // The TCP connection is not kept when the TLS set-up fails.
    EXPECT_EQ(c.conn_socket, -1);
    soap_end(&c);
    soap_done(&c);
    // The server saw a connection without handshake.
    EXPECT_EQ(server.result(0).handshake, STATUS_SSL_ERROR);
}

TEST_F(TlsConnectionTest, ServerDropsAClientThatNeverShakesHands) {
    TlsServer server(0, cert("server.pem"));
    server.serve(1);
    // One client closes at once, the other stays silent.
    struct soap plain;
    soap_init(&plain);
    // With http the hook connects without a handshake, so the server waits for a first TLS message
    // that is never sent.
    std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/";
    ASSERT_GE(plain.connect_hook(&plain, url.c_str(), "127.0.0.1", server.port), 0);
    // The clock starts after the connect, when the server may already be waiting. The limit of 9
    // seconds below leaves room for that under the nominal 100 times 0.1, which is 10.
    auto start = std::chrono::steady_clock::now();
    // Blocks until the server gives up, because result() joins its thread; the time measured is
    // thus the length of the server's wait.
    Served r = server.result(0);
    double waited = seconds_since(start);
    EXPECT_EQ(r.handshake, STATUS_SSL_ERROR);
    EXPECT_EQ(r.detail, "SSL_accept() failed in soap_ssl_accept()");
    // The last result wanted more input: -1 with nothing queued.
    EXPECT_EQ(r.string.rfind("Error observed by underlying BIO: ", 0), 0u) << r.string;
    // A hundred waits of a tenth of a second.
    EXPECT_GE(waited, 9.0);
    // The silent client stays open until here, so the server's failure came from its own limit and
    // not from a closed connection.
    soap_end(&plain);
    soap_done(&plain);
}

TEST_F(TlsConnectionTest, ServerSeesAClientThatClosesBeforeTheHandshake) {
    TlsServer server(0, cert("server.pem"));
    server.serve(1);
    struct soap plain;
    soap_init(&plain);
    std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/";
    ASSERT_GE(plain.connect_hook(&plain, url.c_str(), "127.0.0.1", server.port), 0);
    // The close comes before any TLS byte, so the server meets the end of the input instead of
    // running through its whole wait.
    soap_closesock(&plain);
    Served r = server.result(0);
    EXPECT_EQ(r.handshake, STATUS_SSL_ERROR);
    EXPECT_EQ(r.detail, "SSL_accept() failed in soap_ssl_accept()");
    // OpenSSL 3 queues an "unexpected eof" error; without one the text names
    // the end of the input.
    EXPECT_TRUE(r.string.rfind("SSL_ERROR_SSL\n", 0) == 0 ||
                r.string.rfind("EOF was observed that violates the protocol.", 0) == 0)
        << r.string;
    soap_end(&plain);
    soap_done(&plain);
}

TEST_F(TlsConnectionTest, ClientHandshakeTimesOutOnASilentServer) {
    Listener silent;  // accepts TCP connections, never speaks TLS
    // Each time-out is set alone and must end the handshake by itself. A negative value counts
    // microseconds: -300000 is 0.3 seconds, and the test asks for at least 0.25 to allow for timer
    // tolerance.
    for (int which : {0, 1}) {
        SCOPED_TRACE(which ? "receive time-out" : "connect time-out");
        TlsClient client(0);
        if (which)
            client.s.timeout_recv = -300000;
        else
            client.s.timeout_connect = -300000;
        auto start = std::chrono::steady_clock::now();
        // The TCP connection itself succeeds, so the time is spent waiting for the server's part
        // of the handshake.
        EXPECT_EQ(client.connect("localhost", silent.port), -1);
        EXPECT_GE(seconds_since(start), 0.25);
        // A time-out in the handshake is reported as a TCP error with the text "Timeout", not as
        // an SSL error.
        EXPECT_EQ(client.s.status, STATUS_TCP_ERROR);
        EXPECT_STREQ(fault_string(&client.s), "Timeout");
        EXPECT_STREQ(fault_detail(&client.s), "connect failed in tcp_connect()");
        EXPECT_EQ(client.s.conn_socket, -1);
    }
}

TEST_F(TlsConnectionTest, SslAcceptNeedsASocket) {
    struct soap s;
    soap_init(&s);
    // After soap_init there is no connection yet, so the call has to fail before it touches TLS;
    // the detail names the missing socket.
    EXPECT_EQ(soap_ssl_accept(&s), STATUS_SSL_ERROR);
    EXPECT_STREQ(fault_string(&s), "SSL error");
    EXPECT_STREQ(fault_detail(&s), "No socket in soap_ssl_accept()");
    soap_end(&s);
    soap_done(&s);
}

TEST_F(TlsConnectionTest, PollSeesThroughSessionTickets) {
    TlsServer server(0, cert("server.pem"));
    server.serve(1);
    TlsClient client(TLS_VERIFY_SERVER);
    ASSERT_GE(client.connect("localhost", server.port), 0);
    // Whatever the server sent after its handshake (TLS 1.3 session tickets)
    // makes the socket readable but holds no data: still usable.
    ASSERT_GT(quillon::platform::socket_wait(client.s.conn_socket, false, 5), 0);
    // A readable socket is not enough to judge a TLS connection: the poll has to look at what the
    // bytes mean. The exchange after it shows that the connection still works once the poll has
    // dealt with them.
    EXPECT_EQ(soap_poll(&client.s), STATUS_OK);
    EXPECT_EQ(client.exchange("x"), "ok:x");
}

// soap_ssl_error on a connection in a known state.
TEST_F(TlsConnectionTest, ErrorTextsOfOpenSslResults) {
    struct soap s;
    soap_init(&s);
    SSL_CTX *ctx = SSL_CTX_new(TLS_method());
    // This connection never shakes hands, so the text depends only on the result passed in and on
    // OpenSSL's error queue.
    s.tls_connection = SSL_new(ctx);
    // An entry left in the queue by earlier work would turn the results below into SSL_ERROR_SSL.
    ERR_clear_error();
    EXPECT_STREQ(soap_ssl_error(&s, 0),
                 "EOF was observed that violates the protocol. The client probably provided invalid "
                 "authentication information.");
    EXPECT_EQ(std::string(soap_ssl_error(&s, -1)).rfind("Error observed by underlying BIO: ", 0), 0u);
    // The same result of -1 now gives a different class: with an error queued it is SSL_ERROR_SSL,
    // with an empty queue it was the error of the underlying BIO.
    ERR_raise(ERR_LIB_SSL, SSL_R_CERTIFICATE_VERIFY_FAILED);
    std::string queued = soap_ssl_error(&s, -1);
    EXPECT_EQ(queued.rfind("SSL_ERROR_SSL\nerror:", 0), 0u) << queued;
    EXPECT_NE(queued.find("certificate verify failed"), std::string::npos);
    EXPECT_EQ(ERR_peek_error(), 0u);  // the queue was taken
    // A result that is no error has no name: OpenSSL's text of the number.
    EXPECT_EQ(std::string(soap_ssl_error(&s, 1)).rfind("error:", 0), 0u);
    SSL_free(s.tls_connection);
    // The pointer is cleared because the test has freed the connection itself; soap_done would
    // otherwise meet a dangling one.
    s.tls_connection = nullptr;
    SSL_CTX_free(ctx);
    soap_done(&s);
}

TEST(TlsNames, CertificateNamesMatchHostsByTheHttpsRules) {
    struct Case {
        const char *name;
        const char *host;
        bool match;
    } cases[] = {
        {"localhost", "localhost", true},
        {"LocalHost", "localhost", true},
        {"www.example.com", "WWW.Example.COM", true},
        {"www.example.com.", "www.example.com", true},
        {"www.example.com", "www.example.com.", true},
        {"www.example.com", "example.com", false},
        {"example.com", "www.example.com", false},
        {"www.example.com", "www-example.com", false},
        {"www-example.com", "www.example.com", false},
        {"*.example.com", "www.example.com", true},
        {"*.example.com", "WWW.EXAMPLE.COM", true},
        {"*.example.com", "example.com", false},
        {"*.example.com", "a.b.example.com", false},
        {"*.example.com", ".example.com", false},
        {"*.com", "example.com", false},
        {"*", "localhost", false},
        {"w*.example.com", "www.example.com", false},
        {"www.*.com", "www.example.com", false},
        {"*.*.example.com", "a.b.example.com", false},
        {"*.0.0.1", "127.0.0.1", false},
        {"", "localhost", false},
        {"localhost", "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + c.host);
        // The name is passed with its length, so its end is not looked for at a NUL.
        EXPECT_EQ(quillon::tls_name_matches(c.name, strlen(c.name), c.host), c.match);
    }
    // A NUL inside a name makes it another name.
    const char nul[] = "localhost\0.evil.example";
    // The length leaves out the literal's own terminator but takes in the inner NUL and what
    // follows: 23 bytes, where a comparison stopping at the NUL would see only "localhost" and
    // match.
    EXPECT_FALSE(quillon::tls_name_matches(nul, sizeof nul - 1, "localhost"));
}

}  // namespace

namespace {

TEST_F(TlsConnectionTest, TunnelRequestToTheProxy) {
    struct Case {
        const char *name;
        // Null sends the request to the proxy without credentials.
        const char *user, *password;
        const char *answer;
        // A refusal by the proxy becomes the context's status unchanged, here 407. Once the proxy
        // agrees, the handshake inside the tunnel decides, and its failure is an SSL error.
        int status;
    } cases[] = {
        {"refused with the proxy's status", nullptr, nullptr,
         "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n", 407},
        {"credentials, then a tunnel that closes", "alice", "s3cret",
         "HTTP/1.1 200 Connection established\r\n\r\n", STATUS_SSL_ERROR},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        OneShotServer proxy("\r\n\r\n", k.answer);
        TlsClient client(TLS_VERIFY_SERVER);
        client.s.proxy_host = "127.0.0.1";
        client.s.proxy_port = proxy.listener.port;
        client.s.proxy_user = k.user;
        client.s.proxy_password = k.password;
        client.s.timeout_connect = client.s.timeout_recv = 5;
        // Nothing has to listen on port 4433: the client connects to the proxy and only names this
        // target in its request.
        EXPECT_EQ(client.connect("localhost", 4433), -1);
        EXPECT_EQ(client.s.status, k.status);
        EXPECT_EQ(client.s.conn_socket, -1);
        std::string request = proxy.received();
        // The target's host and port, not the proxy's, and no Host header.
        EXPECT_EQ(request.rfind("CONNECT localhost:4433 HTTP/1.1\r\n", 0), 0u) << request;
        EXPECT_EQ(request.find("Host:"), std::string::npos) << request;
        // Compared with whether a user was set, so the header must be present in one case and
        // absent in the other.
        EXPECT_EQ(request.find("Proxy-Authorization: Basic YWxpY2U6czNjcmV0\r\n") != std::string::npos,
                  k.user != nullptr)
            << request;
    }
}

}  // namespace

// TLS against independent peers: the library's client against
// "openssl s_server", and "openssl s_client" and curl against the
// library's server, with the certificates of the test CA.
#include <string>

#include "tls_fixture.h"

using namespace net_test;
using namespace tls_test;

namespace {

// Tests the library's TLS against the openssl and curl programs instead of against itself. For the
// client side a child process runs s_server, and a line sent through the hooks must come back
// reversed. For the server side a TlsServer handles one connection on its own thread while a shell
// command runs the peer; the command's output goes to a scratch file and is compared together with
// its exit code or the server's result. The fixture skips the tests where the programs cannot run.
class TlsPeersTest : public LeakCheck {
protected:
    void SetUp() override {
#ifdef _WIN32
        GTEST_SKIP() << "the openssl and curl programs run on the build machine only";
#else
        // Comes first because the base class's TearDown also runs after a skip or a failure here,
        // and compares with the block count taken by this call.
        LeakCheck::SetUp();
        // Also triggers the making of the certificates when they do not exist yet, since
        // certs_present() asks cert() for a path.
        ASSERT_TRUE(certs_present()) << "no test certificates in " << QUILLON_TEST_CERT_DIR;
        if (!have_program("openssl") || !have_program("curl"))
            GTEST_SKIP() << "openssl or curl is not installed";
#endif
    }
};

#ifndef _WIN32

// Reads from the connection until a line feed came or the peer stopped.
std::string read_line(struct soap *s) {
    // Reads one byte at a time so that nothing behind the line feed is taken from the connection.
    // The line feed is part of the result; if the peer stops early, the result is what came
    // before.
    std::string r;
    char c;
    while (r.find('\n') == std::string::npos && s->recv_hook(s, &c, 1) == 1) r += c;
    return r;
}

TEST_F(TlsPeersTest, LibraryClientAgainstOpensslServer) {
    struct Case {
        const char *name;
        std::vector<std::string> server_options;
        // Null offers no certificate to the server.
        const char *client_key;  // the client's certificate, if any
        int status;              // of the connection
        const char *detail;
    } cases[] = {
        {"verified server", {}, nullptr, STATUS_OK, ""},
        {"server that requires a client certificate", {"-Verify", "1"}, "client.pem", STATUS_OK, ""},
        // The server asks for TLS 1.1 only: below the client's lowest version.
        {"server of an old protocol version",
         {"-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"},
         nullptr,
         STATUS_SSL_ERROR,
         "SSL connect failed in tcp_connect()"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        int port = unused_port();
        // With -rev the server sends each line back reversed, and -quiet keeps session details out
        // of its output.
        std::vector<std::string> argv = {"openssl", "s_server", "-accept",
                                         "127.0.0.1:" + std::to_string(port), "-cert",
                                         cert("server.pem"), "-CAfile", cert("ca.pem"), "-rev",
                                         "-quiet"};
        argv.insert(argv.end(), k.server_options.begin(), k.server_options.end());
        Child server(argv);
        // The child needs time to start listening; connecting before that would fail for a reason
        // the case is not about.
        ASSERT_TRUE(wait_for_port(port));
        TlsClient client(TLS_VERIFY_SERVER, k.client_key);
        ASSERT_EQ(client.setup, STATUS_OK);
        client.s.timeout_recv = client.s.timeout_send = client.s.timeout_connect = 10;
        int sock = client.connect("localhost", port);
        EXPECT_EQ(client.s.status, k.status);
        EXPECT_STREQ(fault_detail(&client.s), k.detail);
        if (k.status == STATUS_OK) {
            ASSERT_GE(sock, 0) << fault_string(&client.s);
            // The server reverses whole lines, so the line feed is needed to get an answer:
            // "hello\n" is 6 bytes and returns as "olleh\n".
            ASSERT_EQ(client.s.send_hook(&client.s, "hello\n", 6), STATUS_OK);
            EXPECT_EQ(read_line(&client.s), "olleh\n");
        } else {
            EXPECT_EQ(sock, -1);
            // The error class in the text shows that OpenSSL itself refused the handshake, as
            // opposed to a time-out or a lost connection.
            EXPECT_NE(std::string(fault_string(&client.s)).find("SSL_ERROR_SSL"), std::string::npos)
                << fault_string(&client.s);
        }
        client.close();
    }
}

TEST_F(TlsPeersTest, OpensslClientAgainstLibraryServer) {
    struct Case {
        const char *name;
        unsigned short server_flags;
        // CERTS is a placeholder for the certificate directory, filled in before the command is
        // built.
        const char *client_options;
        bool accepted;
    } cases[] = {
        {"verified by the client", 0, "", true},
        {"client certificate required and given", TLS_VERIFY_CLIENT, "-cert CERTS/client.pem", true},
        {"client certificate required, none given", TLS_VERIFY_CLIENT, "", false},
        {"client certificate from an untrusted CA", TLS_VERIFY_CLIENT, "-cert CERTS/stranger.pem",
         false},
        {"client of an old protocol version", 0, "-tls1_1 -cipher DEFAULT@SECLEVEL=0", false},
    };
    ScratchDir scratch;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        TlsServer server(k.server_flags, cert("server.pem"));
        ASSERT_EQ(server.setup, STATUS_OK);
        // Set before serve(), whose thread reads this context and copies it for the connection.
        server.s.timeout_recv = server.s.timeout_send = 10;
        server.serve(1);
        std::string options = k.client_options;
        for (size_t at; (at = options.find("CERTS")) != std::string::npos;)
            options.replace(at, 5, QUILLON_TEST_CERT_DIR);
        std::string output = scratch.path + "/s_client.txt";
        // The ping comes without a line feed, and -quiet also keeps s_client from quitting at the
        // end of its input, so it can still read the answer. -verify_return_error turns a bad
        // server certificate into a failure. The exit code is that of the last command in the
        // pipe, not of printf.
        int exit = run("printf ping | timeout 20 openssl s_client -connect 127.0.0.1:" +
                       std::to_string(server.port) + " -servername localhost -CAfile '" +
                       cert("ca.pem") + "' -verify_return_error -quiet " + options + " > '" +
                       output + "' 2>&1");
        // Joins the server thread, so the connection is over before its outcome is compared.
        Served r = server.result(0);
        std::string said = read_file(output);
        if (k.accepted) {
            EXPECT_EQ(r.handshake, STATUS_OK) << r.string;
            EXPECT_NE(said.find("ok:ping"), std::string::npos) << said;
            EXPECT_EQ(exit, 0) << said;
        } else {
            // The client's exit code is not compared here: under TLS 1.3 a client can finish its
            // handshake before the server has judged its certificate. The server's result and the
            // missing answer decide.
            EXPECT_EQ(r.handshake, STATUS_SSL_ERROR);
            EXPECT_EQ(r.detail, "SSL_accept() failed in soap_ssl_accept()");
            EXPECT_EQ(said.find("ok:"), std::string::npos) << said;
        }
    }
}

// Answers one HTTP request with a fixed body, read and written through the
// connection's hooks.
void answer_http(struct soap *s) {
    std::string request;
    char buf[512];
    size_t n;
    while (request.find("\r\n\r\n") == std::string::npos && (n = s->recv_hook(s, buf, sizeof buf)) > 0)
        request.append(buf, n);
    // The blank after the path makes the match exact: a request for "/hello2" gets "wrong
    // request".
    std::string body = request.rfind("GET /hello ", 0) == 0 ? "hello over TLS" : "wrong request";
    // The length is counted from the body, 14 for "hello over TLS". The answer announces the close
    // that TlsServer performs after the handler returns.
    std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    s->send_hook(s, answer.data(), answer.size());
}

TEST_F(TlsPeersTest, CurlAgainstLibraryServer) {
    struct Case {
        const char *name;
        const char *host;  // of the URL
        // Selects the file for --cacert: ca.pem, or rogue-ca.pem, which did not issue the server's
        // certificate.
        bool trusted;      // curl trusts the test CA, or only another one
        // 60 is curl's exit code for a peer certificate it cannot verify.
        int curl_exit;
    } cases[] = {
        {"name in the certificate", "localhost", true, 0},
        {"address in the certificate", "127.0.0.1", true, 0},
        {"server certificate of an unknown CA", "localhost", false, 60},
    };
    ScratchDir scratch;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        TlsServer server(0, cert("server.pem"));
        server.s.timeout_recv = server.s.timeout_send = 10;
        // Replaces the echo before serve() starts the thread that calls the handler.
        server.handler = answer_http;
        server.serve(1);
        std::string output = scratch.path + "/curl.txt";
        std::string url = std::string("https://") + k.host + ":" + std::to_string(server.port) + "/hello";
        // -sS drops the progress meter but keeps error messages. Standard error goes into the same
        // file as the body, so a meter would spoil the exact comparison below.
        int exit = run(std::string("curl -sS --max-time 20 ") +
                       "--cacert '" + cert(k.trusted ? "ca.pem" : "rogue-ca.pem") + "' " +
                       "'" + url + "' > '" + output + "' 2>&1");
        EXPECT_EQ(exit, k.curl_exit) << read_file(output);
        if (k.curl_exit == 0) {
            EXPECT_EQ(read_file(output), "hello over TLS");
        }
        server.join();
    }
}

#endif

}  // namespace

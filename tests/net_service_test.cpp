// The echo service between two processes over TCP loopback: the example
// server started as a program, the library's client in the test. Kept
// connections and reconnects, peers that stop or vanish mid-message, the
// server's limits, IPv6, curl as another client, and tinyproxy between the
// two, in the clear, as a CONNECT tunnel with TLS inside, with credentials
// and refusing.
#include <memory>
#include <string>
#include <thread>

#include "../examples/echo.h"
#include "tls_fixture.h"

using namespace net_test;

namespace {

#if !defined(_WIN32) && defined(QUILLON_ECHO_SERVER)

// The echo server program on a port of its choosing, stopped by its process
// id; what it printed is read when it stopped.
struct EchoServer {
    // Declared before child and so destroyed after it: the directory object is still there while
    // the program that writes into it is being torn down.
    ScratchDir dir;
    Child child;
    // Stays at -1 when no port was read in time, so a test must check for a value above 0 before
    // it uses url().
    int port = -1;
    std::string output;
    // Starts the program and waits until it has told its port: at most 500 rounds with a pause of
    // 10 ms, about five seconds. A server that cannot start uses up that whole time and leaves
    // port at -1 without a failure of its own; the tests decide whether that is an error or a
    // skip.
    explicit EchoServer(std::vector<std::string> options = {}) {
        std::string port_file = dir.path + "/port";
        // Port 0 lets the system pick a free one, so several servers can run side by side. The
        // number comes back through the file named after -f. The options of the test follow these.
        std::vector<std::string> argv = {QUILLON_ECHO_SERVER, "-p", "0", "-f", port_file};
        argv.insert(argv.end(), options.begin(), options.end());
        child.start(argv, (dir.path + "/output").c_str());
        for (int i = 0; i < 500 && port <= 0; i++) {
            std::string p = read_file(port_file);
            // The newline at the end shows that the number was written completely. Without this
            // check a half-written file holding 54 of 54321 would be taken for port 54.
            if (!p.empty() && p.back() == '\n') port = atoi(p.c_str());
            else std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // Stops the server and returns its summary line.
    std::string stop() {
        // The program has to be stopped before its output is read, because the summary belongs to
        // the end of its run.
        child.stop();
        output = read_file(dir.path + "/output");
        // The line is cut from "served " up to its newline. Without a summary the whole output is
        // returned, so a failing comparison shows what the program printed instead.
        size_t at = output.find("served ");
        return at == std::string::npos ? output : output.substr(at, output.find('\n', at) - at);
    }
    std::string url(const char *scheme = "http", const char *host = "127.0.0.1") const {
        return std::string(scheme) + "://" + host + ":" + std::to_string(port) + "/echo";
    }
};

// A client context of the echo service.
struct EchoClient {
    struct soap s;
    std::string fault, detail;  // of the last call
    std::string received;       // every byte of the last call's answer
    // The receive hook that soap_init2 installed. The replacement below hands the real reading to
    // it.
    soap_recv_fn recv;
    // With keep-alive as the default mode a connection outlives the call, which the tests on kept
    // connections rely on. The time-outs are ten seconds, so a test that wants to see a failure
    // reported at once can tell it from a time-out.
    explicit EchoClient(int mode = MODE_KEEP_ALIVE) {
        soap_init2(&s, mode, mode);
        soap_set_namespaces(&s, echo::namespaces());
        s.timeout_connect = s.timeout_recv = s.timeout_send = 10;
        // Saved before the hook is replaced; read afterwards, it would hold the new hook, which
        // would then call itself without end.
        recv = s.recv_hook;
        // The hook finds its way back through this pointer, so an EchoClient must stay where it
        // was built: a copy or a moved object would still record into the first one.
        s.user_data = this;
        // A lambda without captures converts to the plain function pointer the hook needs, hence
        // the way through user_data.
        s.recv_hook = [](struct soap *s, char *buffer, size_t n) {
            EchoClient *c = static_cast<EchoClient *>(s->user_data);
            size_t got = c->recv(s, buffer, n);
            c->received.append(buffer, got);
            return got;
        };
    }
    ~EchoClient() {
        // With keep-alive still set, soap_closesock would leave a connection in good order open.
        // Clearing it first makes the destructor really close the socket, which also frees the
        // server from waiting on it.
        s.keep_alive_state = 0;
        soap_closesock(&s);
        soap_end(&s);
        soap_done(&s);
    }
    // echoString with text; the status, and the echo in *echoed.
    int echo_string(const std::string &url, const std::string &text, std::string *echoed = nullptr) {
        // The request borrows the caller's string; text lives until the call has returned, so no
        // copy is needed.
        echo::Value in, out;
        in.text = const_cast<char *>(text.c_str());
        // Cleared for each call, so that received holds one answer and not the answers of the
        // calls before.
        received.clear();
        int r = echo::call(&s, url.c_str(), *echo::find_operation("echoString"), in, out);
        // The echo and both fault texts are copied before soap_end below, so nothing the caller
        // looks at later points into the context. A missing text is handed out as an empty string.
        if (echoed) *echoed = out.text ? out.text : "";
        // A call that succeeded with the wrong text, or with none, becomes -1. STATUS_OK from this
        // method therefore also means that the echo matched, even where the text sent was empty.
        if (r == STATUS_OK && (!out.text || text != out.text)) r = -1;
        detail = fault_detail(&s);
        fault = fault_string(&s);
        soap_end(&s);
        return r;
    }
    // The local port identifies a connection: as long as it stays the same between calls, the same
    // socket is in use. It is -1 when no connection is kept.
    int local_port() const { return s.conn_socket == -1 ? -1 : net_test::local_port(s.conn_socket); }
};

class NetServiceTest : public LeakCheck {
protected:
    // A fatal failure here keeps the test body from running. The certificates are required for the
    // tests without TLS as well, since they share this class.
    void SetUp() override {
        LeakCheck::SetUp();
        ASSERT_TRUE(tls_test::certs_present());
    }
};

// Reuse is checked from both ends: by the client's local port after each call, and by the server's
// own count of connections.
TEST_F(NetServiceTest, KeptConnectionCarriesManyCalls) {
    EchoServer server;
    ASSERT_GT(server.port, 0);
    {
        // The inner block ends the client before the server is stopped, so its kept connection is
        // closed by then.
        EchoClient client;
        int first = -1;
        for (int i = 0; i < 20; i++) {
            ASSERT_EQ(client.echo_string(server.url(), "call " + std::to_string(i)), STATUS_OK) << i;
            if (i == 0) first = client.local_port();
            EXPECT_EQ(client.local_port(), first) << "call " << i << " came on a new connection";
        }
    }
    EXPECT_EQ(server.stop(), "served 20 requests on 1 connections (0 refused handshakes, 0 slow "
                             "requests cut)");
}

TEST_F(NetServiceTest, ReconnectsWhenTheKeptConnectionIsGone) {
    // The server closes each connection after two requests: the client's
    // poll finds the kept one closed and connects anew.
    EchoServer closing({"-k", "2"});
    // This server has no limit on requests per connection, so a change of connection here comes
    // from the change of port.
    EchoServer other;
    ASSERT_GT(closing.port, 0);
    ASSERT_GT(other.port, 0);
    {
        EchoClient client;
        for (int i = 0; i < 5; i++) {
            ASSERT_EQ(client.echo_string(closing.url(), "x"), STATUS_OK) << i;
            // The closed connection is seen at once when it is closed.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Another port is another connection, also while one is kept.
        int kept = client.local_port();
        // The fifth call opened a connection that has carried one of its two requests and is still
        // open. The client must not send this request over it, though the host is the same.
        ASSERT_EQ(client.echo_string(other.url(), "y"), STATUS_OK);
        EXPECT_NE(client.local_port(), kept);
        ASSERT_EQ(client.echo_string(closing.url(), "z"), STATUS_OK);
    }
    // Calls 1 and 2 share a connection, 3 and 4 the next, 5 opens a third, and the call after the
    // visit to the other server opens a fourth. That makes 6 requests on 4 connections.
    EXPECT_EQ(closing.stop(), "served 6 requests on 4 connections (0 refused handshakes, 0 slow "
                              "requests cut)");
    EXPECT_EQ(other.stop(), "served 1 requests on 1 connections (0 refused handshakes, 0 slow "
                            "requests cut)");
}

// Promises 600 bytes of body. The cases that use it send far fewer, so the client is still waiting
// for the rest when the connection ends.
const char kAnswerHead[] =
    "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: 600\r\n\r\n";

TEST_F(NetServiceTest, ServerThatStopsMidAnswer) {
    struct Case {
        const char *name;
        std::string answer;
        // True ends the connection with a reset, false with an orderly close; the client meets
        // these as a receive error and as an end of data.
        bool reset;
    } cases[] = {
        {"closes mid-header", "HTTP/1.1 200 OK\r\nContent-Type: text/x", false},
        {"closes mid-body",
         std::string(kAnswerHead) + "<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=", false},
        {"resets after the header", kAnswerHead, true},
        {"closes without a word", "", false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // A new server and a new client for each case, so no kept connection or earlier fault
        // reaches the next one.
        OneShotServer server("</SOAP-ENV:Envelope>", k.answer, k.reset);
        EchoClient client;
        auto start = std::chrono::steady_clock::now();
        // A failure, reported at once.
        EXPECT_NE(client.echo_string("http://127.0.0.1:" + std::to_string(server.listener.port) + "/echo",
                                     "hello"),
                  STATUS_OK);
        // The client's own time-outs are ten seconds. A failure in less than five was caused by
        // the ended connection and not by waiting it out.
        EXPECT_LT(seconds_since(start), 5.0);
    }
}

TEST_F(NetServiceTest, ClientThatStopsMidRequestLeavesTheServerServing) {
    EchoServer server({"-t", "2"});
    ASSERT_GT(server.port, 0);
    // Announces 400 bytes. The bodies below stop well short of that, so the server is in the
    // middle of reading when its peer goes away.
    const std::string head =
        "POST /echo HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\nContent-Length: 400\r\n\r\n";
    struct Case {
        const char *name;
        std::string request;
        bool reset;
    } cases[] = {
        {"closes mid-header", "POST /echo HTTP/1.1\r\nHost: 12", false},
        {"closes mid-body", head + "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://sch", false},
        {"resets mid-body", head + "<SOAP-ENV:Env", true},
        {"sends garbage", "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03 not HTTP\r\n\r\n", false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        int sock = loopback_connect(server.port);
        ASSERT_GE(sock, 0);
        send_all(sock, k.request);
        // Gives the server time to read what was sent. A reset that follows at once could make its
        // system drop the unread bytes, and the case would no longer end in mid-request.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // A linger time of zero makes the close send a reset instead of an orderly end, so it has
        // to be set before socket_close.
        if (k.reset) quillon::platform::socket_set_linger_zero(sock);
        quillon::platform::socket_close(sock);
        // A new client has no connection yet, so its call shows that the server still accepts
        // after the broken one.
        EchoClient client;
        EXPECT_EQ(client.echo_string(server.url(), "still there?"), STATUS_OK);
    }
    // The counts are left open here. That the summary is there at all shows that the server
    // reached its regular end after these peers.
    EXPECT_NE(server.stop().find("served "), std::string::npos) << server.output;
}

// A client that sends steadily but too slowly keeps each single wait short, so only a limit on the
// whole request can stop it. The second client shows that the server stays responsive in the
// meantime.
TEST_F(NetServiceTest, SlowClientIsCutWhileOthersAreServed) {
    // Requests must arrive within one second; each wait may take five.
    EchoServer server({"-d", "1", "-T", "5", "-t", "2"});
    ASSERT_GT(server.port, 0);
    int slow = loopback_connect(server.port);
    ASSERT_GE(slow, 0);
    // These are 61 bytes. At 0.1 seconds or more for each, the header alone would take over six
    // seconds, so the one-second limit falls in the middle of it.
    std::string request = "POST /echo HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 300\r\n\r\n";
    bool closed = false;
    auto start = std::chrono::steady_clock::now();
    // Held by pointer so that the client can be destroyed before the server is stopped, while the
    // test goes on.
    auto other_owner = std::make_unique<EchoClient>();
    EchoClient &other = *other_owner;
    for (size_t i = 0; i < request.size() && !closed && seconds_since(start) < 6; i++) {
        // One byte every 0.1 seconds, and the other client served meanwhile.
        if (!send_all(slow, request.substr(i, 1))) closed = true;
        EXPECT_EQ(other.echo_string(server.url(), "meanwhile"), STATUS_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        char c;
        // A readable socket that yields no byte was closed or reset. If the server sends an answer
        // before it closes, its bytes are read here one for each round and do not count as the
        // end.
        if (quillon::platform::socket_wait(slow, false, -1000) > 0 &&
            quillon::platform::socket_recv(slow, &c, 1, 0) <= 0)
            closed = true;
    }
    EXPECT_TRUE(closed);
    // Below the five seconds allowed for a single wait, so it was the limit on the whole request
    // that ended the connection.
    EXPECT_LT(seconds_since(start), 4.0);
    quillon::platform::socket_close(slow);
    other_owner.reset();  // its kept connection would hold a worker
    EXPECT_NE(server.stop().find("1 slow requests cut"), std::string::npos) << server.output;
}

TEST_F(NetServiceTest, RequestsAboveTheSizeLimitAreRefused) {
    EchoServer server({"-m", "4000"});
    ASSERT_GT(server.port, 0);
    // One client makes the three calls, so its context has to recover from the refused request as
    // well. The text of 1000 characters leaves room for the envelope within 4000 bytes; 8000
    // exceeds the limit by itself.
    EchoClient client;
    EXPECT_EQ(client.echo_string(server.url(), std::string(1000, 'a')), STATUS_OK);
    EXPECT_NE(client.echo_string(server.url(), std::string(8000, 'b')), STATUS_OK);
    // The server is still there for the next request.
    EXPECT_EQ(client.echo_string(server.url(), std::string(1000, 'c')), STATUS_OK);
}

TEST_F(NetServiceTest, ServesOverIPv6) {
    EchoServer server({"-H", "::1"});
    // Without an IPv6 loopback the server never reports a port, so the skip comes after the
    // constructor's wait of about five seconds.
    if (server.port <= 0) GTEST_SKIP() << "no IPv6 loopback here";
    EchoClient client;
    EXPECT_EQ(client.echo_string(server.url("http", "[::1]"), "over six"), STATUS_OK)
        << client.detail;
}

TEST_F(NetServiceTest, HttpsWithVerifiedServer) {
    EchoServer server({"-c", tls_test::cert("server.pem")});
    ASSERT_GT(server.port, 0);
    {
        EchoClient client;
        std::string ca = tls_test::cert("ca.pem");
        // The CA file is the only file given. The server is checked against it, and the client
        // presents no certificate of its own.
        ASSERT_EQ(soap_ssl_client_context(&client.s, TLS_VERIFY_SERVER, nullptr, nullptr, ca.c_str(),
                                          nullptr, nullptr),
                  STATUS_OK);
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(client.echo_string(server.url("https", "localhost"), "secret"), STATUS_OK)
                << client.fault;
        // A server whose certificate names another host.
        EchoServer other({"-c", tls_test::cert("other.pem")});
        // It uses the same CA file as the client above. The exact detail text checked below ties
        // the failure to the host name and not to the certificate chain.
        EchoClient wrong;
        ASSERT_EQ(soap_ssl_client_context(&wrong.s, TLS_VERIFY_SERVER, nullptr, nullptr, ca.c_str(),
                                          nullptr, nullptr),
                  STATUS_OK);
        EXPECT_EQ(wrong.echo_string(other.url("https", "localhost"), "x"), STATUS_SSL_ERROR);
        EXPECT_EQ(wrong.detail, "SSL certificate host name mismatch in tcp_connect()");
    }
    // curl, as another client, posting a request of its own.
    std::string body =
        "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:ns=\"urn:quillon:echo\"><SOAP-ENV:Body><ns:echoInteger><inputInteger>-17</inputInteger>"
        "</ns:echoInteger></SOAP-ENV:Body></SOAP-ENV:Envelope>";
    std::string answer = server.dir.path + "/curl.txt";
    // The body contains double quotes only, so it can stand between single quotes in the shell.
    // Errors of curl go into the same file as the answer, so the text shown with a failure
    // explains it.
    int exit = run("curl -sS --max-time 20 --cacert '" + tls_test::cert("ca.pem") +
                   "' -H 'Content-Type: text/xml' -H 'SOAPAction: \"\"' --data-binary '" + body +
                   "' '" + server.url("https", "localhost") + "' > '" + answer + "' 2>&1");
    std::string said = read_file(answer);
    EXPECT_EQ(exit, 0) << said;
    // The tag is left open after "<return" and the value is looked for separately, so attributes
    // between the two do not matter.
    EXPECT_NE(said.find("<ns:echoIntegerResponse><return"), std::string::npos) << said;
    EXPECT_NE(said.find(">-17</return>"), std::string::npos) << said;
    server.stop();
}

// tinyproxy on a free loopback port with a configuration of its own.
struct Tinyproxy {
    ScratchDir dir;
    Child child;
    int port = -1;
    explicit Tinyproxy(const std::string &extra) {
        port = unused_port();
        std::string conf = dir.path + "/tinyproxy.conf";
        FILE *f = fopen(conf.c_str(), "w");
        if (!f) return;
        // The extra setting goes on a line of its own at the end; an empty string leaves just a
        // blank line there.
        fprintf(f,
                "Port %d\nListen 127.0.0.1\nTimeout 30\nLogFile \"%s/log\"\nLogLevel Info\n"
                "MaxClients 20\nAllow 127.0.0.1\n%s\n",
                port, dir.path.c_str(), extra.c_str());
        fclose(f);
        // With -d tinyproxy stays in the foreground. Otherwise it would detach, and the process
        // that Child knows would not be the proxy.
        child.start({"tinyproxy", "-d", "-c", conf}, (dir.path + "/output").c_str());
        // A proxy that never opened its port is reported as -1, which the test checks before it
        // makes a call.
        if (!wait_for_port(port)) port = -1;
    }
    std::string log() const { return read_file(dir.path + "/log"); }
};

TEST_F(NetServiceTest, CallsThroughTinyproxy) {
    if (!have_program("tinyproxy")) GTEST_SKIP() << "tinyproxy is not installed";
    // The two echo servers serve all the cases, while the proxy is started anew for each, because
    // its settings differ.
    EchoServer plain;
    EchoServer secure({"-c", tls_test::cert("server.pem")});
    ASSERT_GT(plain.port, 0);
    ASSERT_GT(secure.port, 0);
    std::string ca = tls_test::cert("ca.pem");
    struct Case {
        const char *name;
        std::string proxy_settings;
        const char *user, *password;  // the client's proxy credentials
        bool tls;
        // What echo_string must return: STATUS_OK, or the HTTP status of the proxy's refusal, such
        // as 407, passed on as the status of the call.
        int status;
    } cases[] = {
        {"request by full URL", "", nullptr, nullptr, false, STATUS_OK},
        {"CONNECT tunnel with TLS inside", "", nullptr, nullptr, true, STATUS_OK},
        {"credentials given, in the clear", "BasicAuth alice s3cret", "alice", "s3cret", false,
         STATUS_OK},
        {"credentials given, tunnel", "BasicAuth alice s3cret", "alice", "s3cret", true, STATUS_OK},
        {"credentials missing, in the clear", "BasicAuth alice s3cret", nullptr, nullptr, false, 407},
        {"credentials missing, tunnel", "BasicAuth alice s3cret", nullptr, nullptr, true, 407},
        // tinyproxy answers a wrong password with 401.
        {"wrong password, tunnel", "BasicAuth alice s3cret", "alice", "guess", true, 401},
        // The proxy tunnels to port 443 only: the echo port is refused.
        {"tunnel refused", "ConnectPort 443", nullptr, nullptr, true, 403},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Tinyproxy proxy(k.proxy_settings);
        ASSERT_GT(proxy.port, 0) << read_file(proxy.dir.path + "/output");
        EchoClient client;
        client.s.proxy_host = "127.0.0.1";
        client.s.proxy_port = proxy.port;
        client.s.proxy_user = k.user;
        client.s.proxy_password = k.password;
        if (k.tls) {
            ASSERT_EQ(soap_ssl_client_context(&client.s, TLS_VERIFY_SERVER, nullptr, nullptr,
                                              ca.c_str(), nullptr, nullptr),
                      STATUS_OK);
        }
        // Through the tunnel the certificate is checked against localhost, the host of the URL,
        // and not against the proxy's address.
        std::string url = k.tls ? secure.url("https", "localhost") : plain.url();
        EXPECT_EQ(client.echo_string(url, "via proxy"), k.status) << client.fault;
        if (k.status == STATUS_OK) {
            // tinyproxy closes the client's connection after each answer,
            // which the next call sees and connects anew.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            std::string echoed;
            EXPECT_EQ(client.echo_string(url, "again", &echoed), STATUS_OK)
                << client.fault << " " << client.detail << " [" << echoed << "]\n"
                << client.received << "\n" << proxy.log();
        }
        // A call that went straight to the server would pass the echo check too. The proxy's log
        // shows the way it took: CONNECT with host and port for a tunnel, POST with the full URL
        // in the clear. Refused requests must appear there as well.
        std::string log = proxy.log();
        if (k.tls) {
            EXPECT_NE(log.find("CONNECT localhost:" + std::to_string(secure.port)), std::string::npos)
                << log;
        } else {
            EXPECT_NE(log.find("POST " + plain.url()), std::string::npos) << log;
        }
    }
}

#endif

}  // namespace

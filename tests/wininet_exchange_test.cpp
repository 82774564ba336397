// Whole SOAP calls through the WinInet transport against the library's own
// server on a loopback port, plain and over TLS: the client's engine writes
// the request (counted or chunked) through the plugin, the server reads it
// with the library's HTTP reader and answers, and the client reads the
// answer's body, which WinInet hands over without its header. Each case
// runs through the library's own transport as well, so the two transports
// are held to the same outcome.
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "portable.h"
// After the sockets of portable.h: windows.h must not bring the old ones.
#include "platform/wininet/wininet.h"
#include "examples/vocabulary.h"
#include "test_support.h"
#include "net_fixture.h"
#include "wininet_standin.h"

namespace {

using quillon::platform::wininet;

int write_echo(struct soap *s, const char *tag, const std::string &text) {
    char *value = const_cast<char *>(text.c_str());
    if (soap_envelope_begin_out(s) || soap_body_begin_out(s) ||
        soap_out_string(s, tag, 0, &value, nullptr) || soap_body_end_out(s) ||
        soap_envelope_end_out(s))
        return s->status;
    return STATUS_OK;
}

// Counts the message where the transfer needs its length, then begins it
// with begin (the request header or the answer's) and writes it.
template <typename Begin>
int send_echo(struct soap *s, const char *tag, const std::string &text, Begin begin) {
    if (soap_begin_count(s)) return s->status;
    if ((s->active_mode & MODE_COUNTING) && write_echo(s, tag, text)) return s->status;
    if (soap_end_count(s) || begin() || write_echo(s, tag, text) || soap_end_send(s))
        return s->status;
    return STATUS_OK;
}

// Reads an echo message; a fault in its place is read as the fault.
int recv_echo(struct soap *s, const char *tag, std::string *text) {
    char *value = nullptr;
    if (soap_begin_recv(s) || soap_envelope_begin_in(s) || soap_recv_header(s) ||
        soap_body_begin_in(s))
        return s->status;
    if (!soap_in_string(s, tag, &value, nullptr)) {
        if (s->status == STATUS_TAG_MISMATCH) return soap_recv_fault(s);
        return s->status;
    }
    if (soap_body_end_in(s) || soap_envelope_end_in(s) || soap_end_recv(s)) return s->status;
    *text = value ? value : "";
    return STATUS_OK;
}

// The certificate of the WinInet tests' peer (tests/wininet_peer.py), made
// for localhost and 127.0.0.1 and signed by itself, and the same with its key
// for the library's server; the peer's folder is a Unix path, which Windows
// programs under Wine reach through drive Z.
std::string peer_file(const char *name) {
    const char *dir = getenv("QUILLON_WININET_PEER");
    std::string path = dir ? dir : "";
#ifdef _WIN32
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
#endif
    return path + "/" + name;
}

bool readable(const std::string &path) {
    std::ifstream f(path);
    return f.good();
}

// What the server saw of one request.
struct Seen {
    int status = -1;
    std::string text, action, content_type;
    bool chunked = false;
};

// The library's server on a loopback port, one request per connection, on
// its own thread, until it has read the number of requests it was made for.
// A connection that ends before its request does not count: WinInet checks
// a server's certificate after the handshake and, when the application
// accepts it, sends on a new connection. A request whose text is "refuse"
// is answered with a sender fault; any other with "echo:" and the text.
struct EchoServer {
    struct soap s;
    int port = -1;
    int setup = STATUS_OK;
    bool tls;
    std::thread thread;
    std::mutex lock;
    std::vector<Seen> seen;

    EchoServer(bool secure, int requests) : tls(secure) {
        soap_init(&s);
        s.namespace_table = example::namespaces_soap11();
        if (tls) {
            key_ = peer_file("server.pem");
            setup = soap_ssl_server_context(&s, 0, key_.c_str(), nullptr, nullptr, nullptr,
                                            nullptr, nullptr, "wininet-exchange");
        }
        if (soap_bind(&s, "127.0.0.1", 0, 8) >= 0) port = net_test::local_port(s.master_socket);
        s.timeout_accept = 30;
        s.timeout_recv = s.timeout_send = 30;
        if (port > 0 && setup == STATUS_OK) thread = std::thread([this, requests] { run(requests); });
    }
    ~EchoServer() {
        if (thread.joinable()) thread.join();
        soap_end(&s);
        soap_done(&s);
    }
    std::vector<Seen> requests() {
        if (thread.joinable()) thread.join();
        return seen;
    }

private:
    void run(int requests) {
        for (int done = 0; done < requests;) {
            if (soap_accept(&s) < 0) return;
            Seen r;
            if (!tls || (r.status = soap_ssl_accept(&s)) == STATUS_OK) serve(&r);
            s.keep_alive_state = 0;
            soap_closesock(&s);
            soap_end(&s);
            if (r.status == STATUS_EOF || (tls && r.status == STATUS_SSL_ERROR)) continue;
            std::lock_guard<std::mutex> g(lock);
            seen.push_back(r);
            done++;
        }
    }
    void serve(Seen *r) {
        soap_begin(&s);
        r->status = recv_echo(&s, "ex:echo", &r->text);
        if (s.soap_action) r->action = s.soap_action;
        if (s.http_content_type) r->content_type = s.http_content_type;
        r->chunked = (s.active_mode & MODE_XFER_MASK) == MODE_XFER_CHUNKED;
        if (r->status) {
            soap_send_fault(&s);
            return;
        }
        if (r->text == "refuse") {
            soap_sender_fault(&s, "refused as asked", "<ex:why>the text</ex:why>");
            soap_send_fault(&s);
            return;
        }
        send_echo(&s, "ex:echoResponse", "echo:" + r->text, [this] { return soap_response(&s, 0); });
    }
    std::string key_;
};

// Problems WinInet reports on the server's certificate: its CA is the
// tests' own, which Windows does not know. The answer accepts it and retries.
int certificate_problems = 0;
uint32_t last_problem = 0;
int accept_test_certificate(void *request, uint32_t code) {
    last_problem = code;
    if (code == 401 || code == 407) return 0;
    certificate_problems++;
    DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_CN_INVALID;
    wininet()->InternetSetOptionA(request, INTERNET_OPTION_SECURITY_FLAGS, &flags, sizeof flags);
    return 1;
}

struct ExchangeCase {
    const char *name;
    bool secure;
    int output_mode;
    size_t text_size;  // of the request's text; a larger one fills several buffers
    bool refuse;       // the server answers with a fault
};

void PrintTo(const ExchangeCase &c, std::ostream *os) { *os << c.name; }

class WininetCallTest : public ::testing::Test {
protected:
    void SetUp() override {
        ca_ = peer_file("cert.pem");
        ASSERT_TRUE(readable(ca_)) << "no peer certificate: QUILLON_WININET_PEER names no started peer";
#ifndef _WIN32
        // The stand-in trusts what it is told to; Windows asks error_hook.
        wininet_standin_set_ca_file(ca_.c_str());
        wininet_standin_set_dialog(ERROR_CANCELLED, nullptr, nullptr);
#endif
        certificate_problems = 0;
    }
    void TearDown() override {
        for (struct soap *s : contexts_) {
            soap_end(s);
            soap_done(s);
            soap_del(s);
        }
    }
    // A client context through WinInet or through the library's own
    // transport, which verifies the server against the tests' CA.
    struct soap *client(bool through_wininet, int output_mode) {
        struct soap *s = through_wininet ? soap_new_wininet(0, output_mode)
                                         : soap_new2(0, output_mode);
        if (!s) return nullptr;
        contexts_.push_back(s);
        s->namespace_table = example::namespaces_soap11();
        if (through_wininet) {
            auto *d = static_cast<wininet_data *>(soap_lookup_plugin(s, WININET_PLUGIN_ID));
            if (!d) return nullptr;
            d->error_hook = accept_test_certificate;
        } else {
            s->timeout_connect = s->timeout_recv = s->timeout_send = 30;
            if (soap_ssl_client_context(s, TLS_VERIFY_SERVER, nullptr, nullptr, ca_.c_str(),
                                        nullptr, nullptr))
                return nullptr;
        }
        return s;
    }
    // One call: the request with text, its answer's text into answer.
    static int call(struct soap *s, const std::string &endpoint, const std::string &text,
                    std::string *answer) {
        soap_begin(s);
        int r = send_echo(s, "ex:echo", text, [&] {
            return soap_connect(s, endpoint.c_str(), "urn:quillon:example#echo");
        });
        send_error = s->status;
        if (r == STATUS_OK) r = recv_echo(s, "ex:echoResponse", answer);
        soap_closesock(s);
        return r;
    }
    static std::string endpoint(bool secure, int port) {
        char text[64];
        snprintf(text, sizeof text, "%s://%s:%d/echo", secure ? "https" : "http",
                 secure ? "localhost" : "127.0.0.1", port);
        return text;
    }
    std::vector<struct soap *> contexts_;
    std::string ca_;
    // The status the request left: through WinInet, a Windows error number.
    static int send_error;
};
int WininetCallTest::send_error = 0;

class WininetExchangeTest : public WininetCallTest,
                            public ::testing::WithParamInterface<std::tuple<ExchangeCase, bool>> {};

// The request's text: printable, with characters the writer escapes.
std::string request_text(size_t size) {
    std::string text;
    const char pattern[] = "a<b&c>d\"e'f 0123456789";
    while (text.size() < size) text += pattern[text.size() % (sizeof pattern - 1)];
    return text;
}

TEST_P(WininetExchangeTest, CallReachesTheLibrarysServerAndReadsItsAnswer) {
    const ExchangeCase &c = std::get<0>(GetParam());
    const bool through_wininet = std::get<1>(GetParam());
    EchoServer server(c.secure, 1);
    ASSERT_EQ(server.setup, STATUS_OK);
    ASSERT_GT(server.port, 0);

    struct soap *s = client(through_wininet, c.output_mode);
    ASSERT_NE(s, nullptr) << "no client context";
    const std::string text = c.refuse ? "refuse" : request_text(c.text_size);
    std::string answer;
    int status = call(s, endpoint(c.secure, server.port), text, &answer);
    if (c.refuse) {
        EXPECT_EQ(status, STATUS_CLIENT_FAULT);
        EXPECT_STREQ(net_test::fault_string(s), "refused as asked");
        EXPECT_NE(std::string(net_test::fault_detail(s)).find("the text"), std::string::npos)
            << net_test::fault_detail(s);
    } else {
        EXPECT_EQ(status, STATUS_OK) << net_test::fault_string(s) << " "
                                     << net_test::fault_detail(s) << "; sending left " << send_error << ", problems answered "
                                     << certificate_problems << ", the last " << last_problem;
        EXPECT_EQ(answer, "echo:" + text);
    }

    std::vector<Seen> seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].status, STATUS_OK);
    EXPECT_EQ(seen[0].text, text);
    EXPECT_EQ(seen[0].action, "urn:quillon:example#echo");
    EXPECT_EQ(seen[0].content_type.rfind("text/xml", 0), 0u) << seen[0].content_type;
    // WinInet sends every body with its length, a chunked one unframed.
    EXPECT_EQ(seen[0].chunked, c.output_mode == MODE_XFER_CHUNKED && !through_wininet);
#ifndef _WIN32
    // The stand-in knows the tests' CA: no problem to answer.
    EXPECT_EQ(certificate_problems, 0);
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Calls, WininetExchangeTest,
    ::testing::Combine(
        ::testing::Values(
            ExchangeCase{"Plain", false, 0, 40, false},
            ExchangeCase{"PlainChunked", false, MODE_XFER_CHUNKED, 40, false},
            ExchangeCase{"PlainLargerThanTheBuffer", false, 0, 200000, false},
            ExchangeCase{"PlainChunkedLargerThanTheBuffer", false, MODE_XFER_CHUNKED, 200000, false},
            ExchangeCase{"PlainFault", false, 0, 0, true},
            ExchangeCase{"Tls", true, 0, 40, false},
            ExchangeCase{"TlsChunked", true, MODE_XFER_CHUNKED, 40, false},
            ExchangeCase{"TlsLargerThanTheBuffer", true, 0, 200000, false},
            ExchangeCase{"TlsFault", true, 0, 0, true}),
        ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<ExchangeCase, bool>> &info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) ? "ThroughWininet" : "ThroughOwnTransport");
    });

// One context makes several calls in a row: each opens its own WinInet
// request, and nothing one call collected leaks into the next.
TEST_F(WininetCallTest, ContextMakesCallsInARow) {
    for (bool secure : {false, true}) {
        EchoServer server(secure, 3);
        ASSERT_GT(server.port, 0);
        struct soap *s = client(true, 0);
        ASSERT_NE(s, nullptr);
        const char *texts[] = {"first", "refuse", "third"};
        for (const char *text : texts) {
            std::string answer;
            int status = call(s, endpoint(secure, server.port), text, &answer);
            if (!strcmp(text, "refuse")) {
                EXPECT_EQ(status, STATUS_CLIENT_FAULT) << secure;
            } else {
                EXPECT_EQ(status, STATUS_OK) << secure << " " << net_test::fault_detail(s);
                EXPECT_EQ(answer, std::string("echo:") + text);
            }
        }
        std::vector<Seen> seen = server.requests();
        ASSERT_EQ(seen.size(), 3u);
        for (size_t i = 0; i < 3; i++) EXPECT_EQ(seen[i].text, texts[i]) << secure;
        auto *d = static_cast<wininet_data *>(soap_lookup_plugin(s, WININET_PLUGIN_ID));
        EXPECT_EQ(d->body, nullptr);
        EXPECT_EQ(d->connection_handle, nullptr);
    }
}

// A call to a port nothing listens on fails through WinInet as through the
// library's own transport, and the next call on the context works.
TEST_F(WininetCallTest, RefusedCallLeavesTheContextUsable) {
    EchoServer server(false, 1);
    ASSERT_GT(server.port, 0);
    struct soap *s = client(true, 0);
    ASSERT_NE(s, nullptr);
    std::string answer;
    EXPECT_NE(call(s, endpoint(false, net_test::unused_port()), "lost", &answer), STATUS_OK);
    EXPECT_EQ(call(s, endpoint(false, server.port), "found", &answer), STATUS_OK)
        << net_test::fault_detail(s);
    EXPECT_EQ(answer, "echo:found");
}

}  // namespace

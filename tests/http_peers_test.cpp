// The library's HTTP against independent implementations over loopback TCP:
// its client against Python's http.server, its server against Python's
// http.client and curl. Each peer runs on a free port and is stopped by its
// process id.
#include <atomic>
#include <string>
#include <thread>

#include "net_fixture.h"

#ifndef _WIN32

using namespace net_test;

namespace {

const char kPeerScript[] = QUILLON_TEST_HTTP_PEER;

void skip_without(const char *program) {
    if (!have_program(program)) GTEST_SKIP() << program << " is not installed";
}

// What a context reads as the body of a message, to its end.
std::string read_body(struct soap *s) {
    std::string r;
    for (int c; (c = soap_getchar(s)) != -1;) r += static_cast<char>(c);
    return r;
}

// Sends text as a whole message: counted, then the header, then the bytes.
int send_message(struct soap *s, const std::string &text, const char *url, const char *action) {
    soap_begin_count(s);
    soap_send_raw(s, text.data(), text.size());
    soap_end_count(s);
    if (url ? soap_connect(s, url, action) : soap_response(s, 200)) return s->status;
    if (soap_send_raw(s, text.data(), text.size())) return s->status;
    return soap_end_send(s);
}

// The library's server on a loopback port, on its own thread: it answers
// every request with its target, its action and its body, on one connection
// as long as keep-alive lasts. "/cookie" answers set a cookie.
class EchoServer {
public:
    EchoServer() {
        listener_.s.input_mode |= MODE_KEEP_ALIVE;
        listener_.s.output_mode |= MODE_KEEP_ALIVE;
        listener_.s.timeout_accept = -100000;
        listener_.s.timeout_recv = 10;
        listener_.s.timeout_send = 10;
        thread_ = std::thread([this] { run(); });
    }
    ~EchoServer() {
        stop_ = true;
        thread_.join();
    }
    int port() const { return listener_.port; }
    int connections() const { return connections_; }
    int requests() const { return requests_; }

private:
    void run() {
        struct soap *s = &listener_.s;
        while (!stop_) {
            if (soap_accept(s) < 0) continue;
            connections_++;
            serve(s);
            s->keep_alive_state = 0;
            soap_closesock(s);
            soap_end(s);
        }
    }
    void serve(struct soap *s) {
        for (;;) {
            if (int r = soap_begin_recv(s)) {
                if (r >= 400 && r < 600) soap_send_empty_response(s, r);
                return;
            }
            std::string body = read_body(s);
            if (soap_end_recv(s)) return;
            requests_++;
            std::string path = s->url_path;
            if (path == "/cookie") {
                s->cookie_domain = nullptr;
                soap_set_cookie(s, "sess", "v 1", nullptr, "/");
            }
            std::string echo = path + " " + (s->soap_action ? s->soap_action : "-") + " " + body;
            bool keep = s->keep_alive_state != 0;
            if (send_message(s, echo, nullptr, nullptr) || !keep) return;
            soap_end(s);
        }
    }

    Listener listener_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0}, requests_{0};
};

TEST(HttpPeers, ServerAgainstPythonClient) {
    skip_without("python3");
    EchoServer server;
    ASSERT_GT(server.port(), 0);
    ScratchDir scratch;
    std::string output = scratch.path + "/client.txt";
    Child client({"python3", kPeerScript, "client", std::to_string(server.port())},
                 output.c_str());
    EXPECT_EQ(client.wait(), 0) << read_file(output);
    EXPECT_EQ(read_file(output), "OK\n");
}

TEST(HttpPeers, ServerAgainstCurl) {
    skip_without("curl");
    EchoServer server;
    ASSERT_GT(server.port(), 0);
    ScratchDir scratch;
    std::string base = "http://127.0.0.1:" + std::to_string(server.port());
    struct Case {
        const char *name;
        const char *options;
        const char *expected;  // curl's output: the answers and what -w writes
    } cases[] = {
        // Two requests on one connection: the second one connects no more.
        {"keep-alive", "", "/a x <q/>200 1\n/b x <q/>200 0\n"},
        {"HTTP/1.0", "--http1.0", "/a x <q/>200 1\n/b x <q/>200 1\n"},
        {"expectation", "-H 'Expect: 100-continue'", "/a x <q/>200 1\n/b x <q/>200 0\n"},
        {"chunked request", "-H 'Transfer-Encoding: chunked'",
         "/a x <q/>200 1\n/b x <q/>200 0\n"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        std::string out = scratch.path + "/out.txt";
        int exit = run("curl -sS --max-time 20 " + std::string(k.options) +
                       " -H 'Content-Type: text/xml' -H 'SOAPAction: \"x\"' --data-binary '<q/>'"
                       " -w '%{http_code} %{num_connects}\\n' " +
                       base + "/a " + base + "/b > " + out + " 2>&1");
        EXPECT_EQ(exit, 0) << read_file(out);
        EXPECT_EQ(read_file(out), k.expected);
    }
    // A cookie the server sets is one that curl keeps.
    std::string jar = scratch.path + "/jar.txt";
    EXPECT_EQ(run("curl -sS --max-time 20 -c " + jar + " --data-binary '<q/>' " + base +
                  "/cookie > /dev/null 2>&1"),
              0);
    EXPECT_NE(read_file(jar).find("\tsess\tv%201"), std::string::npos) << read_file(jar);
}

// The library's client against Python's HTTP server: the requests as the
// server read them, the answers as the client read them.
TEST(HttpPeers, ClientAgainstPythonServer) {
    skip_without("python3");
    int port = unused_port();
    ScratchDir scratch;
    std::string log = scratch.path + "/requests.json";
    Child server({"python3", kPeerScript, "server", std::to_string(port), log},
                 (scratch.path + "/server.txt").c_str());
    ASSERT_TRUE(wait_for_port(port)) << read_file(scratch.path + "/server.txt");
    // wait_for_port's probe is a connection of its own: let it be served.
    std::string base = "http://127.0.0.1:" + std::to_string(port);
    struct soap c;
    soap_init1(&c, MODE_KEEP_ALIVE);
    c.timeout_recv = 10;
    c.timeout_send = 10;
    const std::string request = "<q>ping</q>";
    const std::string envelope =
        "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
        "<SOAP-ENV:Body><r>ok</r></SOAP-ENV:Body></SOAP-ENV:Envelope>";
    for (const char *path : {"/cookie", "/chunked", "/plain"}) {
        SCOPED_TRACE(path);
        if (!strcmp(path, "/plain")) c.output_mode |= MODE_XFER_CHUNKED;
        ASSERT_EQ(send_message(&c, request, (base + path).c_str(), "urn:a#op"), STATUS_OK);
        ASSERT_EQ(soap_begin_recv(&c), STATUS_OK);
        EXPECT_EQ(read_body(&c), envelope);
        EXPECT_EQ(soap_end_recv(&c), STATUS_OK);
        EXPECT_EQ(c.keep_alive_state, 1);
        soap_end(&c);
    }
    c.output_mode &= ~static_cast<uint32_t>(MODE_XFER_MASK);
    ASSERT_EQ(send_message(&c, request, (base + "/empty").c_str(), nullptr), STATUS_OK);
    EXPECT_EQ(soap_recv_empty_response(&c), STATUS_OK);
    soap_end(&c);
    c.keep_alive_state = 0;
    soap_closesock(&c);
    soap_done(&c);
    server.stop();

    std::string requests = read_file(log);
    std::vector<std::string> lines;
    for (size_t at = 0, lf; (lf = requests.find('\n', at)) != std::string::npos; at = lf + 1)
        lines.push_back(requests.substr(at, lf - at));
    ASSERT_EQ(lines.size(), 4u) << requests;
    auto has = [](const std::string &line, const std::string &part) {
        return line.find(part) != std::string::npos;
    };
    const std::string &first = lines[0];
    EXPECT_TRUE(has(first, "\"line\": \"POST /cookie HTTP/1.1\"")) << first;
    EXPECT_TRUE(has(first, "[\"Host\", \"127.0.0.1:" + std::to_string(port) + "\"]")) << first;
    EXPECT_TRUE(has(first, "[\"User-Agent\", \"Quillon/2.7\"]")) << first;
    EXPECT_TRUE(has(first, "[\"Content-Type\", \"text/xml; charset=utf-8\"]")) << first;
    EXPECT_TRUE(has(first, "[\"Content-Length\", \"11\"]")) << first;
    EXPECT_TRUE(has(first, "[\"Connection\", \"keep-alive\"]")) << first;
    EXPECT_TRUE(has(first, "[\"SOAPAction\", \"\\\"urn:a#op\\\"\"]")) << first;
    EXPECT_TRUE(has(first, "\"body\": \"<q>ping</q>\"")) << first;
    EXPECT_FALSE(has(first, "Cookie")) << first;
    // The cookie of the first answer goes with every later request; the one
    // for another domain with none.
    for (size_t i = 1; i < lines.size(); i++) {
        EXPECT_TRUE(has(lines[i], "sid=42")) << lines[i];
        EXPECT_FALSE(has(lines[i], "other")) << lines[i];
    }
    EXPECT_TRUE(has(lines[2], "\"chunked\": true")) << lines[2];
    EXPECT_TRUE(has(lines[2], "\"body\": \"<q>ping</q>\"")) << lines[2];
    // One connection for all four.
    std::string port_of_first = first.substr(first.find("\"peer_port\""));
    port_of_first = port_of_first.substr(0, port_of_first.find(','));
    for (const std::string &line : lines) EXPECT_TRUE(has(line, port_of_first)) << line;
}

}  // namespace

#endif

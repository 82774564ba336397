// WinInet transport: registration, requests and their bodies, answers,
// security and authentication retries, connection close, against the HTTP
// and HTTPS peer of tests/wininet_peer.py. On Windows the plugin talks to
// the system's WinInet; elsewhere to the stand-in, whose controls let the
// tests also see what WinInet was asked for and answer its dialog.
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <string>
#include <vector>

#include "portable.h"
// After the sockets of portable.h: windows.h must not bring the old ones.
#include "platform/wininet/wininet.h"
#include "plugins/wininet/wininet_internal.h"
#include "test_support.h"

#include "wininet_standin.h"

namespace {

using quillon::platform::wininet;

// Both ports stay 0 when no peer was started, and the fixture's SetUp takes a zero HTTP port as
// that sign.
struct Peer {
    std::string dir;
    int http = 0, https = 0;
};

// The peer the suite's fixture started; its folder is a Unix path, which
// Windows programs under Wine reach through drive Z.
const Peer &peer() {
    // The lambda runs on the first call only, so the environment and the ports file are read once
    // and all tests share the result.
    static const Peer p = [] {
        Peer q;
        const char *dir = getenv("QUILLON_WININET_PEER");
        if (!dir) return q;
        q.dir = dir;
#ifdef _WIN32
        if (!q.dir.empty() && q.dir[0] == '/') q.dir = "Z:" + q.dir;
#endif
        std::ifstream ports(q.dir + "/ports");
        // The file lists the HTTP port first, then the HTTPS port. If it cannot be opened, the
        // extractions leave both at 0, and SetUp fails the test instead of letting it connect to a
        // wrong port.
        ports >> q.http >> q.https;
        return q;
    }();
    return p;
}

std::string url(const char *path, bool secure = false) {
    char text[256];
    snprintf(text, sizeof text, "%s://%s:%d%s", secure ? "https" : "http",
             secure ? "localhost" : "127.0.0.1", secure ? peer().https : peer().http, path);
    return text;
}

// Looks the plugin's data up afresh on each call. The result is null when the transport is not
// registered, which the tests use to check that registration failed or was undone.
wininet_data *data_of(struct soap *s) {
    return static_cast<wininet_data *>(soap_lookup_plugin(s, WININET_PLUGIN_ID));
}

// Shared ground of the transport tests. SetUp fails without a peer, context() hands out contexts
// that the fixture owns, and TearDown finishes them and then checks that no WinInet handle is
// left, so each test is also a leak test.
class WininetTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(peer().http, 0) << "no peer: QUILLON_WININET_PEER names no started peer";
#ifndef _WIN32
        wininet_standin_set_ca_file((peer().dir + "/cert.pem").c_str());
        wininet_standin_set_dialog(ERROR_CANCELLED, nullptr, nullptr);
        // Taken before any context exists, so TearDown compares against this count and not against
        // zero.
        handles_at_start_ = wininet_standin_open_handles();
#endif
    }
    void TearDown() override {
        for (struct soap *s : contexts_) {
            // Contexts are finished before the handles are counted, because a registered context
            // holds its root handle until then. A test may already have called soap_done itself,
            // as the registration test does.
            soap_done(s);
            soap_del(s);
        }
#ifndef _WIN32
        EXPECT_EQ(wininet_standin_open_handles(), handles_at_start_) << "WinInet handles left open";
#endif
    }
    // The fixture keeps the context and deletes it in TearDown, so a test may finish it with
    // soap_done but must not delete it.
    struct soap *context(int output_mode = 0) {
        struct soap *s = soap_new_wininet(0, output_mode);
        contexts_.push_back(s);
        return s;
    }
    std::vector<struct soap *> contexts_;
    int handles_at_start_ = 0;
};

// Opens the request and writes its header lines as the request writer does.
bool begin_request(struct soap *s, const std::string &endpoint,
                   const std::vector<std::pair<const char *, std::string>> &headers) {
    // The tests call the hooks directly, without the engine's own start of a message, so the mode
    // is copied by hand. This is how the chunked and keep-alive flags of a test case reach
    // active_mode.
    s->active_mode = s->output_mode;
    // With this transport the value returned is the WinInet request handle in the shape of a
    // socket, and -1 still means failure.
    s->conn_socket = s->connect_hook(s, endpoint.c_str(), "", 0);
    if (s->conn_socket == -1) return false;
    // The request line comes as a key without a value. Its path does not matter here: the peer
    // reports "POST /inspect" for a request begun this way, because the path is taken from the
    // endpoint.
    EXPECT_EQ(s->http_header_line_hook(s, "POST /x HTTP/1.1", nullptr), STATUS_OK);
    for (const auto &h : headers)
        EXPECT_EQ(s->http_header_line_hook(s, h.first, h.second.c_str()), STATUS_OK);
    // A null key ends the header, as the empty line does in HTTP.
    EXPECT_EQ(s->http_header_line_hook(s, nullptr, nullptr), STATUS_OK);
    return true;
}

// Calls recv_hook until it returns 0 and joins the pieces. The returned text does not tell a clean
// end from a failure, so a test that cares looks at s->status afterwards. A small piece size
// forces many reads.
std::string read_answer(struct soap *s, size_t piece = 65536) {
    std::string answer;
    std::vector<char> buffer(piece);
    for (;;) {
        size_t n = s->recv_hook(s, buffer.data(), buffer.size());
        if (!n) break;
        answer.append(buffer.data(), n);
    }
    return answer;
}

// The body as the peer's /inspect saw it: what follows the first empty line.
std::string body_seen(const std::string &inspect) {
    size_t i = inspect.find("\n\n");
    return i == std::string::npos ? "<none>" : inspect.substr(i + 2);
}

TEST_F(WininetTest, RegistrationReplacesTheFiveTransportSlots) {
    // A context without the plugin supplies the default hooks to compare with.
    struct soap plain;
    struct soap *s = context();
    ASSERT_NE(data_of(s), nullptr);
    EXPECT_NE(data_of(s)->internet_handle, nullptr);
    EXPECT_NE(s->connect_hook, plain.connect_hook);
    EXPECT_NE(s->disconnect_hook, plain.disconnect_hook);
    EXPECT_NE(s->send_hook, plain.send_hook);
    EXPECT_NE(s->recv_hook, plain.recv_hook);
    EXPECT_NE(s->http_header_line_hook, plain.http_header_line_hook);
    // A client transport only.
    EXPECT_EQ(s->accept_hook, plain.accept_hook);
    EXPECT_EQ(s->poll_hook, plain.poll_hook);
    EXPECT_EQ(s->close_socket_hook, plain.close_socket_hook);
    EXPECT_EQ(s->shutdown_socket_hook, plain.shutdown_socket_hook);
    EXPECT_EQ(s->http_post_hook, plain.http_post_hook);
    // Finishing the context removes the plugin and puts the old hooks back. The context's memory
    // stays allocated until TearDown, so its fields can still be read below.
    soap_done(s);
    EXPECT_EQ(s->connect_hook, plain.connect_hook);
    EXPECT_EQ(s->send_hook, plain.send_hook);
    EXPECT_EQ(soap_lookup_plugin(s, WININET_PLUGIN_ID), nullptr);
}

TEST_F(WininetTest, ContextWithTheTransportCannotBeCopied) {
    struct soap *s = context();
    // Both ways of copying must refuse: the one that allocates the new context and the one that
    // fills a given context.
    EXPECT_EQ(soap_copy(s), nullptr);
    struct soap target;
    EXPECT_EQ(soap_copy_context(&target, s), nullptr);
    // The source keeps its transport.
    EXPECT_NE(data_of(s), nullptr);
}

TEST_F(WininetTest, AnswerOfARequestSentInOnePiece) {
    struct soap *s = context();
    const std::string body = "<m:hello xmlns:m=\"urn:m\">world</m:hello>";
    ASSERT_TRUE(begin_request(s, url("/inspect"),
                              {{"Content-Type", "text/xml; charset=utf-8"},
                               {"Content-Length", std::to_string(body.size())},
                               {"SOAPAction", "\"urn:m#hello\""}}));
    // The piece is as long as the announced Content-Length, so this one call completes the body
    // and sends the request. No collecting buffer is needed, which the null body below confirms.
    ASSERT_EQ(s->send_hook(s, body.data(), body.size()), STATUS_OK) << s->status;
#ifndef _WIN32
    const void *sent = nullptr;
    wininet_standin_sends(&sent);
    EXPECT_EQ(sent, body.data()) << "a whole body is sent from where it lies";
#endif
    EXPECT_EQ(data_of(s)->body, nullptr);
    std::string answer = read_answer(s);
    // Searching backwards from position 0 can match only at the start, so this is a test for a
    // prefix.
    EXPECT_EQ(answer.rfind("POST /inspect\n", 0), 0u) << answer;
    EXPECT_NE(answer.find("SOAPAction: \"urn:m#hello\"\n"), std::string::npos) << answer;
    EXPECT_NE(answer.find("Content-Type: text/xml; charset=utf-8\n"), std::string::npos);
    EXPECT_EQ(body_seen(answer), body);
    EXPECT_EQ(s->status, STATUS_OK);
}

// One way of handing a body to send_hook. For chunked output the pieces include the size lines and
// line ends, while the expected body holds the data alone.
struct BodyCase {
    const char *name;
    int output_mode;
    // Has no effect on a chunked case, where Transfer-Encoding is written instead. When false on
    // any other case, the length stays unknown and only an empty piece ends the body.
    bool announce_length;
    std::vector<std::string> pieces;  // as the output path hands them over
    std::string body;                 // as the peer must see it
};

void PrintTo(const BodyCase &c, std::ostream *os) { *os << c.name; }

class WininetBodyTest : public WininetTest, public ::testing::WithParamInterface<BodyCase> {};

// Hands the pieces over one at a time and checks that the request goes out with the last one,
// neither earlier nor twice. The peer must then see the joined data with a length and no chunk
// framing.
TEST_P(WininetBodyTest, BodyIsCollectedAndSentWhenComplete) {
    const BodyCase &c = GetParam();
    struct soap *s = context(c.output_mode);
    std::vector<std::pair<const char *, std::string>> headers;
    if (c.output_mode == MODE_XFER_CHUNKED)
        headers.push_back({"Transfer-Encoding", "chunked"});
    else if (c.announce_length)
        headers.push_back({"Content-Length", std::to_string(c.body.size())});
    ASSERT_TRUE(begin_request(s, url("/inspect"), headers));
#ifndef _WIN32
    // The counter is read here so that the loop can work with the difference and ignore sends made
    // before this point.
    int sends_before = wininet_standin_sends(nullptr);
#endif
    for (size_t i = 0; i < c.pieces.size(); i++) {
        ASSERT_EQ(s->send_hook(s, c.pieces[i].data(), c.pieces[i].size()), STATUS_OK)
            << "piece " << i << " status " << s->status;
#ifndef _WIN32
        // With the seven pieces of the "Chunked" case, the first six must leave the count
        // unchanged and the seventh, which holds the zero chunk, must raise it by one.
        EXPECT_EQ(wininet_standin_sends(nullptr) - sends_before, i + 1 == c.pieces.size() ? 1 : 0)
            << "piece " << i;
#endif
    }
    EXPECT_EQ(data_of(s)->body, nullptr);
    std::string answer = read_answer(s);
    EXPECT_EQ(body_seen(answer), c.body) << answer;
    // WinInet announces every body by its length: a chunked body goes
    // without its framing and without Transfer-Encoding.
    EXPECT_EQ(answer.find("Transfer-Encoding"), std::string::npos) << answer;
    EXPECT_NE(answer.find("Content-Length: " + std::to_string(c.body.size()) + "\n"),
              std::string::npos)
        << answer;
}

// Chunk sizes are hexadecimal, so 1F40 announces the 8000 bytes that follow. The line end closing
// one chunk comes in the same piece as the next size line. In the first case 3 + 4 + 4 bytes reach
// the announced 11, and the third piece triggers the send.
INSTANTIATE_TEST_SUITE_P(
    Pieces, WininetBodyTest,
    ::testing::Values(
        BodyCase{"KnownLengthInThreePieces", 0, true, {"<a>", "text", "</a>"}, "<a>text</a>"},
        BodyCase{"KnownLengthLongerThanAFirstBuffer", 0, true,
                 {std::string(5000, 'x'), std::string(7000, 'y')},
                 std::string(5000, 'x') + std::string(7000, 'y')},
        BodyCase{"Chunked", MODE_XFER_CHUNKED, false,
                 {"3\r\n", "<a>", "\r\n4\r\n", "text", "\r\n4\r\n", "</a>", "\r\n0\r\n\r\n"},
                 "<a>text</a>"},
        BodyCase{"ChunkedLargerThanTheFirstEstimate", MODE_XFER_CHUNKED, false,
                 {"2\r\n", "<a", "\r\n1F40\r\n", std::string(8000, 'z'), "\r\n0\r\n\r\n"},
                 "<a" + std::string(8000, 'z')},
        BodyCase{"ChunkedWithoutData", MODE_XFER_CHUNKED, false, {"0\r\n\r\n"}, ""},
        BodyCase{"UnknownLengthEndedByAnEmptyPiece", 0, false,
                 {std::string(4096, 'u'), "<b/>", ""}, std::string(4096, 'u') + "<b/>"},
        BodyCase{"EmptyWithLengthZero", 0, true, {""}, ""}),
    [](const ::testing::TestParamInfo<BodyCase> &info) { return std::string(info.param.name); });

TEST_F(WininetTest, KnownLengthIsCollectedInABufferOfThatLength) {
    struct soap *s = context();
    ASSERT_TRUE(begin_request(s, url("/inspect"), {{"Content-Length", "10"}}));
    // Only 4 of the 10 announced bytes arrive, so nothing is sent and the plugin has to hold them
    // until the rest comes.
    ASSERT_EQ(s->send_hook(s, "0123", 4), STATUS_OK);
    wininet_data *d = data_of(s);
    EXPECT_EQ(d->body_expected, 10u);
    EXPECT_EQ(d->body_length, 4u);
    ASSERT_NE(d->body, nullptr);
    EXPECT_EQ(memcmp(d->body, "0123", 4), 0);
    // Disconnecting drops what was collected.
    s->disconnect_hook(s);
    EXPECT_EQ(s->conn_socket, -1);
    EXPECT_EQ(d->body, nullptr);
    EXPECT_EQ(d->body_length, 0u);
    EXPECT_EQ(d->connection_handle, nullptr);
}

TEST_F(WininetTest, NewConnectionClosesTheOneStillOpen) {
    struct soap *s = context();
    // begin_request overwrites conn_socket the second time, so the caller loses the first handle.
    // The plugin must close it by itself, or the count in TearDown would be off.
    ASSERT_TRUE(begin_request(s, url("/inspect"), {{"Content-Length", "1"}}));
    // The engine opens the next connection without closing this one.
    ASSERT_TRUE(begin_request(s, url("/inspect"), {{"Content-Length", "1"}}));
    ASSERT_EQ(s->send_hook(s, "z", 1), STATUS_OK);
    EXPECT_EQ(body_seen(read_answer(s)), "z");
    // TearDown counts the handles left.
}

TEST_F(WininetTest, AnswerIsReadWholeThroughSmallBuffers) {
    struct soap *s = context();
    std::string body(3000, 'q');
    // Reading 5 bytes at a time takes more than 600 calls for this answer, so reads end at points
    // unrelated to the peer's chunks, and no byte may be lost or repeated between them.
    ASSERT_TRUE(begin_request(s, url("/chunked"), {{"Content-Length", std::to_string(body.size())}}));
    ASSERT_EQ(s->send_hook(s, body.data(), body.size()), STATUS_OK);
    // The peer answers chunked; WinInet hands over only the decoded body.
    EXPECT_EQ(body_seen(read_answer(s, 5)), body);
}

TEST_F(WininetTest, ErrorStatusOfTheAnswerIsLeftToItsReader) {
    struct soap *s = context();
    ASSERT_TRUE(begin_request(s, url("/fault"), {{"Content-Length", "3"}}));
    // The send must report success for this answer too. If it failed here, the engine would not go
    // on to read the body, and the fault text in it would be lost.
    ASSERT_EQ(s->send_hook(s, "<a>", 3), STATUS_OK);
    std::string answer = read_answer(s);
    EXPECT_EQ(answer.rfind("<?xml", 0), 0u) << answer;
    EXPECT_NE(answer.find("<faultstring>no</faultstring>"), std::string::npos);
}

TEST_F(WininetTest, HeaderLineLongerThanItsBufferIsRefused) {
    struct soap *s = context();
    ASSERT_TRUE(begin_request(s, url("/inspect"), {}));
    // With its name this line has 4098 characters and the next one 4009, so the limit lies between
    // them. The refusal must leave the request usable for the shorter line.
    EXPECT_EQ(s->http_header_line_hook(s, "X-Long", std::string(4090, 'v').c_str()),
              STATUS_OUT_OF_MEMORY);
    EXPECT_EQ(s->http_header_line_hook(s, "X-Short", std::string(4000, 'v').c_str()), STATUS_OK);
}

TEST_F(WininetTest, UnusableEndpointLeavesTheWindowsErrorAndNoHandle) {
    struct soap *s = context();
    for (const char *endpoint : {"nonsense", "/no/scheme"}) {
        // Cleared on each pass so that the error of the first endpoint cannot satisfy the check
        // for the second.
        s->status = 0;
        EXPECT_EQ(s->connect_hook(s, endpoint, "", 0), -1) << endpoint;
        EXPECT_EQ(s->status, ERROR_INTERNET_UNRECOGNIZED_SCHEME) << endpoint;
        EXPECT_EQ(data_of(s)->connection_handle, nullptr);
    }
    // The path is added outside url(), whose buffer would cut it. Only a failure is required here,
    // not a certain error number.
    std::string long_path = url("/") + std::string(300, 'p');
    EXPECT_EQ(s->connect_hook(s, long_path.c_str(), "", 0), -1);
    EXPECT_NE(s->status, STATUS_OK);
    EXPECT_EQ(data_of(s)->connection_handle, nullptr);
}

TEST_F(WininetTest, RefusedConnectionFailsTheSend) {
    struct soap *s = context();
    // A port nothing listens on: bind one, then close it.
    int pair[2];
    ASSERT_TRUE(portable::tcp_pair(pair));
    struct sockaddr_in address;
    socklen_t length = sizeof address;
    // The port has to be read while the socket is still open. After the close it is a port that
    // was free a moment ago.
    getsockname(pair[0], reinterpret_cast<struct sockaddr *>(&address), &length);
    quillon::platform::socket_close(pair[0]);
    quillon::platform::socket_close(pair[1]);
    char endpoint[64];
    snprintf(endpoint, sizeof endpoint, "http://127.0.0.1:%d/", ntohs(address.sin_port));
    // Beginning the request succeeds even though nobody listens, since the network is first needed
    // when the body is complete. The failure therefore shows in send_hook.
    ASSERT_TRUE(begin_request(s, endpoint, {{"Content-Length", "1"}}));
    // The two results differ in kind: the hook returns a library status, while s->status keeps the
    // Windows error number that explains it.
    EXPECT_EQ(s->send_hook(s, "x", 1), STATUS_HTTP_ERROR);
    EXPECT_EQ(s->status, ERROR_INTERNET_CANNOT_CONNECT);
}

// error_hook has no context: the tests keep what it saw here.
struct HookLog {
    int calls = 0;
    uint32_t code = 0;
    // What the hook tells the plugin, as the cases below show: 0 gives up, 1 sends the request
    // again, 2 asks for the system dialog.
    int answer = 0;
    bool fix = false;  // give credentials or accept the certificate before answering
};
// Shared by all tests that install the hook, so each must reset it before its send, or calls from
// an earlier test would be counted.
HookLog hook_log;

// The code is either an HTTP status, 401 or 407, or a Windows error number for a certificate
// problem. Any fix has to be set on the request before returning, because the retry follows the
// answer.
int record_and_answer(void *request, uint32_t code) {
    hook_log.calls++;
    hook_log.code = code;
    if (hook_log.fix) {
        const quillon::platform::wininet_calls *w = wininet();
        if (code == 401 || code == 407) {
            char user[] = "user", password[] = "secret";
            // The lengths leave out the terminating zero: 4 for the user and 6 for the password.
            w->InternetSetOptionA(request, INTERNET_OPTION_USERNAME, user, sizeof user - 1);
            w->InternetSetOptionA(request, INTERNET_OPTION_PASSWORD, password, sizeof password - 1);
        } else {
            DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_CN_INVALID |
                          SECURITY_FLAG_IGNORE_CERT_DATE_INVALID;
            w->InternetSetOptionA(request, INTERNET_OPTION_SECURITY_FLAGS, &flags, sizeof flags);
        }
    }
    return hook_log.answer;
}

struct RetryCase {
    const char *name;
    const char *path;
    bool secure;
    bool trusted;      // the peer's certificate is known to WinInet
    int hook_answer;   // -1: no hook
    bool hook_fixes;
    int expect_calls;  // of the hook
    int result;        // of the send
    // Either 0, an HTTP status such as 401, or a Windows error number, depending on what stopped
    // the send.
    int status;        // left in the context
    const char *seen;  // in the answer, when the send succeeded
};

void PrintTo(const RetryCase &c, std::ostream *os) { *os << c.name; }

class WininetRetryTest : public WininetTest, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(WininetRetryTest, ProblemsAreAnsweredByTheHook) {
    const RetryCase &c = GetParam();
#ifdef _WIN32
    if (c.trusted) GTEST_SKIP() << "the peer's certificate is not trusted by this system";
#else
    if (!c.trusted) wininet_standin_set_ca_file("");
#endif
    struct soap *s = context();
    hook_log = HookLog();
    hook_log.answer = c.hook_answer;
    hook_log.fix = c.hook_fixes;
    if (c.hook_answer >= 0) data_of(s)->error_hook = record_and_answer;
    ASSERT_TRUE(begin_request(s, url(c.path, c.secure), {{"Content-Length", "4"}}));
    EXPECT_EQ(s->send_hook(s, "body", 4), c.result);
    EXPECT_EQ(hook_log.calls, c.expect_calls);
    // After a successful retry the context's status is 0 although the hook saw a problem, so the
    // code can be compared only when the send failed.
    if (c.expect_calls && c.status) {
        EXPECT_EQ(hook_log.code, static_cast<uint32_t>(c.status));
    }
    EXPECT_EQ(s->status, c.status);
    if (c.result == STATUS_OK) {
        std::string answer = read_answer(s);
        EXPECT_NE(answer.find(c.seen), std::string::npos) << answer;
        EXPECT_EQ(body_seen(answer), "body");
    }
#ifndef _WIN32
    // The hook's answers here are 0 or 1, and both settle the matter without the system dialog.
    EXPECT_EQ(wininet_standin_dialog_calls(nullptr, nullptr, nullptr), 0);
#endif
}

// A fix with answer 1 leads to one hook call, since the second send succeeds. Answer 0 also gives
// one call, but the problem's number stays in the context. With a known certificate the hook is
// installed and never called.
INSTANTIATE_TEST_SUITE_P(
    Hook, WininetRetryTest,
    ::testing::Values(
        RetryCase{"CredentialsGivenAndRetried", "/auth", false, true, 1, true, 1, STATUS_OK, 0,
                  "Authorization: Basic dXNlcjpzZWNyZXQ="},
        RetryCase{"PasswordRefused", "/auth", false, true, 0, false, 1, STATUS_HTTP_ERROR, 401, ""},
        RetryCase{"TrustedCertificateNeedsNoHook", "/inspect", true, true, 0, false, 0, STATUS_OK,
                  0, "POST /inspect"},
        RetryCase{"UnknownCertificateAcceptedAndRetried", "/inspect", true, false, 1, true, 1,
                  STATUS_OK, 0, "POST /inspect"},
        RetryCase{"UnknownCertificateRefused", "/inspect", true, false, 0, false, 1,
                  STATUS_HTTP_ERROR, ERROR_INTERNET_INVALID_CA, ""}),
    [](const ::testing::TestParamInfo<RetryCase> &info) { return std::string(info.param.name); });

TEST_F(WininetTest, FailedRequestsOpenNoHandleThatOutlivesTheContext) {
    struct soap *s = context();
    data_of(s)->error_hook = record_and_answer;
    // The fresh log answers 0 and fixes nothing, so the plugin gives up on the refused
    // credentials.
    hook_log = HookLog();
    ASSERT_TRUE(begin_request(s, url("/auth"), {{"Content-Length", "1"}}));
    EXPECT_EQ(s->send_hook(s, "x", 1), STATUS_HTTP_ERROR);
    // TearDown counts the handles once the context is done.
}

#ifndef _WIN32
// The stand-in answers the dialog as a user would.
struct DialogCase {
    const char *name;
    const char *path;
    bool secure;
    int hook_answer;  // -1: no hook
    // The value the dialog returns to the plugin, which decides whether the request is sent again.
    DWORD dialog_answer;
    int result;
    // The Windows error the dialog must be opened for. A 401 from the peer reaches it as
    // ERROR_INTERNET_INCORRECT_PASSWORD, not as the HTTP status that error_hook is given.
    DWORD dialog_error;
};

void PrintTo(const DialogCase &c, std::ostream *os) { *os << c.name; }

class WininetDialogTest : public WininetTest, public ::testing::WithParamInterface<DialogCase> {};

TEST_P(WininetDialogTest, SystemDialogResolvesWhatNoHookDoes) {
    const DialogCase &c = GetParam();
    wininet_standin_set_ca_file("");
    wininet_standin_set_dialog(c.dialog_answer, "user", "secret");
    struct soap *s = context();
    hook_log = HookLog();
    hook_log.answer = c.hook_answer;
    // With -1 no hook is installed and the plugin turns to the dialog directly. With 2 the hook
    // runs first and passes the problem on, and the outcome must be the same.
    if (c.hook_answer >= 0) data_of(s)->error_hook = record_and_answer;
    ASSERT_TRUE(begin_request(s, url(c.path, c.secure), {{"Content-Length", "4"}}));
    const void *first = nullptr;
    EXPECT_EQ(s->send_hook(s, "body", 4), c.result);
    DWORD error = 0, flags = 0;
    HWND window = nullptr;
    // One problem opens one dialog, whether the user accepts or cancels. The call also fetches the
    // arguments the dialog was given.
    EXPECT_EQ(wininet_standin_dialog_calls(&error, &flags, &window), 1);
    EXPECT_EQ(error, c.dialog_error);
    EXPECT_EQ(flags, 7u);
    EXPECT_EQ(window, wininet()->GetDesktopWindow());
    (void)first;
    if (c.result == STATUS_OK) {
        EXPECT_EQ(body_seen(read_answer(s)), "body");
    }
}

// The same dialog answer can mean different things: ERROR_SUCCESS resends after a certificate
// problem but gives up after a password problem. Both kinds are listed so that a change to one
// does not alter the other.
INSTANTIATE_TEST_SUITE_P(
    Dialog, WininetDialogTest,
    ::testing::Values(
        DialogCase{"PasswordTypedAndRetried", "/auth", false, -1, ERROR_INTERNET_FORCE_RETRY,
                   STATUS_OK, ERROR_INTERNET_INCORRECT_PASSWORD},
        DialogCase{"HookAsksForTheDialog", "/auth", false, 2, ERROR_INTERNET_FORCE_RETRY,
                   STATUS_OK, ERROR_INTERNET_INCORRECT_PASSWORD},
        // For the password dialog only a forced retry resends.
        DialogCase{"PasswordDialogAnsweringSuccessGivesUp", "/auth", false, -1, ERROR_SUCCESS,
                   STATUS_HTTP_ERROR, ERROR_INTERNET_INCORRECT_PASSWORD},
        DialogCase{"PasswordDialogCancelled", "/auth", false, -1, ERROR_CANCELLED,
                   STATUS_HTTP_ERROR, ERROR_INTERNET_INCORRECT_PASSWORD},
        DialogCase{"CertificateAcceptedAndRetried", "/inspect", true, -1, ERROR_SUCCESS,
                   STATUS_OK, ERROR_INTERNET_INVALID_CA},
        DialogCase{"CertificateDialogCancelled", "/inspect", true, 2, ERROR_CANCELLED,
                   STATUS_HTTP_ERROR, ERROR_INTERNET_INVALID_CA}),
    [](const ::testing::TestParamInfo<DialogCase> &info) { return std::string(info.param.name); });

TEST_F(WininetTest, RetriedRequestSendsTheSameBody) {
    // No hook is installed in this test, so the credentials for the retry come from the dialog.
    wininet_standin_set_dialog(ERROR_INTERNET_FORCE_RETRY, "user", "secret");
    struct soap *s = context();
    ASSERT_TRUE(begin_request(s, url("/auth"), {{"Content-Length", "3"}}));
    ASSERT_EQ(s->send_hook(s, "<a>", 3), STATUS_OK);
    // Two sends: the refused one and the retry.
    const void *last = nullptr;
    int sends = wininet_standin_sends(&last);
    EXPECT_GE(sends, 2);
    EXPECT_EQ(body_seen(read_answer(s)), "<a>");
}

// The request handle the engine keeps in conn_socket.
HINTERNET request_of(struct soap *s) {
    // The value goes through intptr_t first, so that the integer has the width of a pointer before
    // it becomes a handle.
    return reinterpret_cast<HINTERNET>(static_cast<intptr_t>(s->conn_socket));
}

struct FlagCase {
    const char *name;
    int output_mode;
    bool secure;
    // Flags given at registration. They must appear in every request, joined with those that
    // follow from the scheme and the mode.
    uint32_t registered;
    long flags;
};

void PrintTo(const FlagCase &c, std::ostream *os) { *os << c.name; }

class WininetFlagTest : public WininetTest, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(WininetFlagTest, RequestFlags) {
    const FlagCase &c = GetParam();
    struct soap *s = soap_new2(0, c.output_mode);
    // Stored before the first assertion, so that TearDown frees the context even if registration
    // fails.
    contexts_.push_back(s);
    // The flags travel in the pointer argument itself, which points to nothing. context() offers
    // no way to pass them, so the plugin is registered by hand.
    ASSERT_EQ(soap_register_plugin_arg(s, quillon::wininet_register,
                                       reinterpret_cast<void *>(static_cast<uintptr_t>(c.registered))),
              STATUS_OK);
    ASSERT_TRUE(begin_request(s, url("/inspect", c.secure), {}));
    EXPECT_EQ(wininet_standin_request_flags(request_of(s)), c.flags);
    s->disconnect_hook(s);
}

// In the last case the registered bit stays and the https endpoint adds INTERNET_FLAG_SECURE, so
// the flags are combined and neither replaces the other.
INSTANTIATE_TEST_SUITE_P(
    Flags, WininetFlagTest,
    ::testing::Values(
        FlagCase{"Plain", 0, false, 0, 0},
        FlagCase{"Https", 0, true, 0, INTERNET_FLAG_SECURE},
        FlagCase{"KeepAlive", MODE_KEEP_ALIVE, false, 0, INTERNET_FLAG_KEEP_CONNECTION},
        FlagCase{"HttpsKeptAlive", MODE_KEEP_ALIVE, true, 0,
                 INTERNET_FLAG_SECURE | INTERNET_FLAG_KEEP_CONNECTION},
        FlagCase{"RegisteredFlagsKept", 0, true, 0x04000000, 0x04000000 | INTERNET_FLAG_SECURE}),
    [](const ::testing::TestParamInfo<FlagCase> &info) { return std::string(info.param.name); });

TEST_F(WininetTest, PositiveTimeoutsBecomeMillisecondsAtRegistration) {
    struct Case {
        // Positive values are seconds, and negative ones are microseconds. Only positive ones are
        // passed on: 5 becomes 5000, while -500000 leaves the option at 0. 5000000 seconds would
        // be 5000000000 milliseconds, more than 32 bits hold, so the largest value is used.
        int32_t connect, recv, send;
        long want_connect, want_recv, want_send;
    } cases[] = {
        {5, 7, 9, 5000, 7000, 9000},
        {0, -500000, 0, 0, 0, 0},            // WinInet's own defaults stay
        {5000000, 1, -1, 0xFFFFFFFFL, 1000, 0},  // too long for milliseconds: the longest
    };
    for (const Case &c : cases) {
        struct soap *s = soap_new();
        contexts_.push_back(s);
        // The time-outs have to be in place before the plugin is registered, because it hands them
        // to the root handle at that moment. That is why this test does not use context().
        s->timeout_connect = c.connect;
        s->timeout_recv = c.recv;
        s->timeout_send = c.send;
        ASSERT_EQ(soap_register_plugin_arg(s, quillon::wininet_register, nullptr), STATUS_OK);
        HINTERNET root = data_of(s)->internet_handle;
        EXPECT_EQ(wininet_standin_root_option(root, INTERNET_OPTION_CONNECT_TIMEOUT), c.want_connect);
        EXPECT_EQ(wininet_standin_root_option(root, INTERNET_OPTION_RECEIVE_TIMEOUT), c.want_recv);
        EXPECT_EQ(wininet_standin_root_option(root, INTERNET_OPTION_SEND_TIMEOUT), c.want_send);
    }
}

TEST_F(WininetTest, RootHandleRefusedLeavesTheOrdinaryTransport) {
    struct soap plain;
    // Must come before context(), since the root handle is opened during registration.
    wininet_standin_fail_open(ERROR_INTERNET_INTERNAL_ERROR);
    struct soap *s = context();
    ASSERT_NE(s, nullptr);
    // The caller still gets a context, so the status and the absent plugin data are the signs that
    // WinInet is not in use. Such a context keeps the default hooks.
    EXPECT_EQ(s->status, ERROR_INTERNET_INTERNAL_ERROR);
    EXPECT_EQ(data_of(s), nullptr);
    EXPECT_EQ(s->connect_hook, plain.connect_hook);
    EXPECT_EQ(s->send_hook, plain.send_hook);
}

TEST_F(WininetTest, ClosedConnectionEndsTheNextRequest) {
    struct soap *s = context();
    ASSERT_TRUE(begin_request(s, url("/close"), {{"Content-Length", "1"}}));
    ASSERT_EQ(s->send_hook(s, "x", 1), STATUS_OK);
    EXPECT_EQ(body_seen(read_answer(s)), "x");
    // The closing is only noted while the answer is read. The handle is dropped when the next
    // request starts, so the answer could still be read to its end.
    EXPECT_EQ(data_of(s)->connection_closed, 1) << "WinInet told of the closed connection";
    // The first header line of the next request finds the note, disconnects, clears it and returns
    // STATUS_EOF, which tells the caller to connect again.
    EXPECT_EQ(s->http_header_line_hook(s, "POST /close HTTP/1.1", nullptr), STATUS_EOF);
    EXPECT_EQ(s->conn_socket, -1);
    EXPECT_EQ(data_of(s)->connection_handle, nullptr);
    EXPECT_EQ(data_of(s)->connection_closed, 0);
    // Without an open request the send fails with the same status and does not touch a handle.
    EXPECT_EQ(s->send_hook(s, "x", 1), STATUS_EOF);
    // A new connection works again.
    ASSERT_TRUE(begin_request(s, url("/inspect"), {{"Content-Length", "1"}}));
    ASSERT_EQ(s->send_hook(s, "y", 1), STATUS_OK);
    EXPECT_EQ(body_seen(read_answer(s)), "y");
}
#endif

}  // namespace

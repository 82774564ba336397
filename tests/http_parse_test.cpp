// Reading HTTP headers: status and request lines, the known headers,
// keep-alive, and the headers that are refused. Every case is read whole,
// byte by byte and split at every place.
#include <functional>
#include <string>

#include "http_fixture.h"

using namespace http_test;

namespace {

using Check = std::function<void(struct soap &)>;

struct ParseCase {
    const char *name;
    std::string input;
    int status;
    const char *body;  // what the reader finds behind the header; null: not looked at
    Check check;
    uint32_t input_mode = 0;
    uint32_t output_mode = 0;
};

class HttpParse : public HttpTest {
protected:
    void run(const ParseCase &k, bool every_split = true) {
        SCOPED_TRACE(k.name);
        auto one = [&](const wire::Feed &feed) {
            soap_end(&s);
            soap_free_cookies(&s);
            s.input_mode = k.input_mode;
            s.output_mode = k.output_mode;
            s.keep_alive_state = (k.input_mode & MODE_KEEP_ALIVE) ? 1 : 0;
            peer.clear_sent();
            EXPECT_EQ(receive(k.input, feed), k.status);
            if (k.body) {
                EXPECT_EQ(body(), k.body);
            }
            if (k.check) k.check(s);
        };
        if (every_split)
            wire::for_each_feed(k.input, one);
        else
            for (const wire::Feed &f : wire::whole_and_bytewise()) one(f);
    }
};

const char *fault_string(struct soap &s) {
    const char **f = soap_faultstring(&s);
    return f && *f ? *f : "";
}
const char *fault_detail(struct soap &s) {
    const char **f = soap_faultdetail(&s);
    return f && *f ? *f : "";
}

TEST_F(HttpParse, Answers) {
    const ParseCase cases[] = {
        {"ok with length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n<a/>x", STATUS_OK, "<a/>x",
         [](struct soap &s) { EXPECT_EQ(s.content_length, 5u); }},
        {"interim answer skipped",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n<a/>",
         STATUS_OK, "<a/>",
         [](struct soap &s) {
             EXPECT_STREQ(s.http_content_type, "text/xml");
             EXPECT_STREQ(s.message_buffer, "HTTP/1.1 200 OK");
         }},
        {"not found", "HTTP/1.1 404 Not Found\r\nServer: x\r\n\r\n", 404, nullptr,
         [](struct soap &s) {
             EXPECT_STREQ(fault_string(s), "HTTP error");
             EXPECT_STREQ(fault_detail(s), "HTTP/1.1 404 Not Found");
         }},
        {"accepted without body", "HTTP/1.1 202 Accepted\r\n\r\n", 202, nullptr, nullptr},
        {"accepted with body", "HTTP/1.1 202 Accepted\r\nContent-Length: 10\r\n\r\n<a>12</a>",
         STATUS_OK, "<a>12</a>", nullptr},
        {"server fault carries a body", "HTTP/1.1 500 Internal Server Error\r\n\r\n<f/>", STATUS_OK,
         "<f/>", nullptr},
        {"chunked with trailer",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n<a/>x\r\n0\r\nX-T: 1\r\n\r\n",
         STATUS_OK, "<a/>x",
         [](struct soap &s) {
             EXPECT_EQ(s.active_mode & MODE_XFER_MASK, static_cast<uint32_t>(MODE_XFER_CHUNKED));
         }},
        {"lower-case names",
         "HTTP/1.1 200 OK\r\ncontent-length: 3\r\nCONTENT-TYPE: a/b\r\n\r\n<a/>", STATUS_OK, "<a/",
         [](struct soap &s) {
             EXPECT_EQ(s.content_length, 3u);
             EXPECT_STREQ(s.http_content_type, "a/b");
         }},
        {"compressed body refused", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n\r\n<a/>",
         STATUS_ZLIB_ERROR, nullptr, nullptr},
        {"challenge", "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"Zone\"\r\n\r\n",
         401, nullptr, [](struct soap &s) { EXPECT_STREQ(s.auth_realm, "Zone"); }},
        {"digest challenge",
         "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"D\", nonce=\"n\"\r\n\r\n",
         401, nullptr, [](struct soap &s) { EXPECT_STREQ(s.auth_realm, "D"); }},
        {"challenge without realm", "HTTP/1.1 401 No\r\nWWW-Authenticate: Basic\r\n\r\n", 401,
         nullptr, [](struct soap &s) { EXPECT_EQ(s.auth_realm, nullptr); }},
        {"redirect", "HTTP/1.1 307 Moved\r\nLocation: http://b.example/x\r\n\r\n", 307, nullptr,
         [](struct soap &s) { EXPECT_STREQ(s.endpoint_text, "http://b.example/x"); }},
        {"folded line joined", "HTTP/1.1 200 OK\r\nContent-Type: a/b;\r\n\tx=1\r\n\r\n<a/>",
         STATUS_OK, "<a/>", [](struct soap &s) { EXPECT_STREQ(s.http_content_type, "a/b;\tx=1"); }},
        {"end of input ends the header", "HTTP/1.1 200 OK\r\nContent-Type: a/b\r\n", STATUS_OK, "",
         [](struct soap &s) { EXPECT_STREQ(s.http_content_type, "a/b"); }},
        {"bare line feeds", "HTTP/1.1 200 OK\nContent-Length: 4\n\n<a/>", STATUS_OK, "<a/>",
         nullptr},
        {"a length beyond 32 bits", "HTTP/1.1 200 OK\r\nContent-Length: 5368709120\r\n\r\n<a/>",
         STATUS_OK, "<a/>",
         [](struct soap &s) { EXPECT_EQ(s.content_length, 5368709120ull); }},
        {"same length twice",
         "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nContent-Length: 4\r\n\r\n<a/>", STATUS_OK, "<a/>",
         nullptr},
        {"no input", "", STATUS_EOF, nullptr, nullptr},
    };
    for (const ParseCase &k : cases) run(k);
}

TEST_F(HttpParse, KeepAlive) {
    struct Case {
        const char *input;
        int expected;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n<a/>", 1},
        {"HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 4\r\n\r\n<a/>", 0},
        {"HTTP/1.1 200 OK\r\nConnection: keep-alive, close\r\nContent-Length: 4\r\n\r\n<a/>", 0},
        {"HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\n<a/>", 0},
        {"HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 4\r\n\r\n<a/>", 1},
        {"HTTP/1.0 200 OK\r\nConnection: TE, keep-alive\r\nContent-Length: 4\r\n\r\n<a/>", 1},
        {"POST / HTTP/1.0\r\nContent-Length: 4\r\n\r\n<a/>", 0},
        {"POST / HTTP/1.0\r\nConnection: keep-alive\r\nContent-Length: 4\r\n\r\n<a/>", 1},
        {"POST / HTTP/1.1\r\nContent-Length: 4\r\n\r\n<a/>", 1},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n4\r\n<a/>\r\n0\r\n\r\n", 1},
        // A body that ends only with the input leaves nothing to keep.
        {"HTTP/1.1 200 OK\r\n\r\n<a/>", 0},
        {"POST / HTTP/1.1\r\nConnection: keep-alive\r\n\r\n<a/>", 0},
    };
    for (const Case &k : cases) {
        ParseCase p{k.input, k.input, STATUS_OK, "<a/>", nullptr, MODE_KEEP_ALIVE};
        int expected = k.expected;
        p.check = [expected](struct soap &s) { EXPECT_EQ(s.keep_alive_state, expected); };
        run(p);
    }
    // This side did not ask: the peer's wish changes nothing.
    run({"not asked", "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\n\r\n<a/>", STATUS_OK, "<a/>",
         [](struct soap &s) { EXPECT_EQ(s.keep_alive_state, 0); }});
}

// Requests one behind the other on a kept-alive connection: each message is
// read to the end its header announces, whatever the reader took of it, and
// the next one starts right behind it.
TEST_F(HttpParse, PipelinedRequests) {
    struct Message {
        const char *bytes;
        size_t read;        // characters of the body the reader takes
        const char *taken;  // what they are
    } messages[] = {
        // Bytes behind the envelope but inside the length are dropped.
        {"POST /a HTTP/1.1\r\nContent-Length: 12\r\n\r\n<a/>  trail\n", 4, "<a/>"},
        {"POST /b HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
         "3\r\n<b/\r\n4\r\n>   \r\n0\r\nX-Trailer: 1\r\nY: 2\r\n\r\n",
         4, "<b/>"},
        {"POST /c HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 0, ""},
        {"POST /d HTTP/1.0\r\nConnection: keep-alive\r\nContent-Length: 4\r\n\r\n<d/>", 2,
         "<d"},
        // Read to its end, and beyond: the next message is not seen.
        {"POST /e HTTP/1.1\r\nContent-Length: 4\r\n\r\n<e/>", 100, "<e/>"},
        {"POST /f HTTP/1.1\r\nContent-Length: 4\r\n\r\n<f/>", 4, "<f/>"},
    };
    std::string all;
    for (const Message &m : messages) all += m.bytes;
    wire::for_each_feed(all, [&](const wire::Feed &feed) {
        soap_end(&s);
        s.input_mode = MODE_KEEP_ALIVE;
        s.output_mode = MODE_KEEP_ALIVE | MODE_XFER_BUFFERED;
        s.keep_alive_state = 1;
        peer.load(all, feed);
        s.io_position = s.io_length = 0;
        char path = 'a';
        for (const Message &m : messages) {
            SCOPED_TRACE(m.bytes);
            ASSERT_EQ(soap_begin_recv(&s), STATUS_OK);
            EXPECT_EQ(s.url_path, "/" + std::string(1, path++));
            std::string taken;
            for (size_t i = 0; i < m.read; i++) {
                int c = soap_getchar(&s);
                if (c == -1) break;
                taken += static_cast<char>(c);
            }
            EXPECT_EQ(taken, m.taken);
            EXPECT_EQ(soap_end_recv(&s), STATUS_OK);
            ASSERT_EQ(s.keep_alive_state, 1);
            // The answer goes through the buffer that holds what was read
            // of the next request.
            peer.clear_sent();
            s.byte_count = 4;
            ASSERT_EQ(soap_response(&s, 200), STATUS_OK);
            ASSERT_EQ(soap_send(&s, "<r/>"), STATUS_OK);
            ASSERT_EQ(soap_end_send(&s), STATUS_OK);
            EXPECT_NE(peer.sent.find("Connection: keep-alive\r\n\r\n<r/>"), std::string::npos);
            soap_end(&s);
        }
        EXPECT_EQ(soap_begin_recv(&s), STATUS_EOF);
    });
}

// More of the next request than half a buffer, read ahead behind the first:
// the answer ends the connection rather than lose it.
TEST_F(HttpParse, LongPipelinedRequestEndsTheConnection) {
    std::string second = "POST /b HTTP/1.1\r\nX: " + std::string(40000, 'x') + "\r\n";
    std::string input = "POST /a HTTP/1.1\r\nContent-Length: 4\r\n\r\n<a/>" + second;
    s.input_mode = MODE_KEEP_ALIVE;
    s.output_mode = MODE_KEEP_ALIVE | MODE_XFER_BUFFERED;
    s.keep_alive_state = 1;
    ASSERT_EQ(receive(input), STATUS_OK);
    EXPECT_EQ(body(), "<a/>");
    EXPECT_EQ(soap_end_recv(&s), STATUS_OK);
    s.byte_count = 4;
    ASSERT_EQ(soap_response(&s, 200), STATUS_OK);
    EXPECT_EQ(s.keep_alive_state, 0);
    ASSERT_EQ(soap_send(&s, "<r/>"), STATUS_OK);
    ASSERT_EQ(soap_end_send(&s), STATUS_OK);
    EXPECT_NE(peer.sent.find("Connection: close\r\n\r\n<r/>"), std::string::npos);
}

// An answer sent before the request's body was read to its end (a fault
// sent mid-body) cannot tell where the next request starts: the rest of the
// body is not read as one, and the connection ends after the answer.
TEST_F(HttpParse, AnswerBeforeTheBodyEndsEndsTheConnection) {
    std::string input =
        "POST /a HTTP/1.1\r\nContent-Length: 24\r\n\r\n<a>POST /x HTTP/1.1\r\n</a>"
        "POST /b HTTP/1.1\r\nContent-Length: 4\r\n\r\n<b/>";
    wire::for_each_feed(input, [&](const wire::Feed &feed) {
        soap_end(&s);
        s.input_mode = MODE_KEEP_ALIVE;
        s.output_mode = MODE_KEEP_ALIVE | MODE_XFER_BUFFERED;
        s.keep_alive_state = 1;
        ASSERT_EQ(receive(input, feed), STATUS_OK);
        for (int i = 0; i < 3; i++) soap_getchar(&s);
        s.byte_count = 4;
        ASSERT_EQ(soap_response(&s, 500), STATUS_OK);
        EXPECT_EQ(s.keep_alive_state, 0);
        ASSERT_EQ(soap_send(&s, "<r/>"), STATUS_OK);
        ASSERT_EQ(soap_end_send(&s), STATUS_OK);
        EXPECT_NE(peer.sent.find("Connection: close\r\n\r\n<r/>"), std::string::npos);
        soap_end(&s);
    });
}

// A body shorter than its length ends the input and the connection.
TEST_F(HttpParse, BodyCutShortEndsTheConnection) {
    std::string input = "POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\n<a/>";
    wire::for_each_feed(input, [&](const wire::Feed &feed) {
        soap_end(&s);
        s.input_mode = MODE_KEEP_ALIVE;
        s.keep_alive_state = 1;
        ASSERT_EQ(receive(input, feed), STATUS_OK);
        EXPECT_EQ(body(), "<a/>");
        soap_end_recv(&s);
        EXPECT_EQ(s.keep_alive_state, 0);
    });
}

// A connection that ends leaves nothing behind for the next one: neither
// the rest of a body, nor a request read ahead and kept through an answer.
TEST_F(HttpParse, ANewConnectionReadsNothingOfTheOldOne) {
    const std::string old_input =
        "POST /old HTTP/1.1\r\nContent-Length: 4\r\n\r\n<a/>"
        "POST /stale HTTP/1.1\r\nContent-Length: 4\r\n\r\n<s/>";
    for (bool answered : {false, true}) {
        SCOPED_TRACE(answered ? "answered" : "body unread");
        soap_end(&s);
        s.input_mode = MODE_KEEP_ALIVE;
        s.output_mode = MODE_KEEP_ALIVE | MODE_XFER_BUFFERED;
        s.keep_alive_state = 1;
        ASSERT_EQ(receive(old_input), STATUS_OK);
        if (answered) {
            EXPECT_EQ(body(), "<a/>");
            ASSERT_EQ(soap_end_recv(&s), STATUS_OK);
            ASSERT_EQ(soap_send_empty_response(&s, 202), STATUS_OK);
        }
        s.keep_alive_state = 0;
        soap_closesock(&s);
        peer.load("POST /new HTTP/1.1\r\nContent-Length: 4\r\n\r\n<n/>", wire::whole());
        s.keep_alive_state = 1;
        ASSERT_EQ(soap_begin_recv(&s), STATUS_OK);
        EXPECT_STREQ(s.url_path, "/new");
        EXPECT_EQ(body(), "<n/>");
    }
}

int answering_get(struct soap *s) { return soap_send(s, "answered"); }

TEST_F(HttpParse, Requests) {
    const ParseCase cases[] = {
        {"post with host and action",
         "POST /svc/x?y HTTP/1.1\r\nHost: ex.org:8080\r\nSOAPAction: \"urn:a\"\r\n"
         "Content-Length: 4\r\n\r\n<a/>",
         STATUS_OK, "<a/>",
         [](struct soap &s) {
             EXPECT_STREQ(s.endpoint_text, "http://ex.org:8080/svc/x?y");
             EXPECT_STREQ(s.url_path, "/svc/x?y");
             EXPECT_STREQ(s.soap_action, "urn:a");
         }},
        {"host over tls", "POST /s HTTP/1.1\r\nHost: ex.org\r\n\r\n<a/>", STATUS_OK, "<a/>",
         [](struct soap &s) { EXPECT_STREQ(s.endpoint_text, "https://ex.org/s"); }, MODE_TLS},
        {"unquoted action", "POST / HTTP/1.1\r\nSOAPAction: urn:a\r\n\r\n<a/>", STATUS_OK, "<a/>",
         [](struct soap &s) { EXPECT_EQ(s.soap_action, nullptr); }},
        {"lone quote action", "POST / HTTP/1.1\r\nSOAPAction: \"\r\n\r\n<a/>", STATUS_OK, "<a/>",
         [](struct soap &s) { EXPECT_STREQ(s.soap_action, ""); }},
        {"empty action", "POST / HTTP/1.1\r\nSOAPAction: \"\"\r\n\r\n<a/>", STATUS_OK, "<a/>",
         [](struct soap &s) { EXPECT_STREQ(s.soap_action, ""); }},
        {"basic credentials",
         "POST / HTTP/1.1\r\nAuthorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n\r\n<a/>",
         STATUS_OK, "<a/>",
         [](struct soap &s) {
             EXPECT_STREQ(s.http_user, "Aladdin");
             EXPECT_STREQ(s.http_password, "open sesame");
         }},
        {"credentials without colon",
         "POST / HTTP/1.1\r\nAuthorization: Basic QWxhZGRpbg==\r\n\r\n<a/>", STATUS_OK, "<a/>",
         [](struct soap &s) { EXPECT_EQ(s.http_user, nullptr); }},
        {"continue answered", "POST / HTTP/1.1\r\nExpect: 100-continue\r\n\r\n<a/>", STATUS_OK,
         "<a/>",
         [](struct soap &s) {
             EXPECT_EQ(static_cast<Peer *>(s.user_data)->sent, "HTTP/1.1 100 Continue\r\n\r\n");
         }},
        {"continue answered after chunked",
         "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nExpect: 100-continue\r\n\r\n"
         "4\r\n<a/>\r\n0\r\n\r\n",
         STATUS_OK, "<a/>",
         [](struct soap &s) {
             EXPECT_EQ(static_cast<Peer *>(s.user_data)->sent, "HTTP/1.1 100 Continue\r\n\r\n");
         }},
        {"answers expect nothing", "HTTP/1.1 200 OK\r\nExpect: 100-continue\r\n\r\n<a/>", STATUS_OK,
         "<a/>", [](struct soap &s) { EXPECT_EQ(static_cast<Peer *>(s.user_data)->sent, ""); }},
        {"get refused", "GET /wsdl HTTP/1.1\r\nHost: h\r\n\r\n", STATUS_GET_NOT_IMPLEMENTED,
         nullptr, [](struct soap &s) { EXPECT_STREQ(s.url_path, "/wsdl"); }},
        {"http/1.0 to a chunked server", "POST / HTTP/1.0\r\n\r\n<a/>", STATUS_OK, "<a/>",
         [](struct soap &s) {
             EXPECT_EQ(s.output_mode & MODE_XFER_MASK, static_cast<uint32_t>(MODE_XFER_STORED));
         },
         0, MODE_XFER_CHUNKED},
        {"other method", "PUT / HTTP/1.1\r\n\r\n<a/>", STATUS_OK, "<a/>", nullptr},
        {"cookies of the request",
         "POST / HTTP/1.1\r\nCookie: $Version=1; a=1; $Path=\"/p\"; b=2\r\n\r\n<a/>", STATUS_OK,
         "<a/>",
         [](struct soap &s) {
             EXPECT_STREQ(soap_env_cookie_value(&s, "a", nullptr, "/p"), "1");
             EXPECT_STREQ(soap_env_cookie_value(&s, "b", nullptr, "/"), "2");
         },
         0, 0},
    };
    s.cookie_path = "/";
    for (const ParseCase &k : cases) run(k);

    s.http_get_hook = answering_get;
    run({"get answered", "GET / HTTP/1.1\r\n\r\n", STATUS_STOP, nullptr,
         [](struct soap &s) { EXPECT_EQ(static_cast<Peer *>(s.user_data)->sent, "answered"); }});
    // A GET is answered from its header: a body it carries is never read, so
    // the connection cannot go on behind it.
    run({"get kept alive", "GET / HTTP/1.1\r\n\r\n", STATUS_STOP, nullptr,
         [](struct soap &s) { EXPECT_EQ(s.keep_alive_state, 1); }, MODE_KEEP_ALIVE});
    run({"get with a body", "GET / HTTP/1.1\r\nContent-Length: 5\r\n\r\nHELLO", STATUS_STOP,
         nullptr, [](struct soap &s) { EXPECT_EQ(s.keep_alive_state, 0); }, MODE_KEEP_ALIVE});
    run({"chunked get", "GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nHELLO\r\n0\r\n\r\n",
         STATUS_STOP, nullptr, [](struct soap &s) { EXPECT_EQ(s.keep_alive_state, 0); },
         MODE_KEEP_ALIVE});
}

// Headers that would let this reader and another one frame the message
// differently, or that would take unbounded time or memory, are refused
// and the connection is not kept.
TEST_F(HttpParse, Refused) {
    static const char kNulLine[] = "POST / HTTP/1.1\r\nX-A: a\0b\r\n\r\n<a/>";
    std::string long_line = "POST / HTTP/1.1\r\nX-A: " + std::string(8200, 'a') + "\r\n\r\n<a/>";
    std::string exact_line = "POST / HTTP/1.1\r\nX: " + std::string(8192 - 3, 'a') + "\r\n\r\n<a/>";
    std::string long_target = "POST /" + std::string(1100, 't') + " HTTP/1.1\r\n\r\n";
    std::string long_status = "HTTP/1.1 200 " + std::string(1100, 'r') + "\r\n\r\n";
    const ParseCase cases[] = {
        {"length and chunked",
         "POST / HTTP/1.1\r\nContent-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n<a/>", 400,
         nullptr, nullptr},
        {"chunked and length",
         "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 4\r\n\r\n<a/>", 400,
         nullptr, nullptr},
        {"answer with length and chunked",
         "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n<a/>",
         STATUS_HTTP_ERROR, nullptr, nullptr},
        {"two lengths", "POST / HTTP/1.1\r\nContent-Length: 4\r\nContent-Length: 5\r\n\r\n<a/>",
         400, nullptr, nullptr},
        {"negative length", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n<a/>", 400, nullptr,
         nullptr},
        {"signed length", "POST / HTTP/1.1\r\nContent-Length: +4\r\n\r\n<a/>", 400, nullptr,
         nullptr},
        {"length list", "POST / HTTP/1.1\r\nContent-Length: 4, 4\r\n\r\n<a/>", 400, nullptr,
         nullptr},
        {"empty length", "POST / HTTP/1.1\r\nContent-Length:\r\n\r\n<a/>", 400, nullptr, nullptr},
        {"overflowing length",
         "POST / HTTP/1.1\r\nContent-Length: 18446744073709551616\r\n\r\n<a/>", 400, nullptr,
         nullptr},
        {"unknown coding", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n<a/>", 501,
         nullptr, nullptr},
        {"coding twice",
         "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n", 400,
         nullptr, nullptr},
        {"blank before colon", "POST / HTTP/1.1\r\nContent-Length : 4\r\n\r\n<a/>", 400, nullptr,
         nullptr},
        {"blank in name", "POST / HTTP/1.1\r\nContent Length: 4\r\n\r\n<a/>", 400, nullptr,
         nullptr},
        {"empty name", "POST / HTTP/1.1\r\n: 4\r\n\r\n<a/>", 400, nullptr, nullptr},
        {"bare carriage return", "POST / HTTP/1.1\r\nX-A: a\rContent-Length: 4\r\n\r\n<a/>", 400,
         nullptr, nullptr},
        {"nul byte", std::string(kNulLine, sizeof kNulLine - 1), 400, nullptr, nullptr},
        {"request line too long", long_target, 414, nullptr, nullptr},
        // Read at once or piece by piece, the start of a long line still
        // tells an answer from a request.
        {"status line too long", long_status, STATUS_HTTP_ERROR, nullptr, nullptr},
        {"header line too long", long_line, 400, nullptr, nullptr},
    };
    for (const ParseCase &k : cases) {
        ParseCase p = k;
        p.input_mode = MODE_KEEP_ALIVE;
        p.check = [](struct soap &s) {
            EXPECT_EQ(s.keep_alive_state, 0);
            EXPECT_STREQ(fault_string(s), "HTTP error");
        };
        run(p, k.input.size() < 200);
    }
    // The longest line that fits is taken.
    run({"longest line", exact_line, STATUS_OK, "<a/>", nullptr}, false);
}

TEST_F(HttpParse, EndlessHeadersAreRefusedEarly) {
    std::string many_lines = "POST / HTTP/1.1\r\n";
    for (int i = 0; i < 100000; i++) many_lines += "X: 1\r\n";
    std::string huge = "POST / HTTP/1.1\r\n";
    while (huge.size() < 10 * 1024 * 1024) huge += "X-Long: " + std::string(8000, 'v') + "\r\n";
    std::string interims;
    while (interims.size() < 1024 * 1024) interims += "HTTP/1.1 100 Continue\r\n\r\n";
    struct Case {
        const char *name;
        const std::string &input;
        int status;
    } cases[] = {
        {"100000 lines", many_lines, 400},
        {"10 MiB", huge, 400},
        {"endless interim answers", interims, STATUS_HTTP_ERROR},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        soap_end(&s);
        EXPECT_EQ(receive(k.input), k.status);
        EXPECT_STREQ(fault_detail(s), "HTTP header too large");
        // Not much more than the bound was read.
        EXPECT_LT(peer.position, 512u * 1024);
    }
}

TEST_F(HttpParse, HeaderValuesOfContent) {
    struct Case {
        const char *value;
        uint32_t mode;
        const char *boundary, *start;
    } cases[] = {
        {"multipart/related; boundary=\"==b==\"; type=\"application/xop+xml\"; start=\"<r@x>\"",
         MODE_MIME, "==b==", "<r@x>"},
        {"Multipart/Related; boundary=plain", MODE_MIME, "plain", nullptr},
        {"multipart/form-data; boundary=f", MODE_MIME, "f", nullptr},
        {"application/dime", MODE_DIME, nullptr, nullptr},
        {"text/xml; charset=utf-8", 0, nullptr, nullptr},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.value);
        s.active_mode = 0;
        s.mime_boundary = s.mime_start = nullptr;
        ASSERT_EQ(s.http_parse_header_hook(&s, "Content-Type", k.value), STATUS_OK);
        EXPECT_EQ(s.active_mode & (MODE_MIME | MODE_DIME), k.mode);
        EXPECT_STREQ(s.http_content_type, k.value);
        if (k.boundary) {
            EXPECT_STREQ(s.mime_boundary, k.boundary);
        }
        if (k.start) {
            EXPECT_STREQ(s.mime_start, k.start);
        } else {
            EXPECT_EQ(s.mime_start, nullptr);
        }
    }
    // Look-alike names frame nothing.
    s.content_length = 0;
    ASSERT_EQ(s.http_parse_header_hook(&s, "Content_Length", "5"), STATUS_OK);
    EXPECT_EQ(s.content_length, 0u);
    ASSERT_EQ(s.http_parse_header_hook(&s, "Content-Length", "5368709120"), STATUS_OK);
    EXPECT_EQ(s.content_length, 5368709120ull);
}

TEST_F(HttpParse, OutOfMemoryInHeaderCopies) {
    const std::string input =
        "POST / HTTP/1.1\r\nHost: h\r\nContent-Type: multipart/related; boundary=b; start=s\r\n"
        "SOAPAction: \"a\"\r\nAuthorization: Basic dTpw\r\n\r\n";
    for_each_allocation_failure([&](long) {
        soap_end(&s);
        s.input_mode = 0;
        int r = receive(input);
        soap_end(&s);
        return r == STATUS_OUT_OF_MEMORY;
    });
}

// ---- Header attributes

TEST(HttpAttribute, Decoding) {
    struct Case {
        const char *value, *key, *expected;
    } cases[] = {
        {"text/xml; charset=utf-8", "charset", "utf-8"},
        {"a=1; b=\"x;y=z\"; c=3", "b", "x;y=z"},
        {"a=1; b=\"x;y=z\"; c=3", "c", "3"},
        {"a=%41%2", "a", "A%2"},
        {"a=%", "a", "%"},
        {"a=%4", "a", "%4"},
        {"a=%zz", "a", "%zz"},
        {"a=\"unclosed", "a", "unclosed"},
        {"flag; a=1", "flag", ""},
        {"CharSet=x", "charset", "x"},
        {"a=1", "b", nullptr},
        {"", "a", nullptr},
        {"a=\xe9z", "a", ""},
    };
    struct soap s;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.value);
        const char *r = soap_get_header_attribute(&s, k.value, k.key);
        if (k.expected)
            EXPECT_STREQ(r, k.expected);
        else
            EXPECT_EQ(r, nullptr);
    }
    EXPECT_EQ(soap_get_header_attribute(&s, nullptr, "a"), nullptr);
}

TEST(HttpAttribute, DecodersStopAtTheirBuffer) {
    char buffer[4];
    const char *text = "abcdef=1";
    EXPECT_STREQ(soap_decode_key(buffer, sizeof buffer, text), "=1");
    EXPECT_STREQ(buffer, "abc");
    EXPECT_STREQ(soap_decode_val(buffer, sizeof buffer, "=\"quoted long\";x"), ";x");
    EXPECT_STREQ(buffer, "quo");
    EXPECT_STREQ(soap_decode_val(buffer, sizeof buffer, "no"), "no");
    EXPECT_STREQ(buffer, "");
}

}  // namespace

// Client side of HTTP: endpoints, the request header, the content headers,
// connection reuse; and the server's answer header.
#include <stdlib.h>

#include <string>

#include "attach_fixture.h"
#include "http_fixture.h"

using namespace http_test;

namespace {

struct EndpointCase {
    const char *url;
    const char *host;
    int port;
    const char *path;
};

TEST(HttpEndpoint, SplitsHostPortAndPath) {
    const EndpointCase cases[] = {
        {"https://example.com:8443/a/b", "example.com", 8443, "/a/b"},
        {"https://example.com", "example.com", 443, "/"},
        {"HTTPS://example.com/x", "example.com", 443, "/x"},
        {"example.com:81", "example.com", 81, "/"},
        {"example.com:81/p", "example.com", 81, "/p"},
        {"http://example.com:/p", "example.com", 0, "/p"},
        {"http://example.com/p?q=1", "example.com", 80, "/p?q=1"},
        {"http://h:99999999999/", "h", INT32_MAX, "/"},
        {"http://[::1]:8080/echo", "[::1]", 8080, "/echo"},
        {"https://[2001:db8::7]/x", "[2001:db8::7]", 443, "/x"},
        {"", "", 80, "/"},
    };
    for (const EndpointCase &k : cases) {
        SCOPED_TRACE(k.url);
        struct soap s;
        soap_set_endpoint(&s, k.url);
        EXPECT_STREQ(s.url_host, k.host);
        EXPECT_EQ(s.url_port, k.port);
        EXPECT_STREQ(s.url_path, k.path);
        EXPECT_STREQ(s.endpoint_text, k.url);
    }
}

TEST(HttpEndpoint, LongPartsAreCutToTheirBuffers) {
    struct soap s;
    std::string url = "http://" + std::string(2000, 'h') + "/" + std::string(2000, 'p');
    soap_set_endpoint(&s, url.c_str());
    EXPECT_EQ(strlen(s.url_host), 1023u);
    EXPECT_EQ(strlen(s.url_path), 1023u);
    EXPECT_EQ(strlen(s.endpoint_text), 1023u);
    soap_set_endpoint(&s, nullptr);
    EXPECT_STREQ(s.url_host, "");
    EXPECT_STREQ(s.url_path, "/");
}

// One request header: the settings of the context and what goes out.
struct RequestCase {
    const char *name;
    const char *url;
    const char *action;
    int soap_version;
    uint32_t output_mode;
    int command;
    size_t length;
    const char *proxy;
    const char *user;
    const char *password;
    const char *expected;
};

class HttpRequest : public HttpTest {};

TEST_F(HttpRequest, HeaderLinesInOrder) {
    const RequestCase cases[] = {
        {"soap 1.1 with length", "http://ex.org:8080/svc", "urn:a", 1, 0, COMMAND_POST, 42, nullptr,
         nullptr, nullptr,
         "POST /svc HTTP/1.1\r\nHost: ex.org:8080\r\nUser-Agent: Quillon/2.7\r\n"
         "Content-Type: text/xml; charset=utf-8\r\nContent-Length: 42\r\nConnection: close\r\n"
         "SOAPAction: \"urn:a\"\r\n\r\n"},
        {"port 80 leaves the port out", "http://ex.org/svc", "", 1, MODE_KEEP_ALIVE, COMMAND_POST,
         7, nullptr, nullptr, nullptr,
         "POST /svc HTTP/1.1\r\nHost: ex.org\r\nUser-Agent: Quillon/2.7\r\n"
         "Content-Type: text/xml; charset=utf-8\r\nContent-Length: 7\r\n"
         "Connection: keep-alive\r\nSOAPAction: \"\"\r\n\r\n"},
        {"soap 1.1 without action", "http://ex.org/", nullptr, 1, 0, COMMAND_POST, 1, nullptr,
         nullptr, nullptr,
         "POST / HTTP/1.1\r\nHost: ex.org\r\nUser-Agent: Quillon/2.7\r\n"
         "Content-Type: text/xml; charset=utf-8\r\nContent-Length: 1\r\nConnection: close\r\n"
         "SOAPAction: \"\"\r\n\r\n"},
        {"soap 1.2 without action", "http://ex.org/", nullptr, 2, 0, COMMAND_POST, 1, nullptr,
         nullptr, nullptr,
         "POST / HTTP/1.1\r\nHost: ex.org\r\nUser-Agent: Quillon/2.7\r\n"
         "Content-Type: application/soap+xml; charset=utf-8\r\nContent-Length: 1\r\n"
         "Connection: close\r\n\r\n"},
        {"https carries port 443", "https://ex.org/s", "x", 2, 0, COMMAND_POST, 3, nullptr, nullptr,
         nullptr,
         "POST /s HTTP/1.1\r\nHost: ex.org:443\r\nUser-Agent: Quillon/2.7\r\n"
         "Content-Type: application/soap+xml; charset=utf-8\r\nContent-Length: 3\r\n"
         "Connection: close\r\nSOAPAction: \"x\"\r\n\r\n"},
        {"proxy gets the whole url", "http://ex.org/s", nullptr, 2, 0, COMMAND_POST, 3,
         "proxy.local", nullptr, nullptr,
         "POST http://ex.org/s HTTP/1.1\r\nHost: ex.org\r\nUser-Agent: Quillon/2.7\r\n"
         "Content-Type: application/soap+xml; charset=utf-8\r\nContent-Length: 3\r\n"
         "Connection: close\r\n\r\n"},
        {"proxy tunnel gets the path", "https://ex.org/s", nullptr, 2, 0, COMMAND_POST, 3,
         "proxy.local", nullptr, nullptr,
         "POST /s HTTP/1.1\r\nHost: ex.org:443\r\nUser-Agent: Quillon/2.7\r\n"
         "Content-Type: application/soap+xml; charset=utf-8\r\nContent-Length: 3\r\n"
         "Connection: close\r\n\r\n"},
        {"basic credentials", "http://ex.org/", nullptr, 2, 0, COMMAND_POST, 3, nullptr, "Aladdin",
         "open sesame",
         "POST / HTTP/1.1\r\nHost: ex.org\r\nUser-Agent: Quillon/2.7\r\n"
         "Content-Type: application/soap+xml; charset=utf-8\r\nContent-Length: 3\r\n"
         "Connection: close\r\nAuthorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n\r\n"},
        {"get without content", "http://ex.org/wsdl", nullptr, 2, 0, COMMAND_GET, 0, nullptr,
         nullptr, nullptr,
         "GET /wsdl HTTP/1.1\r\nHost: ex.org\r\nUser-Agent: Quillon/2.7\r\n"
         "Connection: close\r\n\r\n"},
        {"chunked", "http://ex.org/", nullptr, 2, MODE_XFER_CHUNKED, COMMAND_POST, 0, nullptr,
         nullptr, nullptr,
         "POST / HTTP/1.1\r\nHost: ex.org\r\nUser-Agent: Quillon/2.7\r\n"
         "Content-Type: application/soap+xml; charset=utf-8\r\nTransfer-Encoding: chunked\r\n"
         "Connection: close\r\n\r\n0\r\n\r\n"},
        {"a length of 5 GiB", "http://ex.org/", nullptr, 2, 0, COMMAND_POST, 5368709120ull, nullptr,
         nullptr, nullptr,
         "POST / HTTP/1.1\r\nHost: ex.org\r\nUser-Agent: Quillon/2.7\r\n"
         "Content-Type: application/soap+xml; charset=utf-8\r\nContent-Length: 5368709120\r\n"
         "Connection: close\r\n\r\n"},
        {"scheme without http gets no header", "soap.udp://ex.org/", "a", 1, 0, COMMAND_POST, 3,
         nullptr, nullptr, nullptr, ""},
    };
    for (const RequestCase &k : cases) {
        SCOPED_TRACE(k.name);
        peer.clear_sent();
        s.soap_version = static_cast<int16_t>(k.soap_version);
        s.output_mode = k.output_mode;
        s.proxy_host = k.proxy;
        s.http_user = k.user;
        s.http_password = k.password;
        s.keep_alive_state = 0;
        s.conn_socket = -1;
        s.byte_count = k.length;
        ASSERT_EQ(soap_connect_command(&s, k.command, k.url, k.action), STATUS_OK);
        if (k.command == COMMAND_POST) {
            ASSERT_EQ(soap_end_send(&s), STATUS_OK);
        }
        EXPECT_EQ(peer.sent, k.expected);
    }
}

TEST_F(HttpRequest, ChunkedHeaderLeavesBeforeTheFirstChunk) {
    s.output_mode = MODE_XFER_CHUNKED;
    ASSERT_EQ(soap_connect(&s, "http://ex.org/", nullptr), STATUS_OK);
    ASSERT_EQ(peer.writes.size(), 1u);
    EXPECT_EQ(peer.writes[0].substr(peer.writes[0].size() - 4), "\r\n\r\n");
    ASSERT_EQ(soap_send(&s, "<a/>"), STATUS_OK);
    ASSERT_EQ(soap_end_send(&s), STATUS_OK);
    EXPECT_EQ(peer.sent.substr(peer.writes[0].size()), "4\r\n<a/>\r\n0\r\n\r\n");
}

// Texts from the caller never split the header.
TEST_F(HttpRequest, LineBreaksInTextsAreLeftOut) {
    struct Case {
        const char *key, *value, *expected;
    } cases[] = {
        {"X-A", "one\r\nX-Injected: yes", "X-A: oneX-Injected: yes\r\n"},
        {"X-\rB", "v\n", "X-B: v\r\n"},
        {"GET / HTTP/1.1\r\n", nullptr, "GET / HTTP/1.1\r\n"},
        {nullptr, nullptr, "\r\n"},
    };
    for (const Case &k : cases) {
        peer.clear_sent();
        soap_begin_send(&s);
        ASSERT_EQ(s.http_header_line_hook(&s, k.key, k.value), STATUS_OK);
        soap_end_send(&s);
        EXPECT_EQ(peer.sent, k.expected);
    }
}

TEST_F(HttpRequest, ActionWithLineBreakStaysOneHeader) {
    s.soap_version = 1;
    s.byte_count = 1;
    ASSERT_EQ(soap_connect(&s, "http://ex.org/", "urn:a\r\nHost: evil"), STATUS_OK);
    soap_end_send(&s);
    EXPECT_NE(peer.sent.find("SOAPAction: \"urn:aHost: evil\"\r\n"), std::string::npos);
    EXPECT_EQ(peer.sent.find("\r\nHost: evil"), std::string::npos);
}

// Texts too long for their buffers are refused, not cut; nothing is sent.
TEST_F(HttpRequest, OverLongTextsAreRefused) {
    std::string long_path = "http://ex.org/" + std::string(1015, 'p');
    std::string long_action(1030, 'a');
    struct Case {
        const char *name;
        std::string url, action;
        const char *proxy;
    } cases[] = {
        {"request line", long_path, "", nullptr},
        {"proxy request line", "http://ex.org/" + std::string(1010, 'q'), "", "proxy"},
        {"action", "http://ex.org/", long_action, nullptr},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        peer.clear_sent();
        s.soap_version = 1;
        s.proxy_host = k.proxy;
        s.byte_count = 1;
        EXPECT_EQ(soap_connect(&s, k.url.c_str(), k.action.c_str()), STATUS_HTTP_ERROR);
        EXPECT_EQ(peer.sent, "");
    }
}

TEST_F(HttpRequest, CredentialsTooLongAreLeftOut) {
    std::string user(400, 'u'), password(361, 'p');
    s.http_user = user.c_str();
    s.http_password = password.c_str();
    s.byte_count = 1;
    ASSERT_EQ(soap_connect(&s, "http://ex.org/", nullptr), STATUS_OK);
    soap_end_send(&s);
    EXPECT_EQ(peer.sent.find("Authorization"), std::string::npos);
    password.pop_back();
    s.http_password = password.c_str();
    peer.clear_sent();
    ASSERT_EQ(soap_connect(&s, "http://ex.org/", nullptr), STATUS_OK);
    soap_end_send(&s);
    EXPECT_NE(peer.sent.find("Authorization: Basic "), std::string::npos);
}

struct ContentCase {
    const char *name;
    uint32_t mode;
    const char *boundary, *start;
    int code;
    size_t length;
    const char *expected;
};

TEST_F(HttpRequest, ContentHeaders) {
    const ContentCase cases[] = {
        {"nothing to announce", 0, nullptr, nullptr, 0, 0, "Connection: close\r\n"},
        {"html", 0, nullptr, nullptr, ANSWER_HTML, 5,
         "Content-Type: text/html; charset=utf-8\r\nContent-Length: 5\r\nConnection: close\r\n"},
        {"file without type", 0, nullptr, nullptr, ANSWER_FILE, 5,
         "Content-Type: application/soap+xml; charset=utf-8\r\nContent-Length: 5\r\n"
         "Connection: close\r\n"},
        {"dime", MODE_DIME, nullptr, nullptr, 0, 9,
         "Content-Type: application/dime\r\nContent-Length: 9\r\nConnection: close\r\n"},
        {"mime", MODE_MIME, "==b==", "<root>", 0, 9,
         "Content-Type: multipart/related; boundary=\"==b==\"; "
         "type=\"application/soap+xml\"; start=\"<root>\"\r\nContent-Length: 9\r\n"
         "Connection: close\r\n"},
        {"mtom", MODE_MIME | MODE_MTOM, "==b==", nullptr, 0, 9,
         "Content-Type: multipart/related; boundary=\"==b==\"; type=\"application/xop+xml\"; "
         "start-info=\"application/soap+xml; charset=utf-8\"\r\nContent-Length: 9\r\n"
         "Connection: close\r\n"},
        {"mime without a length", MODE_MIME, "==b==", nullptr, 0, 0,
         "Content-Type: multipart/related; boundary=\"==b==\"; "
         "type=\"application/soap+xml\"\r\nContent-Length: 0\r\nConnection: close\r\n"},
    };
    s.soap_version = 2;
    for (const ContentCase &k : cases) {
        SCOPED_TRACE(k.name);
        peer.clear_sent();
        s.output_mode = MODE_XFER_BUFFERED;
        soap_begin_send(&s);
        s.active_mode = MODE_XFER_BUFFERED | k.mode;
        s.mime_boundary = const_cast<char *>(k.boundary);
        s.mime_start = const_cast<char *>(k.start);
        ASSERT_EQ(soap_puthttphdr(&s, k.code, k.length), STATUS_OK);
        soap_flush(&s);
        EXPECT_EQ(peer.sent, k.expected);
    }
    s.mime_boundary = nullptr;
    s.mime_start = nullptr;
}

TEST_F(HttpRequest, MultipartTypeTooLongIsRefused) {
    std::string boundary(1000, 'b');
    soap_begin_send(&s);
    s.active_mode |= MODE_MIME;
    s.mime_boundary = const_cast<char *>(boundary.c_str());
    EXPECT_EQ(soap_puthttphdr(&s, 0, 10), STATUS_HTTP_ERROR);
    s.mime_boundary = nullptr;
}

// The connection step keeps a live connection to the same host and port.
TEST_F(HttpRequest, ConnectionReuse) {
    struct Step {
        const char *url;
        uint32_t mode;
        int poll;
        bool connects;
    } steps[] = {
        {"http://a.example:8080/x", MODE_KEEP_ALIVE, 0, true},
        {"http://a.example:8080/y", MODE_KEEP_ALIVE, 0, false},          // same host and port
        {"http://a.example:8081/y", MODE_KEEP_ALIVE, 0, true},           // other port
        {"http://b.example:8081/y", MODE_KEEP_ALIVE, 0, true},           // other host
        {"http://b.example:8081/y", MODE_KEEP_ALIVE, STATUS_EOF, true},  // dead connection
        // The connection the last exchange kept serves once more; this side
        // then keeps it no longer.
        {"http://b.example:8081/y", 0, 0, false},
        {"http://b.example:8081/y", 0, 0, true},
    };
    size_t expected = 0;
    for (const Step &k : steps) {
        SCOPED_TRACE(k.url);
        s.output_mode = k.mode;
        peer.poll_result = k.poll;
        s.byte_count = 1;
        ASSERT_EQ(soap_connect(&s, k.url, nullptr), STATUS_OK);
        soap_end_send(&s);
        if (k.connects) expected++;
        EXPECT_EQ(peer.connects.size(), expected);
        EXPECT_EQ(s.keep_alive_state, (k.mode & MODE_KEEP_ALIVE) ? 1 : 0);
    }
}

TEST_F(HttpRequest, FailedConnectReturnsItsStatus) {
    s.connect_hook = [](struct soap *s, const char *, const char *, int) {
        s->status = STATUS_TCP_ERROR;
        return -1;
    };
    EXPECT_EQ(soap_connect(&s, "http://a.example/", nullptr), STATUS_TCP_ERROR);
    EXPECT_EQ(peer.sent, "");
}

TEST_F(HttpRequest, SendFailureStopsTheHeader) {
    s.byte_count = 1;
    peer.send_fail_at_call = 0;
    ASSERT_EQ(soap_connect(&s, "http://a.example/", nullptr), STATUS_OK);
    EXPECT_EQ(soap_end_send(&s), STATUS_EOF);
}

// The bytes behind the header, and the length the header announced.
void split_request(const std::string &sent, std::string *body, long *announced) {
    size_t end = sent.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos) << sent;
    *body = sent.substr(end + 4);
    size_t at = sent.find("\r\nContent-Length: ");
    ASSERT_LT(at, end) << sent;
    *announced = strtol(sent.c_str() + at + 18, nullptr, 10);
}

// A request's length covers the attachments queued behind its envelope.
TEST_F(HttpRequest, AnnouncedLengthCoversTheAttachments) {
    std::string content(3000, 'c'), extra = "queued by the application";
    for (uint32_t mode : {MODE_DIME, MODE_DIME | MODE_MTOM}) {
        SCOPED_TRACE(mode);
        soap_end(&s);
        peer.clear_sent();
        s.namespace_table = attach_test::namespaces(1);
        s.soap_version = 1;
        s.output_mode = mode;
        s.active_mode = 0;
        if (mode & MODE_MTOM) {
            soap_set_mime(&s, nullptr, nullptr);
            ASSERT_EQ(soap_set_mime_attachment(&s, &extra[0], extra.size(), 2, "text/plain",
                                               "<app>", nullptr, nullptr),
                      0);
        } else {
            soap_set_dime(&s);
            ASSERT_EQ(soap_set_dime_attachment(&s, &extra[0], extra.size(), "text/plain", "app",
                                               0, nullptr),
                      0);
        }
        attach_test::Blob file = {&content[0], {static_cast<int32_t>(content.size())}};
        ASSERT_EQ(soap_begin_count(&s), STATUS_OK);
        ASSERT_EQ(attach_test::write_upload(&s, &file, "cid:f", "application/x"), STATUS_OK);
        ASSERT_EQ(soap_end_count(&s), STATUS_OK);
        ASSERT_EQ(soap_connect(&s, "http://h.example/p", "a"), STATUS_OK);
        ASSERT_EQ(attach_test::write_upload(&s, &file, "cid:f", "application/x"), STATUS_OK);
        ASSERT_EQ(soap_end_send(&s), STATUS_OK);
        std::string body;
        long announced = -1;
        split_request(peer.sent, &body, &announced);
        EXPECT_EQ(static_cast<size_t>(announced), body.size());
        EXPECT_NE(body.find(extra), std::string::npos);
    }
}

// A stored request gets its header, with the length, once it is complete:
// also when an override took the place of the connection step.
TEST_F(HttpRequest, StoredRequestHeaderComesWithItsLength) {
    for (bool overridden : {false, true}) {
        SCOPED_TRACE(overridden);
        soap_end(&s);
        peer.clear_sent();
        s.http_code = 0;
        soap_connect_override_fn no_connection = [](struct soap *, const char *, const char *,
                                                     int) { return 0; };
        s.connect_override_hook = overridden ? no_connection : nullptr;
        s.output_mode = MODE_XFER_STORED;
        ASSERT_EQ(soap_connect(&s, "http://h.example/p", "a"), STATUS_OK);
        EXPECT_EQ(peer.sent, "");
        ASSERT_EQ(soap_send(&s, "<a>stored</a>"), STATUS_OK);
        ASSERT_EQ(soap_end_send(&s), STATUS_OK);
        EXPECT_EQ(peer.sent.rfind("POST /p HTTP/1.1\r\n", 0), 0u) << peer.sent;
        std::string body;
        long announced = -1;
        split_request(peer.sent, &body, &announced);
        EXPECT_EQ(body, "<a>stored</a>");
        EXPECT_EQ(announced, 13);
    }
}

// ---- The server's answer header

struct AnswerCase {
    const char *name;
    int code;
    size_t length;
    uint32_t output_mode;
    bool cgi;
    const char *realm;
    const char *expected;
};

class HttpAnswer : public HttpTest {};

TEST_F(HttpAnswer, StatusLineAndHeaders) {
    const AnswerCase cases[] = {
        {"ok with length", 0, 12, 0, false, nullptr,
         "HTTP/1.1 200 OK\r\nServer: Quillon/2.7\r\nContent-Type: text/xml; charset=utf-8\r\n"
         "Content-Length: 12\r\nConnection: close\r\n\r\n"},
        {"nothing to send", 0, 0, 0, false, nullptr,
         "HTTP/1.1 202 ACCEPTED\r\nServer: Quillon/2.7\r\nConnection: close\r\n\r\n"},
        {"chunked answer", 0, 0, MODE_XFER_CHUNKED, false, nullptr,
         "HTTP/1.1 200 OK\r\nServer: Quillon/2.7\r\nContent-Type: text/xml; charset=utf-8\r\n"
         "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n"},
        {"cgi", 0, 3, 0, true, nullptr,
         "Status: 200 OK\r\nServer: Quillon/2.7\r\nContent-Type: text/xml; charset=utf-8\r\n"
         "Content-Length: 3\r\nConnection: close\r\n\r\n"},
        {"cgi with a status number", 404, 0, 0, true, nullptr,
         "HTTP/1.1 404 Not Found\r\nServer: Quillon/2.7\r\nConnection: close\r\n\r\n"},
        {"unauthorized", 401, 0, 0, false, nullptr,
         "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"Quillon Web Service\"\r\n"
         "Server: Quillon/2.7\r\nConnection: close\r\n\r\n"},
        {"unauthorized with realm", 401, 0, 0, false, "Zone",
         "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"Zone\"\r\n"
         "Server: Quillon/2.7\r\nConnection: close\r\n\r\n"},
        {"redirect", 307, 0, 0, false, nullptr,
         "HTTP/1.1 307 Temporary Redirect\r\nLocation: http://elsewhere/\r\n"
         "Server: Quillon/2.7\r\nConnection: close\r\n\r\n"},
        {"no phrase", 599, 0, 0, false, nullptr,
         "HTTP/1.1 599 \r\nServer: Quillon/2.7\r\nConnection: close\r\n\r\n"},
        {"failure status", STATUS_TYPE_MISMATCH, 4, 0, false, nullptr,
         "HTTP/1.1 500 Internal Server Error\r\nServer: Quillon/2.7\r\n"
         "Content-Type: text/xml; charset=utf-8\r\nContent-Length: 4\r\nConnection: close\r\n\r\n"},
    };
    for (const AnswerCase &k : cases) {
        SCOPED_TRACE(k.name);
        peer.clear_sent();
        s.master_socket = k.cgi ? -1 : 5;
        s.output_mode = k.output_mode;
        s.auth_realm = k.realm;
        strcpy(s.endpoint_text, "http://elsewhere/");
        soap_begin_send(&s);
        s.active_mode = MODE_XFER_BUFFERED;
        ASSERT_EQ(s.http_response_hook(&s, k.code, k.length), STATUS_OK);
        soap_flush(&s);
        EXPECT_EQ(peer.sent, k.expected);
    }
}

TEST_F(HttpAnswer, Soap12SenderFaultIsBadRequest) {
    s.master_socket = 5;
    s.soap_version = 2;
    soap_set_sender_error(&s, "bad", nullptr, STATUS_TYPE_MISMATCH);
    soap_begin_send(&s);
    ASSERT_EQ(s.http_response_hook(&s, STATUS_TYPE_MISMATCH, 0), STATUS_OK);
    soap_flush(&s);
    EXPECT_EQ(peer.sent.substr(0, 26), "HTTP/1.1 400 Bad Request\r\n");
}

// A chunked answer with a body says 200, whatever the response step does
// to active_mode while the header is written.
TEST_F(HttpAnswer, ChunkedAnswerThroughTheResponseStep) {
    s.master_socket = 5;
    s.output_mode = MODE_XFER_CHUNKED;
    ASSERT_EQ(soap_response(&s, 0), STATUS_OK);
    ASSERT_EQ(soap_send(&s, "<a/>"), STATUS_OK);
    ASSERT_EQ(soap_end_send(&s), STATUS_OK);
    EXPECT_EQ(peer.sent.substr(0, 17), "HTTP/1.1 200 OK\r\n");
    EXPECT_NE(peer.sent.find("\r\n\r\n4\r\n<a/>\r\n0\r\n\r\n"), std::string::npos);
}

TEST_F(HttpAnswer, EmptyAnswers) {
    s.master_socket = 5;
    s.output_mode = MODE_XFER_CHUNKED;
    ASSERT_EQ(soap_send_empty_response(&s, 202), STATUS_OK);
    EXPECT_EQ(peer.sent,
              "HTTP/1.1 202 Accepted\r\nServer: Quillon/2.7\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(s.output_mode, static_cast<uint32_t>(MODE_XFER_CHUNKED));

    peer.load("HTTP/1.1 202 Accepted\r\nServer: x\r\n\r\n");
    EXPECT_EQ(soap_recv_empty_response(&s), STATUS_OK);
    peer.load("HTTP/1.1 404 Not Found\r\n\r\n");
    EXPECT_EQ(soap_recv_empty_response(&s), 404);
}

TEST_F(HttpAnswer, SetCookieLines) {
    s.master_socket = 5;
    s.cookie_domain = "ex.org";
    s.cookie_path = "/";
    ASSERT_NE(soap_set_cookie(&s, "sid", "a b", nullptr, "/app"), nullptr);
    ASSERT_EQ(soap_set_cookie_expire(&s, "sid", 3600, nullptr, "/app"), 0);
    soap_begin_send(&s);
    ASSERT_EQ(s.http_response_hook(&s, 0, 0), STATUS_OK);
    soap_flush(&s);
    EXPECT_NE(peer.sent.find("\r\nSet-Cookie: sid=a%20b;Domain=ex.org;Path=/app;Max-Age=3600"
                             "\r\n\r\n"),
              std::string::npos);
}

}  // namespace

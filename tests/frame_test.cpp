// Framing steps of the input: a chunked body with its trailer, a body of an
// announced length, the stack itself and the size limit of one message, on
// kept-alive connections where the next message follows at once.
#include <string.h>

#include <string>

#include "http/http_internal.h"
#include "io/frame.h"
#include "io_fixture.h"
#include "wire.h"

using namespace io_test;

namespace {

// How the test's header reader frames the body after the header's empty
// line: as the HTTP reader will, by the header it read.
enum class Body { plain, chunked, length };

struct Peer : wire::Wire {
    Body body = Body::plain;
    size_t length = 0;
    int headers = 0;  // headers read so far
};

int read_header(struct soap *s) {
    Peer *p = static_cast<Peer *>(s->user_data);
    char line[256];
    do {
        if (soap_getline(s, line, sizeof line)) return s->status;
    } while (line[0]);
    p->headers++;
    if (p->body == Body::chunked) s->active_mode |= MODE_XFER_CHUNKED;
    if (p->body == Body::length && !quillon::http_body_push(s, p->length)) return s->status;
    return STATUS_OK;
}

class FrameTest : public LeakCheck {
protected:
    void SetUp() override {
        LeakCheck::SetUp();
        soap_init(&s);
        peer.attach(&s);
        s.http_parse_hook = read_header;
        s.input_mode = MODE_KEEP_ALIVE;
        s.keep_alive_state = 1;
    }
    void TearDown() override {
        soap_done(&s);
        LeakCheck::TearDown();
    }
    // Receives one message: its bytes as the reader sees them, up to the end
    // of its frame; then ends it.
    std::string receive(int *status = nullptr) {
        int r = soap_begin_recv(&s);
        std::string got = r ? "" : read_rest(&s);
        int end = r ? r : soap_end_recv(&s);
        if (status) *status = end;
        return got;
    }
    struct soap s;
    Peer peer;
};

// A chunked body ends with its trailer: the request behind it is read as the
// next message, whatever the trailer lines are and however the bytes come.
TEST_F(FrameTest, ChunkedTrailerIsReadAndTheNextRequestFollows) {
    struct Case {
        const char *name;
        const char *ending;  // after the last chunk's size line
    };
    const Case cases[] = {
        {"no trailer", "\r\n"},
        {"one field", "X-Trailer: 1\r\n\r\n"},
        {"two fields, bare LF", "A: 1\nB: 2\n\n"},
        {"field with a CR inside", "A: x\ry\r\n\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string input = std::string("POST / HTTP/1.1\r\n\r\n4\r\n<a/>\r\n0\r\n") + c.ending +
                            "POST / HTTP/1.1\r\n\r\n<b/>";
        wire::for_each_feed(input, [&](const wire::Feed &f) {
            peer.load(input, f);
            peer.body = Body::chunked;
            peer.headers = 0;
            s.io_position = s.io_length = 0;
            int status;
            EXPECT_EQ(receive(&status), "<a/>");
            EXPECT_EQ(status, 0);
            peer.body = Body::plain;
            EXPECT_EQ(receive(&status), "<b/>");
            EXPECT_EQ(peer.headers, 2) << "the second request was read as a request";
        });
    }
}

// The reader stops at the end of the body even when it asks for more (the
// bytes behind it are the next request), also before the trailer was read.
TEST_F(FrameTest, NothingBehindAChunkedBodyIsReadWithIt) {
    std::string input = "POST / HTTP/1.1\r\n\r\n3\r\n<a>\r\n0\r\nX: 1\r\n\r\n<evil/>";
    wire::for_each_feed(input, [&](const wire::Feed &f) {
        peer.load(input, f);
        peer.body = Body::chunked;
        s.io_position = s.io_length = 0;
        ASSERT_EQ(soap_begin_recv(&s), 0);
        EXPECT_EQ(read_rest(&s), "<a>");
        // Byte readers that look past lookahead see nothing either.
        EXPECT_NE(soap_recv(&s), 0);
        EXPECT_EQ(s.io_position, s.io_length);
        EXPECT_EQ(soap_end_recv(&s), 0);
        peer.body = Body::plain;
        ASSERT_EQ(soap_begin_recv(&s), 0);
        EXPECT_EQ(read_rest(&s), "<evil/>");
    });
}

// A body whose framing cannot be followed ends the input, and the
// connection is not used for another message.
TEST_F(FrameTest, BrokenChunkingForgetsKeepAlive) {
    const char *bodies[] = {
        "3\r\n<a>\r\nzz\r\n",                      // no size line
        "3\r\n<a>",                                // cut off before the last chunk
        "3\r\n<a>\r\n0\r\nX: 1\r\n",              // trailer without its end
    };
    for (const char *body : bodies) {
        SCOPED_TRACE(body);
        peer.load(std::string("POST / HTTP/1.1\r\n\r\n") + body, wire::bytewise());
        peer.body = Body::chunked;
        s.keep_alive_state = 1;
        s.io_position = s.io_length = 0;
        EXPECT_EQ(receive(), "<a>");
        EXPECT_EQ(s.keep_alive_state, 0);
    }
}

TEST_F(FrameTest, EndlessTrailerIsCutOff) {
    std::string trailer;
    while (trailer.size() < 100000) trailer += "X-Padding: 0123456789\r\n";
    peer.load("POST / HTTP/1.1\r\n\r\n3\r\n<a>\r\n0\r\n" + trailer + "\r\n", wire::chunks_of(1000));
    peer.body = Body::chunked;
    EXPECT_EQ(receive(), "<a>");
    EXPECT_EQ(s.keep_alive_state, 0);
    EXPECT_LT(peer.position, 30000u) << "the trailer is not read to its end";
}

// A body of an announced length: the reader sees exactly those bytes; what
// follows them is the next message.
TEST_F(FrameTest, LengthBoundedBody) {
    const std::string next = "POST / HTTP/1.1\r\n\r\n<b/>";
    struct Case {
        const char *name;
        std::string body;
        size_t length;
        const char *seen;
        std::string second;  // what the next message reads
    };
    const Case cases[] = {
        {"exact", "<a/>", 4, "<a/>", "<b/>"},
        {"next message glued on", "<a/><evil/>", 4, "<a/>", "<evil/>" + next},
        {"empty body", "", 0, "", "<b/>"},
        {"bytes behind the envelope", "<a/>   <junk", 12, "<a/>   <junk", "<b/>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string input = "POST / HTTP/1.1\r\n\r\n" + c.body + next;
        wire::for_each_feed(input, [&](const wire::Feed &f) {
            peer.load(input, f);
            peer.body = Body::length;
            peer.length = c.length;
            s.io_position = s.io_length = 0;
            ASSERT_EQ(soap_begin_recv(&s), 0);
            EXPECT_EQ(read_rest(&s), c.seen);
            EXPECT_EQ(soap_end_recv(&s), 0);
            peer.body = Body::plain;
            EXPECT_EQ(receive(), c.second);
        });
    }
}

// The reader may stop inside the body (at the end of the envelope): the end
// of the message reads the rest, so the next message starts behind it.
TEST_F(FrameTest, LengthBoundedBodyIsDrainedAtTheEnd) {
    std::string body = "<a/>" + pattern(200000);
    std::string input = "POST / HTTP/1.1\r\n\r\n" + body + "<b/>";
    for (const wire::Feed &f : {wire::whole(), wire::chunks_of(4093)}) {
        SCOPED_TRACE(f.name);
        peer.load(input, f);
        peer.body = Body::length;
        peer.length = body.size();
        s.io_position = s.io_length = 0;
        ASSERT_EQ(soap_begin_recv(&s), 0);
        EXPECT_EQ(read_rest(&s, 4), "<a/>");
        EXPECT_EQ(soap_end_recv(&s), 0);
        peer.body = Body::plain;
        EXPECT_EQ(receive(), "<b/>");
    }
}

TEST_F(FrameTest, LengthBoundedBodyCutShortForgetsKeepAlive) {
    peer.load("POST / HTTP/1.1\r\n\r\n<a/>", wire::bytewise());
    peer.body = Body::length;
    peer.length = 100;
    EXPECT_EQ(receive(), "<a/>");
    EXPECT_EQ(s.keep_alive_state, 0);
}

// The data hook sees the body's bytes, never those behind it.
TEST_F(FrameTest, DataHookStopsAtTheEndOfTheBody) {
    static std::string seen;
    seen.clear();
    s.recv_data_hook = [](struct soap *, const char *b, size_t n) {
        seen.append(b, n);
        return 0;
    };
    peer.load("POST / HTTP/1.1\r\n\r\n<a/>NEXT", wire::chunks_of(5));
    peer.body = Body::length;
    peer.length = 4;
    EXPECT_EQ(receive(), "<a/>");
    EXPECT_EQ(seen.find("NEXT"), std::string::npos) << seen;
    EXPECT_EQ(seen.substr(seen.size() - 3), "a/>");
    s.recv_data_hook = nullptr;
}

TEST_F(FrameTest, StackDepthIsBounded) {
    for (int i = 0; i < SOAP_FRAME_DEPTH; i++)
        ASSERT_NE(quillon::frame_push(&s, &quillon::http_body_frame), nullptr);
    EXPECT_EQ(quillon::frame_push(&s, &quillon::http_body_frame), nullptr);
    EXPECT_EQ(s.status, STATUS_FATAL_ERROR);
    quillon::frame_pop_all(&s);
    EXPECT_EQ(quillon::frame_top(&s), nullptr);
}

// An endless chunked body of text, as a hostile peer sends it.
struct Endless {
    std::string head = "POST / HTTP/1.1\r\n\r\n9\r\n<a>xxxxxx\r\n";
    std::string chunk = "1000\r\n" + std::string(4096, 'x') + "\r\n";
    size_t sent = 0;
    static size_t recv(struct soap *s, char *buffer, size_t capacity) {
        Endless *e = static_cast<Endless *>(s->user_data);
        std::string &piece = e->sent < e->head.size() ? e->head : e->chunk;
        size_t offset = e->sent < e->head.size() ? e->sent : (e->sent - e->head.size()) % piece.size();
        size_t n = piece.size() - offset < capacity ? piece.size() - offset : capacity;
        memcpy(buffer, piece.data() + offset, n);
        e->sent += n;
        return n;
    }
};

// With a limit, a message stops at it with its own status: the reader has
// taken no more than the limit from the transport, and holds no more.
TEST_F(FrameTest, MessageSizeLimitStopsAnEndlessBody) {
    Endless endless;
    s.user_data = &endless;
    s.recv_hook = Endless::recv;
    s.http_parse_hook = [](struct soap *s) {
        char line[256];
        do {
            if (soap_getline(s, line, sizeof line)) return s->status;
        } while (line[0]);
        s->active_mode |= MODE_XFER_CHUNKED;
        return 0;
    };
    const size_t limit = 1 << 20;
    s.max_message_size = limit;
    ASSERT_EQ(soap_begin_recv(&s), 0);
    char *text = nullptr;
    EXPECT_EQ(soap_in_string(&s, "a", &text, nullptr), nullptr);
    EXPECT_EQ(s.status, STATUS_MESSAGE_TOO_LARGE);
    EXPECT_LE(endless.sent, limit);
    EXPECT_LE(s.label_capacity, 2 * limit);
    // The end of such a message does not read on either.
    soap_end_recv(&s);
    EXPECT_LE(endless.sent, limit);
    EXPECT_EQ(s.keep_alive_state, 0);
    soap_end(&s);
}

// The limit counts every byte of one message, header included; the next
// message on the connection starts with the limit anew. A message of exactly
// the limit passes; one byte less stops it.
TEST_F(FrameTest, MessageSizeLimitPerMessage) {
    std::string first = "POST / HTTP/1.1\r\n\r\n<a>12345</a>";
    std::string input = first + first;
    for (const wire::Feed &f : {wire::whole(), wire::bytewise(), wire::chunks_of(7)}) {
        SCOPED_TRACE(f.name);
        peer.load(input, f);
        peer.body = Body::length;
        peer.length = 12;
        s.io_position = s.io_length = 0;
        s.max_message_size = first.size();
        for (int i = 0; i < 2; i++) {
            int status;
            EXPECT_EQ(receive(&status), "<a>12345</a>");
            EXPECT_EQ(status, 0);
            EXPECT_EQ(s.status, 0);
        }
        peer.load(first, f);
        s.io_position = s.io_length = 0;
        s.max_message_size = first.size() - 1;
        ASSERT_EQ(soap_begin_recv(&s), 0);
        EXPECT_EQ(read_rest(&s), "<a>12345</a");
        EXPECT_EQ(s.status, STATUS_MESSAGE_TOO_LARGE);
        EXPECT_EQ(s.keep_alive_state, 0);
        soap_end_recv(&s);
        s.keep_alive_state = 1;
    }
    s.max_message_size = 0;
}

TEST_F(FrameTest, MessageSizeLimitDuringTheHeader) {
    peer.load("POST / HTTP/1.1\r\nX-Long: " + std::string(5000, 'y') + "\r\n\r\n<a/>");
    s.max_message_size = 1000;
    EXPECT_EQ(soap_begin_recv(&s), STATUS_MESSAGE_TOO_LARGE);
    EXPECT_LE(peer.position, 1000u);
    s.max_message_size = 0;
}

}  // namespace

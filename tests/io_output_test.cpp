// Output path: transfer kinds at the buffer edges, the counting pass, the
// framing of stored and chunked messages, and the default send_hook over
// sockets, pipes, files and streams.
#include <fcntl.h>
#include <stdlib.h>

#include <sstream>

#include "context/context_internal.h"
#include "io_fixture.h"

using namespace io_test;

namespace {

// Decodes a chunked body the plain way: size line, data, CR LF, ... 0.
// Returns false when the framing is not exactly what a strict peer expects.
bool decode_chunked(const std::string &body, std::string *data, std::vector<size_t> *sizes) {
    // Traced on "A", CR LF, ten digits, CR LF, "0", CR LF, CR LF: the size line ends at 1, the
    // data starts at 3, the next size line at 15, and after the zero chunk at is 18, where exactly
    // CR LF remains.
    size_t at = 0;
    for (;;) {
        size_t eol = body.find("\r\n", at);
        if (eol == std::string::npos || eol == at) return false;
        size_t size = strtoul(body.substr(at, eol - at).c_str(), nullptr, 16);
        at = eol + 2;
        // The zero chunk has to be followed by one CR LF and nothing more, so stray bytes behind
        // the body are refused as well.
        if (size == 0) return body.substr(at) == "\r\n";
        // The length is checked first, so that the data and its CR LF are known to lie inside the
        // body before they are compared and copied.
        if (body.size() < at + size + 2 || body.compare(at + size, 2, "\r\n")) return false;
        data->append(body, at, size);
        sizes->push_back(size);
        at += size + 2;
    }
}

// A bytes_before of 0 shows that the header was begun before anything of the message had gone out.
struct PostCall {
    size_t count;
    size_t bytes_before;  // bytes the transport had seen when the header began
};

// Output goes to a wire that records each write. The two header hooks note the length they are
// given and send a short fixed header, so tests can tell the header from the body.
class OutputTest : public LeakCheck {
protected:
    void SetUp() override {
        LeakCheck::SetUp();
        current = this;
        soap_init(&s);
        capture.attach(&s);
        s.http_post_hook = record_post;
        s.http_response_hook = record_response;
    }
    void TearDown() override {
        soap_end(&s);
        soap_done(&s);
        LeakCheck::TearDown();
    }

    static int record_post(struct soap *s, const char *, const char *, int, const char *,
                           const char *, size_t count) {
        OutputTest *t = from(s);
        t->posts.push_back({count, t->capture.sent.size()});
        // Sent through the same context, so the header passes the ordinary output path and a
        // failing transport is reported by the hook.
        return soap_send(s, "POST\r\n\r\n");
    }
    static int record_response(struct soap *s, int code, size_t count) {
        OutputTest *t = from(s);
        t->responses.push_back({(size_t)code, count});
        return soap_send(s, "HTTP\r\n\r\n");
    }
    // Hooks are plain functions and need a way back to the fixture. user_data cannot serve,
    // because several tests point it at data of their own. It is set in SetUp before a hook can
    // run.
    static OutputTest *current;
    static OutputTest *from(struct soap *) { return current; }

    // Sends msg in pieces of at most piece bytes.
    int send_pieces(const std::string &msg, size_t piece) {
        // piece must not be zero, or the loop would not advance. The last piece is cut to what is
        // left, and the first failure ends the sending.
        for (size_t at = 0; at < msg.size(); at += piece) {
            size_t n = std::min(piece, msg.size() - at);
            if (int r = soap_send_raw(&s, msg.data() + at, n)) return r;
        }
        return STATUS_OK;
    }

    struct soap s;
    wire::Wire capture;
    std::vector<PostCall> posts;
    std::vector<std::pair<size_t, size_t>> responses;
};

OutputTest *OutputTest::current = nullptr;

TEST_F(OutputTest, EveryTransferKindCarriesMessagesAroundTheBufferSize) {
    const unsigned kinds[] = {MODE_XFER_DIRECT, MODE_XFER_BUFFERED, MODE_XFER_STORED,
                              MODE_XFER_CHUNKED};
    // The sizes lie around one buffer of 65536 bytes, and the last leaves a single byte over after
    // three full ones.
    const size_t sizes[] = {1, 65535, 65536, 65537, 3 * 65536 + 1};
    for (unsigned kind : kinds) {
        for (size_t size : sizes) {
            for (size_t piece : {size, (size_t)1000, (size_t)65536}) {
                SCOPED_TRACE(testing::Message()
                             << "kind " << kind << " size " << size << " piece " << piece);
                capture.clear_sent();
                posts.clear();
                std::string msg = pattern(size);
                s.output_mode = kind;
                s.http_code = COMMAND_POST;
                ASSERT_EQ(soap_begin_send(&s), 0);
                ASSERT_EQ(send_pieces(msg, piece), 0);
                ASSERT_EQ(soap_end_send(&s), 0);
                EXPECT_EQ(s.io_position, 0u);
                EXPECT_EQ(s.block_stack, nullptr);
                // The number of buffers needed, rounded up: 65536 gives 1, 65537 gives 2 and 3 *
                // 65536 + 1 gives 4.
                size_t full = (size + 65535) / 65536;
                switch (kind) {
                    case MODE_XFER_DIRECT:
                        EXPECT_EQ(capture.sent, msg);
                        EXPECT_EQ(capture.writes.size(), (size + piece - 1) / piece);
                        // Direct output makes one write for each call, whatever its length: 65537
                        // bytes in pieces of 1000 take 66 writes.
                        break;
                    case MODE_XFER_BUFFERED:
                        EXPECT_EQ(capture.sent, msg);
                        ASSERT_EQ(capture.writes.size(), full);
                        // The last write is left out because it carries the remainder and may be
                        // shorter.
                        for (size_t i = 0; i + 1 < full; i++)
                            EXPECT_EQ(capture.writes[i].size(), 65536u);
                        break;
                    case MODE_XFER_STORED:
                        ASSERT_EQ(posts.size(), 1u);
                        // The header needs the full length before the first byte of the body goes
                        // out, which is why this kind holds the message back until its end.
                        EXPECT_EQ(posts[0].count, size);
                        EXPECT_EQ(posts[0].bytes_before, 0u);
                        EXPECT_EQ(capture.sent, "POST\r\n\r\n" + msg);
                        break;
                    case MODE_XFER_CHUNKED: {
                        std::string data;
                        std::vector<size_t> chunks;
                        ASSERT_TRUE(decode_chunked(capture.sent, &data, &chunks));
                        EXPECT_EQ(data, msg);
                        // Chunks follow the buffer and not the calls, so their number is the same
                        // for each piece size.
                        EXPECT_EQ(chunks.size(), full);
                        for (size_t c : chunks) EXPECT_LE(c, 65536u);
                        break;
                    }
                }
            }
        }
    }
}

TEST_F(OutputTest, BufferedRunFillingTheBufferGoesOutAtOnce) {
    s.output_mode = MODE_XFER_BUFFERED;
    soap_begin_send(&s);
    std::string full = pattern(65536);
    // One byte short of a full buffer nothing may go out yet.
    ASSERT_EQ(soap_send_raw(&s, full.data(), 65535), 0);
    EXPECT_TRUE(capture.writes.empty());
    // The byte that fills the buffer sends it in the same call, without waiting for another one to
    // arrive. The second run stops one byte short again and goes out at the end of the message.
    ASSERT_EQ(soap_send_raw(&s, full.data() + 65535, 1), 0);
    ASSERT_EQ(capture.writes.size(), 1u);
    EXPECT_EQ(capture.writes[0], full);
    ASSERT_EQ(soap_send_raw(&s, full.data(), 65535), 0);
    EXPECT_EQ(capture.writes.size(), 1u);
    ASSERT_EQ(soap_end_send(&s), 0);
    ASSERT_EQ(capture.writes.size(), 2u);
    EXPECT_EQ(capture.writes[1].size(), 65535u);
}

TEST_F(OutputTest, ChunkedFramingBytes) {
    s.output_mode = MODE_XFER_CHUNKED;
    soap_begin_send(&s);
    ASSERT_EQ(soap_send(&s, "0123456789"), 0);
    ASSERT_EQ(soap_end_send(&s), 0);
    // The first chunk has no CR LF in front of its size, and sizes are written in upper-case
    // hexadecimal without leading zeros.
    EXPECT_EQ(capture.sent, "A\r\n0123456789\r\n0\r\n\r\n");

    // A second chunk is introduced by CR LF, its size and CR LF.
    capture.clear_sent();
    soap_begin_send(&s);
    // 65546 bytes make a full chunk, 10000 in hexadecimal, and a second one of ten bytes.
    std::string big = pattern(65536 + 10);
    ASSERT_EQ(soap_send_raw(&s, big.data(), big.size()), 0);
    ASSERT_EQ(soap_end_send(&s), 0);
    EXPECT_EQ(capture.sent, "10000\r\n" + big.substr(0, 65536) + "\r\nA\r\n" + big.substr(65536) +
                                 "\r\n0\r\n\r\n");

    // An empty chunked body is the zero chunk alone.
    capture.clear_sent();
    soap_begin_send(&s);
    ASSERT_EQ(soap_end_send(&s), 0);
    EXPECT_EQ(capture.sent, "0\r\n\r\n");
}

TEST_F(OutputTest, SendTextsStopAtTheFirstFailure) {
    s.output_mode = MODE_XFER_DIRECT;
    soap_begin_send(&s);
    // Null and empty texts are accepted and cause no call of the transport, which the call numbers
    // used below depend on.
    EXPECT_EQ(soap_send(&s, nullptr), 0);
    EXPECT_EQ(soap_send3(&s, "a", nullptr, "c"), 0);
    EXPECT_EQ(soap_send2(&s, "d", ""), 0);
    EXPECT_EQ(capture.sent, "acd");
    // Calls are numbered from 0. "a", "c" and "d" were calls 0 to 2, so "x" is 3 and still goes
    // out, "y" is 4 and fails, and "z" is not tried.
    capture.send_fail_at_call = 4;
    EXPECT_EQ(soap_send3(&s, "x", "y", "z"), STATUS_EOF);
    EXPECT_EQ(s.status, STATUS_EOF);
    EXPECT_EQ(capture.sent, "acdx");
}

// The counting pass measures exactly the bytes the sending pass then sends,
// and nothing reaches the transport while counting.
TEST_F(OutputTest, CountingPassMatchesTheBytesSent) {
    // Both passes run this same function, since the count is good just for identical output. It
    // mixes short texts, a piece longer than the buffer and a thousand small pieces of 0 to 16
    // bytes.
    auto emit = [this] {
        std::string big = pattern(70000);
        soap_send(&s, "<?xml version=\"1.0\"?>\n");
        soap_send3(&s, "<a>", "text", "</a>");
        soap_send_raw(&s, big.data(), big.size());
        for (int i = 0; i < 1000; i++) soap_send_raw(&s, big.data() + i, (size_t)(i % 17));
        return soap_send2(&s, "<b/>", "\n");
    };
    // The socket is there for the choice of the transfer kind; the bytes themselves still go to
    // the recording wire.
    SocketPair pair;
    s.conn_socket = pair.fd[0];
    s.output_mode = MODE_XFER_DIRECT;
    ASSERT_EQ(soap_begin_count(&s), 0);
    EXPECT_TRUE(s.active_mode & MODE_COUNTING);
    ASSERT_EQ(emit(), 0);
    ASSERT_EQ(soap_end_count(&s), 0);
    EXPECT_TRUE(capture.writes.empty());
    // Saved now, because byte_count is back at 0 once the message has been sent.
    size_t counted = s.byte_count;
    EXPECT_GT(counted, 70000u);

    ASSERT_EQ(soap_begin_send(&s), 0);
    // With a socket, direct output would normally become stored to learn the length. The counting
    // pass has already supplied it, so buffering is enough.
    EXPECT_EQ(s.active_mode & MODE_XFER_MASK, (unsigned)MODE_XFER_BUFFERED);
    ASSERT_EQ(emit(), 0);
    ASSERT_EQ(soap_end_send(&s), 0);
    EXPECT_EQ(capture.sent.size(), counted);
    EXPECT_EQ(s.byte_count, 0u);
    EXPECT_EQ(s.message_phase, 9);
}

// user_data must point to an int while this hook is set.
int count_calls(struct soap *s) {
    (*static_cast<int *>(s->user_data))++;
    return STATUS_OK;
}

TEST_F(OutputTest, CountingStartDecidesWhetherToCount) {
    struct Case {
        uint32_t output_mode;
        bool data_hook;
        bool counting;
    };
    // A chunked message needs no length, a stored one finds its own, and without HTTP there is no
    // length to announce, so these skip the count. A data hook brings it back for each kind but
    // the stored one, and MODE_DIME asks for it even with chunked or stored output.
    const Case cases[] = {
        {MODE_XFER_DIRECT, false, true},
        {MODE_XFER_BUFFERED, false, true},
        {MODE_XFER_STORED, false, false},
        {MODE_XFER_STORED, true, false},
        {MODE_XFER_CHUNKED, false, false},
        {MODE_XFER_CHUNKED, true, true},
        {MODE_XFER_BUFFERED | MODE_NO_HTTP, false, false},
        {MODE_XFER_BUFFERED | MODE_NO_HTTP, true, true},
        {MODE_XFER_CHUNKED | MODE_DIME, false, true},
        {MODE_XFER_STORED | MODE_DIME, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "mode " << std::hex << c.output_mode << " hook " << c.data_hook);
        int begins = 0;
        s.user_data = &begins;
        s.message_begin_hook = count_calls;
        s.output_mode = c.output_mode;
        // The plus sign turns the lambda into a function pointer, which the conditional can then
        // combine with nullptr.
        s.send_data_hook =
            c.data_hook ? +[](struct soap *, const char *, size_t) { return 0; } : nullptr;
        ASSERT_EQ(soap_begin_count(&s), 0);
        EXPECT_EQ((s.active_mode & MODE_COUNTING) != 0, c.counting);
        // message_begin_hook runs in the counting start-up unless the kind is stored.
        EXPECT_EQ(begins, (s.active_mode & MODE_XFER_MASK) == MODE_XFER_STORED ? 0 : 1);
        ASSERT_EQ(soap_end_count(&s), 0);
    }
}

TEST_F(OutputTest, SendDataHookSeesCountedBytesAndItsFailureStopsOutput) {
    struct Seen {
        std::string bytes;
        int result = 0;
    } seen;
    s.user_data = &seen;
    s.send_data_hook = [](struct soap *s, const char *b, size_t n) {
        Seen *seen = static_cast<Seen *>(s->user_data);
        seen->bytes.append(b, n);
        return seen->result;
    };
    // Chunked output is counted here because a data hook is set. The hook sees the bytes of the
    // counting pass although nothing is sent.
    s.output_mode = MODE_XFER_CHUNKED;
    ASSERT_EQ(soap_begin_count(&s), 0);
    ASSERT_EQ(soap_send(&s, "abc"), 0);
    EXPECT_EQ(seen.bytes, "abc");
    seen.result = STATUS_USER_ERROR;
    EXPECT_EQ(soap_send(&s, "def"), STATUS_USER_ERROR);
    EXPECT_EQ(s.status, STATUS_USER_ERROR);
    // Both texts are in the count, 3 and 3, so the bytes of the refused call were added before the
    // hook was asked.
    EXPECT_EQ(s.byte_count, 6u);

    // A stored message shows each piece to the hook as it is stored.
    s.user_data = &seen;
    seen = Seen();
    s.output_mode = MODE_XFER_STORED | MODE_NO_HTTP;
    ASSERT_EQ(soap_begin_send(&s), 0);
    std::string msg = pattern(65537);
    ASSERT_EQ(soap_send_raw(&s, msg.data(), msg.size()), 0);
    // Of 65537 bytes one full buffer has been stored and shown to the hook. The last byte still
    // waits in the buffer and reaches the hook in soap_end_send, where it now fails.
    EXPECT_EQ(seen.bytes.size(), 65536u);
    seen.result = STATUS_USER_ERROR;
    EXPECT_EQ(soap_end_send(&s), STATUS_USER_ERROR);
    EXPECT_EQ(s.block_stack, nullptr);
    s.send_data_hook = nullptr;
}

TEST_F(OutputTest, SendStartChoosesTheKindForASocket) {
    struct Case {
        uint32_t output_mode;
        bool socket;
        size_t byte_count;
        unsigned kind;
    };
    // A header needs the length, so direct output to a socket turns into stored when nothing was
    // counted and into buffered when a count of 123 is there. Without HTTP no length is needed and
    // buffering will do. Without a socket the chosen kind stays as it is.
    const Case cases[] = {
        {MODE_XFER_DIRECT, false, 0, MODE_XFER_DIRECT},
        {MODE_XFER_DIRECT, true, 0, MODE_XFER_STORED},
        {MODE_XFER_DIRECT, true, 123, MODE_XFER_BUFFERED},
        {MODE_XFER_DIRECT | MODE_NO_HTTP, true, 0, MODE_XFER_BUFFERED},
        {MODE_XFER_CHUNKED, true, 0, MODE_XFER_CHUNKED},
        {MODE_XFER_STORED, false, 0, MODE_XFER_STORED},
    };
    SocketPair pair;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.output_mode << " socket " << c.socket
                                        << " count " << c.byte_count);
        s.conn_socket = c.socket ? pair.fd[0] : -1;
        s.output_mode = c.output_mode;
        // The mode and count of the round before would otherwise influence the choice.
        s.active_mode = 0;
        s.byte_count = c.byte_count;
        int begins = 0;
        s.user_data = &begins;
        s.message_begin_hook = count_calls;
        ASSERT_EQ(soap_begin_send(&s), 0);
        EXPECT_EQ(s.active_mode & MODE_XFER_MASK, c.kind);
        // The send start-up begins a message only when it is stored.
        EXPECT_EQ(begins, c.kind == MODE_XFER_STORED ? 1 : 0);
        EXPECT_FALSE(s.active_mode & MODE_COUNTING);
        EXPECT_EQ((s.block_stack != nullptr), c.kind == MODE_XFER_STORED);
        // The message is started but not ended, so the block opened for stored output has to be
        // released before the next round checks for one.
        soap_free(&s);
    }
    s.conn_socket = -1;
}

TEST_F(OutputTest, MessageStartsSettleAttachmentAndTreeModes) {
    struct Case {
        uint32_t output_mode;
        const char *encoding_style;
        uint32_t after_count, after_send;  // of MODE_DIME, MIME, MTOM, TREE
    };
    const uint32_t bits = MODE_DIME | MODE_MIME | MODE_MTOM | MODE_TREE;
    // With MODE_MTOM and MODE_DIME together, the counting start adds MODE_MIME and the sending
    // start then drops MODE_DIME. MODE_MTOM by itself is cleared. A null encoding_style sets
    // MODE_TREE unless MODE_GRAPH was asked for.
    const Case cases[] = {
        {MODE_MTOM | MODE_DIME, "", MODE_MTOM | MODE_DIME | MODE_MIME, MODE_MTOM | MODE_MIME},
        {MODE_MTOM, "", 0, 0},
        {MODE_DIME, "", MODE_DIME, MODE_DIME},
        {0, nullptr, MODE_TREE, MODE_TREE},
        {MODE_GRAPH, nullptr, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.output_mode);
        s.output_mode = c.output_mode;
        s.encoding_style = c.encoding_style;
        // Cleared before the counting start alone: the sending start is meant to work on what the
        // counting start left behind.
        s.active_mode = 0;
        ASSERT_EQ(soap_begin_count(&s), 0);
        EXPECT_EQ(s.active_mode & bits, c.after_count);
        ASSERT_EQ(soap_begin_send(&s), 0);
        EXPECT_EQ(s.active_mode & bits, c.after_send);
        soap_free(&s);
    }
    s.encoding_style = "";
}

TEST_F(OutputTest, StoredMessageHeaderByHttpCode) {
    struct Case {
        int http_code;
        size_t posts, responses;
    };
    // COMMAND_POST calls the post hook, 200 and 500 the response hook with that code, and
    // STATUS_STOP sends the body without a header. The length given to the response hook is 7, the
    // size of "<body/>".
    const Case cases[] = {{COMMAND_POST, 1, 0}, {200, 0, 1}, {500, 0, 1}, {STATUS_STOP, 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.http_code);
        capture.clear_sent();
        posts.clear();
        responses.clear();
        s.output_mode = MODE_XFER_STORED;
        s.http_code = c.http_code;
        ASSERT_EQ(soap_begin_send(&s), 0);
        ASSERT_EQ(soap_send(&s, "<body/>"), 0);
        ASSERT_EQ(soap_end_send(&s), 0);
        EXPECT_EQ(posts.size(), c.posts);
        EXPECT_EQ(responses.size(), c.responses);
        std::string header = c.posts ? "POST\r\n\r\n" : c.responses ? "HTTP\r\n\r\n" : "";
        EXPECT_EQ(capture.sent, header + "<body/>");
        if (c.responses) {
            EXPECT_EQ(responses[0].first, (size_t)c.http_code);
            EXPECT_EQ(responses[0].second, 7u);
        }
    }
}

TEST_F(OutputTest, StoredMessageFailuresEndTheBlock) {
    std::string msg = pattern(3 * 65536 + 5);
    // Header refused, header write failing, and each piece failing.
    for (int fail_at = 0; fail_at < 5; fail_at++) {
        SCOPED_TRACE(fail_at);
        capture.clear_sent();
        capture.send_fail_at_call = fail_at;
        s.output_mode = MODE_XFER_STORED;
        s.http_code = COMMAND_POST;
        ASSERT_EQ(soap_begin_send(&s), 0);
        // This succeeds even with a transport that will fail, because nothing is written before
        // soap_end_send.
        ASSERT_EQ(soap_send_raw(&s, msg.data(), msg.size()), 0);
        EXPECT_EQ(soap_end_send(&s), STATUS_EOF);
        EXPECT_EQ(s.status, STATUS_EOF);
        EXPECT_EQ(s.block_stack, nullptr);
    }
    // This hook refuses without sending anything. Its own status must come back, not the
    // STATUS_EOF of a transport failure.
    s.http_post_hook = [](struct soap *s, const char *, const char *, int, const char *,
                          const char *, size_t) { return s->status = STATUS_HTTP_ERROR; };
    ASSERT_EQ(soap_begin_send(&s), 0);
    ASSERT_EQ(soap_send_raw(&s, msg.data(), msg.size()), 0);
    EXPECT_EQ(soap_end_send(&s), STATUS_HTTP_ERROR);
    EXPECT_EQ(s.block_stack, nullptr);
}

TEST_F(OutputTest, StoredMessageRunningOutOfMemoryFailsCleanly) {
    std::string msg = pattern(2 * 65536 + 5);
    s.output_mode = MODE_XFER_STORED;
    s.http_code = COMMAND_POST;
    for_each_allocation_failure([&](long) {
        capture.clear_sent();
        // Each step runs just if the one before it succeeded, so r holds the first failure,
        // wherever the allocation was refused.
        int r = soap_begin_send(&s);
        if (!r) r = soap_send_raw(&s, msg.data(), msg.size());
        if (!r) r = soap_end_send(&s);
        bool failed = r != 0;
        if (failed) {
            EXPECT_EQ(r, STATUS_OUT_OF_MEMORY);
            EXPECT_EQ(s.status, STATUS_OUT_OF_MEMORY);
            // The abandoned message may still hold blocks; they are released before the block
            // stack is checked below.
            soap_free(&s);
        } else {
            EXPECT_EQ(capture.sent, "POST\r\n\r\n" + msg);
        }
        EXPECT_EQ(s.block_stack, nullptr);
        return failed;
    });
}

TEST_F(OutputTest, FailingTransportStopsEveryKind) {
    for (unsigned kind : {MODE_XFER_DIRECT, MODE_XFER_BUFFERED, MODE_XFER_CHUNKED}) {
        // Sending 3 * 65536 + 1 bytes takes at least four writes, so each of the calls 0 to 3
        // happens. With buffering, the last is the single byte that soap_end_send flushes.
        for (int fail_at : {0, 1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " fail " << fail_at);
            capture.clear_sent();
            capture.send_fail_at_call = fail_at;
            s.output_mode = kind;
            ASSERT_EQ(soap_begin_send(&s), 0);
            int r = send_pieces(pattern(3 * 65536 + 1), 65536);
            if (!r) r = soap_end_send(&s);
            EXPECT_EQ(r, STATUS_EOF);
            EXPECT_EQ(s.status, STATUS_EOF);
            // A failed write leaves its bytes in the buffer, and they would otherwise go out in
            // front of the message of the next round.
            s.io_position = 0;
        }
    }
}

// The default send_hook over real transports.
class DefaultSendTest : public LeakCheck {
protected:
    void SetUp() override {
        LeakCheck::SetUp();
        soap_init(&s);
        s.http_post_hook = [](struct soap *s, const char *, const char *, int, const char *,
                              const char *, size_t count) {
            char line[64];
            // The length is written into the header so that the test can compare it with the body
            // that arrives.
            snprintf(line, sizeof line, "Length: %zu\r\n\r\n", count);
            return soap_send(s, line);
        };
        s.http_code = COMMAND_POST;
    }
    void TearDown() override {
        s.conn_socket = -1;
        soap_done(&s);
        LeakCheck::TearDown();
    }
    struct soap s;
};

TEST_F(DefaultSendTest, SocketCarriesEveryKind) {
    for (unsigned kind :
         {MODE_XFER_DIRECT, MODE_XFER_BUFFERED, MODE_XFER_STORED, MODE_XFER_CHUNKED}) {
        for (size_t size : {(size_t)65535, (size_t)65536, (size_t)65537}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " size " << size);
            SocketPair pair;
            // Reading on a second thread keeps the sender from blocking once the buffers of the
            // socket are full.
            Drain drain(pair.fd[1]);
            std::string msg = pattern(size);
            s.conn_socket = pair.fd[0];
            s.output_mode = kind;
            // The non-zero count makes direct output buffered on the socket. With 0 it would
            // become stored and a header would come before the message.
            s.byte_count = kind == MODE_XFER_DIRECT ? size : 0;
            ASSERT_EQ(soap_begin_send(&s), 0);
            ASSERT_EQ(soap_send_raw(&s, msg.data(), msg.size()), 0);
            ASSERT_EQ(soap_end_send(&s), 0);
            // The drain reads until end of file, so the sending end has to be closed before
            // waiting for it.
            pair.close_end(0);
            std::string got = drain.wait();
            if (kind == MODE_XFER_STORED) {
                EXPECT_EQ(got, "Length: " + std::to_string(size) + "\r\n\r\n" + msg);
            } else if (kind == MODE_XFER_CHUNKED) {
                std::string data;
                std::vector<size_t> chunks;
                ASSERT_TRUE(decode_chunked(got, &data, &chunks));
                EXPECT_EQ(data, msg);
            } else {
                EXPECT_EQ(got, msg);
            }
        }
    }
}

TEST_F(DefaultSendTest, PeerHangingUpEndsWithEofNotSigpipe) {
    // No handler is installed: a SIGPIPE would end the test program.
    ASSERT_TRUE(portable::sigpipe_default());
    std::string msg = pattern(4 << 20);
    {
        SocketPair pair;
        pair.close_end(1);
        s.conn_socket = pair.fd[0];
        s.output_mode = MODE_XFER_BUFFERED;
        ASSERT_EQ(soap_begin_send(&s), 0);
        int r = soap_send_raw(&s, msg.data(), msg.size());
        if (!r) r = soap_end_send(&s);
        EXPECT_EQ(r, STATUS_EOF);
        EXPECT_TRUE(portable::is_peer_gone(s.system_error)) << s.system_error;
    }
    {
        int p[2];
        ASSERT_TRUE(portable::make_pipe(p));
        close(p[0]);
        // With no socket set, output goes to out_fd, here the writing end of a pipe that has no
        // reader left.
        s.conn_socket = -1;
        s.out_fd = p[1];
        s.output_mode = MODE_XFER_BUFFERED;
        ASSERT_EQ(soap_begin_send(&s), 0);
        int r = soap_send_raw(&s, msg.data(), msg.size());
        if (!r) r = soap_end_send(&s);
        EXPECT_EQ(r, STATUS_EOF);
        EXPECT_TRUE(portable::is_peer_gone(s.system_error)) << s.system_error;
        close(p[1]);
        s.out_fd = 1;
    }
}

TEST_F(DefaultSendTest, SendTimeOutOnAStuckPeerEndsWithEof) {
    SocketPair pair;  // the peer never reads
    s.conn_socket = pair.fd[0];
    s.output_mode = MODE_XFER_BUFFERED;
    s.timeout_send = -250000;
    // Sixteen megabytes are meant to exceed what the socket buffers hold, so that the sender has
    // to wait and runs into the time limit.
    std::string msg = pattern(16 << 20);
    ASSERT_EQ(soap_begin_send(&s), 0);
    int r = soap_send_raw(&s, msg.data(), msg.size());
    if (!r) r = soap_end_send(&s);
    EXPECT_EQ(r, STATUS_EOF);
    // Zero tells a wait that ran out from a system error, and the fault text is chosen by it.
    EXPECT_EQ(s.system_error, 0);
    EXPECT_NE(std::string(quillon::status_fault_defaults(&s, STATUS_EOF).string).find("timed out"),
              std::string::npos);
}

TEST_F(DefaultSendTest, FileDescriptorAndStream) {
    char path[] = "/tmp/quillon_io_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    std::string msg = pattern(65537);
    s.out_fd = fd;
    s.output_mode = MODE_XFER_BUFFERED;
    ASSERT_EQ(soap_begin_send(&s), 0);
    ASSERT_EQ(soap_send_raw(&s, msg.data(), msg.size()), 0);
    ASSERT_EQ(soap_end_send(&s), 0);
    // One byte more than the message is asked for, so a result of exactly msg.size() also shows
    // that the file holds nothing beyond it.
    std::string back(msg.size() + 1, '\0');
    EXPECT_EQ(portable::read_at(fd, &back[0], back.size(), 0), (long)msg.size());
    back.resize(msg.size());
    EXPECT_EQ(back, msg);
    close(fd);
    unlink(path);

    // A descriptor that cannot be written reports the system error.
    s.out_fd = 12345;
    ASSERT_EQ(soap_begin_send(&s), 0);
    // The byte merely enters the buffer, so the bad descriptor is noticed at the end of the
    // message and not here.
    EXPECT_EQ(soap_send(&s, "x"), 0);
    EXPECT_EQ(soap_end_send(&s), STATUS_EOF);
    EXPECT_EQ(s.system_error, portable::kBadDescriptor);
    s.out_fd = 1;

    std::ostringstream out;
    s.out_stream = &out;
    ASSERT_EQ(soap_begin_send(&s), 0);
    ASSERT_EQ(soap_send_raw(&s, msg.data(), msg.size()), 0);
    ASSERT_EQ(soap_end_send(&s), 0);
    EXPECT_EQ(out.str(), msg);
    out.setstate(std::ios::badbit);
    ASSERT_EQ(soap_begin_send(&s), 0);
    ASSERT_EQ(soap_send(&s, "y"), 0);
    EXPECT_EQ(soap_end_send(&s), STATUS_EOF);

    // A stream set to throw fails the same way, without an exception.
    struct Refusing : std::streambuf {};  // accepts no byte
    Refusing refusing;
    std::ostream throwing(&refusing);
    // The default streambuf refuses each byte, which sets badbit on the stream and, with this
    // mask, throws. The send hook has to catch that and report STATUS_EOF.
    throwing.exceptions(std::ios::badbit | std::ios::failbit);
    s.out_stream = &throwing;
    ASSERT_EQ(soap_begin_send(&s), 0);
    ASSERT_EQ(soap_send(&s, "z"), 0);
    EXPECT_EQ(soap_end_send(&s), STATUS_EOF);
    // The stream is local to this test, so the pointer must be gone before tear-down uses the
    // context.
    s.out_stream = nullptr;
}

}  // namespace

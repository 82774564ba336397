// Attachments over HTTP between a client and a server context on loopback
// sockets: MTOM and DIME requests with a Content-Length (which must cover
// the attachments) or chunked, contents kept in memory or streamed through
// the hooks on both sides.
#include <string>
#include <thread>

#include "attach_fixture.h"
#include "io_fixture.h"
#include "net_fixture.h"

namespace {

using namespace attach_test;

class AttachHttpTest : public LeakCheck {};

// What the client put on the wire, kept while its own send hook sends it.
struct Capture {
    static std::string &bytes() {
        static std::string b;
        return b;
    }
    static soap_send_fn &next() {
        static soap_send_fn n;
        return n;
    }
    static int hook(struct soap *s, const char *p, size_t n) {
        bytes().append(p, n);
        return next()(s, p, n);
    }
    static void install(struct soap *s) {
        bytes().clear();
        next() = s->send_hook;
        s->send_hook = hook;
    }
};

// The server's side of one request: reads the upload, answers 202.
struct Served {
    int status = -1;
    std::string content;
    size_t announced = 0;
};

void serve_one(net_test::Listener *server, bool xop, Streams *streams, Served *out) {
    struct soap *s = &server->s;
    s->namespace_table = namespaces(1);
    if (soap_accept(s) < 0) {
        out->status = s->status;
        return;
    }
    if (streams) stream_hooks(s, streams, false, true);
    Received got;
    out->status = recv_upload(s, &got, xop);
    out->announced = s->content_length;
    if (!out->status && got.data)
        out->content.assign(reinterpret_cast<char *>(got.data), static_cast<size_t>(got.size));
    if (!out->status) out->status = soap_send_empty_response(s, 202);
    soap_end(s);
    s->mime_recv_open_hook = nullptr;
    s->dime_recv_open_hook = nullptr;
}

// One upload of content from a client context to the server on its
// thread, MTOM or DIME by mode.
struct Exchange {
    uint32_t mode;
    bool chunked, streamed;
    int client_status = -1;
    size_t counted = 0;  // the client's announced length
    Served served;
    Source src;
    Streams in;
    Exchange(uint32_t m, bool c, bool st) : mode(m), chunked(c), streamed(st) {}

    void run(const std::string &content) {
        bool xop = (mode & MODE_MTOM) != 0;
        net_test::Listener server;
        if (server.port <= 0) return;
        std::thread peer(serve_one, &server, xop, streamed ? &in : nullptr, &served);

        struct soap client;
        soap_init(&client);
        client.namespace_table = namespaces(1);
        client.output_mode = mode | (chunked ? MODE_XFER_CHUNKED : 0);
        src.text = content;
        src.piece = 777;
        Streams out;
        Blob file = {const_cast<char *>(content.data()), {static_cast<int32_t>(content.size())}};
        Capture::install(&client);
        if (streamed) {
            stream_hooks(&client, &out, true, false);
            file.data = &src;
        }
        std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/upload";
        int r = soap_begin_count(&client);
        if (!r && (client.active_mode & MODE_COUNTING))
            r = write_upload(&client, &file, "cid:file-1", "application/octet-stream");
        if (!r) r = soap_end_count(&client);
        counted = client.byte_count;
        if (!r) r = soap_connect(&client, url.c_str(), "urn:upload");
        if (!r) r = write_upload(&client, &file, "cid:file-1", "application/octet-stream");
        if (!r) r = soap_end_send(&client);
        if (!r) r = soap_recv_empty_response(&client);
        client_status = r;
        soap_end(&client);
        soap_done(&client);
        peer.join();
    }
};

TEST_F(AttachHttpTest, RequestsWithAttachmentsReachTheServerWhole) {
    struct Case {
        const char *name;
        uint32_t mode;
        bool chunked, streamed;
    };
    const Case cases[] = {
        {"MTOM, length, in memory", MODE_DIME | MODE_MTOM, false, false},
        {"MTOM, length, streamed", MODE_DIME | MODE_MTOM, false, true},
        {"MTOM, chunked, in memory", MODE_DIME | MODE_MTOM, true, false},
        {"MTOM, chunked, streamed", MODE_DIME | MODE_MTOM, true, true},
        {"DIME, length, in memory", MODE_DIME, false, false},
        {"DIME, length, streamed", MODE_DIME, false, true},
        {"DIME, chunked, in memory", MODE_DIME, true, false},
        {"DIME, chunked, streamed", MODE_DIME, true, true},
    };
    std::string content = io_test::pattern(300000);
    content[5000] = '\r';
    content[5001] = '\n';
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Exchange x(k.mode, k.chunked, k.streamed);
        x.run(content);
        EXPECT_EQ(x.client_status, STATUS_OK);
        EXPECT_EQ(x.served.status, STATUS_OK);
        // A chunked request announces no length; otherwise the length
        // announced is the body that was sent.
        const std::string &wire = Capture::bytes();
        size_t body = wire.find("\r\n\r\n");
        ASSERT_NE(body, std::string::npos);
        EXPECT_EQ(x.served.announced, k.chunked ? 0 : x.counted);
        if (!k.chunked) {
            EXPECT_EQ(wire.size() - body - 4, x.counted);
        }
        if (k.streamed) {
            EXPECT_TRUE(x.src.closed);
            ASSERT_EQ(x.in.sinks.size(), 1u);
            EXPECT_TRUE(x.in.sinks[0].closed);
            EXPECT_TRUE(x.in.sinks[0].bytes == content) << x.in.sinks[0].bytes.size();
        } else {
            EXPECT_TRUE(x.served.content == content) << x.served.content.size();
        }
    }
}

TEST_F(AttachHttpTest, AttachmentKeptInMemoryCostsOneCopy) {
    // With a known length (the DIME record's, or the HTTP body's for a
    // MIME part) the received content is not gathered in pieces and then
    // joined: the server holds little more than one copy of it at any time.
    std::string content = io_test::pattern(8 << 20);
    for (uint32_t mode : {static_cast<uint32_t>(MODE_DIME | MODE_MTOM),
                          static_cast<uint32_t>(MODE_DIME)}) {
        SCOPED_TRACE(mode);
        Exchange x(mode, false, false);
        long before = tarn_live_bytes();
        tarn_reset_peak();
        x.run(content);
        long peak = tarn_peak_bytes() - before;
        EXPECT_EQ(x.served.status, STATUS_OK);
        EXPECT_TRUE(x.served.content == content);
        EXPECT_LT(peak, static_cast<long>(content.size() + content.size() / 8)) << peak;
    }
}
}  // namespace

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
        bool xop = (k.mode & MODE_MTOM) != 0;
        net_test::Listener server;
        ASSERT_GT(server.port, 0);
        Streams in;
        Served served;
        std::thread peer(serve_one, &server, xop, k.streamed ? &in : nullptr, &served);

        struct soap client;
        soap_init(&client);
        client.namespace_table = namespaces(1);
        client.output_mode = k.mode | (k.chunked ? MODE_XFER_CHUNKED : 0);
        Source src;
        src.text = content;
        src.piece = 777;
        Streams out;
        Blob file = {&content[0], {static_cast<int32_t>(content.size())}};
        Capture::install(&client);
        if (k.streamed) {
            stream_hooks(&client, &out, true, false);
            file.data = &src;
        }
        std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/upload";
        int r = soap_begin_count(&client);
        if (!r && (client.active_mode & MODE_COUNTING))
            r = write_upload(&client, &file, "cid:file-1", "application/octet-stream");
        size_t counted = 0;
        if (!r) r = soap_end_count(&client);
        counted = client.byte_count;
        if (!r) r = soap_connect(&client, url.c_str(), "urn:upload");
        if (!r) r = write_upload(&client, &file, "cid:file-1", "application/octet-stream");
        if (!r) r = soap_end_send(&client);
        if (!r) r = soap_recv_empty_response(&client);
        EXPECT_EQ(r, STATUS_OK);
        soap_end(&client);
        soap_done(&client);
        peer.join();

        EXPECT_EQ(served.status, STATUS_OK);
        // A chunked request announces no length; otherwise the length
        // announced is the body that was sent.
        const std::string &wire = Capture::bytes();
        size_t body = wire.find("\r\n\r\n");
        ASSERT_NE(body, std::string::npos);
        EXPECT_EQ(served.announced, k.chunked ? 0 : counted);
        if (!k.chunked) {
            EXPECT_EQ(wire.size() - body - 4, counted);
        }
        if (k.streamed) {
            EXPECT_TRUE(src.closed);
            ASSERT_EQ(in.sinks.size(), 1u);
            EXPECT_TRUE(in.sinks[0].closed);
            EXPECT_TRUE(in.sinks[0].bytes == content) << in.sinks[0].bytes.size();
        } else {
            EXPECT_TRUE(served.content == content) << served.content.size();
        }
    }
}

}  // namespace

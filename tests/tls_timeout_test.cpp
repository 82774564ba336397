// Send and receive time-outs on real connections, in the clear and over
// TLS: a peer that stops reading, stops writing, or sends half a TLS record
// holds the library for no longer than the time-out, and the wait ends
// with a status.
#include <chrono>
#include <string>
#include <thread>

#include "tls_fixture.h"

using namespace net_test;
using namespace tls_test;

namespace {

class ConnectionTimeOutTest : public LeakCheck {
protected:
    void SetUp() override {
        LeakCheck::SetUp();
        ASSERT_TRUE(certs_present()) << "no test certificates in " << QUILLON_TEST_CERT_DIR;
    }
};

enum class Stall { kSilent, kHalfRecord, kNotReading };

struct Case {
    const char *name;
    bool tls;
    Stall stall;
};

const Case kCases[] = {
    {"silent peer, clear", false, Stall::kSilent},
    {"silent peer, TLS", true, Stall::kSilent},
    // The socket turns readable, but the record never completes.
    {"half a TLS record", true, Stall::kHalfRecord},
    {"peer stops reading, clear", false, Stall::kNotReading},
    {"peer stops reading, TLS", true, Stall::kNotReading},
};

constexpr int kTimeOut = -300000;  // 0.3 seconds

// What the server's side did against the stalled peer.
struct Outcome {
    int result = -2;  // bytes received, or the send status
    double seconds = 0;
    bool done = false;
};

// Sends 16 MB, or receives once, against a peer that never answers.
void against_stalled_peer(struct soap *s, Stall stall, Outcome *out) {
    auto start = std::chrono::steady_clock::now();
    if (stall == Stall::kNotReading) {
        std::string big(16 << 20, 'x');
        out->result = s->send_hook(s, big.data(), big.size());
    } else {
        char buf[256];
        out->result = static_cast<int>(s->recv_hook(s, buf, sizeof buf));
    }
    out->seconds = seconds_since(start);
    out->done = true;
}

// What the peer sends before it stalls.
void stall_peer(int sock, Stall stall) {
    if (stall == Stall::kHalfRecord) {
        // An application data record header announcing 64 bytes, and 3 of them.
        static const char half[] = "\x17\x03\x03\x00\x40" "abc";
        send_all(sock, std::string(half, sizeof half - 1));
    }
}

TEST_F(ConnectionTimeOutTest, AStalledPeerEndsTheWaitWithAStatus) {
    for (const Case &k : kCases) {
        SCOPED_TRACE(k.name);
        Outcome outcome;
        if (k.tls) {
            TlsServer server(0, cert("server.pem"));
            ASSERT_EQ(server.setup, STATUS_OK);
            server.s.timeout_recv = server.s.timeout_send = kTimeOut;
            server.handler = [&](struct soap *c) { against_stalled_peer(c, k.stall, &outcome); };
            server.serve(1);
            TlsClient client(0);
            ASSERT_GE(client.connect("localhost", server.port), 0) << fault_detail(&client.s);
            stall_peer(client.s.conn_socket, k.stall);
            // The peer stays connected until the server gave up.
            server.join();
            EXPECT_EQ(server.result(0).handshake, STATUS_OK);
            client.close();
        } else {
            Listener server;
            ASSERT_GT(server.port, 0);
            server.s.timeout_recv = server.s.timeout_send = kTimeOut;
            int peer = loopback_connect(server.port);
            ASSERT_GE(peer, 0);
            ASSERT_GE(soap_accept(&server.s), 0);
            stall_peer(peer, k.stall);
            against_stalled_peer(&server.s, k.stall, &outcome);
            server.s.keep_alive_state = 0;
            soap_closesock(&server.s);
            quillon::platform::socket_close(peer);
        }
        ASSERT_TRUE(outcome.done);
        EXPECT_EQ(outcome.result, k.stall == Stall::kNotReading ? STATUS_EOF : 0);
        EXPECT_GE(outcome.seconds, 0.25);
        EXPECT_LT(outcome.seconds, 10.0);
    }
}

}  // namespace

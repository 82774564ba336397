// Fixtures of the HTTP tests: a context on the wire harness with stand-in
// connection hooks that record what the connection step does.
#ifndef QUILLON_TESTS_HTTP_FIXTURE_H
#define QUILLON_TESTS_HTTP_FIXTURE_H

#include <string.h>

#include <string>
#include <vector>

#include "io/frame.h"
#include "test_support.h"
#include "wire.h"

namespace http_test {

// The Wire first, so that the harness's hooks find it through user_data.
struct Peer : wire::Wire {
    std::vector<std::string> connects;  // "host:port" of each connect_hook call
    int closes = 0;
    int next_socket = 100;
    int poll_result = STATUS_OK;
    int polls = 0;
};

inline Peer *peer_of(struct soap *s) { return static_cast<Peer *>(s->user_data); }

inline int fake_connect(struct soap *s, const char *, const char *host, int port) {
    Peer *p = peer_of(s);
    p->connects.push_back(std::string(host) + ":" + std::to_string(port));
    return p->next_socket++;
}
inline int fake_poll(struct soap *s) {
    Peer *p = peer_of(s);
    p->polls++;
    return p->poll_result;
}
inline int fake_close(struct soap *s, int) {
    peer_of(s)->closes++;
    return 0;
}

class HttpTest : public LeakCheck {
protected:
    void SetUp() override {
        LeakCheck::SetUp();
        soap_init(&s);
        peer.attach(&s);
        s.connect_hook = fake_connect;
        s.poll_hook = fake_poll;
        s.close_socket_hook = fake_close;
    }
    void TearDown() override {
        // Stand-in sockets are forgotten, never closed for real.
        s.conn_socket = -1;
        s.master_socket = -1;
        soap_end(&s);
        soap_done(&s);
        LeakCheck::TearDown();
    }
    // Reads what is loaded on the wire as one message header and returns
    // the status of soap_begin_recv.
    int receive(const std::string &bytes, wire::Feed feed = wire::whole()) {
        peer.load(bytes, feed);
        // A new connection: nothing of an earlier input waits in the buffer
        // or in a framing step.
        quillon::frame_pop_all(&s);
        s.io_position = s.io_length = 0;
        return soap_begin_recv(&s);
    }
    // The rest of the input the reader would see as the body.
    std::string body() {
        std::string r;
        for (int c; (c = soap_getchar(&s)) != -1;) r += static_cast<char>(c);
        return r;
    }

    struct soap s;
    Peer peer;
};

}  // namespace http_test

#endif

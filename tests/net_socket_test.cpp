// Client connections, server sockets, polling and closing over the loopback
// interface, IPv4 and IPv6.
#include <chrono>
#include <string>
#include <thread>

#include "net_fixture.h"

using namespace net_test;

namespace {

class NetSocketTest : public LeakCheck {
protected:
    void SetUp() override {
        LeakCheck::SetUp();
        soap_init(&client);
    }
    // The context is released before the base class finishes, so what the context allocated is
    // gone by the time LeakCheck::TearDown runs.
    void TearDown() override {
        soap_end(&client);
        soap_done(&client);
        LeakCheck::TearDown();
    }
    // Calls the connect hook directly, without any HTTP on top, and returns the socket or -1. Host
    // and port are passed apart from the URL, so a test can vary them independently.
    int connect(const std::string &url, const char *host, int port) {
        return client.connect_hook(&client, url.c_str(), host, port);
    }
    struct soap client;
};

std::string url_of(int port, const char *host = "127.0.0.1") {
    return std::string("http://") + host + ":" + std::to_string(port) + "/service";
}

// Looks at one connection from both ends: what the client's context records, what the server's
// context learns about its peer, and bytes in both directions.
TEST_F(NetSocketTest, ClientAndServerExchangeBytesAndKnowEachOther) {
    Listener server;
    ASSERT_GT(server.port, 0);
    int sock = connect(url_of(server.port), "127.0.0.1", server.port);
    ASSERT_GE(sock, 0) << fault_detail(&client);
    EXPECT_EQ(client.conn_socket, sock);
    EXPECT_EQ(client.status, STATUS_OK);
    // An http URL must not switch the context to TLS.
    EXPECT_EQ(client.input_mode & MODE_TLS, 0u);
    ASSERT_GE(soap_accept(&server.s), 0) << fault_detail(&server.s);
    EXPECT_EQ(server.s.peer_ip, 0x7f000001u);
    int client_port = local_port(sock);
    // After an accept, url_port holds the peer's port, which is the local port of the client's
    // socket.
    EXPECT_EQ(server.s.url_port, client_port);
    // 16 bytes is the size of an IPv4 socket address. The port inside it is in network byte order,
    // hence the ntohs below.
    EXPECT_EQ(server.s.peer_address_length, 16u);
    EXPECT_EQ(ntohs(server.s.peer_address.port), client_port);

    ASSERT_TRUE(send_all(sock, "ping"));
    EXPECT_EQ(read_bytes(server.s.conn_socket, 4), "ping");
    ASSERT_TRUE(send_all(server.s.conn_socket, "pong"));
    EXPECT_EQ(read_bytes(sock, 4), "pong");
}

TEST_F(NetSocketTest, AConnectionReplacesTheOneBefore) {
    Listener server;
    int first = connect(url_of(server.port), "127.0.0.1", server.port);
    ASSERT_GE(first, 0);
    ASSERT_GE(soap_accept(&server.s), 0);
    // Remembered here because the test looks at this end, and closes it, after the client has
    // moved on.
    int accepted = server.s.conn_socket;
    // The server does not accept this one. The connect still succeeds, because the system
    // completes it while it waits in the listener's queue.
    int second = connect(url_of(server.port), "127.0.0.1", server.port);
    ASSERT_GE(second, 0);
    // The first connection was closed: its server end reads the end.
    char c;
    // Waits for the close to arrive before reading. A receive of 0 bytes is the orderly end of the
    // stream, where a reset would give an error.
    ASSERT_GT(quillon::platform::socket_wait(accepted, false, 5), 0);
    EXPECT_EQ(quillon::platform::socket_recv(accepted, &c, 1, 0), 0);
    // Closed by hand, so the field is set to -1; otherwise the context could close the same number
    // again after the system has given it to another socket.
    quillon::platform::socket_close(accepted);
    server.s.conn_socket = -1;
}

// Each case fails at a known step, and the detail must name that step. The refused connection is
// tried with and without a time-out, and both must report the same.
TEST_F(NetSocketTest, FailedConnectionsNameTheirStep) {
    int closed_port = unused_port();
    struct Case {
        const char *name;
        const char *host;
        const char *proxy;
        int timeout;
        const char *detail;
        const char *string;  // null: the system's text of the error
    } cases[] = {
        {"refused", "127.0.0.1", nullptr, 0, "connect failed in tcp_connect()", nullptr},
        {"refused, waiting", "127.0.0.1", nullptr, 5, "connect failed in tcp_connect()", nullptr},
        {"unknown host", "no-such-host.invalid", nullptr, 0, "get host by name failed in tcp_connect()",
         "Host not found"},
        {"unknown proxy", "127.0.0.1", "no-such-proxy.invalid", 0,
         "get proxy host by name failed in tcp_connect()", "Host not found"},
        {"empty host", "", nullptr, 0, "get host by name failed in tcp_connect()", "Host not found"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // In the proxy case the target itself could be resolved. The failure shows that the
        // proxy's name is looked up in its place.
        client.proxy_host = c.proxy;
        client.timeout_connect = c.timeout;
        EXPECT_EQ(connect(url_of(closed_port), c.host, closed_port), -1);
        EXPECT_EQ(client.status, STATUS_TCP_ERROR);
        // A failed attempt must not leave a socket number behind in the context.
        EXPECT_EQ(client.conn_socket, -1);
        EXPECT_STREQ(fault_detail(&client), c.detail);
        if (c.string) {
            EXPECT_STREQ(fault_string(&client), c.string);
        } else {
            // The text for a refusal differs between systems, so the expected string is made from
            // the recorded error number. That number is checked for zero first, since a comparison
            // alone would also hold if no error had been recorded.
            EXPECT_NE(client.system_error, 0);
            EXPECT_EQ(fault_string(&client), portable::error_text(client.system_error));
        }
        soap_end(&client);
    }
}

// A listener whose queue is full: a further connect is never answered.
struct Unanswered {
    int listener = -1;
    // The connections that occupy the queue. They stay open until the destructor, because closing
    // them could make room again.
    std::vector<int> filling;
    int port = -1;
    bool full = false;
    // Sets up a listener that never accepts and connects to it until one attempt gets no answer.
    // If the bind or listen fails, full stays false and the test sees that the target is unusable.
    Unanswered() {
        quillon::platform::socket_library_start();
        listener = quillon::platform::socket_open(4);
        quillon::platform::ip_address a = {};
        // The other bytes are zero from the initialiser, which gives 127.0.0.1.
        a.family = 4;
        a.bytes[0] = 127;
        a.bytes[3] = 1;
        // Port 0 lets the system choose, and the number is read back below. The queue length of 0
        // is a hint: systems may still hold a connection or more, so the loop finds the real limit
        // by trying.
        if (quillon::platform::socket_bind(listener, &a, 0) || quillon::platform::socket_listen(listener, 0))
            return;
        port = local_port(listener);
        for (int i = 0; i < 64 && !full; i++) {
            int c = quillon::platform::socket_open(4);
            // Without this, the connect that meets the full queue would block here instead of
            // being left pending.
            quillon::platform::socket_set_nonblocking(c, true);
            quillon::platform::socket_connect(c, &a, port);
            // A result of 0 means that the socket did not become writable within the wait, so this
            // connection was not completed and the queue is full. After 64 answered attempts the
            // loop gives up.
            full = quillon::platform::socket_wait_either(c, false, true, -200000) == 0;
            filling.push_back(c);
        }
    }
    ~Unanswered() {
        for (int c : filling) quillon::platform::socket_close(c);
        quillon::platform::socket_close(listener);
    }
};

TEST_F(NetSocketTest, ConnectTimeOutEndsTheWait) {
    Unanswered target;
    if (!target.full) {
#ifdef _WIN32
        GTEST_SKIP() << "this system answers every connection to a full queue";
#else
        FAIL() << "no listener with a full queue could be made";
#endif
    }
    // A negative time-out is in microseconds and a positive one in seconds: -300000 is 0.3
    // seconds, 1 is one second.
    for (int timeout : {-300000, 1}) {
        SCOPED_TRACE(timeout);
        client.timeout_connect = timeout;
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(connect(url_of(target.port), "127.0.0.1", target.port), -1);
        double waited = seconds_since(start);
        // Allows a tenth less than the time-out for the coarseness of timers: at least 0.27
        // seconds for -300000 and 0.9 seconds for 1.
        EXPECT_GE(waited, timeout > 0 ? timeout * 0.9 : -timeout / 1e6 * 0.9);
        EXPECT_EQ(client.status, STATUS_TCP_ERROR);
        EXPECT_STREQ(fault_string(&client), "Timeout");
        EXPECT_STREQ(fault_detail(&client), "connect failed in tcp_connect()");
        // A time-out is recorded without a system error, which tells it from a refused connection
        // with the same detail text.
        EXPECT_EQ(client.system_error, 0);
        soap_end(&client);
    }
}

// Knows a single name and refuses the others. It follows the contract of the default resolver: 0
// with the address filled in, or -1 with system_error set to the number that the default one also
// leaves for an unknown host.
int resolve_to_loopback(struct soap *s, const char *host, uint32_t *address) {
    if (strcmp(host, "service.test")) {
        s->system_error = 11001;
        return -1;
    }
    const unsigned char loopback[4] = {127, 0, 0, 1};
    // Copied byte by byte, so the address is in network order whatever the byte order of the
    // machine.
    memcpy(address, loopback, 4);
    return 0;
}

TEST_F(NetSocketTest, AnInstalledResolverDecidesTheAddress) {
    Listener server;
    client.resolve_host_hook = resolve_to_loopback;
    EXPECT_GE(connect(url_of(server.port, "service.test"), "service.test", server.port), 0);
    EXPECT_EQ(client.peer_address.address, htonl(INADDR_LOOPBACK));
    // The default resolver knows localhost. That it fails here shows that the installed hook is
    // not backed up by the default one.
    EXPECT_EQ(connect(url_of(server.port, "localhost"), "localhost", server.port), -1);
    EXPECT_STREQ(fault_string(&client), "Host not found");
}

TEST_F(NetSocketTest, DefaultResolverAnswersIPv4Only) {
    uint32_t a = 0;
    EXPECT_EQ(client.resolve_host_hook(&client, "127.0.0.1", &a), 0);
    EXPECT_EQ(a, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(client.resolve_host_hook(&client, "localhost", &a), 0);
    EXPECT_EQ(a, htonl(INADDR_LOOPBACK));
    // This address has all bits set, the same value that inet_addr returns for an error. A
    // resolver that took that value for a failure would refuse a valid address.
    EXPECT_EQ(client.resolve_host_hook(&client, "255.255.255.255", &a), 0);
    EXPECT_EQ(a, 0xffffffffu);
    // The result has room for 32 bits, so an IPv6 address has to be refused even though it is well
    // formed.
    EXPECT_EQ(client.resolve_host_hook(&client, "::1", &a), -1);
    EXPECT_EQ(client.resolve_host_hook(&client, "no-such-host.invalid", &a), -1);
    EXPECT_EQ(client.system_error, 11001);
}

TEST_F(NetSocketTest, IPv6LiteralsConnectAndServe) {
    Listener server("::1");
    if (server.port <= 0) {
#ifdef _WIN32
        GTEST_SKIP() << "no IPv6 loopback";
#else
        FAIL() << "cannot bind ::1: " << fault_string(&server.s);
#endif
    }
    // The host may arrive with the brackets of the URL or without them, and both must reach the
    // same listener.
    for (const char *host : {"[::1]", "::1"}) {
        SCOPED_TRACE(host);
        std::string url = std::string("http://[::1]:") + std::to_string(server.port) + "/";
        int sock = connect(url, host, server.port);
        ASSERT_GE(sock, 0) << fault_string(&client) << " " << fault_detail(&client);
        ASSERT_GE(soap_accept(&server.s), 0);
        // The number of the IPv6 family differs between systems, so it is asked for and not
        // written out.
        EXPECT_EQ(server.s.peer_address6.family, quillon::platform::family_number(6));
        // The address ::1 is fifteen zero bytes followed by a 1.
        EXPECT_EQ(server.s.peer_address6.address[15], 1);
        // peer_ip holds IPv4 addresses; for an IPv6 peer it must be 0 and not a remnant of another
        // connection.
        EXPECT_EQ(server.s.peer_ip, 0u);
        EXPECT_EQ(server.s.url_port, local_port(sock));
        EXPECT_EQ(client.peer_address6.family, quillon::platform::family_number(6));
        ASSERT_TRUE(send_all(sock, "six"));
        EXPECT_EQ(read_bytes(server.s.conn_socket, 3), "six");
        // Makes soap_closesock really close the accepted connection, so the second round starts
        // with a fresh one.
        server.s.keep_alive_state = 0;
        soap_closesock(&server.s);
    }
}

// An IPv4 peer reaches such a listener under a mapped address, ::ffff:127.0.0.1. The context must
// report it as plain IPv4, so that code looking at peer_ip works with either kind of listener.
TEST_F(NetSocketTest, AnyIPv6AddressServesIPv4PeersToo) {
    Listener server("::");
    if (server.port <= 0) GTEST_SKIP() << "no IPv6";
    ASSERT_GE(connect(url_of(server.port), "127.0.0.1", server.port), 0);
    ASSERT_GE(soap_accept(&server.s), 0);
    EXPECT_EQ(server.s.peer_ip, 0x7f000001u);
    EXPECT_EQ(server.s.peer_address.family, quillon::platform::family_number(4));
}

TEST_F(NetSocketTest, AcceptTimeOutAndMissingListener) {
    Listener server;
    // Negative, so in microseconds: 0.2 seconds. The lower bound of 0.18 below leaves a tenth for
    // the timer.
    server.s.timeout_accept = -200000;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(soap_accept(&server.s), -1);
    EXPECT_GE(seconds_since(start), 0.18);
    EXPECT_EQ(server.s.status, STATUS_TCP_ERROR);
    EXPECT_STREQ(fault_string(&server.s), "Timeout");
    EXPECT_STREQ(fault_detail(&server.s), "accept failed in soap_accept()");

    // A waiting client is taken with the same time-out.
    ASSERT_GE(connect(url_of(server.port), "127.0.0.1", server.port), 0);
    EXPECT_GE(soap_accept(&server.s), 0);
    EXPECT_EQ(server.s.status, STATUS_OK);

    // This context was never bound, so it has no listening socket to accept from.
    EXPECT_EQ(soap_accept(&client), -1);
    EXPECT_STREQ(fault_detail(&client), "no master socket in soap_accept()");
}

TEST_F(NetSocketTest, BindFailuresNameTheirStep) {
    // Keeps its port occupied while the second context tries to bind the same one.
    Listener taken;
    struct soap s;
    soap_init(&s);
    EXPECT_EQ(soap_bind(&s, "127.0.0.1", taken.port, 4), -1);
    EXPECT_EQ(s.status, STATUS_TCP_ERROR);
    EXPECT_STREQ(fault_detail(&s), "bind failed in soap_bind()");
    EXPECT_EQ(fault_string(&s), portable::error_text(s.system_error));
    EXPECT_EQ(soap_bind(&s, "no-such-host.invalid", 0, 4), -1);
    EXPECT_STREQ(fault_detail(&s), "get host by name failed in soap_bind()");
    EXPECT_STREQ(fault_string(&s), "Host not found");
    // A new bind replaces the listening socket.
    int first = soap_bind(&s, "127.0.0.1", 0, 4);
    ASSERT_GE(first, 0);
    int second = soap_bind(&s, "127.0.0.1", 0, 4);
    EXPECT_GE(second, 0);
    // The two numbers are not compared with each other: once the first socket is closed, the
    // system may give its number to the second.
    EXPECT_EQ(s.master_socket, second);
    soap_end(&s);
    soap_done(&s);
    // s is a local variable, so it can still be read here. soap_done must have closed the
    // listening socket and cleared the field.
    EXPECT_EQ(s.master_socket, -1);
}

TEST_F(NetSocketTest, PollTellsWhetherAConnectionIsUsable) {
    EXPECT_EQ(soap_poll(&client), STATUS_OK);  // nothing to poll
    Listener server;
    EXPECT_EQ(soap_poll(&server.s), STATUS_EOF);  // a listening socket only
    ASSERT_GE(connect(url_of(server.port), "127.0.0.1", server.port), 0);
    ASSERT_GE(soap_accept(&server.s), 0);
    EXPECT_EQ(soap_poll(&client), STATUS_OK);
    // The hook and soap_poll must agree on a healthy connection.
    EXPECT_EQ(client.poll_hook(&client), STATUS_OK);
    // Unread data leaves it usable.
    ASSERT_TRUE(send_all(server.s.conn_socket, "x"));
    ASSERT_GT(quillon::platform::socket_wait(client.conn_socket, false, 5), 0);
    EXPECT_EQ(soap_poll(&client), STATUS_OK);
    // A peer that closed makes it unusable.
    server.s.keep_alive_state = 0;
    soap_closesock(&server.s);
    char c;
    // Takes the "x" still waiting from the step before. With it unread, the socket would be
    // readable because of the data, and the wait below could return before the close had arrived.
    quillon::platform::socket_recv(client.conn_socket, &c, 1, 0);
    ASSERT_GT(quillon::platform::socket_wait(client.conn_socket, false, 5), 0);
    EXPECT_EQ(soap_poll(&client), STATUS_EOF);
}

TEST_F(NetSocketTest, PollSeesAReset) {
    Listener server;
    ASSERT_GE(connect(url_of(server.port), "127.0.0.1", server.port), 0);
    ASSERT_GE(soap_accept(&server.s), 0);
    // The helper also closes the socket, so the field is cleared to keep the context from closing
    // that number a second time.
    portable::close_with_reset(server.s.conn_socket);
    server.s.conn_socket = -1;
    ASSERT_GT(quillon::platform::socket_wait(client.conn_socket, false, 5), 0);
    EXPECT_EQ(soap_poll(&client), STATUS_EOF);
}

// A connection is kept if keep-alive is set and the status does not say that the connection itself
// failed. An HTTP error such as 404 leaves it usable, while an end of data, a TCP error or a TLS
// error closes it in spite of keep-alive.
TEST_F(NetSocketTest, ClosesockKeepsOrClosesByStatusAndKeepAlive) {
    Listener server;
    struct Case {
        int status;
        int keep_alive;
        bool kept;
    } cases[] = {
        {STATUS_OK, 1, true},         {STATUS_OK, 0, false},      {STATUS_EOF, 1, false},
        {STATUS_TCP_ERROR, 1, false}, {STATUS_SSL_ERROR, 1, false}, {404, 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        ASSERT_GE(connect(url_of(server.port), "127.0.0.1", server.port), 0);
        ASSERT_GE(soap_accept(&server.s), 0);
        client.status = c.status;
        client.keep_alive_state = (int16_t)c.keep_alive;
        // Closing must not hide the result of the call: the status comes back unchanged and stays
        // in the context.
        EXPECT_EQ(soap_closesock(&client), c.status);
        EXPECT_EQ(client.status, c.status);
        EXPECT_EQ(client.conn_socket != -1, c.kept);
        EXPECT_EQ(client.keep_alive_state != 0, c.kept);
        // Clears up after the cases that kept the connection. Both keep-alive and status decide,
        // so both are reset before the second close.
        client.keep_alive_state = 0;
        client.status = STATUS_OK;
        soap_closesock(&client);
        server.s.keep_alive_state = 0;
        soap_closesock(&server.s);
    }
}

// Counts the calls of the close and shutdown hooks.
struct HookCounts {
    int closes = 0;
    int shutdowns = 0;
    int last_how = -1;
};
// Global because the hooks are plain functions that have no other place to count. A test that uses
// them has to reset it first.
HookCounts g_counts;

// Counts and then really closes, so the connection behaves as it would without the hook.
int counting_close(struct soap *, int sock) {
    g_counts.closes++;
    return quillon::platform::socket_close(sock);
}

int counting_shutdown(struct soap *, int sock, int how) {
    g_counts.shutdowns++;
    g_counts.last_how = how;
    return quillon::platform::socket_shutdown(sock, how);
}

TEST_F(NetSocketTest, DisconnectGoesThroughTheSocketHooks) {
    Listener server;
    g_counts = HookCounts();
    client.close_socket_hook = counting_close;
    client.shutdown_socket_hook = counting_shutdown;
    ASSERT_GE(connect(url_of(server.port), "127.0.0.1", server.port), 0);
    EXPECT_EQ(client.disconnect_hook(&client), STATUS_OK);
    EXPECT_EQ(client.conn_socket, -1);
    EXPECT_EQ(g_counts.closes, 1);
    EXPECT_EQ(g_counts.shutdowns, 1);
    // A how of 2 shuts down both directions, on POSIX systems as well as on Windows.
    EXPECT_EQ(g_counts.last_how, 2);
    // A failed connection closes its socket too.
    int closed_port = unused_port();
    EXPECT_EQ(connect(url_of(closed_port), "127.0.0.1", closed_port), -1);
    // The first connection was already closed above, so the second count comes from the socket of
    // the failed attempt alone.
    EXPECT_EQ(g_counts.closes, 2);
}

TEST_F(NetSocketTest, SocketOptionsReachTheSockets) {
    Listener server;
    server.s.accept_socket_options = quillon::platform::socket_linger_option();
    // Set before the connect, which turns it into the SO_KEEPALIVE option of the new socket.
    client.keep_alive_state = 1;
    int sock = connect(url_of(server.port), "127.0.0.1", server.port);
    ASSERT_GE(sock, 0);
    ASSERT_GE(soap_accept(&server.s), 0);
    int on = 0;
    socklen_t n = sizeof on;
    ASSERT_EQ(getsockopt(sock, SOL_SOCKET, SO_KEEPALIVE, (char *)&on, &n), 0);
    EXPECT_NE(on, 0);
    struct linger lg = {};
    // getsockopt writes the length it used back into n, so n has to be set again for the larger
    // structure.
    n = sizeof lg;
    ASSERT_EQ(getsockopt(server.s.conn_socket, SOL_SOCKET, SO_LINGER, (char *)&lg, &n), 0);
    EXPECT_NE(lg.l_onoff, 0);
    // Linger switched on with a time of zero: closing such a socket resets the connection.
    EXPECT_EQ(lg.l_linger, 0);
    // An option number the system refuses fails the connection.
    client.connect_socket_options = 0x7fff;
    EXPECT_EQ(connect(url_of(server.port), "127.0.0.1", server.port), -1);
    EXPECT_STREQ(fault_detail(&client), "setsockopt failed in tcp_connect()");
}

}  // namespace

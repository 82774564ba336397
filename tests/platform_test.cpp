// The platform layer behaves alike on POSIX and on Windows: the socket
// library flag, waits and probes over a socket pair, the error classes, the
// system texts, binary file descriptors and the 64-bit time functions.
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "portable.h"
#include "test_support.h"

namespace {

namespace platform = quillon::platform;

struct Pair {
    int fd[2] = {-1, -1};
    Pair() { EXPECT_TRUE(portable::socket_pair(fd)); }
    ~Pair() {
        for (int s : fd)
            if (s != -1) platform::socket_close(s);
    }
};

TEST(PlatformTest, SocketLibraryFlagFollowsStartAndCleanup) {
    platform::socket_library_cleanup();
    EXPECT_FALSE(platform::socket_library_started());
    ASSERT_TRUE(platform::socket_library_start());
    EXPECT_TRUE(platform::socket_library_started());
    EXPECT_TRUE(platform::socket_library_start());  // once per process: stays started
    {
        Pair p;  // sockets work while it is started
        ASSERT_EQ(platform::socket_send(p.fd[0], "ab", 2, 0), 2);
        char buf[2];
        EXPECT_EQ(platform::socket_recv(p.fd[1], buf, sizeof buf, 0), 2);
    }
    platform::socket_library_cleanup();
    EXPECT_FALSE(platform::socket_library_started());
    platform::socket_library_cleanup();  // a second clean-up does nothing
    EXPECT_FALSE(platform::socket_library_started());

    // soap_cleanup stops what a context's use started.
    ASSERT_TRUE(platform::socket_library_start());
    struct soap s;
    soap_cleanup(&s);
    EXPECT_FALSE(platform::socket_library_started());
}

TEST(PlatformTest, WaitsAndProbes) {
    Pair p;
    // Nothing to read: the wait times out, in seconds or microseconds.
    EXPECT_EQ(platform::socket_wait(p.fd[0], false, -20000), 0);
    EXPECT_GT(platform::socket_wait(p.fd[0], true, 1), 0);
    bool readable = true, writable = false;
    EXPECT_GT(platform::socket_probe(p.fd[0], &readable, &writable), 0);
    EXPECT_FALSE(readable);
    EXPECT_TRUE(writable);

    ASSERT_EQ(platform::socket_send(p.fd[1], "x", 1, 0), 1);
    EXPECT_GT(platform::socket_wait(p.fd[0], false, 5), 0);
    EXPECT_GT(platform::socket_probe(p.fd[0], &readable, &writable), 0);
    EXPECT_TRUE(readable);
    char c = 0;
    EXPECT_EQ(platform::socket_peek(p.fd[0], &c, 1), 1);  // still there after the peek
    EXPECT_EQ(platform::socket_recv(p.fd[0], &c, 1, 0), 1);
    EXPECT_EQ(c, 'x');

    // The peer's end shows as readable, and the receive reads it.
    platform::socket_close(p.fd[1]);
    p.fd[1] = -1;
    EXPECT_GT(platform::socket_wait(p.fd[0], false, 5), 0);
    EXPECT_EQ(platform::socket_recv(p.fd[0], &c, 1, 0), 0);
}

TEST(PlatformTest, NonBlockingReceiveWouldBlock) {
    Pair p;
    ASSERT_EQ(platform::socket_set_nonblocking(p.fd[0], true), 0);
    char c;
    EXPECT_EQ(platform::socket_recv(p.fd[0], &c, 1, 0), -1);
    int err = platform::last_error();
    EXPECT_TRUE(platform::error_is_would_block(err)) << err;
    EXPECT_FALSE(platform::error_is_interrupted(err));
    ASSERT_EQ(platform::socket_set_nonblocking(p.fd[0], false), 0);
    ASSERT_EQ(platform::socket_send(p.fd[1], "y", 1, 0), 1);
    EXPECT_EQ(platform::socket_recv(p.fd[0], &c, 1, 0), 1);
}

TEST(PlatformTest, ClosedSocketFailsWithItsNumber) {
    int fd[2];
    ASSERT_TRUE(portable::socket_pair(fd));
    platform::socket_close(fd[1]);
    platform::socket_close(fd[0]);
    bool readable, writable;
    EXPECT_LT(platform::socket_probe(fd[0], &readable, &writable), 0);
    // The wait does not time out: it fails, or reports the socket ready so
    // that the call after it fails.
    EXPECT_NE(platform::socket_wait(fd[0], false, 1), 0);
    char c;
    EXPECT_EQ(platform::socket_recv(fd[0], &c, 1, 0), -1);
    EXPECT_EQ(platform::last_error(), portable::kClosedSocket);
}

TEST(PlatformTest, ErrorTextsFitTheirBuffer) {
    for (int err : {portable::kClosedSocket, portable::kBadDescriptor, 12345678}) {
        SCOPED_TRACE(err);
        char buf[256];
        memset(buf, 'z', sizeof buf);
        platform::error_text(err, buf, sizeof buf);
        size_t n = strlen(buf);
        ASSERT_LT(n, sizeof buf);
        EXPECT_GT(n, 0u);
        EXPECT_TRUE(buf[n - 1] != '\n' && buf[n - 1] != '\r') << buf;  // one line

        char small[6];
        memset(small, 'z', sizeof small);
        platform::error_text(err, small, sizeof small);
        EXPECT_LT(strlen(small), sizeof small);
        EXPECT_EQ(std::string(buf).compare(0, strlen(small), small), 0) << small;
    }
    char untouched = 'z';
    platform::error_text(1, &untouched, 0);
    EXPECT_EQ(untouched, 'z');
}

TEST(PlatformTest, FileDescriptorsCarryBytesUnchanged) {
    // Line ends and a ^Z would be rewritten or end a text-mode read.
    const std::string bytes(
        "a\nb\r\nc\x1a"
        "d\r",
        9);
    char path[] = "/tmp/quillon_platform_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    platform::fd_set_binary(fd);
    EXPECT_EQ(platform::fd_write(fd, bytes.data(), bytes.size()), (long)bytes.size());
    char back[32] = {};
    EXPECT_EQ(portable::read_at(fd, back, sizeof back, 0), (long)bytes.size());
    EXPECT_EQ(std::string(back, bytes.size()), bytes);
    close(fd);
    unlink(path);

    int p[2];
    ASSERT_TRUE(portable::make_pipe(p));
    platform::fd_set_binary(p[0]);
    platform::fd_set_binary(p[1]);
    EXPECT_EQ(platform::fd_write(p[1], bytes.data(), bytes.size()), (long)bytes.size());
    close(p[1]);
    std::string got;
    long r;
    while ((r = platform::fd_read(p[0], back, sizeof back)) > 0) got.append(back, (size_t)r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(got, bytes);
    close(p[0]);

    EXPECT_LT(platform::fd_write(12345, "x", 1), 0);
    EXPECT_EQ(platform::last_error(), portable::kBadDescriptor);
    EXPECT_LT(platform::fd_read(12345, back, 1), 0);
    EXPECT_EQ(platform::last_error(), portable::kBadDescriptor);
}

TEST(PlatformTest, UtcConversionsBothWays) {
    struct Case {
        int64_t t;
        int year, month, day, hour, minute, second, weekday;
    } cases[] = {
        {0, 1970, 1, 1, 0, 0, 0, 4},
        {978307200, 2001, 1, 1, 0, 0, 0, 1},
        {951825600, 2000, 2, 29, 12, 0, 0, 2},
        {2147483648LL, 2038, 1, 19, 3, 14, 8, 2},  // past 32-bit time
        {4102444799LL, 2099, 12, 31, 23, 59, 59, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.t);
        struct tm tm = {};
        ASSERT_TRUE(platform::time_to_utc(c.t, &tm));
        EXPECT_EQ(tm.tm_year + 1900, c.year);
        EXPECT_EQ(tm.tm_mon + 1, c.month);
        EXPECT_EQ(tm.tm_mday, c.day);
        EXPECT_EQ(tm.tm_hour, c.hour);
        EXPECT_EQ(tm.tm_min, c.minute);
        EXPECT_EQ(tm.tm_sec, c.second);
        EXPECT_EQ(tm.tm_wday, c.weekday);
        EXPECT_EQ(platform::time_from_utc(&tm), c.t);
    }
    // Fields out of range are normalised.
    struct tm tm = {};
    tm.tm_year = 100;
    tm.tm_mon = 12;  // January of the next year
    tm.tm_mday = 1;
    tm.tm_min = 90;
    EXPECT_EQ(platform::time_from_utc(&tm), 978307200 + 5400);
}

// Runs in a given TZ and puts the old one back.
class PlatformZoneTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char *tz = getenv("TZ");
        had_ = tz != nullptr;
        if (tz) old_ = tz;
    }
    void TearDown() override {
        portable::set_env("TZ", had_ ? old_.c_str() : nullptr);
        portable::reload_time_zone();
    }
    void zone(const char *tz) {
        portable::set_env("TZ", tz);
        portable::reload_time_zone();
    }
    bool had_ = false;
    std::string old_;
};

TEST_F(PlatformZoneTest, LocalTimeAndItsOffset) {
    struct Case {
        const char *tz;
        long offset;
        int hour, minute;
    } cases[] = {
        {"UTC0", 0, 0, 0},
        {"IST-5:30", 19800, 5, 30},
        {"EST5", -18000, 19, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tz);
        zone(c.tz);
        struct tm tm = {};
        ASSERT_TRUE(platform::time_to_local(978307200, &tm));
        EXPECT_EQ(tm.tm_hour, c.hour);
        EXPECT_EQ(tm.tm_min, c.minute);
        EXPECT_EQ(platform::local_utc_offset(&tm), c.offset);
        EXPECT_EQ(platform::time_from_local(&tm), 978307200);
    }
}

}  // namespace

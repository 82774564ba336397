// The cookie store: encoding, both header writers, the parser of both
// headers, matching of domains and paths, expiry, limits and memory.
#include <stdlib.h>
#include <time.h>

#include <string>

#include "http_fixture.h"
#include "portable.h"
#include "platform/platform.h"

using namespace http_test;

namespace {

// Takes the calendar form of a date, with the month from 1 to 12, and shifts year and month to
// what struct tm holds: June 2027 becomes tm_year 127 and tm_mon 5.
int64_t utc(int year, int month, int day, int hour, int minute, int second) {
    struct tm tm = {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return quillon::platform::time_from_utc(&tm);
}

// Walks the list through link to its null end, so it also counts expired records that have not
// been removed yet.
int count(const struct soap &s) {
    int n = 0;
    for (const cookie_record *c = s.cookie_list; c; c = c->link) n++;
    return n;
}

// Of the six bytes, a and b stay as they are and the other four take three characters each, which
// makes 2 + 12 = 14. The returned length leaves out the terminating null.
TEST(HttpCookieEncode, EscapesSeparatorsAndHighBytes) {
    char buffer[64];
    EXPECT_EQ(soap_encode_cookie("a b;\xe9%", buffer, sizeof buffer), 14u);
    EXPECT_STREQ(buffer, "a%20b%3B%E9%25");
    // An escape is written whole or not at all: after "a" the escape of the semicolon needs three
    // bytes plus the null, and only three of the four are left. With a size of 1 there is room for
    // the null alone.
    EXPECT_EQ(soap_encode_cookie("a;b", buffer, 4), 1u);
    EXPECT_STREQ(buffer, "a");
    EXPECT_EQ(soap_encode_cookie("abc", buffer, 1), 0u);
    EXPECT_STREQ(buffer, "");
}

class HttpCookie : public HttpTest {
protected:
    // Host and path of the request that the answers belong to. A cookie without a Domain attribute
    // takes its domain from this host, and the Domain attributes of an answer are checked against
    // it.
    void SetUp() override {
        HttpTest::SetUp();
        strcpy(s.url_host, "www.example.com");
        strcpy(s.url_path, "/app/svc");
    }
    // What a client stores from the "Set-Cookie" header of an answer.
    void answer_sets(const std::string &value) {
        // A failed ASSERT leaves only this helper, not the test that called it, so the tests go on
        // to check the store themselves.
        std::string answer = "HTTP/1.1 200 OK\r\nSet-Cookie: " + value + "\r\n\r\n<a/>";
        ASSERT_EQ(receive(answer), STATUS_OK);
    }
    // The "Cookie" lines of a request to host and path.
    std::string request_cookies(const char *host, const char *path, int secure = 0) {
        // Forgets earlier output first, so that the result holds the lines of this request only.
        // The result is read after soap_end_send, when the message is finished.
        peer.clear_sent();
        soap_begin_send(&s);
        // EXPECT and not ASSERT, since the fatal form can't be used in a function that returns a
        // value.
        EXPECT_EQ(soap_putcookies(&s, host, path, secure), STATUS_OK);
        soap_end_send(&s);
        return peer.sent;
    }
};

TEST_F(HttpCookie, ClientStoresWhatTheAnswerSets) {
    // Max-Age is relative to the moment of parsing, which lies between this reading of the clock
    // and a later one. The expiry must therefore fall between before + 60 and the later time + 60.
    int64_t before = time(nullptr);
    answer_sets("sid=abc; Path=/app; Max-Age=60");
    ASSERT_EQ(count(s), 1);
    cookie_record *c = s.cookie_list;
    EXPECT_STREQ(c->name_text, "sid");
    EXPECT_STREQ(c->value_text, "abc");
    // Paths are stored without their leading slash, so "/app" becomes "app" and "/" becomes the
    // empty text.
    EXPECT_STREQ(c->path_text, "app");
    EXPECT_STREQ(c->domain_text, "www.example.com");
    EXPECT_GE(c->expires_at, before + 60);
    EXPECT_LE(c->expires_at, time(nullptr) + 60);
    EXPECT_TRUE(c->from_peer);
}

// A date that can't be read leaves expires_at at 0 and the cookie is kept. The epoch itself is
// stored as 1, which keeps a date long past distinct from no date. Years of two digits count from
// 2000, so 94 gives 2094.
TEST_F(HttpCookie, ExpiryDates) {
    struct Case {
        const char *attribute;
        int64_t expected;
    } cases[] = {
        {"Expires=Wed, 09 Jun 2027 10:18:14 GMT", utc(2027, 6, 9, 10, 18, 14)},
        {"expires=Wednesday, 09-Jun-27 10:18:14 GMT", utc(2027, 6, 9, 10, 18, 14)},
        {"Expires=\"Wed, 09 Jun 2027 10:18:14 GMT\"", utc(2027, 6, 9, 10, 18, 14)},
        {"Expires=Sun,06-Nov-9408:49:37", utc(2094, 11, 6, 8, 49, 37)},
        {"Expires=Thu, 01 Jan 1970 00:00:00 GMT", 1},
        {"Expires=Wed, 09 Jun 2027", 0},               // 20 characters or fewer
        {"Expires=Wed, 09 Xyz 2027 10:18:14 GMT", 0},  // no month
        {"Expires=Wed, 09 Jun 2027 10:18 GMT", 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.attribute);
        soap_free_cookies(&s);
        // The comma inside the date must not start a new cookie, although a comma separates
        // cookies in this header. The Path behind the date shows that parsing picks up again at
        // the right place.
        answer_sets(std::string("a=1; ") + k.attribute + "; Path=/");
        ASSERT_EQ(count(s), 1) << "the date is no cookie of its own";
        EXPECT_EQ(s.cookie_list->expires_at, k.expected);
        EXPECT_STREQ(s.cookie_list->path_text, "");
    }
}

TEST_F(HttpCookie, AttributesOfOneCookieAndCookiesOfOneHeader) {
    // The comma before b starts a second cookie. HttpOnly and SameSite are passed over without
    // becoming cookies, so two records remain and the lookup of "HttpOnly" finds nothing.
    answer_sets("a=1; HttpOnly; SameSite=Lax; Secure; Version=1, b=2");
    ASSERT_EQ(count(s), 2);
    cookie_record *a = soap_cookie(&s, "a", "www.example.com", "app");
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->secure_only);
    EXPECT_EQ(a->version_number, 1u);
    EXPECT_EQ(soap_cookie(&s, "HttpOnly", "www.example.com", "app"), nullptr);
    EXPECT_STREQ(soap_cookie_value(&s, "b", "www.example.com", "app"), "2");
}

// A host sets cookies for itself and the domains it belongs to, never for
// another one.
TEST_F(HttpCookie, DomainsAHostMaySet) {
    struct Case {
        const char *domain;
        const char *stored;  // null: dropped
    } cases[] = {
        {"www.example.com", "www.example.com"},
        {".example.com", "example.com"},
        {"EXAMPLE.com", "EXAMPLE.com"},
        {"ample.com", nullptr},
        {"evil.invalid", nullptr},
        {"www.example.com.evil", nullptr},
        {"sub.www.example.com", nullptr},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.domain);
        soap_free_cookies(&s);
        answer_sets(std::string("a=1; Domain=") + k.domain);
        if (!k.stored) {
            EXPECT_EQ(count(s), 0);
            continue;
        }
        ASSERT_EQ(count(s), 1);
        EXPECT_STREQ(s.cookie_list->domain_text, k.stored);
    }
}

// The first three fields describe the stored cookie, the next three the request, and sent tells
// whether the one must go out with the other.
struct MatchCase {
    const char *domain, *path;
    bool secure_only;
    const char *host, *request_path;
    int secure;
    bool sent;
};

// A domain covers itself and the names below it, and a port stored with it is ignored. A path
// covers whole segments: "/app" matches "/app", "/app/x" and "/app?wsdl", but not "/application".
TEST_F(HttpCookie, SentOnlyWhereTheyBelong) {
    const MatchCase cases[] = {
        {"example.com", "/", false, "example.com", "/x", 0, true},
        {"example.com", "/", false, "www.example.com", "/x", 0, true},
        {"example.com", "/", false, "example.com.evil.invalid", "/x", 0, false},
        {"example.com", "/", false, "badexample.com", "/x", 0, false},
        {"example.com:8080", "/", false, "example.com", "/x", 0, true},
        {"example.com", "/app", false, "example.com", "/app", 0, true},
        {"example.com", "/app", false, "example.com", "/app/x", 0, true},
        {"example.com", "/app", false, "example.com", "/app?wsdl", 0, true},
        {"example.com", "/app", false, "example.com", "/application", 0, false},
        {"example.com", "/app/", false, "example.com", "/app/x", 0, true},
        {"example.com", "/app", false, "example.com", "/", 0, false},
        {"example.com", "/", true, "example.com", "/", 0, false},
        {"example.com", "/", true, "example.com", "/", 1, true},
    };
    for (const MatchCase &k : cases) {
        SCOPED_TRACE(std::string(k.domain) + k.path + " to " + k.host + k.request_path);
        soap_free_cookies(&s);
        cookie_record *c = soap_set_cookie(&s, "a", "1", k.domain, k.path);
        ASSERT_NE(c, nullptr);
        // soap_set_cookie returns the record in the store, so a change made to it here counts for
        // the request that follows.
        c->secure_only = k.secure_only;
        std::string sent = request_cookies(k.host, k.request_path, k.secure);
        EXPECT_EQ(sent.find("Cookie: a=1") != std::string::npos, k.sent) << sent;
    }
}

// A cookie set locally with no expiry stays in the store after a request. One whose time has
// passed is neither sent nor kept, so the count falls from two to one.
TEST_F(HttpCookie, ExpiredCookiesGoClientCookiesStay) {
    ASSERT_NE(soap_set_cookie(&s, "own", "1", "example.com", "/"), nullptr);
    cookie_record *old = soap_set_cookie(&s, "old", "2", "example.com", "/");
    ASSERT_NE(old, nullptr);
    old->expires_at = time(nullptr) - 10;
    std::string sent = request_cookies("example.com", "/");
    EXPECT_NE(sent.find("Cookie: own=1"), std::string::npos);
    EXPECT_EQ(sent.find("old"), std::string::npos);
    EXPECT_EQ(count(s), 1);
    answer_sets("gone=1; Max-Age=0");
    // The returned text isn't needed here. The request is made for its effect on the store, where
    // a Max-Age of 0 has made the cookie expire at once.
    request_cookies("www.example.com", "/app/x");
    EXPECT_EQ(soap_cookie(&s, "gone", "www.example.com", "app"), nullptr);
}

// Both cookies have version 1, yet $Version stands only in the first line. A cookie without a
// value is written without the equals sign, and one without a domain is still sent but carries no
// $Domain.
TEST_F(HttpCookie, RequestCookieLines) {
    cookie_record *a = soap_set_cookie(&s, "a", "x y", "example.com", "/p");
    cookie_record *b = soap_set_cookie(&s, "b", nullptr, nullptr, "/p");
    ASSERT_TRUE(a && b);
    a->version_number = 1;
    b->version_number = 1;
    EXPECT_EQ(request_cookies("example.com", "/p"),
              "Cookie: $Version=1;a=x%20y;$Path=\"/p\";$Domain=\"example.com\"\r\n"
              "Cookie: b;$Path=\"/p\"\r\n");
}

// "came" and "other" arrive from the peer, and "mine" is set here. Only what the server set or
// changed is written back, so "came" must not appear in the output.
TEST_F(HttpCookie, ServerWritesWhatItSetOrChanged) {
    s.cookie_domain = "example.com";
    s.cookie_path = "/";
    peer.load("POST / HTTP/1.1\r\nCookie: came=1; other=2\r\n\r\n<a/>");
    ASSERT_EQ(soap_begin_recv(&s), STATUS_OK);
    ASSERT_NE(soap_set_cookie(&s, "mine", "v", nullptr, "/app"), nullptr);
    ASSERT_EQ(soap_set_cookie_expire(&s, "mine", 3600, nullptr, "/app"), 0);
    // Changing the lifetime marks a cookie from the peer as changed. "other" is therefore written,
    // without Max-Age, and with the default domain and path.
    ASSERT_EQ(soap_set_cookie_session(&s, "other", nullptr, nullptr), 0);
    cookie_record *mine = soap_cookie(&s, "mine", nullptr, "/app");
    mine->secure_only = 1;
    mine->version_number = 1;
    peer.clear_sent();
    soap_begin_send(&s);
    ASSERT_EQ(soap_putsetcookies(&s), STATUS_OK);
    soap_end_send(&s);
    EXPECT_EQ(peer.sent.find("came"), std::string::npos);
    EXPECT_NE(peer.sent.find("Set-Cookie: other=2;Domain=example.com;Path=/\r\n"),
              std::string::npos);
    EXPECT_NE(peer.sent.find("Set-Cookie: mine=v;Domain=example.com;Path=/app;Version=1;"
                             "Max-Age=3600;Secure\r\n"),
              std::string::npos);
    // The env lookup finds only cookies that came from the peer, so "mine" gives null although it
    // is in the store.
    EXPECT_STREQ(soap_env_cookie_value(&s, "came", nullptr, nullptr), "1");
    EXPECT_EQ(soap_env_cookie_value(&s, "mine", nullptr, "/app"), nullptr);
}

// The first cookie is too long by its name alone. The second has a short name, but its domain and
// path together make 6000 characters, so the limit must hold for the attributes as well.
TEST_F(HttpCookie, LongTextsStayInTheBuffer) {
    std::string name(5000, 'n'), domain(3000, 'd'), path(3000, 'p');
    ASSERT_NE(soap_set_cookie(&s, name.c_str(), name.c_str(), domain.c_str(), path.c_str()),
              nullptr);
    ASSERT_NE(soap_set_cookie(&s, "short", "v", domain.c_str(), path.c_str()), nullptr);
    soap_begin_send(&s);
    ASSERT_EQ(soap_putsetcookies(&s), STATUS_OK);
    ASSERT_EQ(soap_putcookies(&s, domain.c_str(), path.c_str(), 0), STATUS_OK);
    soap_end_send(&s);
    size_t at = 0;
    // Steps over each line end by two characters and measures the lines of both writers.
    // "Set-Cookie: " takes 12 characters, which leaves fewer than 4096 for the text behind it.
    for (size_t eol; (eol = peer.sent.find("\r\n", at)) != std::string::npos; at = eol + 2)
        EXPECT_LT(eol - at, 4096u + 12);
}

TEST_F(HttpCookie, PathAndDomainDefaults) {
    // Setting needs a path, given or from cookie_path, and fails with null and a fault text
    // without one. Clearing needs a domain as well, and having no result to return it reports only
    // through the fault text.
    EXPECT_EQ(soap_set_cookie(&s, "a", "1", nullptr, nullptr), nullptr);
    EXPECT_STREQ(*soap_faultstring(&s), "Cookie path not set");
    soap_clr_cookie(&s, "a", nullptr, "/");
    EXPECT_STREQ(*soap_faultstring(&s), "Cookie domain not set");
    s.cookie_domain = "d";
    s.cookie_path = "/p";
    ASSERT_NE(soap_set_cookie(&s, "a", "1", nullptr, nullptr), nullptr);
    // The same name, domain and path replace the value in the store and add no second record.
    ASSERT_NE(soap_set_cookie(&s, "a", "2", nullptr, nullptr), nullptr);
    EXPECT_EQ(count(s), 1);
    EXPECT_STREQ(soap_cookie_value(&s, "a", nullptr, nullptr), "2");
    // -1 stands both for a cookie without an expiry and for a cookie that doesn't exist. The
    // caller can't tell the two apart by this result.
    EXPECT_EQ(soap_cookie_expire(&s, "a", nullptr, nullptr), -1);
    EXPECT_EQ(soap_cookie_expire(&s, "zz", nullptr, nullptr), -1);
    EXPECT_EQ(soap_set_cookie_expire(&s, "zz", 1, nullptr, nullptr), -1);
    // A cookie's own value given back to it.
    cookie_record *c = soap_cookie(&s, "a", nullptr, nullptr);
    // The arguments point into the very record that is being set, so its old texts must stay
    // readable until the new ones have been made from them.
    ASSERT_NE(soap_set_cookie(&s, "a", c->value_text, c->domain_text, c->path_text), nullptr);
    EXPECT_STREQ(soap_cookie_value(&s, "a", nullptr, nullptr), "2");
    // Clearing matches paths as a request does: the cookie at "/p" covers "/p/below" and is
    // removed, though the paths differ.
    soap_clr_cookie(&s, "a", nullptr, "/p/below");
    EXPECT_EQ(count(s), 0);
    // A cookie removed by its own fields, with another of its name in front
    // of it.
    ASSERT_NE(soap_set_cookie(&s, "a", "1", nullptr, "/x"), nullptr);
    ASSERT_NE(soap_set_cookie(&s, "a", "2", nullptr, "/p"), nullptr);
    ASSERT_EQ(count(s), 2);
    // Paths stand in falling order, so "/x" is first and this is the record of "/p". The call has
    // to pass over the first record and then remove the one its own arguments point into.
    c = s.cookie_list->link;
    soap_clr_cookie(&s, c->name_text, c->domain_text, c->path_text);
    EXPECT_EQ(count(s), 1);
}

// The insertions try different places: "/c" goes in front of "/a", and "/b" between the two.
// Stored without slashes, the paths read "cba" from the head of the list.
TEST_F(HttpCookie, OneNameStandsInFallingPathOrder) {
    s.cookie_domain = "d";
    for (const char *p : {"/a", "/c", "/b"})
        ASSERT_NE(soap_set_cookie(&s, "n", p, nullptr, p), nullptr);
    std::string order;
    for (cookie_record *c = s.cookie_list; c; c = c->link) order += c->path_text;
    EXPECT_EQ(order, "cba");
}

// However a peer orders its cookies, the store keeps cookie_limit at most.
TEST_F(HttpCookie, TheStoreIsBounded) {
    std::string header = "POST / HTTP/1.1\r\n";
    // The paths run from "/1000" down to "/501" and are all different, so no cookie replaces
    // another and each one asks for a record of its own.
    for (int i = 0; i < 500; i++)
        header +=
            "Cookie: n=" + std::to_string(i) + "; $Path=/" + std::to_string(1000 - i) + "\r\n";
    header += "\r\n<a/>";
    s.cookie_path = "/";
    ASSERT_EQ(receive(header), STATUS_OK);
    // Cookies beyond the limit are no error, as the request is still received with STATUS_OK.
    // Equality needs a cookie_limit of 500 or less, or the header wouldn't fill the store.
    EXPECT_EQ(count(s), s.cookie_limit);
}

TEST_F(HttpCookie, Environment) {
    // Removes a variable the test process may have inherited. No variable gives -1, whereas an
    // empty one is a success with no cookies.
    portable::set_env("HTTP_COOKIE", nullptr);
    EXPECT_EQ(soap_getenv_cookies(&s), -1);
#ifndef _WIN32
    // The C run-time of Windows removes a variable set to the empty text.
    portable::set_env("HTTP_COOKIE", "");
    EXPECT_EQ(soap_getenv_cookies(&s), 0);
    EXPECT_EQ(count(s), 0);
#endif
    s.cookie_path = "/";
    portable::set_env("HTTP_COOKIE", "a=1; b=%41");
    EXPECT_EQ(soap_getenv_cookies(&s), 0);
    EXPECT_STREQ(soap_env_cookie_value(&s, "a", nullptr, nullptr), "1");
    EXPECT_STREQ(soap_env_cookie_value(&s, "b", nullptr, nullptr), "A");
    // The environment belongs to the whole process, so the variable is removed again for the tests
    // that run after this one.
    portable::set_env("HTTP_COOKIE", nullptr);
}

// A cookie the server set comes back with the next request.
TEST_F(HttpCookie, AcrossRequests) {
    s.byte_count = 1;
    ASSERT_EQ(soap_connect(&s, "http://www.example.com/app/svc", nullptr), STATUS_OK);
    soap_end_send(&s);
    EXPECT_EQ(peer.sent.find("Cookie:"), std::string::npos);
    answer_sets("sid=42; Path=/app");
    peer.clear_sent();
    s.byte_count = 1;
    // The new path differs from the one that set the cookie, but both lie below "/app". $Domain
    // shows the host that was stored because the answer named no domain.
    ASSERT_EQ(soap_connect(&s, "http://www.example.com/app/other", nullptr), STATUS_OK);
    soap_end_send(&s);
    EXPECT_NE(peer.sent.find("\r\nCookie: sid=42;$Path=\"/app\";$Domain=\"www.example.com\"\r\n"),
              std::string::npos);
    peer.clear_sent();
    s.byte_count = 1;
    ASSERT_EQ(soap_connect(&s, "http://other.example.com/app/x", nullptr), STATUS_OK);
    soap_end_send(&s);
    EXPECT_EQ(peer.sent.find("Cookie:"), std::string::npos);
}

TEST_F(HttpCookie, CopyAndMemoryFailures) {
    s.cookie_path = "/";
    // Three cookies in two headers: a and b are split at a comma, while the comma in the date of c
    // splits nothing.
    const std::string answer =
        "HTTP/1.1 200 OK\r\nSet-Cookie: a=1; Domain=example.com; Path=/x, b=2; Version=1\r\n"
        "Set-Cookie: c=3; Expires=Wed, 09 Jun 2027 10:18:14 GMT\r\n\r\n<a/>";
    struct soap other;
    // Returns true while a failed allocation left something out, and false once all three cookies
    // were both received and copied. The result of receive isn't asserted, since a round with a
    // failure may end in an error or in a shorter list.
    for_each_allocation_failure([&](long) {
        soap_free_cookies(&s);
        int r = receive(answer);
        other.cookie_list = soap_copy_cookies(&other, &s);
        bool complete = r == STATUS_OK && count(s) == 3 && count(other) == 3;
        // Each list is released through the context that holds it, and soap_end follows, so the
        // next round starts without anything from this one.
        soap_free_cookies(&other);
        soap_free_cookies(&s);
        soap_end(&s);
        return !complete;
    });
}

}  // namespace

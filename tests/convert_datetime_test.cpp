// xsd:dateTime between text and seconds since the epoch.
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "convert_fixture.h"
#include "portable.h"

namespace {

// Runs the test in a given process time zone and restores the old one.
class ConvertDateTime : public ConvertContext {
protected:
    void zone(const char *tz) { tz_.set(tz); }
    int64_t read(const char *text) {
        int64_t t = -12345;
        s.status = STATUS_OK;
        EXPECT_EQ(soap_s2dateTime(&s, text, &t), STATUS_OK) << text;
        return t;
    }
    ScopedTimeZone tz_{"UTC0"};
};

// Central European time, written as a POSIX rule so no zone files are needed.
const char kCet[] = "CET-1CEST,M3.5.0,M10.5.0/3";
// India: half-hour offset, no daylight saving time.
const char kIst[] = "IST-5:30";

TEST_F(ConvertDateTime, ZonesOffsetsAndFractions) {
    zone(kCet);  // none of these depends on the local zone
    struct dt_case {
        const char *text;
        int64_t t;
    };
    static const dt_case cases[] = {
        {"2001-01-01T00:00:00Z", 978307200},
        {"2001-01-01T01:00:00+01:00", 978307200},
        {"2000-12-31T19:00:00-05:00", 978307200},
        {"2001-01-01T05:30:00+05:30", 978307200},
        {"2001-01-01T05:30:00+0530", 978307200},
        {"2000-12-31T23:30:00-00:30", 978307200},
        {"2001-01-01T00:00:00.5", 978307200},  // a fraction without zone is UTC
        {"2001-01-01T00:00:00.123456Z", 978307200},
        {"2001-01-01T01:00:00.25+01:00", 978307200},
        {"2001-01-01T01:00:00.123456789012345678901234+01:00", 978307200},
        {"2001-01-01T00:00:00.999999999999999999999999999Z", 978307200},
        {"2001-01-01T00:00:00.", 978307200},
        {"2001-01-01T00:00:00Zulu", 978307200},
        {"2001-01-01T01:00:00+01:00junk", 978307200},
        {"20010101T000000Z", 978307200},
        {"20010101T00:00:00Z", 978307200},
        {"0001-01-01T00:00:00Z", 0},  // year 1 is taken as 1970
        {"1969-12-31T23:59:59Z", -1},
        {"1900-01-01T00:00:00Z", -2208988800LL},
        {"2038-01-19T03:14:08Z", 2147483648LL},
        {"2000-02-29T12:00:00Z", 951825600},
        // Out-of-range fields are normalised.
        {"2000-13-01T00:00:00Z", 978307200},
        {"2001-01-01T00:90:00Z", 978307200 + 5400},
        {"2001-01-01T25:00:00Z", 978307200 + 90000},
        {"2001-01-01T00:00:-1Z", 978307199},
    };
    for (const dt_case &c : cases) EXPECT_EQ(read(c.text), c.t) << c.text;
}

TEST_F(ConvertDateTime, ShortTextsAreReadNoFurtherThanTheirEnd) {
    // Each text alone in a heap block of its own size: a read past its end
    // meets the block's end (seen by the sanitizer).
    for (const char *text : {"2001-01-01T00:00:00+", "2001-01-01T00:00:00+01", "2001-01-01T00:00:00+01:",
                             "2001-01-01T00:00:00+01:0", "2001-01-01T00:00:00.", "2001-01-01T00:00"}) {
        size_t n = strlen(text) + 1;
        std::unique_ptr<char[]> block(new char[n]);
        memcpy(block.get(), text, n);
        read(block.get());
    }
}

TEST_F(ConvertDateTime, WithoutZoneIsLocalTime) {
    zone(kCet);
    EXPECT_EQ(read("2001-01-01T00:00:00"), 978307200 - 3600);
    zone(kIst);
    EXPECT_EQ(read("2001-01-01T05:30:00"), 978307200);
    EXPECT_EQ(read("20010101T053000"), 978307200);
}

TEST_F(ConvertDateTime, SummerTimeOfTheZoneRule) {
    zone(kCet);
    struct tm tm;
    if (!portable::local_time(993945600, &tm) || tm.tm_isdst <= 0)
        GTEST_SKIP() << "the C run-time ignores the daylight saving rule in TZ (as Wine's does)";
    EXPECT_EQ(read("2001-07-01T00:00:00"), 993945600 - 7200);
    EXPECT_STREQ(soap_dateTime2s(&s, 993945600), "2001-07-01T02:00:00+02:00");
    EXPECT_EQ(read(soap_dateTime2s(&s, 993945600)), 993945600);
}

TEST_F(ConvertDateTime, HostileTextsAreReadLeniently) {
    // Fields that cannot be read stay 0; nothing is refused or overrun.
    std::string long_fraction = "2001-01-01T00:00:00." + std::string(10000, '7') + "+01:00";
    EXPECT_EQ(read(long_fraction.c_str()), 978307200);
    std::string long_zone = "2001-01-01T00:00:00Z" + std::string(10000, 'Z');
    EXPECT_EQ(read(long_zone.c_str()), 978307200);
    std::string huge_year = std::string(5000, '9') + "-01-01T00:00:00Z";
    read(huge_year.c_str());
    read("99999999999-99999999999-99999999999T99999999999:99999999999:99999999999Z");
    read("-2147483648-01-01T00:00:00Z");
    read("-2147483648-01-01T00:00:00");
    read("2001-01-01T00:00:00+99999999999:99999999999");
    read("2001-01-01T00:00:00+");
    read("garbage");
    read("");
    int64_t t = 77;
    s.status = STATUS_EOF;
    EXPECT_EQ(soap_s2dateTime(&s, nullptr, &t), STATUS_EOF);
    EXPECT_EQ(t, 77);
}

TEST_F(ConvertDateTime, WrittenAsLocalTimeWithOffset) {
    struct out_case {
        const char *tz;
        int64_t t;
        const char *text;
    };
    static const out_case cases[] = {
        {"UTC0", 978307200, "2001-01-01T00:00:00+00:00"},
        {kCet, 978307200, "2001-01-01T01:00:00+01:00"},
        {kIst, 978307200, "2001-01-01T05:30:00+05:30"},
        {"EST5EDT,M3.2.0,M11.1.0", 978307200, "2000-12-31T19:00:00-05:00"},
        {"UTC0", -1, "1969-12-31T23:59:59+00:00"},
        {"UTC0", 253402300799LL, "9999-12-31T23:59:59+00:00"},
    };
    for (const out_case &c : cases) {
        zone(c.tz);
        struct tm tm;
        if (!portable::local_time(c.t, &tm)) {
            // Outside the range of the platform's time functions (Windows
            // knows 1970 to 3000 only).
            EXPECT_STREQ(soap_dateTime2s(&s, c.t), "1969-12-31T23:59:59Z") << c.tz;
            continue;
        }
        EXPECT_STREQ(soap_dateTime2s(&s, c.t), c.text) << c.tz;
        // And back to the same time.
        EXPECT_EQ(read(soap_dateTime2s(&s, c.t)), c.t) << c.tz;
    }
    // A time the platform cannot break down.
    EXPECT_STREQ(soap_dateTime2s(&s, INT64_MAX), "1969-12-31T23:59:59Z");
}

// A zone whose standard offset changed: a time is written with the offset in
// force at that time, so it reads back to the same instant.
TEST_F(ConvertDateTime, OffsetOfThatTimeNotOfToday) {
    if (!portable::tz_names_zone("Europe/Moscow"))
        GTEST_SKIP() << "TZ cannot name Europe/Moscow: no zone files, or a C run-time that reads "
                        "only the CET-1CEST form";
    zone("Europe/Moscow");
    EXPECT_STREQ(soap_dateTime2s(&s, 1338508800), "2012-06-01T04:00:00+04:00");
    EXPECT_EQ(read(soap_dateTime2s(&s, 1338508800)), 1338508800);
    EXPECT_STREQ(soap_dateTime2s(&s, 1559347200), "2019-06-01T03:00:00+03:00");
}

// The text the C library's local time gives for t: the year with at least
// four digits (a sign before a negative one), the fields, and the offset in
// force; the fallback text when the C library cannot break t down.
std::string local_text(int64_t t) {
    struct tm tm;
    if (!portable::local_time(t, &tm)) return "1969-12-31T23:59:59Z";
    long long year = static_cast<long long>(tm.tm_year) + 1900;
    long east = quillon::platform::local_utc_offset(&tm) / 60;
    char text[96];
    snprintf(text, sizeof text, "%s%04lld-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld",
             year < 0 ? "-" : "", year < 0 ? -year : year, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
             tm.tm_min, tm.tm_sec, east < 0 ? '-' : '+', (east < 0 ? -east : east) / 60,
             (east < 0 ? -east : east) % 60);
    return text;
}

TEST_F(ConvertDateTime, UtcAcrossYearEndsLeapDaysAndEras) {
    zone("UTC0");
    if (local_text(-1) != "1969-12-31T23:59:59+00:00")
        GTEST_SKIP() << "the C run-time converts no time before 1970 (as Wine's does)";
    struct out_case {
        int64_t t;
        const char *text;
    };
    static const out_case cases[] = {
        {0, "1970-01-01T00:00:00+00:00"},
        {-1, "1969-12-31T23:59:59+00:00"},
        {946684799, "1999-12-31T23:59:59+00:00"},
        {946684800, "2000-01-01T00:00:00+00:00"},
        {951827696, "2000-02-29T12:34:56+00:00"},
        {951868800, "2000-03-01T00:00:00+00:00"},
        {-2203891201LL, "1900-02-28T23:59:59+00:00"},  // 1900 has no leap day
        {-2203891200LL, "1900-03-01T00:00:00+00:00"},
        {4107542399LL, "2100-02-28T23:59:59+00:00"},
        {4107542400LL, "2100-03-01T00:00:00+00:00"},
        {13574563200LL, "2400-02-29T00:00:00+00:00"},
        {-11670912001LL, "1600-02-29T23:59:59+00:00"},
        {2147483648LL, "2038-01-19T03:14:08+00:00"},
        {-2147483649LL, "1901-12-13T20:45:51+00:00"},
        {-62135596800LL, "0001-01-01T00:00:00+00:00"},
        {-62162121600LL, "0000-02-29T00:00:00+00:00"},  // year 0 is a leap year
        {-62167219200LL, "0000-01-01T00:00:00+00:00"},
        {-62167219201LL, "-0001-12-31T23:59:59+00:00"},
        {253402300799LL, "9999-12-31T23:59:59+00:00"},
        {253402300800LL, "10000-01-01T00:00:00+00:00"},
    };
    for (const out_case &c : cases) {
        EXPECT_EQ(local_text(c.t), c.text) << c.t;  // what the C library says
        EXPECT_STREQ(soap_dateTime2s(&s, c.t), c.text) << c.t;
        if (c.t > -62135596800LL) {  // year 1 reads as 1970
            EXPECT_EQ(read(c.text), c.t) << c.text;
        }
    }
    // Far years of both signs, each second around a day's end and some
    // between, up to the largest and smallest times.
    const int64_t span = int64_t{1} << 40;
    for (int64_t base : {-span, -span / 3, -span / 777, int64_t{0}, span / 999, span / 2, span}) {
        for (int64_t d = -3; d <= 3; d++) {
            int64_t t = base - base % 86400 + d;
            ASSERT_EQ(soap_dateTime2s(&s, t), local_text(t)) << t;
        }
    }
    for (int64_t t = -span - 5; t < span + 5; t += 21990232553LL + 86399)
        ASSERT_EQ(soap_dateTime2s(&s, t), local_text(t)) << t;
    for (int64_t t : {INT64_MIN, INT64_MIN + 1, INT64_MAX, INT64_MAX - 1})
        EXPECT_EQ(soap_dateTime2s(&s, t), local_text(t)) << t;
}

// Another zone between writes in UTC, and a zone that counts leap seconds
// under the name UTC, which a message after the change writes as the C
// library does.
TEST_F(ConvertDateTime, ChangedZoneIsSeen) {
    for (const char *tz : {"UTC0", kCet, "UTC0", kIst, "UTC0"}) {
        zone(tz);
        for (int64_t t : {int64_t{993945600}, int64_t{-86400 * 365}, int64_t{978307200}})
            EXPECT_EQ(soap_dateTime2s(&s, t), local_text(t)) << tz;
    }
    if (!portable::tz_names_zone("right/UTC")) GTEST_SKIP() << "no zone file right/UTC";
    zone("right/UTC");
    soap_begin_count(&s);
    for (int64_t t : {int64_t{1483228800}, int64_t{78796799}, int64_t{0}, int64_t{-1}}) {
        std::string text = soap_dateTime2s(&s, t);
        EXPECT_EQ(text, local_text(t)) << t;
    }
    EXPECT_EQ(soap_dateTime2s(&s, 1483228800), local_text(1483228800));
    zone("UTC0");
    EXPECT_STREQ(soap_dateTime2s(&s, 1483228800), "2017-01-01T00:00:00+00:00");
}

TEST_F(ConvertDateTime, MatchesStrftimeOverManyTimes) {
    zone(kCet);
    for (int64_t t = -2000000000LL; t < 4000000000LL; t += 7777777) {
        struct tm tm;
        if (!portable::local_time(t, &tm)) {
            ASSERT_STREQ(soap_dateTime2s(&s, t), "1969-12-31T23:59:59Z");
            continue;
        }
        char expect[64];
        strftime(expect, sizeof expect, "%Y-%m-%dT%H:%M:%S", &tm);
        std::string text = soap_dateTime2s(&s, t);
        ASSERT_EQ(text.substr(0, 19), expect);
        ASSERT_EQ(text.substr(19), tm.tm_isdst ? "+02:00" : "+01:00");
        ASSERT_EQ(read(text.c_str()), t);
    }
}

}  // namespace

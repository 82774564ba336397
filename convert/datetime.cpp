// xsd:dateTime between its text and seconds since 1970-01-01T00:00:00 UTC.
//
// Written as local time with its offset from UTC; read in the extended
// ("2004-07-15T10:20:30+01:00") and compact ("20040715T102030Z") forms, as
// local time when no zone follows the seconds and as UTC otherwise.
#include <limits.h>
#include <string.h>

#include <atomic>
#include <initializer_list>

#include "convert/convert_internal.h"
#include "platform/platform.h"

namespace quillon {
namespace {

// Days from 1970-01-01 to year y, month m (1-12), day 1 of the proleptic
// Gregorian calendar.
int64_t days_from_civil(int64_t y, int64_t m) {
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

int64_t floor_div(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

// Seconds of UTC fields that may be out of their normal ranges (negative
// minutes, hours above 23, month 13 ...), normalised the way the C
// library's conversions normalise them. Fields are 32-bit, so the 64-bit
// arithmetic cannot overflow.
int64_t utc_seconds(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute,
                    int64_t second) {
    int64_t m0 = month - 1;
    year += floor_div(m0, 12);
    m0 -= floor_div(m0, 12) * 12;
    int64_t days = days_from_civil(year, m0 + 1) + day - 1;
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

// The common form "2004-07-15T10:20:30" followed by "Z", a fraction or an
// offset ("+01:00"), read straight from its fixed places. Returns false for
// every other text, which the general scan below reads; for the texts it
// takes, the result is the general scan's (which reads at most 31
// characters after the seconds, hence the bound).
bool read_common_form(const char *text, int64_t *t) {
    const unsigned char *u = reinterpret_cast<const unsigned char *>(text);
    auto d = [u](int i) { return unsigned(u[i] - '0'); };
    // Tested in order, so that nothing past a shorter text's end is read.
    if (d(0) > 9 || d(1) > 9 || d(2) > 9 || d(3) > 9 || u[4] != '-' || d(5) > 9 || d(6) > 9 ||
        u[7] != '-' || d(8) > 9 || d(9) > 9 || u[10] != 'T' || d(11) > 9 || d(12) > 9 ||
        u[13] != ':' || d(14) > 9 || d(15) > 9 || u[16] != ':' || d(17) > 9 || d(18) > 9)
        return false;
    const unsigned char *z = u + 19;
    if (*z == '.') {
        const unsigned char *f = ++z;
        while (unsigned(*z - '0') <= 9u) z++;
        if (z == f) return false;
    }
    int64_t offset = 0;  // minutes east of UTC
    if (*z == 'Z') {
        z++;
    } else if (*z == '+' || *z == '-') {
        // In order, so that a shorter text stops at its end.
        if (unsigned(z[1] - '0') > 9u || unsigned(z[2] - '0') > 9u || z[3] != ':' ||
            unsigned(z[4] - '0') > 9u || unsigned(z[5] - '0') > 9u)
            return false;
        offset = ((z[1] - '0') * 10 + (z[2] - '0')) * 60 + (z[4] - '0') * 10 + (z[5] - '0');
        if (*z == '-') offset = -offset;
        z += 6;
    } else if (z == u + 19) {
        return false;  // no zone: local time
    }
    if (*z || z - (u + 19) > 31) return false;
    int64_t year = d(0) * 1000 + d(1) * 100 + d(2) * 10 + d(3);
    if (year == 1) year = 1970;
    int64_t month = d(5) * 10 + d(6), day = d(8) * 10 + d(9);
    int64_t hour = d(11) * 10 + d(12), minute = d(14) * 10 + d(15), second = d(17) * 10 + d(18);
    if (month < 1 || month > 12) {
        *t = utc_seconds(year, month, day, hour, minute - offset, second);
        return true;
    }
    // Within its month the rest is plain arithmetic, whatever the ranges.
    *t = (days_from_civil(year, month) + day - 1) * 86400 + hour * 3600 + (minute - offset) * 60 +
         second;
    return true;
}

// A cursor over the text that scans like the C library's formatted scan:
// a number skips white space, takes a sign and at most width characters.
struct scanner {
    const unsigned char *p;

    // Numbers beyond 32 bits are saturated.
    bool number(int *out, int width = INT_MAX) {
        while (is_c_space(*p)) p++;
        const unsigned char *q = p;
        bool negative = false;
        if (width > 0 && (*q == '+' || *q == '-')) {
            negative = *q++ == '-';
            width--;
        }
        if (width <= 0 || unsigned(*q - '0') > 9u) return false;
        int64_t v = 0;
        for (; width > 0 && unsigned(*q - '0') <= 9u; q++, width--)
            if (v <= INT_MAX) v = v * 10 + (*q - '0');
        if (v > INT_MAX) v = INT_MAX;
        *out = static_cast<int>(negative ? -v : v);
        p = q;
        return true;
    }
    bool literal(char c) {
        if (*p != static_cast<unsigned char>(c)) return false;
        p++;
        return true;
    }
    // "%31s": skips white space, then takes up to 31 other characters.
    void word(char *out) {
        while (is_c_space(*p)) p++;
        int n = 0;
        while (n < 31 && *p && !is_c_space(*p)) out[n++] = static_cast<char>(*p++);
        out[n] = '\0';
    }
};

inline char *two_digits(char *o, int v) {
    o[0] = static_cast<char>('0' + v / 10);
    o[1] = static_cast<char>('0' + v % 10);
    return o + 2;
}

// Whether local time has been found to be plain UTC: 0 not looked at since
// the last message began, 1 yes, 2 no. The zone's name is checked at every
// value; the look at real conversions catches what the name cannot tell,
// such as a zone with leap seconds.
std::atomic<int> utc_zone_checked{0};

// Local time is UTC for the text of t: the zone names itself UTC and known
// instants convert with no offset and no leap seconds.
bool local_time_is_utc() {
    if (!platform::local_zone_named_utc()) {
        // Any other zone seen makes a later UTC one looked at afresh.
        utc_zone_checked.store(0, std::memory_order_relaxed);
        return false;
    }
    int checked = utc_zone_checked.load(std::memory_order_relaxed);
    if (checked) return checked == 1;
    struct probe {
        int64_t t;
        int year, month, day;
    };
    // After 27 leap seconds; before the first offset any zone had.
    static const probe probes[] = {{1483228800, 2017, 1, 1}, {-2208988800LL, 1900, 1, 1}};
    bool utc = true;
    for (const probe &p : probes) {
        struct tm tm;
        utc = utc && platform::time_to_local(p.t, &tm) && tm.tm_year + 1900 == p.year &&
              tm.tm_mon + 1 == p.month && tm.tm_mday == p.day && tm.tm_hour == 0 &&
              tm.tm_min == 0 && tm.tm_sec == 0 && platform::local_utc_offset(&tm) == 0;
    }
    utc = utc && platform::local_zone_named_utc();
    utc_zone_checked.store(utc ? 1 : 2, std::memory_order_relaxed);
    return utc;
}

// Times the local conversion of the C library takes whatever the width of
// its year: about 34,000 years either side of 1970.
constexpr int64_t kUtcFastLimit = int64_t{1} << 40;

inline char *pair(char *o, unsigned v) {
    memcpy(o, kPairs + 2 * v, 2);
    return o + 2;
}

// The text of t in UTC with the offset "+00:00", by calendar arithmetic:
// what the local conversion writes when local time is UTC. |t| is below
// kUtcFastLimit, so the days fit in 32 bits.
void write_utc(char *o, int64_t t) {
    int64_t days64 = t / 86400;
    int64_t rest = t - days64 * 86400;
    if (rest < 0) {
        rest += 86400;
        days64--;
    }
    // Civil date from the days since 1970-01-01, in eras of 400 years.
    const int32_t z = static_cast<int32_t>(days64) + 719468;
    const int32_t era = (z >= 0 ? z : z - 146096) / 146097;
    const uint32_t doe = static_cast<uint32_t>(z - era * 146097);
    const uint32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const uint32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const uint32_t mp = (5 * doy + 2) / 153;
    const uint32_t day = doy - (153 * mp + 2) / 5 + 1;
    const uint32_t month = mp < 10 ? mp + 3 : mp - 9;
    const int32_t year = static_cast<int32_t>(yoe) + era * 400 + (month <= 2);
    if (year >= 0 && year <= 9999) {
        o = pair(o, static_cast<unsigned>(year) / 100);
        o = pair(o, static_cast<unsigned>(year) % 100);
    } else {
        if (year < 0) *o++ = '-';
        char digits[24];
        char *end = digits + sizeof digits;
        char *d = format_decimal_backwards(
            end, year < 0 ? 0u - static_cast<uint32_t>(year) : static_cast<uint32_t>(year));
        for (ptrdiff_t pad = 4 - (end - d); pad > 0; pad--) *o++ = '0';
        memcpy(o, d, static_cast<size_t>(end - d));
        o += end - d;
    }
    const uint32_t sod = static_cast<uint32_t>(rest);
    const uint32_t minutes = sod / 60;
    o[0] = '-';
    pair(o + 1, month);
    o[3] = '-';
    pair(o + 4, day);
    o[6] = 'T';
    pair(o + 7, minutes / 60);
    o[9] = ':';
    pair(o + 10, minutes % 60);
    o[12] = ':';
    pair(o + 13, sod - minutes * 60);
    memcpy(o + 15, "+00:00", 7);
}

}  // namespace

size_t date_time_length(struct soap *, int64_t t) {
    // 0000-01-01T00:00:00Z to 9999-12-31T23:59:59Z.
    constexpr int64_t kFirst = -62167219200LL, kLast = 253402300799LL;
    return t >= kFirst && t <= kLast && local_time_is_utc() ? 25 : 0;
}

void forget_local_zone_check() { utc_zone_checked.store(0, std::memory_order_relaxed); }

}  // namespace quillon

using namespace quillon;

extern "C" {

const char *soap_dateTime2s(struct soap *s, int64_t t) {
    char *buf = s->scratch_buffer;
    if (t > -kUtcFastLimit && t < kUtcFastLimit && local_time_is_utc()) {
        write_utc(buf, t);
        return buf;
    }
    struct tm tm;
    if (!platform::time_to_local(t, &tm)) {
        strcpy(buf, "1969-12-31T23:59:59Z");
        return buf;
    }
    char *o = buf;
    int64_t year = static_cast<int64_t>(tm.tm_year) + 1900;
    if (year < 0) *o++ = '-';
    uint64_t y = static_cast<uint64_t>(year < 0 ? -year : year);
    char digits[24];
    char *end = digits + sizeof digits;
    char *d = format_decimal_backwards(end, y);
    for (ptrdiff_t pad = 4 - (end - d); pad > 0; pad--) *o++ = '0';
    memcpy(o, d, static_cast<size_t>(end - d));
    o += end - d;
    *o++ = '-';
    o = two_digits(o, tm.tm_mon + 1);
    *o++ = '-';
    o = two_digits(o, tm.tm_mday);
    *o++ = 'T';
    o = two_digits(o, tm.tm_hour);
    *o++ = ':';
    o = two_digits(o, tm.tm_min);
    *o++ = ':';
    o = two_digits(o, tm.tm_sec);
    // The offset in force at that time (daylight saving time included, and
    // whatever the zone's standard offset was then), in hours and minutes.
    long east = platform::local_utc_offset(&tm) / 60;
    long hours = east / 60;
    long minutes = (east < 0 ? -east : east) % 60;
    *o++ = east < 0 ? '-' : '+';
    long h = hours < 0 ? -hours : hours;
    if (h >= 100) {
        end = digits + sizeof digits;
        d = format_decimal_backwards(end, static_cast<uint64_t>(h));
        memcpy(o, d, static_cast<size_t>(end - d));
        o += end - d;
    } else {
        o = two_digits(o, static_cast<int>(h));
    }
    *o++ = ':';
    o = two_digits(o, static_cast<int>(minutes));
    *o = '\0';
    return buf;
}

int soap_s2dateTime(struct soap *s, const char *text, int64_t *t) {
    if (!text) return s->status;
    if (read_common_form(text, t)) return s->status;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char zone[32] = "";
    scanner in{reinterpret_cast<const unsigned char *>(text)};
    // The fields read until the first one that cannot be read; the rest
    // stay 0.
    if (strchr(text, '-')) {
        (void)(in.number(&year) && in.literal('-') && in.number(&month) && in.literal('-') &&
               in.number(&day) && in.literal('T') && in.number(&hour) && in.literal(':') &&
               in.number(&minute) && in.literal(':') && in.number(&second) &&
               (in.word(zone), true));
    } else if (strchr(text, ':')) {
        (void)(in.number(&year, 4) && in.number(&month, 2) && in.number(&day, 2) &&
               in.literal('T') && in.number(&hour) && in.literal(':') && in.number(&minute) &&
               in.literal(':') && in.number(&second) && (in.word(zone), true));
    } else {
        (void)(in.number(&year, 4) && in.number(&month, 2) && in.number(&day, 2) &&
               in.literal('T') && in.number(&hour, 2) && in.number(&minute, 2) &&
               in.number(&second, 2) && (in.word(zone), true));
    }
    if (year == 1) year = 1970;
    if (!zone[0]) {
        struct tm tm;
        memset(&tm, 0, sizeof tm);
        tm.tm_year = year < INT_MIN + 1900 ? INT_MIN : year - 1900;
        tm.tm_mon = month - 1;
        tm.tm_mday = day;
        tm.tm_hour = hour;
        tm.tm_min = minute;
        tm.tm_sec = second;
        tm.tm_isdst = -1;
        *t = platform::time_from_local(&tm);
        return s->status;
    }
    // UTC, adjusted by an offset when one follows (an optional fraction).
    int64_t offset_hours = 0, offset_minutes = 0;
    scanner z{reinterpret_cast<const unsigned char *>(zone)};
    if (*z.p == '.')
        for (z.p++; unsigned(*z.p - '0') <= 9u; z.p++) {
        }
    if (*z.p == '+' || *z.p == '-') {
        int sign = *z.p == '-' ? -1 : 1;
        int h = 0, m = 0;
        if (z.p[1] && z.p[2] && z.p[3] == ':') {
            // "+05:30": both numbers take the sign written before the hours.
            if (z.number(&h) && z.literal(':')) z.number(&m);
            offset_hours = sign * static_cast<int64_t>(h < 0 ? -static_cast<int64_t>(h) : h);
            offset_minutes = sign * static_cast<int64_t>(m < 0 ? -static_cast<int64_t>(m) : m);
        } else if (z.number(&h)) {
            // "+0530"
            offset_hours = h / 100;
            offset_minutes = h % 100;
        }
    }
    *t = utc_seconds(year, month, day, hour - offset_hours, minute - offset_minutes, second);
    return s->status;
}

}  // extern "C"

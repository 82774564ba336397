// Value conversions both ways against the standard references: to_chars /
// from_chars for numbers, strftime / strptime with the time functions for
// date-times, OpenSSL's EVP_EncodeBlock / EVP_DecodeBlock for base64.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <charconv>
#include <random>
#include <string>
#include <vector>

#include "quillon.h"

namespace {

// Each benchmark converts the same generated inputs with the library or with a reference, so that
// the rates of a group can be compared. Generators with fixed seeds build the values, and texts
// turns them into strings for the reading direction, all before the timed loop. The number and
// date-time groups run through each, which reports values per second; the base64 groups loop over
// one block and report binary bytes per second. The last benchmark feeds base64 through the
// library's XML reader and resets that reader by hand before every message.
constexpr int kValues = 1024;

// One library context per benchmark, released at the end of its scope. soap_del comes last, since
// the two calls before it still work on the same pointer.
struct context {
    struct soap *s = soap_new();
    ~context() {
        soap_end(s);
        soap_done(s);
        soap_del(s);
    }
};

std::vector<int32_t> ints() {
    std::mt19937 rng(1);
    std::vector<int32_t> v(kValues);
    // Shifting by 0 to 31 bits spreads the values over all lengths instead of leaving nearly all
    // with nine or ten digits: 1073741824 shifted by 20 becomes 1024.
    for (int32_t &x : v) x = (int32_t)rng() >> (rng() % 32);
    return v;
}

std::vector<double> doubles() {
    std::mt19937_64 rng(2);
    std::uniform_real_distribution<double> d(-1e6, 1e6);
    std::vector<double> v(kValues);
    for (double &x : v) x = d(rng);
    return v;
}

// Keeps the order of the values, so that text i belongs to value i.
template <typename T, typename F>
std::vector<std::string> texts(const std::vector<T> &values, F format) {
    std::vector<std::string> out;
    for (T v : values) out.push_back(format(v));
    return out;
}

// Runs f on every value per iteration and counts the values.
template <typename V, typename F>
void each(benchmark::State &state, const std::vector<V> &values, F f) {
    // One iteration covers all 1024 values, so the time shown is for the whole set and the item
    // rate is per value. f has to keep its result alive itself, or the compiler could drop the
    // conversion.
    for (auto _ : state)
        for (const V &v : values) f(v);
    state.SetItemsProcessed(state.iterations() * values.size());
}

// A to_chars result as a NUL-terminated text, as the library gives it.
template <typename... A>
void to_text(char (&buf)[32], A... a) {
    *std::to_chars(buf, buf + sizeof buf - 1, a...).ptr = '\0';
    // One of the 32 bytes is kept for the NUL. The longest text is a double with seventeen digits,
    // such as -1.2345678901234567e-300 with 24 characters.
    benchmark::DoNotOptimize(buf);
}

// from_chars on a NUL-terminated text, as the library receives it.
template <typename T>
void from_text(const std::string &x, T *out) {
    // strlen is part of the timed work on purpose of comparison: the library also gets a text
    // without its length.
    const char *p = x.c_str();
    std::from_chars(p, p + strlen(p), *out);
    benchmark::DoNotOptimize(*out);
}

// ---- int ----

void BM_int_to_text_quillon(benchmark::State &state) {
    context c;
    each(state, ints(), [&](int32_t x) { benchmark::DoNotOptimize(soap_int2s(c.s, x)); });
}
BENCHMARK(BM_int_to_text_quillon);

void BM_int_to_text_to_chars(benchmark::State &state) {
    char buf[32];
    each(state, ints(), [&](int32_t x) { to_text(buf, x); });
}
BENCHMARK(BM_int_to_text_to_chars);

std::vector<std::string> int_texts() {
    return texts(ints(), [](int32_t x) { return std::to_string(x); });
}

void BM_int_from_text_quillon(benchmark::State &state) {
    context c;
    int32_t out = 0;
    each(state, int_texts(), [&](const std::string &x) {
        soap_s2int(c.s, x.c_str(), &out);
        benchmark::DoNotOptimize(out);
    });
}
BENCHMARK(BM_int_from_text_quillon);

void BM_int_from_text_from_chars(benchmark::State &state) {
    int32_t out = 0;
    each(state, int_texts(), [&](const std::string &x) { from_text(x, &out); });
}
BENCHMARK(BM_int_from_text_from_chars);

// ---- double ----

// The default format ("%lG": six significant digits), and seventeen digits,
// which round-trip every double.
void BM_double_to_text_quillon(benchmark::State &state) {
    context c;
    each(state, doubles(), [&](double x) { benchmark::DoNotOptimize(soap_double2s(c.s, x)); });
}
BENCHMARK(BM_double_to_text_quillon);

void BM_double_to_text_to_chars(benchmark::State &state) {
    char buf[32];
    // Precision 6 in the general format picks the same digits as %G, so 123456.789 becomes 123457
    // in both.
    each(state, doubles(), [&](double x) { to_text(buf, x, std::chars_format::general, 6); });
}
BENCHMARK(BM_double_to_text_to_chars);

void BM_double_to_text_snprintf(benchmark::State &state) {
    char buf[32];
    each(state, doubles(), [&](double x) {
        snprintf(buf, sizeof buf, "%G", x);
        benchmark::DoNotOptimize(buf);
    });
}
BENCHMARK(BM_double_to_text_snprintf);

void BM_double17_to_text_quillon(benchmark::State &state) {
    context c;
    // Changes this benchmark's own context only; the others keep the default format.
    c.s->double_text_format = "%.17lG";
    each(state, doubles(), [&](double x) { benchmark::DoNotOptimize(soap_double2s(c.s, x)); });
}
BENCHMARK(BM_double17_to_text_quillon);

void BM_double17_to_text_to_chars(benchmark::State &state) {
    char buf[32];
    each(state, doubles(), [&](double x) { to_text(buf, x, std::chars_format::general, 17); });
}
BENCHMARK(BM_double17_to_text_to_chars);

// Seventeen digits give the readers long inputs that still name the exact value, as
// 0.10000000000000001 does for 0.1.
std::vector<std::string> double_texts() {
    return texts(doubles(), [](double x) {
        char buf[32];
        snprintf(buf, sizeof buf, "%.17G", x);
        return std::string(buf);
    });
}

void BM_double_from_text_quillon(benchmark::State &state) {
    context c;
    double out = 0;
    each(state, double_texts(), [&](const std::string &x) {
        soap_s2double(c.s, x.c_str(), &out);
        benchmark::DoNotOptimize(out);
    });
}
BENCHMARK(BM_double_from_text_quillon);

void BM_double_from_text_from_chars(benchmark::State &state) {
    double out = 0;
    each(state, double_texts(), [&](const std::string &x) { from_text(x, &out); });
}
BENCHMARK(BM_double_from_text_from_chars);

// ---- dateTime ----

std::vector<int64_t> times() {
    std::mt19937_64 rng(3);
    std::vector<int64_t> v(kValues);
    // The range runs from 1970 into 2096 and so passes the limit of signed 32-bit seconds.
    for (int64_t &t : v) t = (int64_t)(rng() % 4000000000ull);
    return v;
}

void BM_dateTime_to_text_quillon(benchmark::State &state) {
    context c;
    each(state, times(), [&](int64_t t) { benchmark::DoNotOptimize(soap_dateTime2s(c.s, t)); });
}
BENCHMARK(BM_dateTime_to_text_quillon);

// localtime_r and strftime, with the offset from tm_gmtoff.
void BM_dateTime_to_text_strftime(benchmark::State &state) {
    char buf[64];
    each(state, times(), [&](int64_t t) {
        time_t tt = (time_t)t;
        struct tm tm;
        localtime_r(&tt, &tm);
        size_t n = strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
        long off = tm.tm_gmtoff / 60;
        snprintf(buf + n, sizeof buf - n, "%+03ld:%02ld", off / 60, labs(off) % 60);
        benchmark::DoNotOptimize(buf);
    });
}
BENCHMARK(BM_dateTime_to_text_strftime);

// The texts are in UTC and end in a literal Z, so they do not depend on the machine's time zone.
std::vector<std::string> time_texts() {
    return texts(times(), [](int64_t t) {
        time_t tt = (time_t)t;
        struct tm tm;
        gmtime_r(&tt, &tm);
        char buf[64];
        strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
        return std::string(buf);
    });
}

void BM_dateTime_from_text_quillon(benchmark::State &state) {
    context c;
    int64_t out = 0;
    each(state, time_texts(), [&](const std::string &x) {
        soap_s2dateTime(c.s, x.c_str(), &out);
        benchmark::DoNotOptimize(out);
    });
}
BENCHMARK(BM_dateTime_from_text_quillon);

void BM_dateTime_from_text_strptime(benchmark::State &state) {
    each(state, time_texts(), [&](const std::string &x) {
        struct tm tm;
        // strptime sets only the fields its format names, so the rest must be zero before timegm
        // reads the structure. timegm takes it as UTC, which fits the Z.
        memset(&tm, 0, sizeof tm);
        strptime(x.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm);
        benchmark::DoNotOptimize(timegm(&tm));
    });
}
BENCHMARK(BM_dateTime_from_text_strptime);

// ---- base64 ----

constexpr int kBinary = 48 * 1024;

// The block has 49152 bytes, a multiple of 3, so its base64 form is exactly 65536 characters
// without padding. EVP_DecodeBlock counts padding as output bytes, so another size would change
// its result.
std::vector<unsigned char> binary() {
    std::mt19937 rng(4);
    std::vector<unsigned char> v(kBinary);
    for (unsigned char &b : v) b = (unsigned char)rng();
    return v;
}

void BM_base64_encode_quillon(benchmark::State &state) {
    context c;
    auto data = binary();
    // The spare bytes leave room for a terminating NUL.
    std::vector<char> out(kBinary / 3 * 4 + 8);
    for (auto _ : state)
        benchmark::DoNotOptimize(soap_s2base64(c.s, data.data(), out.data(), kBinary));
    // All base64 benchmarks count the binary size, also when decoding, so the rates of both
    // directions share one unit.
    state.SetBytesProcessed(state.iterations() * kBinary);
}
BENCHMARK(BM_base64_encode_quillon);

void BM_base64_encode_openssl(benchmark::State &state) {
    auto data = binary();
    std::vector<unsigned char> out(kBinary / 3 * 4 + 8);
    for (auto _ : state)
        benchmark::DoNotOptimize(EVP_EncodeBlock(out.data(), data.data(), kBinary));
    state.SetBytesProcessed(state.iterations() * kBinary);
}
BENCHMARK(BM_base64_encode_openssl);

std::string base64_text() {
    auto data = binary();
    // EVP_EncodeBlock writes a NUL after the text, hence the extra byte. It returns the length
    // without the NUL, and the resize cuts the string to that.
    std::string t(kBinary / 3 * 4 + 1, '\0');
    t.resize(EVP_EncodeBlock((unsigned char *)&t[0], data.data(), kBinary));
    return t;
}

void BM_base64_decode_quillon(benchmark::State &state) {
    context c;
    std::string t = base64_text();
    std::vector<char> out(kBinary + 8);
    int n;
    for (auto _ : state)
        benchmark::DoNotOptimize(soap_base642s(c.s, t.c_str(), out.data(), out.size(), &n));
    state.SetBytesProcessed(state.iterations() * kBinary);
}
BENCHMARK(BM_base64_decode_quillon);

void BM_base64_decode_openssl(benchmark::State &state) {
    std::string t = base64_text();
    std::vector<unsigned char> out(kBinary + 8);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            EVP_DecodeBlock(out.data(), (const unsigned char *)t.c_str(), (int)strlen(t.c_str())));
    state.SetBytesProcessed(state.iterations() * kBinary);
}
BENCHMARK(BM_base64_decode_openssl);

// Element content decoded as it is read, through a receive callback that
// hands over the message in pieces of the input buffer's size.
struct message_source {
    std::string text;
    size_t at = 0;
    static size_t feed(struct soap *s, char *buffer, size_t capacity) {
        // user_data must point to a message_source, which restart sees to.
        auto *m = static_cast<message_source *>(s->user_data);
        // At the end of the text n is 0, which tells the reader that no more input follows.
        size_t n = std::min(capacity, m->text.size() - m->at);
        memcpy(buffer, m->text.data() + m->at, n);
        m->at += n;
        return n;
    }
};

// Starts reading source as a new message without HTTP header.
void restart(struct soap *s, message_source *source) {
    soap_end(s);
    soap_free(s);
    source->at = 0;
    s->user_data = source;
    s->recv_hook = message_source::feed;
    // Bytes left in the input buffer from the previous message would otherwise be read before the
    // new one; the fields below clear the parser's state in the same way.
    s->io_position = s->io_length = 0;
    s->lookahead = 0;
    s->nesting_level = 0;
    s->element_peeked = 0;
    s->status = STATUS_OK;
}

void BM_base64_stream_decode_quillon(benchmark::State &state) {
    context c;
    message_source source;
    std::string t = base64_text();
    // The text is cut into lines of 76 characters, so the decoder also has to skip line breaks:
    // 65536 characters give 862 full lines and one of 24.
    for (size_t k = 0; k < t.size(); k += 76) source.text += t.substr(k, 76) + "\n";
    source.text = "<v>" + source.text + "</v>";
    int n = 0;
    for (auto _ : state) {
        restart(c.s, &source);
        if (soap_element_begin_in(c.s, "v", 0, nullptr)) state.SkipWithError("no element");
        benchmark::DoNotOptimize(soap_getbase64(c.s, &n));
    }
    // Checks the length from the last iteration; n starts at 0, so a decoder that never sets it is
    // noticed as well.
    if (n != kBinary) state.SkipWithError("wrong length");
    state.SetBytesProcessed(state.iterations() * kBinary);
}
BENCHMARK(BM_base64_stream_decode_quillon);

}  // namespace

BENCHMARK_MAIN();

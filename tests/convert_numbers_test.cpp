// Integers, floats and doubles between text and value.
#include <float.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <charconv>
#include <limits>
#include <random>
#include <string>

#include "convert/convert_internal.h"
#include "convert_fixture.h"

namespace {

class ConvertNumbers : public ConvertContext {
protected:
    // Reads text with a fresh status; returns the status the reader gave.
    template <typename T, typename F>
    int read(F reader, const char *text, T *v) {
        s.status = STATUS_OK;
        return reader(&s, text, v);
    }
};

// One case of an integer reader: text, whether it is accepted and the value
// stored (stored even when refused).
struct int_case {
    const char *text;
    bool ok;
    long long value;
};

template <typename T, typename F>
void check_cases(struct soap *s, F reader, const int_case *cases, size_t n, const char *name) {
    for (size_t i = 0; i < n; i++) {
        const int_case &c = cases[i];
        T v = 0;
        s->status = STATUS_OK;
        int r = reader(s, c.text, &v);
        EXPECT_EQ(r, c.ok ? STATUS_OK : STATUS_TYPE_MISMATCH) << name << " \"" << c.text << "\"";
        EXPECT_EQ(s->status, r) << name << " \"" << c.text << "\"";
        EXPECT_EQ((long long)v, c.value) << name << " \"" << c.text << "\"";
    }
}
#define CHECK_CASES(T, reader, cases) \
    check_cases<T>(&s, reader, cases, sizeof cases / sizeof cases[0], #reader)

TEST_F(ConvertNumbers, SignedIntegersAtTheirBounds) {
    static const int_case bytes[] = {
        {"-128", true, -128},
        {"127", true, 127},
        {"128", false, -128},
        {"-129", false, 127},
        {"  42", true, 42},
        {"+5", true, 5},
        {"42 ", false, 42},
        {"12x", false, 12},
        {"", false, 0},
        {"-", false, 0},
        {" ", false, 0},
        {"0x1", false, 0},
        {"99999999999", false, -1},
    };
    CHECK_CASES(int8_t, soap_s2byte, bytes);
    static const int_case shorts[] = {
        {"-32768", true, -32768}, {"32767", true, 32767}, {"32768", false, -32768},
        {"-32769", false, 32767}, {"", false, 0},         {"\t\n7", true, 7},
    };
    CHECK_CASES(int16_t, soap_s2short, shorts);
    static const int_case ints[] = {
        {"-2147483648", true, INT32_MIN},
        {"2147483647", true, INT32_MAX},
        {"2147483648", false, INT32_MAX},
        {"-2147483649", false, INT32_MIN},
        {"99999999999", false, INT32_MAX},
        {"  42", true, 42},
        {"-0", true, 0},
        {"12x", false, 12},
        {"", true, 0},  // no digit is 0 outside strict mode
        {"  ", false, 0},
        {"+", false, 0},
        {"1.5", false, 1},
    };
    CHECK_CASES(int32_t, soap_s2int, ints);
    CHECK_CASES(int32_t, soap_s2long, ints);
}

TEST_F(ConvertNumbers, UnsignedIntegersAtTheirBounds) {
    static const int_case ubytes[] = {
        {"0", true, 0}, {"255", true, 255}, {"256", false, 0}, {"-1", false, 255},
        {"", false, 0}, {" 7", true, 7},    {"7a", false, 7},
    };
    CHECK_CASES(uint8_t, soap_s2unsignedByte, ubytes);
    static const int_case ushorts[] = {
        {"65535", true, 65535},
        {"65536", false, 0},
        {"-1", false, 65535},
        {"", false, 0},
    };
    CHECK_CASES(uint16_t, soap_s2unsignedShort, ushorts);
    static const int_case uints[] = {
        {"4294967295", true, 4294967295LL},
        {"4294967296", false, 4294967295LL},
        {"-1", true, 4294967295LL},  // negated modulo 2^32, as the C conversion does
        {"-4294967296", false, 4294967295LL},
        {"", true, 0},
        {"3 ", false, 3},
    };
    CHECK_CASES(uint32_t, soap_s2unsignedInt, uints);
    CHECK_CASES(uint32_t, soap_s2unsignedLong, uints);
}

TEST_F(ConvertNumbers, StrictModeRefusesAnEmptyNumber) {
    s.active_mode |= MODE_STRICT;
    int32_t i = 5;
    EXPECT_EQ(read(soap_s2int, "", &i), STATUS_TYPE_MISMATCH);
    uint32_t u = 5;
    EXPECT_EQ(read(soap_s2unsignedInt, "", &u), STATUS_TYPE_MISMATCH);
    EXPECT_EQ(read(soap_s2int, "17", &i), STATUS_OK);
    EXPECT_EQ(i, 17);
}

TEST_F(ConvertNumbers, SixtyFourBitIntegersIgnoreTrailingText) {
    struct case64 {
        const char *text;
        bool ok;
        int64_t value;
    };
    static const case64 cases[] = {
        {"12x", true, 12},
        {"-9223372036854775808", true, INT64_MIN},
        {"9223372036854775807", true, INT64_MAX},
        {"9223372036854775808", false, INT64_MAX},
        {"-9223372036854775809", false, INT64_MIN},
        {"  +3 and more", true, 3},
        {"", false, 0},
        {"x", false, 0},
    };
    for (const case64 &c : cases) {
        int64_t v = 0;
        EXPECT_EQ(read(soap_s2LONG64, c.text, &v), c.ok ? STATUS_OK : STATUS_TYPE_MISMATCH)
            << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    uint64_t u = 0;
    EXPECT_EQ(read(soap_s2ULONG64, "18446744073709551615", &u), STATUS_OK);
    EXPECT_EQ(u, UINT64_MAX);
    EXPECT_EQ(read(soap_s2ULONG64, "18446744073709551616", &u), STATUS_TYPE_MISMATCH);
    EXPECT_EQ(read(soap_s2ULONG64, "-1", &u), STATUS_OK);
    EXPECT_EQ(u, UINT64_MAX);
}

TEST_F(ConvertNumbers, ThousandsOfDigitsAreRefusedNotWrapped) {
    std::string digits(5000, '9');
    int32_t i = 0;
    EXPECT_EQ(read(soap_s2int, digits.c_str(), &i), STATUS_TYPE_MISMATCH);
    EXPECT_EQ(i, INT32_MAX);
    int64_t l = 0;
    EXPECT_EQ(read(soap_s2LONG64, digits.c_str(), &l), STATUS_TYPE_MISMATCH);
    uint64_t u = 0;
    EXPECT_EQ(read(soap_s2ULONG64, digits.c_str(), &u), STATUS_TYPE_MISMATCH);
    std::string zeros = std::string(5000, '0') + "42";
    EXPECT_EQ(read(soap_s2int, zeros.c_str(), &i), STATUS_OK);
    EXPECT_EQ(i, 42);
    double d = 0;
    EXPECT_EQ(read(soap_s2double, digits.c_str(), &d), STATUS_OK);
    EXPECT_TRUE(isinf(d));
}

TEST_F(ConvertNumbers, NullTextLeavesTheVariableAndStatus) {
    s.status = STATUS_EOF;
    int32_t i = 7;
    EXPECT_EQ(soap_s2int(&s, nullptr, &i), STATUS_EOF);
    EXPECT_EQ(i, 7);
    double d = 1.5;
    EXPECT_EQ(soap_s2double(&s, nullptr, &d), STATUS_EOF);
    EXPECT_EQ(d, 1.5);
    // A successful conversion reports the status as it stands.
    EXPECT_EQ(soap_s2int(&s, "3", &i), STATUS_EOF);
    EXPECT_EQ(i, 3);
}

TEST_F(ConvertNumbers, IntegerTextsRoundTrip) {
    EXPECT_STREQ(soap_byte2s(&s, -128), "-128");
    EXPECT_STREQ(soap_short2s(&s, -32768), "-32768");
    EXPECT_STREQ(soap_int2s(&s, INT32_MIN), "-2147483648");
    EXPECT_STREQ(soap_long2s(&s, 0), "0");
    EXPECT_STREQ(soap_LONG642s(&s, INT64_MIN), "-9223372036854775808");
    EXPECT_STREQ(soap_unsignedByte2s(&s, 255), "255");
    EXPECT_STREQ(soap_unsignedShort2s(&s, 65535), "65535");
    EXPECT_STREQ(soap_unsignedInt2s(&s, UINT32_MAX), "4294967295");
    EXPECT_STREQ(soap_ULONG642s(&s, UINT64_MAX), "18446744073709551615");
    std::mt19937_64 rng(7);
    for (int k = 0; k < 2000; k++) {
        int64_t v = (int64_t)rng() >> (rng() % 64);
        char expect[32];
        snprintf(expect, sizeof expect, "%lld", (long long)v);
        ASSERT_STREQ(soap_LONG642s(&s, v), expect);
        int64_t back = 0;
        ASSERT_EQ(read(soap_s2LONG64, soap_LONG642s(&s, v), &back), STATUS_OK);
        ASSERT_EQ(back, v);
        int32_t v32 = (int32_t)v;
        snprintf(expect, sizeof expect, "%d", v32);
        ASSERT_STREQ(soap_int2s(&s, v32), expect);
    }
}

TEST_F(ConvertNumbers, SpecialFloatWords) {
    struct special {
        const char *text;
        int kind;  // 1 INF, -1 -INF, 0 NaN
    };
    static const special words[] = {
        {"INF", 1},   {"inf", 1},   {"+INF", 1}, {"+inf", 1}, {"-INF", -1},
        {"-inf", -1}, {"xINF", -1}, {"NaN", 0},  {"nan", 0},  {"INF\"tail", 1},
    };
    for (const special &w : words) {
        float f = 0;
        double d = 0;
        EXPECT_EQ(read(soap_s2float, w.text, &f), STATUS_OK) << w.text;
        EXPECT_EQ(read(soap_s2double, w.text, &d), STATUS_OK) << w.text;
        if (w.kind == 0) {
            uint32_t fb;
            uint64_t db;
            memcpy(&fb, &f, 4);
            memcpy(&db, &d, 8);
            EXPECT_EQ(fb, 0xFFFFFFFFu) << w.text;
            EXPECT_EQ(db, ~0ull) << w.text;
        } else {
            EXPECT_EQ(f, w.kind * FLT_MAX) << w.text;
            EXPECT_EQ(d, w.kind * DBL_MAX) << w.text;
        }
    }
    EXPECT_STREQ(soap_float2s(&s, FLT_MAX), "INF");
    EXPECT_STREQ(soap_float2s(&s, std::numeric_limits<float>::infinity()), "INF");
    EXPECT_STREQ(soap_float2s(&s, -FLT_MAX), "-INF");
    EXPECT_STREQ(soap_float2s(&s, std::numeric_limits<float>::quiet_NaN()), "NaN");
    EXPECT_STREQ(soap_double2s(&s, DBL_MAX), "INF");
    EXPECT_STREQ(soap_double2s(&s, -std::numeric_limits<double>::infinity()), "-INF");
    EXPECT_STREQ(soap_double2s(&s, std::numeric_limits<double>::quiet_NaN()), "NaN");
    // The largest float below FLT_MAX is an ordinary number.
    EXPECT_STRNE(soap_float2s(&s, nextafterf(FLT_MAX, 0)), "INF");
}

TEST_F(ConvertNumbers, RealTextsAcceptedAndRefused) {
    struct real_case {
        const char *text;
        bool ok;
        double value;
    };
    static const real_case cases[] = {
        {"1.5", true, 1.5},  {"  -2.25", true, -2.25}, {"+3", true, 3},    {"1e3", true, 1000},
        {"1.5x", true, 1.5}, {"1.5 ", true, 1.5},      {"0x10", true, 16}, {".5", true, 0.5},
        {"", false, 0},      {"abc", false, 0},        {"  ", false, 0},   {"+-1", false, 0},
        {"-", false, 0},     {"1e-400", true, 0},
    };
    for (const real_case &c : cases) {
        double d = 0;
        EXPECT_EQ(read(soap_s2double, c.text, &d), c.ok ? STATUS_OK : STATUS_TYPE_MISMATCH)
            << c.text;
        if (c.ok) {
            EXPECT_EQ(d, c.value) << c.text;
        }
        float f = 0;
        EXPECT_EQ(read(soap_s2float, c.text, &f), c.ok ? STATUS_OK : STATUS_TYPE_MISMATCH)
            << c.text;
        if (c.ok) {
            EXPECT_EQ(f, (float)c.value) << c.text;
        }
    }
}

// The fast formatting of the "%G" family must give printf's text exactly.
TEST_F(ConvertNumbers, FastFormatsMatchPrintf) {
    static const char *formats[] = {"%G",   "%lG",  "%g",   "%lg",    "%.17lG", "%.17g",
                                    "%.9G", "%.0G", "%.1g", "%.15lg", "%.16G"};
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> unit(-1, 1);
    for (const char *f : formats) {
        for (int k = 0; k < 3000; k++) {
            double v;
            switch (k % 4) {
                case 0: {
                    uint64_t bits = rng();
                    memcpy(&v, &bits, 8);
                    if (!isfinite(v)) v = 0.1;
                    break;
                }
                case 1: v = unit(rng) * pow(10, (int)(rng() % 40) - 20); break;
                case 2: v = (double)(int64_t)(rng() % 2000000) - 1000000; break;
                default: v = (double)(float)unit(rng) * 1e5; break;
            }
            char expect[512], got[64];
            snprintf(expect, sizeof expect, f, v);
            ASSERT_GE(quillon::format_double_fast(got, f, v), 0) << f;
            ASSERT_STREQ(got, expect) << f << " " << v;
        }
        static const double edges[] = {0.0,      -0.0,    1e-320, DBL_MIN,
                                       999999.5, 9999995, 1e16,   123456789012345678.0,
                                       0.0001,   0.00001};
        for (double v : edges) {
            char expect[512], got[64];
            snprintf(expect, sizeof expect, f, v);
            ASSERT_GE(quillon::format_double_fast(got, f, v), 0) << f;
            ASSERT_STREQ(got, expect) << f << " " << v;
        }
    }
    // Formats outside the family go to printf.
    char buf[64];
    EXPECT_LT(quillon::format_double_fast(buf, "%f", 1.0), 0);
    EXPECT_LT(quillon::format_double_fast(buf, "%10G", 1.0), 0);
    EXPECT_LT(quillon::format_double_fast(buf, "%.30G", 1.0), 0);
    EXPECT_LT(quillon::format_double_fast(buf, "%Gx", 1.0), 0);
}

TEST_F(ConvertNumbers, ConfiguredFormatsAndDecimalComma) {
    EXPECT_STREQ(soap_double2s(&s, 0.1), "0.1");
    EXPECT_STREQ(soap_double2s(&s, 1e20), "1E+20");
    EXPECT_STREQ(soap_float2s(&s, 0.1f), "0.1");
    s.double_text_format = "%.3f";
    EXPECT_STREQ(soap_double2s(&s, 2.5), "2.500");
    // A format that writes a decimal comma still gives an XML number.
    s.double_text_format = "%.0f,5";
    EXPECT_STREQ(soap_double2s(&s, 2.0), "2.5");
    s.float_text_format = "%.2f";
    EXPECT_STREQ(soap_float2s(&s, 1.25f), "1.25");
}

// Doubles with few decimals are written as the general conversion of the
// C++ library writes them (its shortest digits, fixed from 0.0001 to below
// a million, else with an exponent), and read back to the same value.
TEST_F(ConvertNumbers, ShortDecimalsAsTheGeneralConversion) {
    auto general = [](double v) {
        char b[64];
        auto r = std::to_chars(b, b + sizeof b, v, std::chars_format::general);
        for (char *p = b; p < r.ptr; p++)
            if (*p == 'e') *p = 'E';
        return std::string(b, r.ptr);
    };
    struct double_case {
        double v;
        const char *text;
    };
    static const double_case cases[] = {
        {0.0, "0"},           {-0.0, "-0"},         {100, "100"},
        {12300, "12300"},     {100000, "100000"},   {999999.5, "999999.5"},
        {1e6, "1E+06"},       {1234567, "1.234567E+06"},
        {0.0001, "0.0001"},   {0.0012, "0.0012"},   {0.00012, "0.00012"},
        {1e-5, "1E-05"},      {0.1, "0.1"},         {2.675, "2.675"},
        {-42.0625, "-42.0625"}, {308.5, "308.5"},   {1e14, "1E+14"},
        {999999999999999, "9.99999999999999E+14"},  {1e15, "1E+15"},
        {123456789.0001, "1.234567890001E+08"}, {654321.0625, "654321.0625"},
    };
    for (const double_case &c : cases) {
        EXPECT_EQ(general(c.v), c.text) << c.v;  // what the C++ library says
        EXPECT_STREQ(soap_double2s(&s, c.v), c.text) << c.v;
    }
    // Integers and values of one to six decimals at every magnitude up to
    // the largest the short form takes and past it, their neighbours, and
    // random bit patterns.
    std::mt19937_64 rng(5);
    auto check = [&](double v) {
        std::string text = soap_double2s(&s, v);
        ASSERT_EQ(text, general(v)) << v;
        double back = 0;
        ASSERT_EQ(read(soap_s2double, text.c_str(), &back), STATUS_OK) << text;
        ASSERT_EQ(memcmp(&back, &v, sizeof v), 0) << text;
    };
    for (int k = 0; k < 200000; k++) {
        const int decimals = static_cast<int>(rng() % 7);
        const uint64_t digits = rng() % 10000000000000000ULL >> (rng() % 50);
        double v = static_cast<double>(digits) / pow(10, decimals);
        if (rng() & 1) v = -v;
        check(v);
        check(nextafter(v, 1e300));
        check(nextafter(v, -1e300));
        uint64_t bits = rng();
        memcpy(&v, &bits, sizeof v);
        if (isfinite(v) && fabs(v) < DBL_MAX) check(v);
    }
    for (double edge : {1e15, 1e15 - 1, 1e15 - 0.5, 1e15 - 0.125, 99999999999.9999, 0.0001,
                        0.00009999, 0.00015, 5e-5, 1e11 + 0.0001, 4503599627370495.5,
                        9007199254740991.0, 9007199254740993.0}) {
        check(edge);
        check(-edge);
        check(nextafter(edge, 0));
        check(nextafter(edge, 1e300));
    }
}

TEST_F(ConvertNumbers, DoublesRoundTripExactlyWithSeventeenDigits) {
    s.double_text_format = "%.17lG";
    std::mt19937_64 rng(3);
    for (int k = 0; k < 5000; k++) {
        uint64_t bits = rng();
        double v;
        memcpy(&v, &bits, 8);
        if (!isfinite(v) || fabs(v) >= DBL_MAX) continue;
        double back = 0;
        const char *t = soap_double2s(&s, v);
        ASSERT_EQ(read(soap_s2double, t, &back), STATUS_OK) << t;
        ASSERT_EQ(memcmp(&back, &v, 8), 0) << t;
    }
    // With the default format a float survives the trip within 6 digits.
    float f = 0;
    ASSERT_EQ(read(soap_s2float, soap_float2s(&s, 3.14159f), &f), STATUS_OK);
    EXPECT_EQ(f, 3.14159f);
}

// Short decimal texts, the kind a peer writes most, read to the same bits
// as the C library reads them, at the edges of exactness too: 2^53 and
// beyond, the largest exact powers of ten, many digits, signed zeros.
TEST_F(ConvertNumbers, ShortDecimalsReadToTheLastBit) {
    auto same_as_strtod = [&](const char *t) {
        double d = 0;
        ASSERT_EQ(read(soap_s2double, t, &d), STATUS_OK) << t;
        double want = strtod(t, nullptr);
        ASSERT_EQ(memcmp(&d, &want, sizeof d), 0) << t << ": " << d << " != " << want;
    };
    static const char *const edges[] = {
        "0", "-0", "+0", "0.0", "-0.0", "-0e5", "00012.5000", "9007199254740992",
        "9007199254740993", "9007199254740995", "-9007199254740993", "18446744073709551615",
        "1234567890123456789", "12345678901234567890", "0.1", "0.2", "0.3", "1e22", "1e23",
        "1e-22", "1e-23", "123456789e22", "4.35e-5", "1.7976931348623157e308", "5e-324",
        "2.2250738585072014e-308", "3.141592653589793", "1E+2", "1e+0", "1.e1", ".25e-1",
        "0.000000000000000000000000000001", "100000000000000000000000", "1e00000000000000000022"};
    for (const char *t : edges) same_as_strtod(t);
    std::mt19937_64 rng(11);
    char buf[64];
    for (int k = 0; k < 20000; k++) {
        uint64_t mantissa = rng() >> (rng() % 64);
        int point = static_cast<int>(rng() % 21);
        int exponent = static_cast<int>(rng() % 61) - 30;
        std::string digits = std::to_string(mantissa);
        if (point && point < static_cast<int>(digits.size()))
            digits.insert(digits.size() - static_cast<size_t>(point), ".");
        snprintf(buf, sizeof buf, "%s%s%s", rng() % 2 ? "-" : "", digits.c_str(),
                 k % 3 ? "" : ("e" + std::to_string(exponent)).c_str());
        same_as_strtod(buf);
    }
}

}  // namespace

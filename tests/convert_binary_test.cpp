// base64 and hex texts of binary data, whole in memory.
#include <openssl/evp.h>
#include <string.h>

#include <random>
#include <string>

#include "convert_fixture.h"

namespace {

// Checks the base64 and hex converters in both directions on texts held whole in memory: fixed
// cases, random data compared with OpenSSL, caller buffers that are too small, failing allocations
// and a value of 12 MiB. Both decoding helpers go through one template, which clears the status of
// the shared context s, passes no buffer so that the converter supplies the memory, and copies the
// reported number of bytes, so zero bytes in the data survive. Tests that call a decoder directly
// set the status themselves first.
class ConvertBinary : public ConvertContext {
protected:
    // Decodes a whole text with soap_base642s or soap_hex2s.
    template <typename F>
    std::string decode(F decoder, const char *text) {
        // A decoder that left the length unset would make std::string(p, -1) throw instead of
        // passing as an empty result.
        int n = -1;
        s.status = STATUS_OK;
        const char *p = decoder(&s, text, nullptr, 0, &n);
        EXPECT_NE(p, nullptr) << text;
        return p ? std::string(p, n) : std::string();
    }
    std::string decode64(const char *text) { return decode(soap_base642s, text); }
    std::string decodehex(const char *text) { return decode(soap_hex2s, text); }
};

const unsigned char *bytes(const char *t) { return reinterpret_cast<const unsigned char *>(t); }

TEST_F(ConvertBinary, Base64Encoding) {
    struct enc_case {
        const char *in;
        const char *out;
    };
    static const enc_case cases[] = {
        {"abc", "YWJj"}, {"ab", "YWI="}, {"a", "YQ=="}, {"", ""}, {"abcd", "YWJjZA=="},
    };
    for (const enc_case &c : cases)
        EXPECT_STREQ(soap_s2base64(&s, bytes(c.in), nullptr, (int)strlen(c.in)), c.out);
    // A null input gives an empty text even with a length of 5, so the length is not acted on
    // without data.
    EXPECT_STREQ(soap_s2base64(&s, nullptr, nullptr, 5), "");
    char buf[16];
    // The bits of ff fe split into 111111, 111111 and 1110 padded to 111000, that is 63, 63 and
    // 56, which the alphabet writes as '/', '/' and '4'. With a caller's buffer the result is that
    // buffer.
    EXPECT_EQ(soap_s2base64(&s, bytes("\xff\xfe"), buf, 2), buf);
    EXPECT_STREQ(buf, "//4=");
}

TEST_F(ConvertBinary, Base64DecodingIsLenient) {
    struct dec_case {
        const char *text;
        std::string bytes;
    };
    const dec_case cases[] = {
        {"YWJj", "abc"},      {"YW Jj", "abc"},        {"YW\r\nJj\n", "abc"}, {"YQ==", "a"},
        {"YQ", "a"},          {"YWI=", "ab"},          {"YWI", "ab"},         {"Y", ""},
        {"YQ==garbage", "a"},                           // what follows '=' is ignored
        {"=YWJj", ""},        {"\x01YWJj\x7f", "abc"},  // outside '+'..'z': skipped
    };
    for (const dec_case &c : cases) EXPECT_EQ(decode64(c.text), c.bytes) << c.text;
    // A character of the range that is not in the alphabet corrupts its
    // group rather than being refused.
    EXPECT_EQ(decode64("YW:j").size(), 3u);
    EXPECT_NE(decode64("YW:j"), "abc");
    int n = 9;
    s.status = STATUS_OK;
    EXPECT_STREQ(soap_base642s(&s, "", nullptr, 0, &n), "");
    EXPECT_EQ(n, 0);
    // An empty text decodes to an empty string of length 0, while a null text gives a null result.
    s.status = STATUS_EOF;
    EXPECT_EQ(soap_base642s(&s, nullptr, nullptr, 0, &n), nullptr);
}

TEST_F(ConvertBinary, Base64NeverWritesPastTheCallersBuffer) {
    // The text decodes to the eight bytes abcdefgh, so each of these sizes is too small for it.
    for (uint64_t size = 0; size <= 7; size++) {
        char buf[16];
        memset(buf, '#', sizeof buf);
        int n = -1;
        s.status = STATUS_OK;
        ASSERT_EQ(soap_base642s(&s, "YWJjZGVmZ2g=", buf, size, &n), buf);
        // The decoder may stop short of the full size; what it did store has to be a correct
        // beginning of the data.
        EXPECT_LE((uint64_t)n, size);
        EXPECT_EQ(std::string(buf, n), std::string("abcdefgh").substr(0, n));
        // The check starts at buf[size], so even a terminating zero behind the data would be
        // caught.
        for (size_t i = size; i < sizeof buf; i++) ASSERT_EQ(buf[i], '#') << size;
    }
}

TEST_F(ConvertBinary, Base64RoundTripsAgainstOpenSSL) {
    std::mt19937 rng(5);
    // Running through consecutive lengths covers the three remainders modulo 3, hence no padding,
    // one '=' and two.
    for (int len = 0; len < 200; len++) {
        std::string data(len, '\0');
        for (char &c : data) c = (char)rng();
        const char *t = soap_s2base64(&s, bytes(data.data()), nullptr, len);
        ASSERT_NE(t, nullptr);
        // Four characters for each started group of three bytes, plus the zero that
        // EVP_EncodeBlock appends: 4 bytes need 4 * 2 + 1 = 9.
        std::string ref(4 * ((len + 2) / 3) + 1, '\0');
        EVP_EncodeBlock((unsigned char *)&ref[0], bytes(data.data()), len);
        ASSERT_STREQ(t, ref.c_str());
        ASSERT_EQ(decode64(t), data);
    }
}

TEST_F(ConvertBinary, HexBothWays) {
    unsigned char in[] = {0xAB, 0x01};
    EXPECT_STREQ(soap_s2hex(&s, in, nullptr, 2), "ab01");
    EXPECT_STREQ(soap_s2hex(&s, nullptr, nullptr, 2), "");
    struct hex_case {
        const char *text;
        std::string bytes;
    };
    const hex_case cases[] = {
        {"ab01", std::string("\xab\x01", 2)},
        {"AB01", std::string("\xab\x01", 2)},
        {"0aF", std::string("\x0a", 1)},  // a lone final digit is dropped
        {"fF", "\xff"},
        {"z0", "\xb0"},  // not refused: 'z' counts as 11 by the digit rule
    };
    for (const hex_case &c : cases) EXPECT_EQ(decodehex(c.text), c.bytes) << c.text;
    char buf[4];
    memset(buf, '#', sizeof buf);
    int n = -1;
    // The text holds five bytes but the buffer is declared as two: decoding stops there, and
    // buf[2] shows that no terminating zero follows.
    EXPECT_EQ(soap_hex2s(&s, "0102030405", buf, 2, &n), buf);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(buf[2], '#');
    std::mt19937 rng(9);
    std::string data(1000, '\0');
    for (char &c : data) c = (char)rng();
    EXPECT_EQ(decodehex(soap_s2hex(&s, bytes(data.data()), nullptr, 1000)), data);
}

TEST_F(ConvertBinary, AllocationFailuresAreOutOfMemory) {
    for_each_allocation_failure([&](long) {
        s.status = STATUS_OK;
        int n = 0;
        // The chain stops at the first call that returns null, so the status checked below is the
        // one that call left.
        bool failed = !soap_s2base64(&s, bytes("abc"), nullptr, 3) ||
                      !soap_base642s(&s, "YWJj", nullptr, 0, &n) ||
                      !soap_s2hex(&s, bytes("abc"), nullptr, 3) ||
                      !soap_hex2s(&s, "616263", nullptr, 0, &n);
        if (failed) {
            EXPECT_EQ(s.status, STATUS_OUT_OF_MEMORY);
        }
        soap_end(&s);
        return failed;
    });
}

TEST_F(ConvertBinary, ManyMegabytes) {
    const int len = 12 << 20;
    std::string data(len, '\0');
    // The product wraps modulo 2^32 and its top byte is kept, which gives the same varied data on
    // each run; i = 1 gives 0x9E.
    for (int i = 0; i < len; i++) data[i] = (char)(i * 2654435761u >> 24);
    const char *t = soap_s2base64(&s, bytes(data.data()), nullptr, len);
    ASSERT_NE(t, nullptr);
    // 12582912 bytes are a multiple of 3, so the text has 16777216 characters and no padding.
    EXPECT_EQ(strlen(t), (size_t)(len + 2) / 3 * 4);
    EXPECT_EQ(decode64(t), data);
    const char *h = soap_s2hex(&s, bytes(data.data()), nullptr, len);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(decodehex(h), data);
}

}  // namespace

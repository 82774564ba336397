// base64 and hex streamed into the output path.
#include <ctype.h>
#include <openssl/evp.h>
#include <string.h>

#include <string>

#include "convert_fixture.h"

namespace {

using ConvertStream = OutputContext;

// Streams byte buffers through soap_putbase64 and soap_puthex and compares what was sent with
// fixed texts, with OpenSSL's encoder and with the whole-text hex conversion. It also checks the
// counting pass and a transport that fails. This helper only changes the pointer type; the text it
// is given must stay alive during the call.
const unsigned char *bytes(const char *t) { return reinterpret_cast<const unsigned char *>(t); }

TEST_F(ConvertStream, Base64AndHexWritten) {
    struct put_case {
        const char *in;
        const char *base64;
        const char *hex;
    };
    static const put_case cases[] = {
        {"abc", "YWJj", "616263"},    {"ab", "YWI=", "6162"}, {"a", "YQ==", "61"}, {"", "", ""},
        {"\xAB\x01", "qwE=", "AB01"},
    };
    for (const put_case &c : cases) {
        // No input here contains a zero byte, so strlen gives the full length. Lengths 3, 2 and 1
        // cover no, one and two padding characters.
        int n = (int)strlen(c.in);
        EXPECT_EQ(written([&] { return soap_putbase64(&s, bytes(c.in), n); }), c.base64);
        EXPECT_EQ(written([&] { return soap_puthex(&s, bytes(c.in), n); }), c.hex);
    }
    // A null pointer writes nothing even with a length of 5, and that is not an error.
    EXPECT_EQ(written([&] { return soap_putbase64(&s, nullptr, 5); }), "");
    EXPECT_EQ(last_status, STATUS_OK);
    EXPECT_EQ(written([&] { return soap_puthex(&s, nullptr, 5); }), "");
}

TEST_F(ConvertStream, ManyMegabytesMatchOpenSSLAndTheCount) {
    const int len = 9 << 20;
    std::string data(len, '\0');
    // The product is unsigned, so it wraps at 32 bits without overflow; its top byte gives varied
    // data that is the same in every run.
    for (int i = 0; i < len; i++) data[i] = (char)(i * 2654435761u >> 24);
    const unsigned char *p = bytes(data.data());
    // EVP_EncodeBlock also writes a terminating zero, hence the extra byte, which the resize
    // removes. The 9437184 bytes divide by 3, giving 12582912 characters without padding.
    std::string ref(4 * ((len + 2) / 3) + 1, '\0');
    int refn = EVP_EncodeBlock((unsigned char *)&ref[0], p, len);
    ref.resize(refn);
    EXPECT_EQ(written([&] { return soap_putbase64(&s, p, len); }), ref);
    // The counting pass measures the same length without sending.
    wire.clear_sent();
    ASSERT_EQ(soap_begin_count(&s), STATUS_OK);
    ASSERT_EQ(soap_putbase64(&s, p, len), STATUS_OK);
    ASSERT_EQ(soap_end_count(&s), STATUS_OK);
    EXPECT_EQ(s.byte_count, ref.size());
    EXPECT_TRUE(wire.sent.empty());
    std::string hex = written([&] { return soap_puthex(&s, p, len); });
    // The streamed hex is the upper-case form of the whole-text conversion.
    std::string lower = soap_s2hex(&s, p, nullptr, len);
    for (char &c : lower) c = (char)toupper((unsigned char)c);
    EXPECT_EQ(hex, lower);
}

TEST_F(ConvertStream, FailingTransportStopsTheWriters) {
    wire.send_fail_at_call = 0;
    s.output_mode = MODE_XFER_DIRECT;
    std::string data(100000, 'x');
    ASSERT_EQ(soap_begin_send(&s), STATUS_OK);
    EXPECT_EQ(soap_putbase64(&s, bytes(data.data()), (int)data.size()), STATUS_EOF);
    EXPECT_EQ(s.status, STATUS_EOF);
    // The status is not reset in between: after the first failure the hex writer must report
    // STATUS_EOF as well.
    EXPECT_EQ(soap_puthex(&s, bytes(data.data()), (int)data.size()), STATUS_EOF);
}

}  // namespace

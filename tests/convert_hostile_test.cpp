// Random texts through every text reader: each ends with a clear status
// and stays inside its buffers (the sanitizer build checks the latter).
#include <string.h>

#include <random>
#include <string>

#include "convert_fixture.h"

namespace {

using ConvertHostile = ConvertContext;

// Texts made of the characters these readers look at, plus any byte.
std::string random_text(std::mt19937 &rng) {
    static const char kChars[] = "0123456789+-.:eEiInNfFaA[], \t\nTZ=/xyz\"";
    size_t n = rng() % 64;
    if (rng() % 16 == 0) n += rng() % 4000;
    std::string t;
    for (size_t i = 0; i < n; i++)
        t += rng() % 8 ? kChars[rng() % (sizeof kChars - 1)] : (char)(1 + rng() % 255);
    return t;
}

bool clear_status(int r) { return r == STATUS_OK || r == STATUS_TYPE_MISMATCH; }

TEST_F(ConvertHostile, RandomTextsGetAClearStatus) {
    std::mt19937 rng(12345);
    for (int k = 0; k < 20000; k++) {
        std::string t = random_text(rng);
        const char *p = t.c_str();
        s.status = STATUS_OK;
        int8_t i8;
        int16_t i16;
        int32_t i32;
        int64_t i64;
        uint8_t u8;
        uint16_t u16;
        uint32_t u32;
        uint64_t u64;
        float f;
        double d;
        // Each reader from a clean status.
        auto read = [&](auto reader, auto *v) {
            s.status = STATUS_OK;
            return clear_status(reader(&s, p, v));
        };
        ASSERT_TRUE(read(soap_s2byte, &i8) && read(soap_s2short, &i16) && read(soap_s2int, &i32) &&
                    read(soap_s2LONG64, &i64) && read(soap_s2unsignedByte, &u8) &&
                    read(soap_s2unsignedShort, &u16) && read(soap_s2unsignedInt, &u32) &&
                    read(soap_s2ULONG64, &u64) && read(soap_s2float, &f) &&
                    read(soap_s2double, &d));
        s.status = STATUS_OK;
        ASSERT_EQ(soap_s2dateTime(&s, p, &i64), STATUS_OK);
        int n = -1;
        char small[5];
        ASSERT_NE(soap_base642s(&s, p, small, sizeof small, &n), nullptr);
        ASSERT_LE(n, 5);
        ASSERT_NE(soap_hex2s(&s, p, small, sizeof small, &n), nullptr);
        ASSERT_LE(n, 5);
        ASSERT_NE(soap_base642s(&s, p, nullptr, 0, &n), nullptr);
        ASSERT_NE(soap_hex2s(&s, p, nullptr, 0, &n), nullptr);
        int offset, sizes[3] = {1, 1, 1};
        int count = soap_getsize(p, rng() % 2 ? random_text(rng).c_str() : nullptr, &offset);
        ASSERT_LE(count, SOAP_MAX_ARRAY_ELEMENTS);
        if (count >= 0) {
            ASSERT_GE(offset, 0);
        }
        ASSERT_LE(soap_getsizes(p, sizes, 3), SOAP_MAX_ARRAY_ELEMENTS);
        int offsets[3];
        soap_getoffsets(p, sizes, offsets, 3);
        if (k % 100 == 0) soap_end(&s);
    }
}

}  // namespace

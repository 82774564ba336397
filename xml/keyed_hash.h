// A keyed hash of short byte strings (SipHash-1-3) for the indexes that
// hold names a peer chooses: without the key, which is drawn at random,
// nobody can choose names that meet in one slot.
#ifndef QUILLON_XML_KEYED_HASH_H
#define QUILLON_XML_KEYED_HASH_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace quillon {

struct sip_state {
    uint64_t v0, v1, v2, v3;
    static uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }
    void round() {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    }
    void absorb(uint64_t m) {
        v3 ^= m;
        round();
        v0 ^= m;
    }
};

inline uint64_t keyed_hash(const uint64_t key[2], const char *p, size_t n) {
    sip_state s = {key[0] ^ 0x736f6d6570736575ull, key[1] ^ 0x646f72616e646f6dull,
                   key[0] ^ 0x6c7967656e657261ull, key[1] ^ 0x7465646279746573ull};
    uint64_t last = static_cast<uint64_t>(n) << 56;
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t m;
        memcpy(&m, p, 8);
        s.absorb(m);
    }
    for (size_t i = 0; i < n; i++)
        last |= static_cast<uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    s.absorb(last);
    s.v2 ^= 0xff;
    s.round();
    s.round();
    s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace quillon

#endif

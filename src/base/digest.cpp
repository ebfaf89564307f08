// SHA-1 (FIPS 180-4) and MD5 (RFC 1321) of a block of memory, for the
// build-id note of ELF output.
#include "support.h"

#include <cstring>

namespace {

// Computes the two digests over a message held whole in memory. padded_blocks cuts it into 64-byte
// blocks, builds the padded end in a local buffer and hands each block in order to a lambda, which
// mixes it into the chaining words h of the calling digest function. The digests differ in byte
// order, round functions and number of words, and h is written to out only after the last block.
// rol rotates left and needs n from 1 to 31, since a shift by 32 is undefined.
uint32_t rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// The message padded as both digests pad it: a 1 bit, zeros, and the bit
// length in 64 bits (big-endian for SHA-1, little-endian for MD5), to a
// multiple of 64 bytes. `block` is called for every 64-byte block.
template <class F> void padded_blocks(const uint8_t* data, size_t len, bool be_length, F block)
{
    size_t whole = len / 64 * 64;
    for (size_t k = 0; k < whole; k += 64)
        block(data + k);
    uint8_t tail[128] = {};
    size_t rest = len - whole;
    memcpy(tail, data + whole, rest);
    tail[rest] = 0x80;
    // The 0x80 byte and the 8 length bytes must fit behind the rest, so up to 55 left-over bytes
    // need one block and 56 to 63 need two. For len 120 the rest is 56, 56 + 9 is over 64, n
    // becomes 128 and the length 960 lands in tail[120] to tail[127].
    size_t n = rest + 1 + 8 <= 64 ? 64 : 128;
    uint64_t bits = static_cast<uint64_t>(len) * 8;
    if (be_length)
        write64be(tail + n - 8, bits);
    else
        write64le(tail + n - 8, bits);
    // Runs for an empty message too, which is then a single block of 0x80 and zeros.
    block(tail);
    if (n == 128)
        block(tail + 64);
}

} // namespace

void sha1_digest(const uint8_t* data, size_t len, uint8_t out[20])
{
    uint32_t h[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
    padded_blocks(data, len, true, [&](const uint8_t* b) {
        uint32_t w[80];
        for (int t = 0; t < 16; t++)
            w[t] = read32be(b + 4 * t);
        // Each word is made from words up to 16 places back, so the order must be ascending.
        for (int t = 16; t < 80; t++)
            w[t] = rol(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
        uint32_t a = h[0], bb = h[1], c = h[2], d = h[3], e = h[4];
        for (int t = 0; t < 80; t++) {
            uint32_t f, k;
            if (t < 20) {
                f = (bb & c) | (~bb & d);
                k = 0x5a827999;
            } else if (t < 40) {
                f = bb ^ c ^ d;
                k = 0x6ed9eba1;
            } else if (t < 60) {
                f = (bb & c) | (bb & d) | (c & d);
                k = 0x8f1bbcdc;
            } else {
                f = bb ^ c ^ d;
                k = 0xca62c1d6;
            }
            // Computed before the shift below, which overwrites a to e from the last to the first
            // so that each old value moves on by one place.
            uint32_t tmp = rol(a, 5) + f + e + k + w[t];
            e = d;
            d = c;
            c = rol(bb, 30);
            bb = a;
            a = tmp;
        }
        h[0] += a;
        h[1] += bb;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    });
    for (int k = 0; k < 5; k++)
        write32be(out + 4 * k, h[k]);
}

void md5_digest(const uint8_t* data, size_t len, uint8_t out[16])
{
    static const uint32_t K[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
    static const int S[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 5, 9,  14, 20, 5, 9,
                              14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                              4, 11, 16, 23, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
    uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    padded_blocks(data, len, false, [&](const uint8_t* b) {
        uint32_t m[16];
        for (int t = 0; t < 16; t++)
            m[t] = read32le(b + 4 * t);
        uint32_t a = h[0], bb = h[1], c = h[2], d = h[3];
        for (int t = 0; t < 64; t++) {
            uint32_t f;
            int g;
            if (t < 16) {
                f = (bb & c) | (~bb & d);
                g = t;
            } else if (t < 32) {
                f = (d & bb) | (~d & c);
                // Each group of 16 steps reads the message words in another order; for t = 17 this
                // is (85 + 1) % 16 = 6.
                g = (5 * t + 1) % 16;
            } else if (t < 48) {
                f = bb ^ c ^ d;
                g = (3 * t + 5) % 16;
            } else {
                f = c ^ (bb | ~d);
                g = (7 * t) % 16;
            }
            // Keeps the old d, which becomes a only after the new bb has been made from the old a.
            uint32_t tmp = d;
            d = c;
            c = bb;
            bb = bb + rol(a + f + K[t] + m[g], S[t]);
            a = tmp;
        }
        h[0] += a;
        h[1] += bb;
        h[2] += c;
        h[3] += d;
    });
    // Little-endian here, as for the input words and the length; SHA-1 uses big-endian for all
    // three.
    for (int k = 0; k < 4; k++)
        write32le(out + 4 * k, h[k]);
}

/*
 * Checks SHA3-256 digests against known values and checks that feeding a message in pieces gives
 * the same digest as hashing it at once.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Sha3.h"

using vusk::Sha3;

TEST(Sha3Test, PublishedVectors) {
    // One object serves all three messages, so hash must not carry state from one call into the
    // next.
    Sha3 sha;
    EXPECT_EQ(sha.hash(std::string()), "a7ffc6f8bf1ed76651c14756a061d662f580ff4de43b49fa82d80a4b80f8434a");
    EXPECT_EQ(sha.hash("abc"), "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532");
    EXPECT_EQ(sha.hash("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "41c0dba2a9d6240849100376a8235e2c82e1b9998a999e21db32dd97496d3376");
}

TEST(Sha3Test, ChunkedDigestEqualsOneShot) {
    std::vector<unsigned char> msg(1000);
    for (size_t i = 0; i < msg.size(); ++i) msg[i] = static_cast<unsigned char>(i * 7 + 3);
    const std::string expected = Sha3().hash(msg.data(), msg.size());
    // The block is 136 bytes, so the pieces fall short of it, match it and overrun it; 1024 takes
    // the whole message in one add.
    for (size_t piece : {1u, 135u, 136u, 137u, 1024u}) {
        Sha3 sha;
        for (size_t off = 0; off < msg.size(); off += piece)
            sha.add(msg.data() + off, std::min(piece, msg.size() - off));
        EXPECT_EQ(sha.getHash(), expected) << "pieces of " << piece;
    }
    // Messages of exactly one block and one byte short of it exercise the padding edges.
    for (size_t n : {135u, 136u}) {
        Sha3 a, b;
        a.add(msg.data(), n);
        EXPECT_EQ(a.getHash(), b.hash(msg.data(), n));
    }
}

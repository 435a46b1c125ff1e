#include "md5.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Hex(const unsigned char* d) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < 16; ++i) {
    s += digits[d[i] >> 4];
    s += digits[d[i] & 15];
  }
  return s;
}

std::string Digest(const std::string& text, size_t piece) {
  MD5_CTX ctx;
  MD5Init(&ctx);
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t off = 0; off < text.size(); off += piece) {
    size_t n = std::min(piece, text.size() - off);
    MD5Update(&ctx, p + off, static_cast<unsigned int>(n));
  }
  unsigned char d[16];
  MD5Final(d, &ctx);
  return Hex(d);
}

struct Vector {
  const char* input;
  const char* digest;
};

// The test suite of RFC 1321, appendix A.5.
const Vector kRfcSuite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5, RfcSuiteInOnePieceAndInPieces) {
  for (const auto& v : kRfcSuite) {
    SCOPED_TRACE(v.input);
    EXPECT_EQ(Digest(v.input, 1 << 20), v.digest);
    // Pieces that straddle the 64-byte block boundary in every way.
    for (size_t piece : {1, 3, 7, 63, 64, 65}) EXPECT_EQ(Digest(v.input, piece), v.digest);
  }
}

TEST(Md5, PaddingBoundaryLengths) {
  // 55, 56 and 64 bytes end in the three different padding cases; compare the one-shot
  // digest with byte-at-a-time feeding and with the known digest of 64 'a's.
  for (size_t len : {55, 56, 57, 63, 64, 119, 120, 128}) {
    std::string text(len, 'a');
    SCOPED_TRACE(len);
    EXPECT_EQ(Digest(text, 1 << 20), Digest(text, 1));
  }
  EXPECT_EQ(Digest(std::string(64, 'a'), 64), "014842d480b571495a4a0363793f7367");
}

}  // namespace

// ENP/1 framing: frames whole and in pieces, and what makes a stream unusable;
// the module loader.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "internal/wire.h"
#include "tidings.h"

namespace tidings::wire {
namespace {

// Runs encoded and hand-written ENP/1 bytes through the frame reader, then checks the argument
// validators and the symbol lookup. The first test joins seven frames and feeds one Reader a byte
// at a time, which passes every split point inside headers and blocks; a single Next per byte is
// enough, since a byte can complete at most one frame. The broken streams get a fresh Reader for
// each row.
TEST(TidingsWire, EncodedFramesReadBackByteByByte) {
  // Length 5 keeps the NUL; together with the line break it shows that bodies are cut by count,
  // not by content.
  const std::string body("a\0b\nc", 5);
  std::string stream = Hello() + Subs("00a1", "enp:///t?x=1") + Ntfy("0zz9", "t?a=b", "renl n s 7", body) +
                       Deliver(42, "00a1", "t?a=b", "", body) + Reply("0001", -5) + Ack(42, 3) +
                       Logout("0002");
  Reader r;
  std::vector<Frame> frames;
  for (char c : stream) {
    r.Feed(&c, 1);
    Frame f;
    std::string error;
    auto st = r.Next(&f, &error);
    ASSERT_NE(st, Reader::Status::kError) << error;
    if (st == Reader::Status::kFrame) frames.push_back(f);
  }
  ASSERT_EQ(frames.size(), 7u);
  EXPECT_EQ(frames[0].verb, "HELLO");
  EXPECT_EQ(frames[0].args[0], "ENP/1");
  EXPECT_EQ(frames[1].ref, "enp:///t?x=1");
  EXPECT_EQ(frames[2].tag, "renl n s 7");
  EXPECT_EQ(frames[2].body, body);
  EXPECT_EQ(frames[3].args[0], "42");
  EXPECT_EQ(frames[3].args[1], "00a1");
  EXPECT_EQ(frames[3].body, body);
  EXPECT_EQ(frames[4].args[1], "-5");
  EXPECT_EQ(frames[5].verb, "ACK");
  EXPECT_EQ(frames[6].verb, "LOGOUT");
}

TEST(TidingsWire, BrokenFramesTable) {
  // The over-limit rows announce a length and send no block, so the reader has to refuse on the
  // header alone. The long line is 256 bytes without a line break, already the whole limit with no
  // room left for the "\n".
  struct Row {
    const char* name;
    std::string bytes;
  } rows[] = {
      {"unknown verb", "PUBLISH 0001 1 0 0\nx"},
      {"too few tokens", "SUBS 0001\n"},
      {"too many tokens", "REPLY 0001 0 0\n"},
      {"double blank", "REPLY  0001 0\n"},
      {"negative count", "SUBS 0001 -1\n"},
      {"count not decimal", "SUBS 0001 0x10\n"},
      {"reference over the limit", "SUBS 0001 " + std::to_string(TIDINGS_MAX_REF + 1) + "\n"},
      {"tag over the limit", "NTFY 0001 1 256 0\n"},
      {"body over the limit", "NTFY 0001 1 0 " + std::to_string(TIDINGS_MAX_BODY + 1) + "\n"},
      {"header line too long", std::string(TIDINGS_MAX_LINE, 'A')},
      {"empty line", "\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Reader r;
    r.Feed(row.bytes.data(), row.bytes.size());
    Frame f;
    std::string error;
    EXPECT_EQ(r.Next(&f, &error), Reader::Status::kError);
  }
}

TEST(TidingsWire, ArgumentChecks) {
  EXPECT_TRUE(IsRequestId("0az9"));
  EXPECT_FALSE(IsRequestId("0aZ9"));
  EXPECT_FALSE(IsRequestId("000"));
  EXPECT_TRUE(IsToken("tb-1.x_Y"));
  // One over the longest token, 64 characters.
  EXPECT_FALSE(IsToken(std::string(65, 'a')));
  EXPECT_FALSE(IsToken("a b"));
  EXPECT_FALSE(IsCleanRef(""));
  EXPECT_FALSE(IsCleanRef("t?a=\x7f"));
  EXPECT_TRUE(IsCleanRef("t?a=b c"));
  // One above INT32_MAX; the most negative value in the next line still fits.
  EXPECT_FALSE(ParseStatus("2147483648"));
  EXPECT_EQ(ParseStatus("-2147483648").value(), INT32_MIN);
  auto tag = ParseRenlTag(RenlTag("zrAlarm", "s-1", 12));
  ASSERT_TRUE(tag);
  EXPECT_EQ(tag->name, "zrAlarm");
  EXPECT_EQ(tag->msg, 12u);
  EXPECT_FALSE(ParseRenlTag("renl zrAlarm s-1"));
}

TEST(TidingsModules, LoadSymbol) {
  EXPECT_EQ(ens_load_symbol("libtidings", "avpl_load"), reinterpret_cast<void*>(&avpl_load));
  // Cleared so that ENOENT can only come from the call that follows.
  errno = 0;
  EXPECT_EQ(ens_load_symbol("libtidings", "no_such_symbol"), nullptr);
  EXPECT_EQ(errno, ENOENT);
  errno = 0;
  EXPECT_EQ(ens_load_symbol("libno-such-module", "enp_init"), nullptr);
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
}  // namespace tidings::wire

#include "calstrm.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Data(const calstrm* s) {
  return std::string(calstrm_getbuffer(s), static_cast<size_t>(calstrm_getlength(s)));
}

TEST(CalstrmTest, NewWithoutPreallocationHasNoBufferUntilFirstWrite) {
  calstrm* s = calstrm_new(0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(calstrm_getbuffer(s), nullptr);
  EXPECT_EQ(calstrm_get_chunksize(s), 4096);
  EXPECT_EQ(calstrm_write(s, "0123456789", 10), 10);
  EXPECT_EQ(s->capacity, 4106);
  EXPECT_EQ(s->length, 10);
  EXPECT_EQ(s->position, 10);
  EXPECT_EQ(Data(s), "0123456789");
  EXPECT_EQ(calstrm_delete(s), 0);
}

TEST(CalstrmTest, WritingExactlyTheFreeSpaceGrows) {
  calstrm* s = calstrm_new(1);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->capacity, 4096);
  std::string a(4000, 'a');
  ASSERT_EQ(calstrm_write(s, a.data(), 4000), 4000);
  EXPECT_EQ(s->capacity, 4096);
  std::string b(96, 'b');  // free space is 96: equal is not enough
  ASSERT_EQ(calstrm_write(s, b.data(), 96), 96);
  EXPECT_EQ(s->capacity, 4096 + 96 + 4096);
  EXPECT_EQ(Data(s), a + b);
  EXPECT_GT(s->capacity, s->length);
  calstrm_delete(s);
}

TEST(CalstrmTest, ChunkSizeControlsGrowth) {
  calstrm* s = calstrm_new(0);
  calstrm_set_chunksize(s, 16);
  calstrm_set_chunksize(s, 0);  // refused
  EXPECT_EQ(calstrm_get_chunksize(s), 16);
  calstrm_write(s, "abc", 3);
  EXPECT_EQ(s->capacity, 19);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(calstrm_putc(s, 'x'), 'x');
  EXPECT_EQ(calstrm_getlength(s), 103);
  EXPECT_GT(s->capacity, 103);
  calstrm_delete(s);
}

TEST(CalstrmTest, PrintfConversions) {
  struct Row {
    const char* name;
    std::string got;
    const char* want;
  };
  auto fmt = [](auto... args) {
    calstrm* s = calstrm_new(0);
    calstrm_printf(s, args...);
    std::string out = Data(s);
    calstrm_delete(s);
    return out;
  };
  const Row rows[] = {
      {"mixed", fmt("%d-%s-%lx%%", 5, "a", 255L), "5-a-ff%"},
      {"unsigned", fmt("%u", 4000000000u), "4000000000"},
      {"hex", fmt("%x %X", 0xabcu, 0xabcu), "abc ABC"},
      {"octal", fmt("%o", 8u), "10"},
      {"char", fmt("[%c]", 'q'), "[q]"},
      {"negative", fmt("%d", -42), "-42"},
      {"long forms", fmt("%lu %lo %lX", 4294967296UL, 8UL, 255UL), "4294967296 10 FF"},
      {"long other consumes the next char", fmt("%lzend", -7L), "-7end"},
      {"plain text", fmt("no conversions"), "no conversions"},
      {"null string", fmt("%s", static_cast<const char*>(nullptr)), "(null)"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.got, r.want);
  }
}

TEST(CalstrmDeathTest, UnknownConversionAborts) {
  EXPECT_DEATH(
      {
        calstrm* s = calstrm_new(0);
        calstrm_printf(s, "%f", 1.0);
      },
      "");
}

TEST(CalstrmTest, ReadOnWrittenStreamReturnsMinusOne) {
  calstrm* s = calstrm_new(0);
  char buf[8];
  EXPECT_EQ(calstrm_read(s, buf, 8), -1);  // empty
  calstrm_write(s, "hello", 5);
  EXPECT_EQ(calstrm_read(s, buf, 8), -1);  // position equals length
  calstrm_delete(s);
}

TEST(CalstrmTest, ReadCopiesFromPosition) {
  calstrm* s = calstrm_new(0);
  calstrm_write(s, "hello", 5);
  s->position = 1;
  char buf[8] = {};
  EXPECT_EQ(calstrm_read(s, buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "ell");
  EXPECT_EQ(calstrm_read(s, buf, 8), 1);
  EXPECT_EQ(buf[0], 'o');
  EXPECT_EQ(calstrm_read(s, buf, 8), -1);
  calstrm_delete(s);
}

TEST(CalstrmTest, BadArguments) {
  EXPECT_EQ(calstrm_write(nullptr, "a", 1), -1);
  EXPECT_EQ(calstrm_putc(nullptr, 'a'), -1);
  EXPECT_EQ(calstrm_getlength(nullptr), 0);
  EXPECT_EQ(calstrm_getbuffer(nullptr), nullptr);
  EXPECT_EQ(calstrm_delete(nullptr), 0);
  calstrm* s = calstrm_new(0);
  EXPECT_EQ(calstrm_write(s, "a", -1), -1);
  EXPECT_EQ(calstrm_getlength(s), 0);
  calstrm_delete(s);
}

}  // namespace

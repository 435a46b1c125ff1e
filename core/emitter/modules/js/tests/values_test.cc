// Script-string escaping and the folding of long lines.
#include <gtest/gtest.h>

#include <string>

#include "jsvalues.h"
#include "prot.h"
#include "prot_text.h"

namespace {

TEST(ScriptEscape, Table) {
  struct Row {
    const char* in;
    const char* out;
  } rows[] = {
      {"plain text", "plain text"},
      {"it's", "it\\'s"},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"a\\b", "a\\\\b"},
      {"l1\nl2\rl3", "l1\\nl2\\rl3"},
      {"\b\f", "\\b\\f"},
      {"</script>", "</'+'script>"},
      {"</SCRIPT>", "</'+'SCRIPT>"},
      {"</ScRiPt >", "</'+'ScRiPt >"},
      {"a/sb", "a/'+'sb"},
      {"a/b", "a/b"},
      {"<!--", "<'+'!--"},
      {"<script>", "<'+'script>"},
      {"<SCRIPT", "<'+'SCRIPT"},
      {"x\x01y", "x\\x01y"},
      {"sep\xe2\x80\xa8", "sep\\u2028"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.in);
    EXPECT_EQ(zrscript::Escape(r.in), r.out);
  }
}

std::string Folded(const std::string& text) {
  protstream* s = prot_memory();
  {
    dbtplugin::Buffer b(s, zrscript::Fold);
    b.Append(text);
    b.Flush();
  }
  return ovktest::TakeMemoryText(s);
}

TEST(ScriptFold, LongStringBrokenAt153AndCheckedOnce) {
  const std::string value(300, 'x');
  std::string line = "'" + value + "',\n";
  std::string out = Folded(line);
  std::string want = "'" + value.substr(0, 152) + "'+\n'" + value.substr(152) + "',\n";
  EXPECT_EQ(out, want) << "the remainder of 150 bytes is under the limit";

  const std::string big(500, 'y');
  out = Folded("'" + big + "'\n");
  // First scan: break at 153; second scan from there: one more break; the rest stays.
  std::string w = "'" + big.substr(0, 152) + "'+\n'" + big.substr(152, 152) + "'+\n'" + big.substr(304) + "'\n";
  EXPECT_EQ(out, w);
}

TEST(ScriptFold, BreaksOnlyInsideStringsAndNeverSplitsEscapesOrCharacters) {
  // The break point falls on the backslash of an escape: it moves back one.
  std::string value(151, 'a');
  value += "\\'";
  value += std::string(100, 'b');
  std::string out = Folded("'" + value + "'\n");
  EXPECT_EQ(out, "'" + std::string(151, 'a') + "'+\n'\\'" + std::string(100, 'b') + "'\n");

  // A two-byte character at the break point is not split.
  std::string u = std::string(151, 'c') + "\xc3\xbc" + std::string(100, 'd');
  out = Folded("'" + u + "'\n");
  EXPECT_EQ(out, "'" + std::string(151, 'c') + "'+\n'\xc3\xbc" + std::string(100, 'd') + "'\n");

  // No string literal on the line: left whole.
  std::string code = "var x=" + std::string(200, '1') + "\n";
  EXPECT_EQ(Folded(code), code);
}

}  // namespace

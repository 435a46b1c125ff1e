/*
 * Tests the argument, calendar-id, list and string routines of calargs.h by calling them directly
 * and comparing return codes, output parameters and text. Table rows run under SCOPED_TRACE, so a
 * failure names its row. Output variables often start at a value the call should not produce,
 * which shows whether the call wrote them or left them alone. Results handed back through pointers
 * are copied into std::string or Strings before they are released, so comparisons do not depend on
 * freed memory. Elements and Part do this copying for string arrays and for single strings.
 */
#include "calargs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "strarray.h"

namespace {

using Strings = std::vector<std::string>;

// Copies the strings out, so the vector stays usable after strarray_free_and_destroy and can be
// compared in one EXPECT_EQ that prints both sides.
Strings Elements(const array_t* a) {
  Strings out;
  for (unsigned int i = 0; i < array_count(a); ++i) out.emplace_back(strarray_elementat(a, i));
  return out;
}

TEST(CalidTest, CharacterClasses) {
  for (const char* ok : {"A", "z", "0", "_", "-", ".", "@", "'", "%", "/", "!"}) {
    SCOPED_TRACE(ok);
    EXPECT_EQ(cal_parseutil_isNotAllowableCalidChar(ok[0]), 0);
  }
  // The list holds ints, so 0x80 and 0xe9 arrive as positive values and 0 can stand for the
  // terminator, which is refused as well.
  for (int bad : std::initializer_list<int>{' ', ':', '*', '(', '\\', '"', 0x80, 0xe9, '\t', 0}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(cal_parseutil_isNotAllowableCalidChar(bad), 1);
  }
  // Where char is signed this argument is negative (-23) rather than 233. Both forms of the byte
  // must be refused, since callers pass characters straight from a char string.
  EXPECT_EQ(cal_parseutil_isNotAllowableCalidChar(static_cast<char>(0xe9)), 1);
  // The group rule differs from the calid rule in both directions: a blank passes here and fails
  // there, while "@" and "/" fail here and pass there.
  EXPECT_EQ(cal_parseutil_isNotAllowableGroupIDChar(' '), 0);
  EXPECT_EQ(cal_parseutil_isNotAllowableGroupIDChar('@'), 1);
  EXPECT_EQ(cal_parseutil_isNotAllowableGroupIDChar('/'), 1);
}

TEST(CalidTest, Validity) {
  // One colon is accepted in a calid, even alone (":"), but a second one makes it invalid
  // ("a:b:c"). Group ids refuse the colon, and the empty text is valid as neither.
  const struct {
    const char* id;
    int calid;
    int group;
  } rows[] = {
      {"jdoe@example.com:work", 1, 0}, {"jdoe", 1, 1},        {"a:b:c", 0, 0},
      {"j doe", 0, 1},                 {"", 0, 0},            {"Sales Team", 0, 1},
      {"team@x", 1, 0},                {"..%2F'!", 1, 0},     {"caf\xc3\xa9", 0, 0},
      {":", 1, 0},                     {"a*b", 0, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.id);
    EXPECT_EQ(cal_parseutil_isValidCalid(r.id), r.calid);
    EXPECT_EQ(cal_parseutil_isValidGroupID(r.id), r.group);
  }
  EXPECT_EQ(cal_parseutil_isValidCalid(nullptr), 0);
  EXPECT_EQ(cal_parseutil_isValidGroupID(nullptr), 0);
}

TEST(CalidTest, ValidateRemovesCharactersInPlace) {
  // The result tells whether text is left: "jo hn:x" loses its blank and its colon and gives 1,
  // while ":::" shrinks to "" and gives 0. The colon goes here although cal_parseutil_isValidCalid
  // accepts one. The last literal is split before "b" because b would otherwise be read as a
  // further hex digit of the escape.
  const struct {
    const char* in;
    const char* out;
    int result;
  } rows[] = {
      {"jo hn:x", "johnx", 1}, {":::", "", 0}, {"ok@x.org", "ok@x.org", 1}, {"", "", 0},
      {"a\xc3\xa9" "b", "ab", 1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.in);
    // The text is edited in place, so the routine gets a heap copy; a string literal must not be
    // written to.
    char* s = strdup(r.in);
    EXPECT_EQ(cal_parseutil_validate_calid(&s), r.result);
    EXPECT_STREQ(s, r.out);
    free(s);
  }
  char* none = nullptr;
  EXPECT_EQ(cal_parseutil_validate_calid(&none), 0);
  EXPECT_EQ(cal_parseutil_validate_calid(nullptr), 0);
}

TEST(CalidTest, DelimiterPlacement) {
  // A delimiter needs text on both sides, and the domain must come before the suffix. In "a:b@c"
  // the "@" follows the colon, so the id is invalid; in "a@b:c@d" the second "@" is part of the
  // suffix, which is allowed.
  const struct {
    const char* id;
    int valid;
  } rows[] = {
      {"base@domain:suffix", 1}, {"base@domain", 1}, {"base:suffix", 1}, {"", 1},
      {"@base", 0},              {"base@", 0},       {":base", 0},       {"base:", 0},
      {"a:b@c", 0},              {"a@:b", 0},        {"a@b:c@d", 1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.id);
    // 7 is neither answer, so a call that forgets to write the verdict fails the comparison. The
    // return code reports argument errors, not the verdict, and is 0 for ill-formed ids too.
    int valid = 7;
    EXPECT_EQ(cal_parseutil_validate_calid_for_cld(r.id, &valid), 0);
    EXPECT_EQ(valid, r.valid);
  }
  int valid = 7;
  // A NULL id counts as a judged, invalid id (0 returned, verdict 0). A missing verdict pointer is
  // an argument error.
  EXPECT_EQ(cal_parseutil_validate_calid_for_cld(nullptr, &valid), 0);
  EXPECT_EQ(valid, 0);
  EXPECT_EQ(cal_parseutil_validate_calid_for_cld("a", nullptr), CAL_PARSEUTIL_E_INVALIDARG);
}

std::string Part(int (*fn)(const char*, char**), const char* id, int want_rc) {
  char* out = nullptr;
  EXPECT_EQ(fn(id, &out), want_rc);
  std::string s = out != nullptr ? out : "<none>";
  free(out);
  return s;
}

// The uid is what stands before the colon, domain included: "base@domain" for
// "base@domain:suffix". A missing part is not an error: the code is 0 and the output stays NULL.
// An ill-formed or NULL id gives CAL_PARSEUTIL_E_INVALIDARG.
TEST(CalidTest, Parts) {
  EXPECT_EQ(Part(cal_parseutil_get_uid_from_calid, "base@domain:suffix", 0), "base@domain");
  EXPECT_EQ(Part(cal_parseutil_get_domain_from_calid, "base@domain:suffix", 0), "domain");
  EXPECT_EQ(Part(cal_parseutil_get_suffix_from_calid, "base@domain:suffix", 0), "suffix");
  EXPECT_EQ(Part(cal_parseutil_get_uid_from_calid, "base", 0), "base");
  EXPECT_EQ(Part(cal_parseutil_get_domain_from_calid, "base", 0), "<none>");
  EXPECT_EQ(Part(cal_parseutil_get_suffix_from_calid, "base", 0), "<none>");
  EXPECT_EQ(Part(cal_parseutil_get_domain_from_calid, "base@domain", 0), "domain");
  EXPECT_EQ(Part(cal_parseutil_get_uid_from_calid, "@bad", CAL_PARSEUTIL_E_INVALIDARG), "<none>");
  EXPECT_EQ(Part(cal_parseutil_get_suffix_from_calid, nullptr, CAL_PARSEUTIL_E_INVALIDARG),
            "<none>");
  // The output pointer must be NULL on entry. A pointer already in use is refused and kept, so a
  // string the caller still holds is not lost.
  char held[] = "x";
  char* out = held;
  EXPECT_EQ(cal_parseutil_get_uid_from_calid("a", &out), CAL_PARSEUTIL_E_INVALIDARG);
  EXPECT_EQ(out, held);
  EXPECT_EQ(cal_parseutil_get_uid_from_calid("a", nullptr), CAL_PARSEUTIL_E_INVALIDARG);
}

TEST(CalidTest, Create) {
  char* id = nullptr;
  int flag = 9;
  // The caller supplies the delimiters with the parts, "@dom" and ":suf"; the pieces are then
  // joined as they are.
  EXPECT_EQ(cal_parseutil_create_calid("base", "@dom", ":suf", &id, &flag), 0);
  EXPECT_STREQ(id, "base@dom:suf");
  EXPECT_EQ(flag, 0);
  free(id);
  // Reset before the next call, because a non-NULL output pointer is refused, as the held case
  // below shows.
  id = nullptr;
  EXPECT_EQ(cal_parseutil_create_calid("base", nullptr, nullptr, &id, &flag), 0);
  EXPECT_STREQ(id, "base");
  free(id);
  id = nullptr;
  // Ill formed: the string is handed back with the error.
  EXPECT_EQ(cal_parseutil_create_calid("base", "@", nullptr, &id, &flag),
            CAL_PARSEUTIL_E_INVALIDARG);
  // The caller owns the string on this error path too and has to free it.
  EXPECT_STREQ(id, "base@");
  free(id);
  id = nullptr;
  // The flag pointer is required even when the id itself would be well formed.
  EXPECT_EQ(cal_parseutil_create_calid("a", nullptr, nullptr, &id, nullptr),
            CAL_PARSEUTIL_E_INVALIDARG);
  char held[] = "x";
  id = held;
  EXPECT_EQ(cal_parseutil_create_calid("a", nullptr, nullptr, &id, &flag),
            CAL_PARSEUTIL_E_INVALIDARG);
  EXPECT_EQ(cal_parseutil_create_calid("a", nullptr, nullptr, nullptr, &flag),
            CAL_PARSEUTIL_E_INVALIDARG);
}

TEST(CalArgsTest, NamedArguments) {
  // The arguments cover the forms that matter: a name in mixed case, an empty value, no "=" at
  // all, a value after blanks and a value of blanks alone.
  char a0[] = "Fmt-Out=text/xml", a1[] = "id=", a2[] = "user", a3[] = "calid=x",
       a4[] = "tz= \t Europe/Paris", a5[] = "blank= \t";
  char* argv[] = {a0, a1, a2, a3, a4, a5, nullptr};
  EXPECT_STREQ(cal_parseutil_arg_value(argv, "fmt-out"), "text/xml");
  // An empty value reads as absent here. The _or_empty form below tells "id=" (empty string) from
  // "user", which has no "=" and stays NULL.
  EXPECT_EQ(cal_parseutil_arg_value(argv, "id"), nullptr);
  EXPECT_EQ(cal_parseutil_arg_value(argv, "user"), nullptr);
  EXPECT_EQ(cal_parseutil_arg_value(argv, "cal"), nullptr);  // only begins "calid"
  EXPECT_STREQ(cal_parseutil_arg_value(argv, "tz"), "Europe/Paris");
  EXPECT_EQ(cal_parseutil_arg_value(argv, "blank"), nullptr);
  EXPECT_STREQ(cal_parseutil_arg_value_or_empty(argv, "id"), "");
  // "id=" is three characters long, so the result is the argument's own terminator. It is borrowed
  // from argv and must not be freed.
  EXPECT_EQ(cal_parseutil_arg_value_or_empty(argv, "id"), a1 + 3);  // points into it
  EXPECT_STREQ(cal_parseutil_arg_value_or_empty(argv, "blank"), "");
  EXPECT_EQ(cal_parseutil_arg_value_or_empty(argv, "user"), nullptr);
  // For presence, a bare "user" or an empty "id=" is enough; the value does not matter.
  for (const char* name : {"fmt-out", "id", "user"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(cal_parseutil_is_an_arg(argv, name), 1);
  }
  EXPECT_EQ(cal_parseutil_is_an_arg(argv, "fmt"), 0);
  EXPECT_EQ(cal_parseutil_is_an_arg(argv, "cal"), 0);
  char* empty[] = {nullptr};
  EXPECT_EQ(cal_parseutil_is_an_arg(empty, "id"), 0);
  EXPECT_EQ(cal_parseutil_is_an_arg(nullptr, "id"), 0);
  EXPECT_EQ(cal_parseutil_arg_value(nullptr, "id"), nullptr);

  array_t* sa = strarray_new();
  strarray_append(sa, "x=1");
  // The array form follows the same rules: case of the name is ignored, leading blanks of the
  // value are skipped, and "nam" does not match "Name".
  strarray_append(sa, "Name=  v");
  EXPECT_STREQ(cal_parseutil_arg_value_from_strarray(sa, "name"), "v");
  EXPECT_EQ(cal_parseutil_arg_value_from_strarray(sa, "nam"), nullptr);
  strarray_free_and_destroy(&sa);
}

TEST(CalArgsTest, DecodeUrl) {
  char q[] = "a=1&b=x+y&c=%41";
  // The slots start out non-NULL, so the NULL expected in argv[2] must have been written by the
  // call.
  char* argv[3] = {q, q, q};
  // One of the three slots is kept for the closing NULL, so two arguments fit and "c=%41" is
  // dropped without an error.
  EXPECT_EQ(cal_parseutil_decode_url(q, 3, argv), 2);
  EXPECT_STREQ(argv[0], "a=1");
  EXPECT_STREQ(argv[1], "b=x y");
  EXPECT_EQ(argv[2], nullptr);

  char q2[] = " a=%2F&\tb=2&";
  char* argv2[8];
  // Blanks before a name are skipped, and the final "&" does not add an empty argument, so the
  // count is 2.
  EXPECT_EQ(cal_parseutil_decode_url(q2, 8, argv2), 2);
  EXPECT_STREQ(argv2[0], "a=/");
  EXPECT_STREQ(argv2[1], "b=2");
  EXPECT_EQ(argv2[2], nullptr);

  // Decoded once: an encoded "%" never becomes part of a second escape.
  char q3[] = "path=..%2%46&p2=%252E";
  char* argv3[4];
  // In "%2%46" the first "%" has no two hex digits after it and stays, as does the "2"; "%46"
  // becomes "F", giving "%2F". In "%252E" the "%25" becomes "%" and the "2E" after it is left
  // alone.
  EXPECT_EQ(cal_parseutil_decode_url(q3, 4, argv3), 2);
  EXPECT_STREQ(argv3[0], "path=..%2F");
  EXPECT_STREQ(argv3[1], "p2=%2E");

  char* argv4[2] = {q, q};
  EXPECT_EQ(cal_parseutil_decode_url(nullptr, 2, argv4), 0);
  EXPECT_EQ(argv4[0], nullptr);
  char q5[] = "a=1";
  char* argv5[1] = {q5};
  // A single slot holds just the closing NULL, so no argument is returned.
  EXPECT_EQ(cal_parseutil_decode_url(q5, 1, argv5), 0);
  EXPECT_EQ(argv5[0], nullptr);
}

TEST(CalArgsTest, SearchForString) {
  char a0[] = "uid=x", a1[] = "user=y", a2[] = "uiLang=en", a3[] = "ui", a4[] = "myuid=z";
  char* argv[] = {a0, a1, a2, a3, a4, nullptr};
  // Patterns are matched against the name before "=", and the whole argument is returned. Modes 1,
  // 2 and 3 are prefix, suffix and contains; 0 and 9 both act as an exact match. The bare "ui" has
  // no "=" and is left out even for the empty pattern.
  const struct {
    const char* name;
    int mode;
    const char* pattern;
    Strings want;
  } rows[] = {
      {"prefix", 1, "ui", {"uid=x", "uiLang=en"}},
      {"prefix, empty pattern matches all", 1, "", {"uid=x", "user=y", "uiLang=en", "myuid=z"}},
      {"suffix", 2, "id", {"uid=x", "myuid=z"}},
      {"contains", 3, "se", {"user=y"}},
      {"exact", 0, "uid", {"uid=x"}},
      {"exact is case-sensitive", 9, "UID", {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    array_t* found = nullptr;
    EXPECT_EQ(cal_parseutil_searchForString(argv, r.pattern, r.mode, &found), 0);
    // A search without a match still yields an array, an empty one, which the caller must free
    // like the others.
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(Elements(found), r.want);
    strarray_free_and_destroy(&found);
  }
  array_t* found = nullptr;
  EXPECT_EQ(cal_parseutil_searchForString(nullptr, "u", 1, &found), 1);
  EXPECT_EQ(cal_parseutil_searchForString(argv, nullptr, 1, &found), 1);
  EXPECT_EQ(cal_parseutil_searchForString(argv, "u", 1, nullptr), 1);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(cal_parseutil_PrefixSearch("ui", "uid", 2), 1);
  EXPECT_EQ(cal_parseutil_PrefixSearch("user=y", "ui", 4), -1);
}

TEST(CalListTest, SplitTable) {
  // Quotes protect a separator and are removed when a separator follows the closing quote or when
  // the quote is never closed. In a,"b" the closing quote ends the text and the quotes stay. Empty
  // text is one empty piece, not zero pieces.
  const struct {
    const char* name;
    const char* text;
    char sep;
    Strings want;
  } rows[] = {
      {"quoted piece keeps its separator", "a,\"b,c\",d", ',', {"a", "b,c", "d"}},
      {"quoted last piece keeps quotes", "a,\"b\"", ',', {"a", "\"b\""}},
      {"empty pieces stay", "a,,b", ',', {"a", "", "b"}},
      {"trailing separator gives an empty piece", "a,", ',', {"a", ""}},
      {"text around quotes is dropped", "x\"q,r\"y,z", ',', {"q,r", "z"}},
      {"unclosed quote runs to the end", "a,\"b,c", ',', {"a", "b,c"}},
      {"semicolons", "x;y", ';', {"x", "y"}},
      {"empty text", "", ',', {""}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    char** list = nullptr;
    int count = -1;
    // A failed split would leave list and count unfit for the copy below, so the test stops here.
    ASSERT_EQ(cal_parseutil_get_char_list(r.text, &list, &count, r.sep), 0);
    Strings got(list, list + count);
    EXPECT_EQ(got, r.want);
    // Freeing needs the count from the split, and the list pointer is set to NULL afterwards.
    EXPECT_EQ(cal_parseutil_free_char_list(&list, count), 0);
    EXPECT_EQ(list, nullptr);

    array_t* a = nullptr;
    // The array form must cut the text exactly as the list form did.
    ASSERT_EQ(cal_parseutil_get_char_array(r.text, r.sep, &a), 0);
    EXPECT_EQ(Elements(a), r.want);
    strarray_free_and_destroy(&a);
  }
}

TEST(CalListTest, ManyPiecesGrowTheList) {
  std::string text;
  // Builds "0,1,...,34", so piece i has the text of its own index and a piece lost or moved while
  // the list grows shows up at once.
  for (int i = 0; i < 35; ++i) text += (i ? "," : "") + std::to_string(i);
  char** list = nullptr;
  int count = 0;
  ASSERT_EQ(cal_parseutil_get_comma_list(text.c_str(), &list, &count), 0);
  ASSERT_EQ(count, 35);
  EXPECT_STREQ(list[34], "34");
  cal_parseutil_free_char_list(&list, count);
  array_t* a = nullptr;
  ASSERT_EQ(cal_parseutil_get_semicolon_array("p;q", &a), 0);
  EXPECT_EQ(Elements(a), (Strings{"p", "q"}));
  strarray_free_and_destroy(&a);
  // The comma form does not treat ";" as a separator, so the text stays whole.
  ASSERT_EQ(cal_parseutil_get_comma_array("p;q", &a), 0);
  EXPECT_EQ(Elements(a), (Strings{"p;q"}));
  strarray_free_and_destroy(&a);
}

TEST(CalListTest, NullArguments) {
  // A marker address that is never dereferenced. It shows that NULL text sets the count to 0 but
  // leaves the list pointer alone.
  char** list = reinterpret_cast<char**>(0x1);
  int count = 5;
  EXPECT_EQ(cal_parseutil_get_char_list(nullptr, &list, &count, ','), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(list, reinterpret_cast<char**>(0x1));
  // Two different codes: 1 for no list address, 2 for the address of a NULL list.
  EXPECT_EQ(cal_parseutil_free_char_list(nullptr, 0), 1);
  char** none = nullptr;
  EXPECT_EQ(cal_parseutil_free_char_list(&none, 0), 2);
  array_t* a = nullptr;
  EXPECT_EQ(cal_parseutil_get_char_array(nullptr, ',', &a), 0);
  EXPECT_EQ(a, nullptr);
}

TEST(CalListTest, ToStrarrayAndBlankSplit) {
  char s0[] = "a=1", s1[] = "b=2";
  char* strings[] = {s0, s1};
  array_t* a = nullptr;
  EXPECT_EQ(cal_parseutil_to_calstrarray(&a, 2, strings), 2);
  EXPECT_EQ(Elements(a), (Strings{"a=1", "b=2"}));
  // The array holds its own copies, so it does not depend on the caller's strings.
  EXPECT_NE(strarray_elementat(a, 0), s0);
  strarray_free_and_destroy(&a);
  EXPECT_EQ(cal_parseutil_to_calstrarray(&a, 0, strings), 0);
  EXPECT_EQ(array_count(a), 0u);
  strarray_free_and_destroy(&a);

  // Two blanks in a row enclose an empty word and a leading blank gives an empty first word, but a
  // blank at the end adds nothing. Empty text gives no words, unlike the separator split above,
  // which returns one empty piece.
  const struct {
    const char* text;
    Strings want;
  } rows[] = {
      {"John  Smith", {"John", "", "Smith"}},
      {"a\tb c", {"a", "b", "c"}},
      {"trailing ", {"trailing"}},
      {" lead", {"", "lead"}},
      {"one", {"one"}},
      {"", {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    char* text = strdup(r.text);
    array_t* words = strarray_new();
    EXPECT_EQ(cal_parseutil_delimit_by_space_or_tab(text, words), 0);
    EXPECT_EQ(Elements(words), r.want);
    strarray_free_and_destroy(&words);
    free(text);
  }
  EXPECT_EQ(cal_parseutil_delimit_by_space_or_tab(nullptr, nullptr), 0);
}

TEST(CalStringTest, TrimNumbersCase) {
  // Trimming works in place on the tail; leading blanks stay, as t3 shows.
  char t1[] = "abc \t ", t2[] = " \t ", t3[] = "  keep";
  EXPECT_STREQ(cal_parseutil_trim(t1), "abc");
  EXPECT_STREQ(cal_parseutil_trim(t2), "");
  EXPECT_STREQ(cal_parseutil_trim(t3), "  keep");
  EXPECT_EQ(cal_parseutil_trim(nullptr), nullptr);

  // The second argument, 7 here, is returned for text that is not a number, such as "12a" or " 1"
  // with its leading blank. An empty text or a lone sign gives 0 instead. The last row needs a
  // long wider than 32 bits.
  const struct {
    const char* text;
    long want;
  } rows[] = {{"12a", 7}, {"-", 0}, {"+42", 42}, {"-17", -17}, {"", 0}, {" 1", 7}, {"007", 7},
              {"9999999999", 9999999999L}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(cal_parseutil_getInteger(r.text, 7), r.want);
  }
  EXPECT_EQ(cal_parseutil_getInteger(nullptr, 3), 3);
  // The text is read as a number and must equal 1, so "01" and "+1" count as true while "yes" and
  // "true" do not.
  for (const char* yes : {"1", "01", "+1"}) EXPECT_EQ(cal_parseutil_getBool(yes), 1) << yes;
  for (const char* no : {"0", "2", "yes", "true", "-1"}) EXPECT_EQ(cal_parseutil_getBool(no), 0) << no;
  EXPECT_EQ(cal_parseutil_getBool(nullptr), 0);

  // The two bytes after the blank are a non-ASCII letter in UTF-8. Changing just one of them would
  // corrupt the character, so both conversions must leave them alone.
  char c[] = "MiXed \xc3\x89-1";
  cal_parseutil_str_tolower(c);
  EXPECT_STREQ(c, "mixed \xc3\x89-1");
  cal_parseutil_str_toupper(c);
  EXPECT_STREQ(c, "MIXED \xc3\x89-1");
  cal_parseutil_str_tolower(nullptr);
}

TEST(CalStringTest, ScramblerRoundTrip) {
  const char* names[] = {
      "0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789abcdef",
      "zyxwvutsrqponmlkjihgfedcbaZYXWVUTSRQPONMLKJIHGFEDCBA9876543210",
      "report-2004.txt",
  };
  for (const char* name : names) {
    SCOPED_TRACE(name);
    char in[65] = {};
    // The first name is exactly 64 characters and fills the field; the 65th byte, zero from the
    // initialiser, ends the string for the comparisons.
    std::strncpy(in, name, 64);
    char enc[65] = {}, dec[65] = {};
    char* pe = enc;
    char* pd = dec;
    EXPECT_EQ(cal_parseutil_dumbEnCrypt(in, &pe, 64), 0);
    EXPECT_NE(std::string(enc), std::string(in));
    EXPECT_EQ(std::strlen(enc), std::strlen(in));  // NULs stay NULs, nothing else becomes 0
    EXPECT_EQ(cal_parseutil_dumbDeCrypt(enc, &pd, 64), 0);
    EXPECT_EQ(std::memcmp(dec, in, 64), 0);
  }
  // Every byte, at every position of the shift table, comes back as it went in, and
  // only 0 becomes 0 (the bytes "[" to "`" used to come back shifted into the digits).
  for (int start = 0; start < 6; ++start) {
    SCOPED_TRACE(start);
    std::string in;
    // Holds the bytes 1 to 255 and is then rotated by start. "a" (97) sits at index 96 for start 0
    // and at 91 for start 5, so it passes through six neighbouring positions.
    for (int b = 1; b < 256; ++b) in += static_cast<char>(b);
    in = in.substr(static_cast<size_t>(start)) + in.substr(0, static_cast<size_t>(start));
    // The scrambler fills the caller's buffer and does not enlarge it, so both strings get their
    // full size first. Zero fill also makes a position that was not written show up in the search
    // for NUL.
    std::string enc(in.size(), '\0'), dec(in.size(), '\0');
    char* pe = enc.data();
    char* pd = dec.data();
    cal_parseutil_dumbEnCrypt(in.data(), &pe, static_cast<int>(in.size()));
    EXPECT_EQ(enc.find('\0'), std::string::npos);
    cal_parseutil_dumbDeCrypt(enc.data(), &pd, static_cast<int>(enc.size()));
    EXPECT_EQ(dec, in);
  }
  struct Name {
    const char* plain;
    // Pinning the exact text catches a change that still round-trips but could no longer read
    // names scrambled earlier.
    const char* scrambled;  // nullptr: only the round trip is checked
  } fixed[] = {
      {"my_file_v2[1].pdf", nullptr},
      {"a`b^c\\d]e[f_g", nullptr},
      // Names of bytes that always came back keep their scrambled form.
      {"Report-2004 v9.txt", "Ukqttx08156$yf/yzx"},
  };
  for (const Name& n : fixed) {
    SCOPED_TRACE(n.plain);
    // The terminator is included; it stays 0, so enc and dec can be compared as C strings.
    const int len = static_cast<int>(std::strlen(n.plain)) + 1;
    char enc[64] = {}, dec[64] = {};
    char* pe = enc;
    char* pd = dec;
    cal_parseutil_dumbEnCrypt(n.plain, &pe, len);
    if (n.scrambled) {
      EXPECT_STREQ(enc, n.scrambled);
    }
    cal_parseutil_dumbDeCrypt(enc, &pd, len);
    EXPECT_STREQ(dec, n.plain);
  }
  // Length 0 and NULL input both return 0 and must leave the buffer untouched.
  char canary[4] = {'x', 'x', 'x', 'x'};
  char* pc = canary;
  EXPECT_EQ(cal_parseutil_dumbEnCrypt("ab", &pc, 0), 0);
  EXPECT_EQ(cal_parseutil_dumbEnCrypt(nullptr, &pc, 2), 0);
  EXPECT_EQ(canary[0], 'x');
  // Exactly length bytes are written.
  EXPECT_EQ(cal_parseutil_dumbEnCrypt("abcd", &pc, 2), 0);
  EXPECT_EQ(canary[2], 'x');
}

}  // namespace

/*
 * Checks how a multipart form body is split into name=value strings or a dictionary, with an
 * uploaded file handed back apart from the fields. Field writes one well-formed part and List
 * turns the result array into a vector, so that the tests can join parts, cut them short and
 * compare what is left.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "pageview.h"

namespace {

constexpr char kBoundary[] = "----b7";

// A delimiter line is two dashes followed by the boundary, so the boundary ----b7 appears in the
// body as ------b7.
std::string Field(const std::string& name, const std::string& value) {
  return std::string("------b7\r\nContent-Disposition: form-data; name=\"") + name + "\"\r\n\r\n" +
         value + "\r\n";
}

// Takes ownership: it frees the strings and the array, so an array may be passed only once. A null
// array gives an empty list.
std::vector<std::string> List(char** args) {
  std::vector<std::string> out;
  for (char** p = args; p != nullptr && *p != nullptr; ++p) {
    out.push_back(*p);
    free(*p);
  }
  free(args);
  return out;
}

}  // namespace

TEST(MultipartArguments, FieldsAndAFilePart) {
  std::string body = Field("id", "abc") + Field("view", "import") +
                     "------b7\r\nContent-Disposition: form-data; name=\"file\"; "
                     "filename=\"cal.ics\"\r\nContent-Type: text/calendar\r\n\r\n"
                     "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n" +
                     "\r\n------b7--\r\n";
  char** args = nullptr;
  char* file = nullptr;
  convertArguments(body.data(), kBoundary, &args, &file);
  // The file part adds no entry to the arguments. The same body is parsed again below, so this
  // call must leave it intact.
  EXPECT_EQ(List(args), (std::vector<std::string>{"id=abc", "view=import"}));
  ASSERT_NE(file, nullptr);
  // The data is the file itself, not the part's header lines.
  EXPECT_STREQ(file, "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
  free(file);

  _CALDICT* dict = nullptr;
  file = nullptr;
  convertArgumentsReturnCaldict(body.data(), const_cast<char*>(kBoundary), &dict, &file);
  ASSERT_NE(dict, nullptr);
  EXPECT_EQ(caldict_length(dict), 2);
  // The field was sent as id and is found as ID, because names in the dictionary ignore case.
  EXPECT_STREQ(static_cast<char*>(caldict_get(dict, "ID", 0)), "abc");
  EXPECT_EQ(caldict_get(dict, "file", 0), nullptr);
  caldict_delete_all(dict, free);
  free(file);
}

TEST(MultipartArguments, BrokenBodiesGiveWhatCameBeforeTheBreak) {
  struct Row {
    const char* name;
    std::string body;
    std::vector<std::string> want;
  } const rows[] = {
      {"no boundary in the body", "name=\"x\"\r\n\r\nvalue", {}},
      {"no field marker", "------b7\r\nContent-Disposition: form-data\r\n\r\nv\r\n", {}},
      {"unterminated name", "------b7\r\nContent-Disposition: form-data; name=\"x", {}},
      {"truncated in the headers", Field("a", "1") + "------b7\r\nContent-Disposition: "
                                                     "form-data; name=\"b\"\r\n",
       {"a=1"}},
      {"truncated in the value", Field("a", "1") + "------b7\r\nContent-Disposition: "
                                                   "form-data; name=\"b\"\r\n\r\npart",
       {"a=1", "b=part"}},
      {"empty body", "", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string body = row.body;
    char** args = nullptr;
    // Starting from a non-null pointer shows that the function itself sets the file to null when
    // the body has none.
    char* file = reinterpret_cast<char*>(1);
    convertArguments(body.data(), kBoundary, &args, &file);
    ASSERT_NE(args, nullptr);
    // A part cut off before its blank line is dropped, while a value cut off by the end of the
    // body is kept as far as it goes, as in b=part.
    EXPECT_EQ(List(args), row.want);
    EXPECT_EQ(file, nullptr);
  }
}

TEST(MultipartArguments, ALaterFieldOfTheSameNameWinsInTheDictionary) {
  std::string body = Field("tab", "1") + Field("TAB", "2") + "------b7--\r\n";
  _CALDICT* dict = nullptr;
  convertArgumentsReturnCaldict(body.data(), const_cast<char*>(kBoundary), &dict, nullptr);
  // tab and TAB are one key here, so the second value replaces the first; the plain list below
  // keeps both in the order sent.
  EXPECT_EQ(caldict_length(dict), 1);
  EXPECT_STREQ(static_cast<char*>(caldict_get(dict, "tab", 0)), "2");
  caldict_delete_all(dict, free);
  char** args = nullptr;
  convertArguments(body.data(), kBoundary, &args, nullptr);
  EXPECT_EQ(List(args), (std::vector<std::string>{"tab=1", "TAB=2"}));
}

TEST(MultipartArguments, CharReplace) {
  char text[] = "a~b~c";
  // The text is changed in place, so it has to be a writable array and not a literal.
  EXPECT_STREQ(char_replace(text, '~', ' '), "a b c");
}

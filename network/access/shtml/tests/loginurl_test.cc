/*
 * Builds a request by hand, asks shtml_get_login_url for the start address and compares the whole
 * text, so parameter order and encoding count as well as the values. LoginUrl swaps a timestamp
 * date for NOW, which keeps the rows independent of the clock. A date given in the request does
 * not match that pattern, so the third row sees it unchanged, and there the request's view also
 * wins over the default one.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "pagecmds.h"

namespace {

// Takes args by value because argv points into those strings, which must stay alive and writable
// until the call returns.
std::string LoginUrl(std::vector<std::string> args, const char* calid, const char* group,
                     const char* view) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  http_request request = {};
  request.args = argv.data();
  request.nargs = static_cast<int>(args.size());
  char* url = shtml_get_login_url(&request, "", "alice", calid, group, view);
  std::string out = url != nullptr ? url : "<null>";
  free(url);
  return std::regex_replace(out, std::regex("&date=[0-9]{8}T[0-9]{6}Z"), "&date=NOW");
}

}  // namespace

TEST(LoginUrl, StartAddressOfTheWebInterface) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    const char* calid;
    const char* group;
    const char* view;
    const char* want;
  } const rows[] = {
      {"defaults", {}, nullptr, nullptr, nullptr,
       "/command.shtml?view=overview&date=NOW&security=1"},
      {"default view", {}, "alice", nullptr, "weekview",
       "/command.shtml?view=weekview&date=NOW&calid=alice&security=1"},
      {"request values are encoded", {"view=day\"view", "date=2024<", "tzid=a&b"}, "c'1", "g 2",
       "weekview",
       "/command.shtml?view=day%22view&date=2024%3C&calid=c%271&group=g+2&tzid=a%26b&security=1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(LoginUrl(row.args, row.calid, row.group, row.view), row.want);
  }
}

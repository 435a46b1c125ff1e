// Secrets never reach a log line built from request arguments.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "wireshared.h"

namespace {

// Feeds a table of argument lists through access_loggable_args and compares the whole joined text.
// Loggable passes pointers into its own copies of the strings, ends the array with NULL, and turns
// a NULL result into "(null)" so that it differs from an empty one.
std::string Loggable(std::vector<std::string> args) {
  std::vector<char*> v;
  for (auto& a : args) v.push_back(a.data());
  v.push_back(nullptr);
  char* text = access_loggable_args(v.data(), static_cast<int>(args.size()));
  std::string out = text ? text : "(null)";
  free(text);
  return out;
}

TEST(LoggableArgs, SecretsAreCut) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    const char* expected;
  };
  // In the set_attrs row the first "=" ends the argument's name, and the list
  // "cn=Al:userPassword=x1:sn=B" then loses only "x1". "password=a&b=c" loses all that follows its
  // first "=".
  const Row rows[] = {
      {"no arguments", {}, ""},
      {"plain", {"user=alice", "fmt-out=text/xml"}, "user=alice&fmt-out=text/xml"},
      {"password followed by fmt-out",
       {"user=alice", "password=s3cret", "fmt-out=text/xml"},
       "user=alice&password=&fmt-out=text/xml"},
      {"every password-like name",
       {"oldPassword=a", "newPassword=b", "cred=c", "PASSWORD=d", "bindcred=e"},
       "oldPassword=&newPassword=&cred=&PASSWORD=&bindcred="},
      {"a value holding & and =", {"password=a&b=c", "id=1"}, "password=&id=1"},
      {"userPassword inside set_attrs",
       {"set_attrs=cn=Al:userPassword=x1:sn=B", "add_attrs=userpassword=x2",
        "del_attrs=mail=m"},
       "set_attrs=cn=Al:userPassword=:sn=B&add_attrs=userpassword=&del_attrs=mail=m"},
      {"name without value", {"password", "flag"}, "password&flag"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string text = Loggable(row.args);
    EXPECT_EQ(text, row.expected);
    // Checked apart from the expected text, so a mistake in that column can't hide a leaked value.
    for (const char* secret : {"s3cret", "x1", "x2"})
      EXPECT_EQ(text.find(secret), std::string::npos);
  }
}

}  // namespace

/*
 * Checks the small script page that html_js_return writes to a slot's output after a dialog was
 * submitted. Script builds the request state for one call, runs the writer into a memory stream
 * and hands back the text, so a test supplies just a form result and arguments. The table test
 * compares whole pages, because one stray quote would change what the script does, while the other
 * tests look at single parts of the text.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pageview.h"
#include "prot_text.h"

namespace {

struct Arg {
  const char* name;
  const char* value;
};

// The script page for a form result and request arguments.
std::string Script(int result, const std::vector<Arg>& args, const char* pending = nullptr,
                   unsigned crc = 7) {
  static bool ready = false;
  // The context callbacks are registered on the first call and kept for the rest of the process.
  if (!ready) {
    cal_html_context_init(calHTML_CBDataHolder, calHTML_CBDataHolder_Copy, cal_html_State_Setup,
                          cal_html_State);
    ready = true;
  }
  int slot = GetFreeCBContext();
  CBContextHolder* h = cal_html_GetContext(slot);
  CBUserStat user = {};
  strcpy(user.baseURL, "http://cal.example:8080");
  char id[] = "S1";
  user.sessionId = id;
  strcpy(user.date, "20240102T000000Z");
  user.crc = crc;
  user.args = caldict_create();
  // The values are heap copies because caldict_delete_all releases them with free at the end.
  for (const Arg& a : args) caldict_add_string(user.args, a.name, strdup(a.value), 1);
  caldict_sort(user.args);
  h->user = &user;
  h->context = calHTML_CBDataHolder();
  h->context->formResult = result;
  if (pending != nullptr) h->context->pendingScript = strdup(pending);
  h->out = prot_memory();
  html_js_return(slot);
  std::string text = ovktest::TakeMemoryText(h->out);
  h->out = nullptr;
  // user is a local variable, so the slot must not keep its address once this function returns.
  h->user = nullptr;
  caldict_delete_all(user.args, free);
  ReleaseCBContext(slot);
  return text;
}

}  // namespace

// For result 0 the opener is sent to a new address only if prevView names a page view: weekview:x
// is cut at its colon and gives view=weekview, while options just closes the dialog. Result 2
// without a pending script falls back to the same reload as result 6.
TEST(DialogScript, EachFormResultGivesItsPage) {
  struct Row {
    const char* name;
    int result;
    std::vector<Arg> args;
    const char* pending;
    std::string want;
  } const rows[] = {
      {"reload the opener", 4, {}, nullptr, "<html><script>parent.reloadOpener();</script></html>"},
      {"reload", 6, {}, nullptr,
       "<html><script>parent.window.location.reload(true);</script></html>"},
      {"pending script", 2, {}, "parent.go();", "<html><script>parent.go();</script></html>"},
      {"no pending script", 2, {}, nullptr,
       "<html><script>parent.window.location.reload(true);</script></html>"},
      {"close without a previous view", 0, {}, nullptr,
       "<html><script>parent.close_all();</script></html>"},
      {"group wins over calid", 0, {{"prevView", "weekview:x"}, {"group", "g 1"}, {"calid", "c"}},
       nullptr,
       "<html><script>parent.window.opener.jmain.location=\"http://cal.example:8080/"
       "command.shtml?view=weekview&id=S1&crc=7&group=g+1&date=20240102T000000Z\";"
       "parent.close_all();</script></html>"},
      {"values that would break out are encoded", 0,
       {{"prevView", "dayview\";alert(1);//"}, {"calid", "a'b\"</script>"}, {"tzid", "x&y"}},
       nullptr,
       "<html><script>parent.window.opener.jmain.location=\"http://cal.example:8080/"
       "command.shtml?view=dayview%22%3Balert%281%29%3B%2F%2F&id=S1&crc=7&calid=a%27b%22%3C%2F"
       "script%3E&date=20240102T000000Z&tzid=x%26y\";parent.close_all();</script></html>"},
      {"not a page view", 0, {{"prevView", "options"}}, nullptr,
       "<html><script>parent.close_all();</script></html>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Script(row.result, row.args, row.pending), row.want);
  }
}

TEST(DialogScript, TheChecksumIsPrintedUnsigned) {
  // 4000000000 lies above the signed 32-bit range, so a signed format would print -294967296
  // instead.
  std::string s = Script(0, {{"prevView", "overview"}}, nullptr, 4000000000u);
  EXPECT_NE(s.find("&crc=4000000000&"), std::string::npos) << s;
}

TEST(DialogScript, ALongScriptIsWrittenWhole) {
  std::string calid(3000, 'c');
  std::string s = Script(0, {{"prevView", "overview"}, {"calid", calid.c_str()}});
  EXPECT_NE(s.find(calid), std::string::npos);
  // 35 is the length of the closing call and the two end tags, so this shows that nothing after
  // the long calid was cut off.
  EXPECT_EQ(s.substr(s.size() - 35), "parent.close_all();</script></html>");
}

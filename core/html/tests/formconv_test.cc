/*
 * Checks the helpers that form handlers share: reading fields, reshowing a dialog, collecting
 * display errors, building reload addresses and scripts, and changing a preference attribute. The
 * fixture places a user in a request slot, and helpers given the slot number find the arguments,
 * session and page context through it. Their results are read back from the return value, from the
 * form context or from the page. Most cases are tables of rows that reset the state they use. The
 * attribute test also needs the directory, so it lends the core a connection pool and takes it
 * back at the end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "calerr.h"
#include "formconv.h"
#include "pageview.h"
#include "permit_env.h"

namespace {

::testing::Environment* const env =
    ::testing::AddGlobalTestEnvironment(new permittest::Env(true));

struct Arg {
  const char* name;
  const char* value;
};

// Frees the text after copying it, so results handed over by a helper can be compared inside an
// expectation without leaking.
std::string Take(char* text) {
  std::string s = text != nullptr ? text : "(null)";
  free(text);
  return s;
}

// bob's request in a slot, with a session access store whose subscribed list is empty.
class FormConventions : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    cal_html_context_init(calHTML_CBDataHolder, calHTML_CBDataHolder_Copy, cal_html_State_Setup,
                          cal_html_State);
  }

  // The access store and preferences are plain members here, not made by acstore_new, so TearDown
  // has no store to delete.
  void SetUp() override {
    slot_ = GetFreeCBContext();
    holder_ = cal_html_GetContext(slot_);
    strcpy(user_.baseURL, "http://cal.example:8080");
    strcpy(user_.login, "bob");
    strcpy(user_.date, "20270104T000000Z");
    user_.sessionId = id_;
    // Larger than 2147483647, the highest signed 32-bit value, so the address tests would show a
    // negative number if the checksum were printed as signed.
    user_.crc = 4000000000u;
    user_.args = caldict_create();
    store_.uprefs = &prefs_;
    user_.acstore = &store_;
    holder_->user = &user_;
    holder_->context = calHTML_CBDataHolder();
    holder_->state = 2;
    context_.arguments = user_.args;
  }

  void TearDown() override {
    // Only the subscribed list is released, so a test that fills another preference list has to
    // free it itself.
    for (char** p = prefs_.subscribed; p != nullptr && *p != nullptr; ++p) free(*p);
    free(prefs_.subscribed);
    caldict_delete_all(user_.args, free);
    caldict_delete_all(user_.prefs, free);
    free(user_.proxyURL);
    freeContextInfo(holder_->context);
    // The slot is handed back for later use and must not keep pointers to the freed context or to
    // this test's user.
    holder_->context = nullptr;
    holder_->user = nullptr;
    ReleaseCBContext(slot_);
  }

  void Args(const std::vector<Arg>& args) {
    for (const Arg& a : args) caldict_add_string(user_.args, a.name, strdup(a.value), 1);
    caldict_sort(user_.args);
  }

  // Reads the cached copy in the session, not the directory, so the two can be compared
  // separately.
  std::vector<std::string> Subscribed() {
    std::vector<std::string> out;
    for (char** p = prefs_.subscribed; p != nullptr && *p != nullptr; ++p) out.push_back(*p);
    return out;
  }

  ContextInfo* page() { return holder_->context; }

  int slot_ = -1;
  CBContextHolder* holder_ = nullptr;
  CBUserStat user_{};
  ac_store store_{};
  OVKUserPrefs prefs_{};
  form_command_context context_{};
  char id_[8] = "S1";
};

}  // namespace

// The field is stored as "TYPE" and found as "type". An empty value, an absent field and a null
// dictionary all give null, so a caller needs only one check.
TEST_F(FormConventions, AGivenFieldHasAValueAndItsNameIgnoresCase) {
  Args({{"TYPE", "new_event"}, {"invite", ""}});
  EXPECT_STREQ(form_given(user_.args, "type"), "new_event");
  EXPECT_EQ(form_given(user_.args, "invite"), nullptr);
  EXPECT_EQ(form_given(user_.args, "inform"), nullptr);
  EXPECT_EQ(form_given(nullptr, "type"), nullptr);
}

// The tab must be a number as a whole: "2x" gives tab 1, not 2.
TEST_F(FormConventions, AReshownDialogRendersItsMainViewOnTheSubmittedTab) {
  struct Row {
    const char* name;
    std::vector<Arg> args;
    int tab;
  } const rows[] = {
      {"no i_tab opens tab 1", {}, 1},
      {"i_tab 3", {{"i_tab", "3"}}, 3},
      {"an empty i_tab reads as the default", {{"i_tab", ""}}, 1},
      {"a non-number reads as the default", {{"i_tab", "2x"}}, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    caldict_delete_all(user_.args, free);
    user_.args = caldict_create();
    context_.arguments = user_.args;
    Args(row.args);
    // Both values are put back before the call, so each row shows that the helper itself sets the
    // state and the result to 1, not that the row before left them so.
    holder_->state = 2;
    context_.formResult = 0;
    EXPECT_EQ(form_reshow_dialog(slot_, &context_, "new_event"), 1);
    EXPECT_EQ(holder_->state, 1);
    EXPECT_STREQ(page()->view, "new_event:main");
    EXPECT_EQ(page()->tab, row.tab);
    EXPECT_EQ(context_.formResult, 1);
  }
}

// Ensuring creates an empty list when there is none but keeps existing entries, as the second call
// shows with two errors present. Resetting always ends with an empty list, not with null.
TEST_F(FormConventions, DisplayErrorsAreResetEnsuredAndAppended) {
  form_ensure_display_errors(page());
  ASSERT_NE(page()->displayErrors, nullptr);
  EXPECT_EQ(array_count(page()->displayErrors), 0u);
  form_add_display_error(page(), "alice", 40, -1);
  // A null name is stored as an empty string, so code that prints the entry gets text in either
  // case.
  form_add_display_error(page(), nullptr, 140, -1);
  form_ensure_display_errors(page());
  ASSERT_EQ(array_count(page()->displayErrors), 2u);
  auto* first = static_cast<display_error_entry*>(array_elementat(page()->displayErrors, 0));
  EXPECT_STREQ(first->text1, "0");
  EXPECT_EQ(first->number1, 0);
  EXPECT_STREQ(first->text2, "alice");
  EXPECT_EQ(first->code, 40);
  EXPECT_EQ(first->detail, -1);
  auto* second = static_cast<display_error_entry*>(array_elementat(page()->displayErrors, 1));
  EXPECT_STREQ(second->text2, "");
  EXPECT_EQ(second->code, 140);
  form_reset_display_errors(page());
  ASSERT_NE(page()->displayErrors, nullptr);
  EXPECT_EQ(array_count(page()->displayErrors), 0u);
}

// Only the exact spellings THISANDFUTURE and THISANDALL select 2 and 4; anything else falls back
// to 1. An unknown or misspelt value therefore never widens a change to more occurrences.
TEST_F(FormConventions, TheRecurrenceModifierReadsThreeValues) {
  struct Row {
    const char* name;
    const char* value;
    int modifier;
    const char* text;
  } const rows[] = {
      {"absent", nullptr, 1, "1"},
      {"empty", "", 1, "1"},
      {"future", "THISANDFUTURE", 2, "2"},
      {"all", "THISANDALL", 4, "4"},
      {"prior is not read", "THISANDPRIOR", 1, "1"},
      {"case counts", "thisandall", 1, "1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    _CALDICT* args = caldict_create();
    // The absent row leaves the dictionary empty, which is a different case from a field that is
    // present with an empty value.
    if (row.value != nullptr) caldict_add_string(args, "e_repeatModifier", strdup(row.value), 1);
    EXPECT_EQ(form_repeat_modifier(args), row.modifier);
    EXPECT_STREQ(form_repeat_modifier_text(form_repeat_modifier(args)), row.text);
    caldict_delete_all(args, free);
  }
}

// The field is split first and decoded afterwards, so an underscore written as ^5F stays inside
// its part. In the first row "a+b^5F1" becomes "a b_1".
TEST_F(FormConventions, AKeyedFieldSplitsAtUnderscoresAndDecodesTheNamedParts) {
  struct Row {
    const char* name;
    const char* field;
    int count;
    // A bit mask with bit 0 for the first part: 5 is binary 101, so the first and third parts are
    // decoded and the second is left as it came.
    unsigned decode;
    int result;
    std::vector<std::string> parts;
  } const rows[] = {
      {"three parts, uid and calendar decoded", "invitedelete_a+b^5F1_20270104T090000Z_bob^3Acal",
       3, 5u, 0, {"a b_1", "20270104T090000Z", "bob:cal"}},
      {"undecoded parts stay", "invitedelete_a+b_0_c^41", 3, 0u, 0, {"a+b", "0", "c^41"}},
      {"the last part keeps its underscores", "x_a_b_c_d", 2, 0u, 0, {"a", "b_c_d"}},
      {"empty parts count", "x___", 3, 0u, 0, {"", "", ""}},
      {"too few parts are skipped", "invitedelete_uid_rid", 3, 0u, -1, {}},
      {"another prefix is skipped", "inviteaccept_u_r_c", 3, 0u, -1, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const char* prefix = strncmp(row.field, "x_", 2) == 0 ? "x_" : "invitedelete_";
    // Starting from null lets the check below prove that a skipped field hands out no first part,
    // which the caller would otherwise have to free.
    char* parts[4] = {nullptr, nullptr, nullptr, nullptr};
    EXPECT_EQ(form_keyed_field(row.field, prefix, row.count, row.decode, parts), row.result);
    // Each part is a separate allocation owned by the caller, and Take frees it.
    for (size_t i = 0; i < row.parts.size(); ++i) EXPECT_EQ(Take(parts[i]), row.parts[i]);
    if (row.result != 0) {
      EXPECT_EQ(parts[0], nullptr);
    }
  }
}

// The order is view, id, checksum, date, the handler's first pairs, zone, group or calid, then the
// handler's last pairs. The comparison is on the whole string, so moving a pair breaks the rows.
TEST_F(FormConventions, TheReloadAddressOrdersAndEncodesItsPairs) {
  struct Row {
    const char* name;
    std::vector<Arg> args;
    const char* proxy;
    int with_crc;
    const char* after_date;
    // The handler's two strings go in as they are, with their own leading "&"; they are not
    // encoded again.
    const char* at_end;
    const char* want;
  } const rows[] = {
      {"plain", {}, nullptr, 1, nullptr, nullptr,
       "http://cal.example:8080/command.shtml?view=calendars&id=S1&crc=4000000000"
       "&date=20270104T000000Z"},
      {"without the checksum, with the domain prefix", {}, "/d/example.org", 0, nullptr, nullptr,
       "/d/example.orghttp://cal.example:8080/command.shtml?view=calendars&id=S1"
       "&date=20270104T000000Z"},
      {"group wins over calid, zone encoded",
       {{"group", "My Team"}, {"calid", "bob"}, {"tzid", "Europe/Paris"}}, nullptr, 1, nullptr,
       nullptr,
       "http://cal.example:8080/command.shtml?view=calendars&id=S1&crc=4000000000"
       "&date=20270104T000000Z&tzid=Europe%2FParis&group=My+Team"},
      {"calid when there is no group; empty values count as absent",
       {{"group", ""}, {"calid", "bob;alice"}, {"tzid", ""}}, nullptr, 1, nullptr, nullptr,
       "http://cal.example:8080/command.shtml?view=calendars&id=S1&crc=4000000000"
       "&date=20270104T000000Z&calid=bob%3Balice"},
      {"the handler's pairs after the date and at the end", {{"tzid", "UTC"}}, nullptr, 1,
       "&tab=2", "&security=1",
       "http://cal.example:8080/command.shtml?view=calendars&id=S1&crc=4000000000"
       "&date=20270104T000000Z&tab=2&tzid=UTC&security=1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    caldict_delete_all(user_.args, free);
    user_.args = caldict_create();
    Args(row.args);
    free(user_.proxyURL);
    user_.proxyURL = row.proxy != nullptr ? strdup(row.proxy) : nullptr;
    // No dictionary is passed, yet the expected addresses contain the row's fields: with null the
    // helper reads the arguments of the user in the slot.
    EXPECT_EQ(Take(form_reload_address(slot_, nullptr, "calendars", row.with_crc, row.after_date,
                                       row.at_end)),
              row.want);
  }
}

// The address ends up between double quotes in a script, so percent encoding has to cover every
// character that could close the string or the script element. The attempt is made through the
// zone, the group, the view name and a pair added by the handler.
TEST_F(FormConventions, AHostileFormValueCannotEndTheScriptString) {
  Args({{"tzid", "x\";alert(1);//"}, {"group", "a'b\\c\r\n</script>"}});
  // Text appended by a handler is not encoded by the address helper, so form_pair has to encode
  // the value beforehand. It returns allocated memory, freed once the address is built.
  char* view_pair = form_pair("prevView", "\"+document.cookie+\"");
  std::string address =
      Take(form_reload_address(slot_, user_.args, "week\"view", 1, nullptr, view_pair));
  free(view_pair);
  // The characters that end a string, break a line, open a tag or separate statements. An "&" is
  // not listed because it joins the pairs.
  for (char c : {'"', '\'', '\\', '\r', '\n', '<', '>', ';'})
    EXPECT_EQ(address.find(c), std::string::npos) << "character " << int(c) << " in " << address;
  EXPECT_NE(address.find("view=week%22view"), std::string::npos) << address;
  EXPECT_NE(address.find("&tzid=x%22%3Balert%281%29%3B%2F%2F"), std::string::npos) << address;

  EXPECT_EQ(form_pending_script(slot_, &context_, "parent.jmain.location.href=\"",
                                address.c_str(), "\";"),
            2);
  EXPECT_EQ(context_.formResult, 2);
  // Copied before the next call, which replaces the pending script instead of adding to it.
  std::string script = page()->pendingScript;
  EXPECT_EQ(script, "parent.jmain.location.href=\"" + address + "\";");
  form_pending_script(slot_, &context_, "window.location.href=\"", "a", "\";");
  EXPECT_STREQ(page()->pendingScript, "window.location.href=\"a\";");
}

// The steps build on each other: a value is added, replaced and removed, and after each one both
// the directory and the cached list must agree.
TEST_F(FormConventions, APreferenceAttributeChangesTheEntryAndTheCachedCopy) {
  core_html_set_ldpool(nullptr, permittest::Env::current()->pool());
  auto entry = [] {
    return permittest::Env::current()->slapd().Search(ovktest::Slapd::kSuffix, "(uid=bob)",
                                                      "sub", "ovkSubscribed");
  };
  ASSERT_EQ(form_change_user_attribute(slot_, "ovkSubscribed", nullptr, 0, "bob:work$Work", 0),
            0);
  EXPECT_NE(entry().find("ovkSubscribed: bob:work$Work"), std::string::npos) << entry();
  EXPECT_EQ(Subscribed(), std::vector<std::string>{"bob:work$Work"});

  // The old value is found by its first 9 characters, the length of "bob:work$", so the caller
  // needs the calendar id but not the label that follows it.
  ASSERT_EQ(form_change_user_attribute(slot_, "ovkSubscribed", "bob:work$", 9,
                                       "bob:work$Office", 0),
            0);
  EXPECT_EQ(entry().find("bob:work$Work"), std::string::npos) << entry();
  EXPECT_NE(entry().find("ovkSubscribed: bob:work$Office"), std::string::npos) << entry();
  EXPECT_EQ(Subscribed(), std::vector<std::string>{"bob:work$Office"});

  // A null new value with the last argument set to 1 removes the match, leaving the cached list
  // empty.
  ASSERT_EQ(form_change_user_attribute(slot_, "ovkSubscribed", "bob:work$", 9, nullptr, 1), 0);
  EXPECT_EQ(entry().find("bob:work"), std::string::npos) << entry();
  EXPECT_TRUE(Subscribed().empty());

  // A user without an entry changes neither copy.
  strcpy(user_.login, "nobody-here");
  // The cached list was empty before this call, so finding it still empty shows that a failed
  // directory change does not reach the cache.
  EXPECT_EQ(form_change_user_attribute(slot_, "ovkSubscribed", nullptr, 0, "x$X", 0), -1);
  EXPECT_TRUE(Subscribed().empty());
  core_html_set_ldpool(nullptr, nullptr);
}

// The counters are static so that the callback can use them without capturing anything, and they
// are reset here because they would keep their values if the test were repeated in one process.
TEST_F(FormConventions, ThePreferenceReloadCallsTheSessionCallbackFirst) {
  static int calls = 0;
  static void* seen = nullptr;
  calls = 0;
  // Only the address matters: the callback must receive the very pointer stored in the session
  // field.
  int session = 0;
  user_.httpSession = &session;
  user_.reloadPrefs = [](void* s) {
    ++calls;
    seen = s;
  };
  form_reload_prefs(slot_);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, &session);
  EXPECT_NE(user_.prefs, nullptr);
}

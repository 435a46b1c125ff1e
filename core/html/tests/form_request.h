// A form submission of one user in a request slot, for the handler tests: the request's
// arguments, a session access store with its cached preference lists, the page context,
// and the form command context the dispatcher would hand a handler. The tests run with
// the access-layer environment (real store, private slapd).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formconv.h"
#include "pagegroups.h"
#include "pageprefs.h"
#include "pageutil.h"
#include "pageview.h"
#include "permit_env.h"

namespace formtest {

// The value is copied with strdup when it is added to a request, so it must not be null; use ""
// for an empty field.
struct Arg {
  const char* name;
  const char* value;
};

// Takes ownership of a malloc'ed string and frees it. A null pointer becomes "(null)", so a
// comparison fails with readable text instead of a crash.
inline std::string Take(char* text) {
  std::string s = text != nullptr ? text : "(null)";
  free(text);
  return s;
}

// Copies a null-terminated list and leaves its ownership alone. A null list and a list without
// strings both give an empty vector.
inline std::vector<std::string> List(char** values) {
  std::vector<std::string> out;
  for (char** p = values; p != nullptr && *p != nullptr; ++p) out.push_back(*p);
  return out;
}

// Frees the strings, then the array, and clears the caller's pointer, so a second call on the same
// pointer does nothing.
inline void FreeList(char*** values) {
  for (char** p = *values; p != nullptr && *p != nullptr; ++p) free(*p);
  free(*values);
  *values = nullptr;
}

// The extra zeroed element from calloc is the terminator that List and FreeList stop at. An empty
// vector gives a list holding only that terminator, not a null pointer.
inline char** NewList(const std::vector<std::string>& values) {
  auto** out = static_cast<char**>(calloc(values.size() + 1, sizeof(char*)));
  for (size_t i = 0; i < values.size(); ++i) out[i] = strdup(values[i].c_str());
  return out;
}

// SetUp begins a request for bob. A test that needs another user calls End and then Begin with
// that login, since Begin overwrites the members without freeing what they hold.
class FormRequest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    cal_html_context_init(calHTML_CBDataHolder, calHTML_CBDataHolder_Copy, cal_html_State_Setup,
                          cal_html_State);
  }

  void SetUp() override { Begin("bob"); }

  void TearDown() override { End(); }

  // A new request of login with empty arguments and empty cached lists.
  void Begin(const char* login) {
    // The directory pool belongs to the test environment and is only lent to the core; End takes
    // it back by setting null.
    core_html_set_ldpool(nullptr, permittest::Env::current()->pool());
    slot_ = GetFreeCBContext();
    holder_ = cal_html_GetContext(slot_);
    // End frees what these fields point to but does not clear most of them. Starting from an empty
    // struct keeps a second Begin from carrying freed pointers into the next End.
    user_ = CBUserStat{};
    strcpy(user_.baseURL, "http://cal.example:8080");
    snprintf(user_.login, sizeof user_.login, "%s", login);
    snprintf(user_.defaultCalid, sizeof user_.defaultCalid, "%s", login);
    strcpy(user_.date, "20270104T000000Z");
    user_.sessionId = id_;
    user_.crc = 7u;
    user_.args = caldict_create();
    store_ = acstore_new(login, login, 0, nullptr, nullptr, nullptr, 0, nullptr);
    prefs_ = OVKUserPrefs{};
    store_->uprefs = &prefs_;
    user_.acstore = store_;
    holder_->user = &user_;
    holder_->context = calHTML_CBDataHolder();
    holder_->state = 2;
    context_ = form_command_context{};
    // The context and the user share one argument dictionary; only the user's pointer is used to
    // free it.
    context_.arguments = user_.args;
  }

  void End() {
    FreeList(&prefs_.sets);
    FreeList(&prefs_.subscribed);
    FreeList(&prefs_.freebusy);
    // The preferences are a member of this fixture, so they are detached before the store is
    // deleted. Their lists were already freed above.
    store_->uprefs = nullptr;
    acstore_delete(store_);
    store_ = nullptr;
    caldict_delete_all(user_.args, free);
    caldict_delete_all(user_.prefs, free);
    free(user_.proxyURL);
    free(user_.searchText);
    // From here on End releases what a handler may have left on the user. The elements go first,
    // because the array is needed to reach them.
    if (user_.groups != nullptr) {
      for (unsigned i = 0; i < array_count(user_.groups); ++i)
        delete_CBGroup(static_cast<CBGroup*>(array_elementat(user_.groups, i)));
      array_delete(user_.groups);
    }
    // This group is deleted on its own, so it must not also be an element of the groups deleted
    // just above.
    delete_CBGroup(user_.currentGroup);
    if (user_.subscribed != nullptr) {
      for (unsigned i = 0; i < array_count(user_.subscribed); ++i)
        delete_CBGroupCal(static_cast<CBGroupCal*>(array_elementat(user_.subscribed, i)));
      array_delete(user_.subscribed);
    }
    if (user_.calSearchResults != nullptr) {
      for (unsigned i = 0; i < array_count(user_.calSearchResults); ++i) {
        auto* p = static_cast<CALDB_CALPROPS*>(array_elementat(user_.calSearchResults, i));
        caldb_FreeCalProps(&p);
      }
      array_delete(user_.calSearchResults);
    }
    if (user_.compSearchResults != nullptr) {
      for (unsigned i = 0; i < array_count(user_.compSearchResults); ++i) {
        auto* c = static_cast<CALDB_COMPONENT*>(array_elementat(user_.compSearchResults, i));
        caldb_FreeComponent(&c);
      }
      array_delete(user_.compSearchResults);
    }
    delete_Errors(user_.errors);
    freeContextInfo(holder_->context);
    // The slot outlives the request, so its pointers to the freed page context and to the
    // fixture's user are cleared before it is released.
    holder_->context = nullptr;
    holder_->user = nullptr;
    ReleaseCBContext(slot_);
    core_html_set_ldpool(nullptr, nullptr);
  }

  // Adds to the arguments already present and sorts once at the end. The values are strdup copies,
  // which matches the free passed to caldict_delete_all.
  void Args(const std::vector<Arg>& args) {
    for (const Arg& a : args) caldict_add_string(user_.args, a.name, strdup(a.value), 1);
    caldict_sort(user_.args);
  }

  // Replaces the arguments (and the context's pointer to them).
  void NewArgs(const std::vector<Arg>& args) {
    caldict_delete_all(user_.args, free);
    user_.args = caldict_create();
    // Without this the form context would still point to the dictionary deleted above.
    context_.arguments = user_.args;
    Args(args);
  }

  // The values of an attribute of the user's entry, in the directory.
  std::vector<std::string> Entry(const char* attribute) {
    // The newline put in front lets an attribute on the very first line match the "\n" + key
    // search below.
    std::string ldif = "\n" + permittest::Env::current()->slapd().Search(
        ovktest::Slapd::kSuffix, std::string("(uid=") + user_.login + ")", "sub", attribute);
    // ldapsearch folds long lines: a continuation begins with one blank.
    for (size_t fold; (fold = ldif.find("\n ")) != std::string::npos;) ldif.erase(fold, 2);
    std::vector<std::string> out;
    // The colon and blank belong to the key, so a longer attribute name with the same beginning
    // does not match, nor does a base64 value, which LDIF writes with two colons.
    const std::string key = std::string(attribute) + ": ";
    size_t at = 0;
    while ((at = ldif.find("\n" + key, at)) != std::string::npos) {
      // Skips the newline and the key: for "ovkSubscribed" the key has 15 characters, so the value
      // starts 16 after the match. A last line without a newline is taken to the end of the text.
      at += key.size() + 1;
      out.push_back(ldif.substr(at, ldif.find('\n', at) - at));
    }
    return out;
  }

  // Replaces an attribute of the user's entry (no values: removes it).
  void SetEntry(const char* attribute, const std::vector<std::string>& values) {
    std::string ldif = "dn: uid=" + std::string(user_.login) + ",ou=People," +
                       ovktest::Slapd::kSuffix + "\nchangetype: modify\nreplace: " + attribute +
                       "\n";
    for (const std::string& v : values) ldif += std::string(attribute) + ": " + v + "\n";
    // A failed assertion here leaves only this helper; the calling test goes on.
    ASSERT_EQ(0, permittest::Env::current()->slapd().Modify(ldif));
  }

  ContextInfo* page() { return holder_->context; }

  int slot_ = -1;
  CBContextHolder* holder_ = nullptr;
  CBUserStat user_{};
  ac_store* store_ = nullptr;
  // End frees these lists string by string, so a test must fill them with malloc'ed memory, as
  // NewList does.
  OVKUserPrefs prefs_{};
  form_command_context context_{};
  // The user's session id points into this buffer, so it has to live as long as the request.
  char id_[8] = "S1";
};

}  // namespace formtest

// The script page that closes a dialog after its form command.
#include <cstdlib>
#include <cstring>
#include <string>

#include "calescape.h"
#include "calurl.h"
#include "internal/pageview_internal.h"
#include "qzlog.h"

namespace {

// Answers a dialog's form command with a small HTML page whose script acts on the parent window.
// html_js_return picks the script by the context's form result: closing the dialog, reloading its
// opener, reloading the parent window, or running a pending script. The closing script comes from
// CloseScript, which may first pass a recurrence rule to the parent or send the opener's main
// frame back to the previous view. The text is built whole in memory and written in one call.
constexpr size_t kScriptBufferSize = 1024;

// An empty argument counts as absent, so callers can fall through to the next choice; the pointer
// belongs to the argument dictionary.
const char* Arg(CBUserStat* user, const char* name) {
  auto* v = static_cast<const char*>(caldict_get(user->args, name, 0));
  return v != nullptr && v[0] != '\0' ? v : nullptr;
}

// URL-encoded: letters, digits and "-_.*@" stay, so the text is safe inside a
// double-quoted script string and inside an address.
std::string Encoded(const char* text) {
  // A NULL text and a failed encoding both give an empty string.
  char* e = url_Encode(text != nullptr ? text : "");
  std::string s = e != nullptr ? e : "";
  free(e);
  return s;
}

// Tasks take precedence over events; the last component of the list is used, and its first rule.
// The result is borrowed from that component, and NULL means there is no rule.
const char* LastRuleOfDialog(ContextInfo* context) {
  CALDB_COMPONENT* comp = nullptr;
  if (array_count(context->tasks) > 0)
    comp = &static_cast<CALDB_VTODO*>(
                array_elementat(context->tasks, array_count(context->tasks) - 1))->comp;
  else if (array_count(context->events) > 0)
    comp = &static_cast<CALDB_VEVENT*>(
                array_elementat(context->events, array_count(context->events) - 1))->comp;
  if (comp == nullptr || array_count(comp->rrules) == 0) return nullptr;
  return static_cast<const char*>(array_elementat(comp->rrules, 0));
}

// Compares prefixes, so a view with a suffix such as "dayview:main" matches as well.
bool IsPageView(const char* view) {
  static const char* const kViews[] = {"overview", "dayview",  "weekview",
                                       "monthview", "yearview", "groupview"};
  for (const char* v : kViews)
    if (strncmp(view, v, strlen(v)) == 0) return true;
  return false;
}

std::string CloseScript(CBContextHolder* holder) {
  CBUserStat* user = holder->user;
  ContextInfo* context = holder->context;
  std::string text = "<html><script>";
  const char* type = Arg(user, "type");
  const char* prev = Arg(user, "prevView");
  // A recurrence dialog takes this branch even when no rule is found, and then prevView is ignored
  // and the dialog just closes.
  if (type != nullptr && (strcmp(type, "recurrence") == 0 || strcmp(type, "event_recurrence") == 0 ||
                          strcmp(type, "task_recurrence") == 0)) {
    const char* rule = LastRuleOfDialog(context);
    if (rule != nullptr) {
      // The rule goes into a single-quoted script string, so it is escaped for that first.
      char* js = cal_parseutil_JSencode(rule);
      text += std::string("parent.setRRule('") + (js != nullptr ? js : "") + "');";
      free(js);
    }
  } else if (prev != nullptr && IsPageView(prev)) {
    // Keeps the part before the colon: "weekview:main" becomes "weekview".
    std::string view(prev, strcspn(prev, ":"));
    text += "parent.window.opener.jmain.location=\"";
    text += user->baseURL;
    text += "/command.shtml?view=" + Encoded(view.c_str());
    text += "&id=" + Encoded(user->sessionId);
    text += "&crc=" + std::to_string(user->crc);
    // Order matters: the first non-empty argument wins, so a newly chosen calendar comes before
    // "calid". A group replaces them all.
    static const char* const kCalendarArgs[] = {"new_calid", "new_org_calid", "e_Calid", "calid"};
    if (const char* group = Arg(user, "group")) {
      text += "&group=" + Encoded(group);
    } else {
      for (const char* name : kCalendarArgs)
        if (const char* calid = Arg(user, name)) {
          text += "&calid=" + Encoded(calid);
          break;
        }
    }
    text += "&date=" + Encoded(user->date);
    if (const char* tzid = Arg(user, "tzid")) text += "&tzid=" + Encoded(tzid);
    text += "\";";
  }
  return text + "parent.close_all();</script></html>";
}

}  // namespace

extern "C" void html_js_return(int slot) {
  qzlog(nullptr, 7, "html_js_return - Enter");
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder != nullptr && holder->user != nullptr && holder->context != nullptr) {
    std::string text;
    switch (holder->context->formResult) {
      case 0:
        text = CloseScript(holder);
        break;
      case 4:
        text = "<html><script>parent.reloadOpener();</script></html>";
        break;
      case 6:
        text = "<html><script>parent.window.location.reload(true);</script></html>";
        break;
      default:
        // Other results run the pending script, or reload the parent window when there is none.
        text = std::string("<html><script>") +
               (holder->context->pendingScript != nullptr
                    ? holder->context->pendingScript
                    : "parent.window.location.reload(true);") +
               "</script></html>";
        break;
    }
    // Written whole: a script cut at a fixed size would no longer parse.
    if (text.size() >= kScriptBufferSize)
      qzlog(nullptr, 5, "html_js_return: script page of %zu bytes, above %zu, written whole",
            text.size(), kScriptBufferSize);
    // With exportFlag set the page is still built, and its size logged if large, but nothing is
    // written.
    if (!holder->user->exportFlag) prot_write(holder->out, text.data(), text.size());
  }
  qzlog(nullptr, 7, "html_js_return - Exit");
}

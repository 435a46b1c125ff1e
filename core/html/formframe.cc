// Logout, changing the calendar of the dialog's component, and switching tabs.
#include "formframe.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "calescape.h"
#include "calurl.h"
#include "formconv.h"
#include "pageutil.h"
#include "pageview.h"
#include "userattr.h"

namespace {

std::string Take(char* text) {
  std::string s = text != nullptr ? text : "";
  free(text);
  return s;
}

// "&<name>=<value URL-encoded>".
std::string Pair(const char* name, const char* value) { return Take(form_pair(name, value)); }

// The address of one frame of the options page: "view=<type>:<frame>&tab=<tab>", the
// session, the date and the form's zone.
std::string FrameAddress(const CBUserStat* user, _CALDICT* arguments, const char* type,
                         const char* frame, const char* tab) {
  std::string a;
  if (user->proxyURL != nullptr) a += user->proxyURL;
  a += user->baseURL;
  a += "/command.shtml?view=" + Take(url_Encode(type)) + ":" + frame + Pair("tab", tab);
  a += Pair("id", user->sessionId) + Pair("date", user->date);
  if (const char* tzid = form_given(arguments, "tzid")) a += Pair("tzid", tzid);
  return a;
}

// An absolute path of this server ("/" not followed by "/" or "\", printable ASCII
// without "\"): the only form a logout follows.
bool LogoutTargetAllowed(const char* url) {
  if (url == nullptr || url[0] != '/' || url[1] == '/' || url[1] == '\\') return false;
  for (const char* p = url; *p != '\0'; ++p)
    if (*p <= 0x20 || *p >= 0x7f || *p == '\\') return false;
  return true;
}

// The text as the inside of a double-quoted script string: backslash, double quote and
// control characters escaped, and "</" written "<\/" so that no closing tag ends the script.
std::string DoubleQuoted(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '/' && i > 0 && text[i - 1] == '<') {
      out += "\\/";
    } else if (c < 0x20) {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

extern "C" {

int Logout_FormHandling_Function(int slot, form_command_context* context) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || holder->user == nullptr || context == nullptr) return 0;
  CBUserStat* user = holder->user;
  const char* url = form_given(context->arguments, "url");
  std::string address = user->proxyURL != nullptr ? user->proxyURL : "";
  address += LogoutTargetAllowed(url) ? url : user->baseURL;
  // The script string is double-quoted: an address keeps its "/s" as it is.
  return form_pending_script(slot, context, "window.location.href=\"", DoubleQuoted(address).c_str(),
                             "\";");
}

int Change_Calendar_FormHandling_Function(int slot, form_command_context* context) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || holder->context == nullptr || context == nullptr) return 0;
  if (CALDB_VEVENT* event = context->event) {
    if (const char* calid = form_given(context->arguments, "new_org_calid")) {
      char* copy = strdup(calid);
      if (copy != nullptr) {
        free(event->comp.calid);
        event->comp.calid = copy;
      }
      CALDB_ORGANIZER* old = event->comp.organizer;
      if (old == nullptr || old->caladdress == nullptr || strcmp(old->caladdress, calid) != 0) {
        CALDB_ORGANIZER* org = caldb_NewOrganizer();
        if (org != nullptr) {
          const char* colon = strchr(calid, ':');
          org->caladdress = strdup(calid);
          org->userid = colon != nullptr ? strndup(calid, static_cast<size_t>(colon - calid))
                                         : strdup(calid);
          char* cn = nullptr;
          userattr_get_cn_from_calid(calid, &cn);
          org->cn = cn != nullptr ? cn : strdup("");
          org->sentby = strdup("");
          org->language = strdup("");
          org->dir = strdup("");
          caldb_FreeOrganizer(&event->comp.organizer);
          event->comp.organizer = org;
        }
      }
    }
    form_reshow_dialog_keeping_tab(slot, context, "new_event");
  } else if (CALDB_VTODO* task = context->task) {
    if (const char* calid = form_given(context->arguments, "new_calid")) {
      char* copy = strdup(calid);
      if (copy != nullptr) {
        free(task->comp.calid);
        task->comp.calid = copy;
      }
    }
    form_reshow_dialog_keeping_tab(slot, context, "new_task");
  }
  return context->formResult;
}

int TabSwitch_FormHandling_Function(int slot, form_command_context* context) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || holder->user == nullptr || holder->context == nullptr ||
      context == nullptr)
    return 0;
  const char* value = form_given(context->arguments, "i_tabswitch");
  if (value == nullptr || strcmp(value, "0") == 0) return context->formResult;
  const int tab = safe_atoi(value, 0);
  const char* type = form_given(context->arguments, "type");
  // Without a type there is no dialog to show again.
  if (type == nullptr) return context->formResult;
  if (strcmp(type, "options") != 0) {
    form_reshow_dialog(slot, context, type);
    holder->context->tab = tab;
    return context->formResult;
  }
  CBUserStat* user = holder->user;
  _CALDICT* args = context->arguments;
  std::string main = FrameAddress(user, args, type, "main", value);
  if (const char* group = form_given(args, "group"))
    main += Pair("group", group);
  else if (const char* calid = form_given(args, "calid"))
    main += Pair("calid", calid);
  if (const char* prev = form_given(args, "prevView")) main += Pair("prevView", prev);
  if (context->fileResult != 0) main += "&error=" + std::to_string(context->fileResult);
  const std::string script = "parent.frames[1].document.location='" +
                             FrameAddress(user, args, type, "tabs", value) +
                             "';\ndocument.location='" + main +
                             "';\nparent.frames[3].document.location='" +
                             FrameAddress(user, args, type, "button", value);
  return form_pending_script(slot, context, "", script.c_str(), "';");
}

}  // extern "C"

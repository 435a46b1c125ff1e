// The page context's procedures and the request state machine.
#include <cstdlib>
#include <cstring>

#include "calerr.h"
#include "calparser_comp.h"
#include "internal/pageview_internal.h"
#include "qzlog.h"
#include "strarray.h"

namespace {

// Lets null pass through, so a text that is absent in the source stays absent in the copy. The
// caller owns the result and releases it with free.
char* Dup(const char* s) { return s != nullptr ? strdup(s) : nullptr; }

constexpr char kFormLoopPage[] =
    "<html><head><title>Error</title></head><body><p>The form could not be processed."
    "</p></body></html>";

}  // namespace

extern "C" {

// The zeroed block matters: every list except texts starts as null, and the copy below creates the
// others only when the source has entries. The result is null when the allocation fails.
ContextInfo* calHTML_CBDataHolder(void) {
  auto* context = static_cast<ContextInfo*>(calloc(1, sizeof(ContextInfo)));
  if (context != nullptr) context->texts = array_new();
  return context;
}

// Builds a second context that the caller owns, by filling a fresh one field by field. A slot
// without a holder or context still yields a new, empty context, so a caller can't tell that case
// from a copy of an empty one.
ContextInfo* calHTML_CBDataHolder_Copy(int slot) {
  qzlog(nullptr, 7, "calHTML_CBDataHolder_Copy - Enter");
  CBContextHolder* holder = cal_html_GetContext(slot);
  const ContextInfo* from = holder != nullptr ? holder->context : nullptr;
  ContextInfo* to = calHTML_CBDataHolder();
  if (from != nullptr && to != nullptr) {
    qzlog(nullptr, 7, "copyContext - Enter");
    memcpy(to->view, from->view, sizeof to->view);
    to->auxText = Dup(from->auxText);
    to->flag1 = from->flag1;
    for (unsigned i = 0; i < array_count(from->texts); ++i)
      array_append(to->texts, Dup(static_cast<const char*>(array_elementat(from->texts, i))));
    to->now = from->now;
    memcpy(to->startUtc, from->startUtc, sizeof to->startUtc);
    memcpy(to->endUtc, from->endUtc, sizeof to->endUtc);
    memcpy(to->startLocal, from->startLocal, sizeof to->startLocal);
    memcpy(to->endLocal, from->endLocal, sizeof to->endLocal);
    to->fetchStatus = from->fetchStatus;
    // An empty source list leaves the copy's list null instead of creating an empty array. An
    // event that fails to copy is left out, so the new list can be shorter than the source and
    // positions may not match. Tasks follow the same rule.
    if (array_count(from->events) > 0) {
      to->events = array_new();
      for (unsigned i = 0; i < array_count(from->events); ++i) {
        CALDB_VEVENT* copy = nullptr;
        if (calparser_copyConstructorEvent(
                static_cast<const CALDB_VEVENT*>(array_elementat(from->events, i)), &copy) == 0)
          array_append(to->events, copy);
      }
    }
    if (array_count(from->tasks) > 0) {
      to->tasks = array_new();
      for (unsigned i = 0; i < array_count(from->tasks); ++i) {
        CALDB_VTODO* copy = nullptr;
        if (calparser_copyConstructorTodo(
                static_cast<const CALDB_VTODO*>(array_elementat(from->tasks, i)), &copy) == 0)
          array_append(to->tasks, copy);
      }
    }
    to->rruleChanged = from->rruleChanged;
    if (from->calprops != nullptr) {
      to->calprops = static_cast<CALDB_CALPROPS*>(calloc(1, sizeof(CALDB_CALPROPS)));
      if (to->calprops != nullptr && calparser_copyCalProps(to->calprops, from->calprops) != 0) {
        // A failed copy leaves calprops null, so readers see either a complete property block or
        // none.
        free(to->calprops);
        to->calprops = nullptr;
      }
    }
    to->freeBusy = from->freeBusy;
    to->flag2 = from->flag2;
    to->formResult = from->formResult;
    to->tab = from->tab;
    to->flag3 = from->flag3;
    to->flag4 = from->flag4;
    if (array_count(from->displayErrors) > 0) {
      to->displayErrors = array_new();
      for (unsigned i = 0; i < array_count(from->displayErrors); ++i) {
        display_error_entry* e = display_error_entry_makecopy(
            static_cast<const display_error_entry*>(array_elementat(from->displayErrors, i)));
        if (e != nullptr) array_append(to->displayErrors, e);
      }
    }
    to->prefsPass = from->prefsPass;
    to->flag5 = from->flag5;
    // The two elements are assigned as they are, unlike the events, tasks and errors, which get
    // copies of their own.
    to->calendarElement = from->calendarElement;
    to->errorsListElement = from->errorsListElement;
    if (from->exportList != nullptr) calparser_append_arrays(&to->exportList, from->exportList);
    qzlog(nullptr, 7, "copyContext - Exit");
  }
  qzlog(nullptr, 7, "calHTML_CBDataHolder_Copy - Exit");
  return to;
}

// Chooses the starting state that cal_html_State reads, so it has to run first. An empty view with
// a nonzero postArg1 gives 2, the form pass; view "month" gives 1, the page pass, whatever
// postArg1 holds.
void cal_html_State_Setup(int slot) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || holder->user == nullptr) return;
  const char* view = holder->user->view;
  bool form = strcmp(view, "formstuff") == 0 || (view[0] == '\0' && holder->user->postArg1 != 0);
  holder->state = form ? 2 : 1;
}

// Returns 1 once the request has been answered, and 0 when the slot has no holder or user or the
// state is not 0, 1 or 2. For example, state 2 whose handler returns 1 and sets the state to 1
// goes round again and renders the page.
int cal_html_State(int slot, int* logout) {
  qzlog(nullptr, 7, "cal_html_State - Enter");
  CBContextHolder* holder = cal_html_GetContext(slot);
  int result = 0;
  // A request runs its form command once: a handler that asks for another pass (the
  // state word left at 2, or the logout view again) gets the error page.
  bool dispatched = false;
  while (holder != nullptr && holder->user != nullptr) {
    // Read afresh on each pass, because the form handler may have changed it to select what
    // happens next.
    int state = holder->state;
    if ((state == 0 || state == 1) && strcmp(holder->user->view, "logout") == 0) {
      if (logout != nullptr) *logout = 1;
      // Only the local value changes. If the view is still "logout" on the next pass, it becomes 2
      // again and ends in the error page below.
      state = 2;
    }
    if (state == 0 || state == 1) {
      qzlog(nullptr, 7, "cal_html_State: user->view %s", holder->user->view);
      process_xsl(slot, pageview::gXMLFiles, get_xsl_xml_directory(1, slot));
      result = 1;
      break;
    }
    if (state != 2) break;
    if (dispatched) {
      qzlog(nullptr, 3, "cal_html_State: the form command of view %s asked for a second form "
            "pass; the request is answered with an error page", holder->user->view);
      // An export request gets no HTML, but it still counts as answered.
      if (!holder->user->exportFlag) prot_printf(holder->out, "%s", kFormLoopPage);
      result = 1;
      break;
    }
    dispatched = true;
    int form = html_handle_form_command(slot);
    // These results finish the request through html_js_return, while 5 finishes it without that
    // call. Any other result starts another pass of the loop.
    if (form == 0 || form == 2 || form == 4 || form == 6) {
      html_js_return(slot);
      result = 1;
      break;
    }
    if (form == 5) {
      result = 1;
      break;
    }
  }
  qzlog(nullptr, 7, "cal_html_State - Exit");
  return result;
}

}  // extern "C"

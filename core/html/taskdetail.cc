// The task element of a page: one task's texts, times, rights, recurrence, attendees,
// alarms and its edit and delete commands.
#include <cstdlib>
#include <cstring>
#include <string>

#include "calargs.h"
#include "config.h"
#include "internal/elements_internal.h"

using namespace pageview;

namespace {

// Adds a time child from three request parameters, and adds nothing unless all three are present.
// "2024", "04" and "10" join to "20240410"; anything beyond eight characters is cut off.
void InProgressDate(Document* document, Element* element, const char* name, CBUserStat* user,
                    const char* y, const char* m, const char* d, const char* zone) {
  const char* a = RequestArg(user, y);
  const char* b = RequestArg(user, m);
  const char* c = RequestArg(user, d);
  if (a == nullptr || b == nullptr || c == nullptr) return;
  AppendTimeChild(document, element, name, (std::string(a) + b + c).substr(0, 8), zone);
}

// Builds the script call that opens the task's edit window. With rid 0 and no group or tzid
// parameter, the arguments are &uid=, &calid= and &i_tab=1 in that order, the first two followed
// by their values from CommandValue. A nonzero rid is added so that the command names one
// occurrence.
std::string EditCommand(CALDB_COMPONENT& c, CBUserStat* user) {
  std::string args = "&uid=" + CommandValue(c.uid);
  if (c.rid != 0) args += "&rid=" + std::to_string(c.rid);
  if (const char* group = RequestArg(user, "group")) args += "&group=" + CommandValue(group);
  args += "&calid=" + CommandValue(c.calid);
  args += "&i_tab=1";
  if (const char* tzid = RequestArg(user, "tzid")) args += "&tzid=" + CommandValue(tzid);
  // The argument string goes in as it is, because its values went through CommandValue one by one
  // and its & and = separators must remain.
  return "javascript:parent.newPopupCommand('new_task','" + CommandValue(user->date) + "','" + args +
         "','extraargs','" + WindowName(c.uid) + "','0','0','false')";
}

// Writes each attendee twice: as a child element and as numbered attributes on the task element.
// The number is the list position, so skipped entries leave gaps: if entry 1 has no address, the
// attributes are e_attendee_0 and e_attendee_2.
void PrintTaskAttendees(CALDB_COMPONENT& c, Document* document, Element* element) {
  for (unsigned n = 0; n < array_count(c.attendees); n++) {
    auto* a = static_cast<CALDB_ATTENDEE*>(array_elementat(c.attendees, n));
    if (a == nullptr || a->caladdress == nullptr) continue;
    // The prefix is matched in capitals only and is seven characters long, hence the offset.
    const char* address = strncmp(a->caladdress, "MAILTO:", 7) == 0 ? a->caladdress + 7 : a->caladdress;
    Element* att = document->createElement("attendee");
    att->setAttribute("userid", a->calid != nullptr ? a->calid : address);
    element->appendChild(att);
    std::string key = "e_attendee_" + std::to_string(n);
    element->setAttribute(key.c_str(), address);
    element->setAttribute((key + "_status").c_str(), a->delivery);
    element->setAttribute((key + "_rsvp").c_str(), (a->flags & CALDB_ATTENDEE_RSVP) != 0 ? "1" : "0");
  }
}

}  // namespace

// Fills the element in two tiers. Texts, due and completed times, calendar and uid are written for
// every view; the block under !summary adds the rest for a full view. The edit and delete commands
// come last and apply to both. Without a task, document, element or holder, nothing is written.
extern "C" void print_task_detail(CALDB_VTODO* task, Document* document, Element* element,
                                  char* marker, Element* templateNode, char* tzid,
                                  int rruleChanged, int /*reserved*/, int slot) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (task == nullptr || document == nullptr || element == nullptr || holder == nullptr) return;
  CBUserStat* user = holder->user;
  const char* view = holder->context->view;
  CALDB_COMPONENT& c = task->comp;
  // Both the view and the template must ask for the summary. Either one alone gives the full
  // output.
  bool summary = IsSummaryView(view) && TemplateAttribute(templateNode, "data") == "summary";
  bool dateOnly = IsDateOnly(c);
  // A date-only task is formatted in its own zone so that the day doesn't shift for a viewer
  // elsewhere. Midnight on 10 April in Tokyo, for instance, is 15:00 on 9 April in UTC and would
  // show as the day before.
  const char* dueZone = dateOnly && c.starttzid != nullptr ? c.starttzid : tzid;
  std::string calid;

  if (marker != nullptr) element->setAttribute(marker, "TRUE");
  if (c.summary != nullptr) add_xml_attribute_with_escaped_string(2, nullptr, c.summary, "e_Summary", element);
  if (user->currentCalCount > 1) element->setAttribute("e_displayCalendar", "true");
  element->setAttribute("e_deleteAccessAllowed", AccessFlag(c.calid, user, 4, tzid));
  if (c.calid != nullptr) {
    calid = c.calid;
  } else {
    array_t* calids = getCurrCalids(user);
    // The first current calendar stands in for a missing calid. It is copied into the string
    // before the list that holds it is destroyed on the next line.
    if (auto* first = static_cast<const char*>(array_elementat(calids, 0))) calid = first;
    array_free_and_destroy(&calids);
  }
  // A calid that is present but empty still writes both attributes. They are omitted only when the
  // task has none and no current calendar was found.
  if (!calid.empty() || c.calid != nullptr) {
    element->setAttribute("e_Calid", calid.c_str());
    add_xml_attribute_with_escaped_string(3, nullptr, calid.c_str(), "e_Calid_encoded", element);
  }
  if (c.description != nullptr)
    add_xml_attribute_with_escaped_string(2, nullptr, c.description, "e_Description", element);
  if (c.location != nullptr) add_xml_attribute_with_escaped_string(2, nullptr, c.location, "e_Location", element);
  element->setAttribute("e_Priority", static_cast<unsigned>(c.flags.priority));
  element->setAttribute("e_allday", dateOnly ? "1" : "0");
  // Zero means that no due time is set. The page then gets e_notdue "1" and neither e_dtdue nor a
  // DueTime child.
  if (task->due != 0) {
    std::string due = PageTime(task->due, dueZone);
    element->setAttribute("e_dtdue", due.c_str());
    AppendTimeChild(document, element, "DueTime", due, tzid);
    element->setAttribute("e_notdue", "0");
  } else {
    element->setAttribute("e_notdue", "1");
  }
  if (task->completed != 0) {
    std::string done = PageTime(task->completed, tzid);
    element->setAttribute("e_dtcompleted", done.c_str());
    AppendTimeChild(document, element, "CompletedTime", done, tzid);
  }
  if (c.uid != nullptr) {
    element->setAttribute("e_uid", c.uid);
    add_xml_attribute_with_escaped_string(3, nullptr, c.uid, "e_uid_encoded", element);
  }

  if (!summary) {
    if (IsNewComponent(c)) element->setAttribute("e_isNewTask", "true");
    element->setAttribute("e_writeAccessAllowed", AccessFlag(c.calid, user, 2, tzid));
    element->setAttribute("e_repeatModifier", "");
    setRecurrenceIDAttributeHelper(c.rid, element);
    if (IsAllowedUrl(c.url)) element->setAttribute("e_URL", c.url);
    if (c.compclass != nullptr) {
      // Changes the text inside the task itself, so later users of this task see the lowercase
      // class too.
      cal_parseutil_str_tolower(c.compclass);
      element->setAttribute("e_Class", c.compclass);
    }
    if (c.orgemail != nullptr) element->setAttribute("e_OrganizerEmail", c.orgemail);
    // Falls back to the calendar id found above, which can be an empty string.
    element->setAttribute("e_Organizer", c.organizer != nullptr && c.organizer->caladdress != nullptr
                                             ? c.organizer->caladdress
                                             : calid.c_str());
    if (c.charset != nullptr) element->setAttribute("e_Charset", c.charset);
    if (c.language != nullptr) element->setAttribute("e_Language", c.language);
    if (c.starttzid != nullptr) element->setAttribute("e_DtStartTZID", c.starttzid);
    if (c.rid != 0) element->setAttribute("e_dtRecurrenceID", PageTime(c.rid, tzid).c_str());
    if (c.created != 0) element->setAttribute("e_dtCreated", PageTime(c.created, tzid).c_str());
    if (c.lastmod != 0) element->setAttribute("e_dtModified", PageTime(c.lastmod, tzid).c_str());
    if (c.dtstamp != 0) element->setAttribute("e_dtStamp", PageTime(c.dtstamp, tzid).c_str());
    if (c.start != 0) {
      std::string start = PageTime(c.start, dueZone);
      element->setAttribute("e_dtstart", start.c_str());
      AppendTimeChild(document, element, "StartTime", start, tzid);
    }
    // Only the first rule is output. Further entries in the list are ignored.
    auto* rule = static_cast<char*>(array_elementat(c.rrules, 0));
    element->setAttribute("e_existingRRule", rule != nullptr ? rule : "");
    if (rule != nullptr)
      outputRRule(document, element, rule, tzid);
    else
      element->setAttribute("e_rrule_notset", "true");
    element->setAttribute("e_rruleChanged", rruleChanged != 0 ? "true" : "false");
    // While the recurrence form is being edited, the choices sent with the request are handed back
    // as inprog_ attributes beside the stored values, so the page can tell the two apart.
    if (strcmp(view, "task_recurrence") == 0) {
      element->setAttribute("recurrence_bound",
                            config_get_int(config_getdefaultcache(), "calstore.recurrence.bound", 60));
      if (const char* v = RequestArg(user, "currSelection")) element->setAttribute("currSelection", v);
      if (const char* v = RequestArg(user, "range")) element->setAttribute("inprog_range", v);
      if (const char* v = RequestArg(user, "COUNT")) element->setAttribute("inprog_count", v);
      InProgressDate(document, element, "inprog_DueTime", user, "ccyy", "mm", "dd", tzid);
      InProgressDate(document, element, "inprog_UntilTime", user, "untilccyy", "untilmm", "untildd", tzid);
    }
    // Zero percent writes no attribute, so a template must read its absence as not started or not
    // given.
    if (task->percent > 0) element->setAttribute("e_iPercent", static_cast<unsigned>(task->percent));
    element->setAttribute("e_iSequence", static_cast<unsigned>(c.sequence));
    if (c.attendees != nullptr) {
      PrintTaskAttendees(c, document, element);
      element->setAttribute("AttendeeList", "true");
    }
    // Alarms of a date-only task are measured from the start of the due day in the viewer's zone.
    // Without a due time the anchor is 0.
    long anchor = dateOnly && task->due != 0 ? getBeginningOfLocalDay(task->due, tzid) : task->due;
    print_alarms(c.alarms, element, document, anchor, tzid);
  }
  // A task without an organizer gets neither an edit nor a delete command, whatever the access
  // attributes above say.
  if (c.organizer != nullptr)
    AppendComponentCommands(c, document, element, user, EditCommand(c, user),
                            "repeating_task_delete", "new_task", slot);
}

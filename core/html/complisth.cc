// The "componentlist", "tasklist" and "availabilitylist" elements of the page templates.
#include <cstdlib>
#include <cstring>
#include <string>

#include "ac_fetch.h"
#include "calerr.h"
#include "calversion.h"
#include "internal/elements_internal.h"
#include "qzlog.h"

using namespace pageview;

namespace {

constexpr uint32_t kAllButCancel = 0xfff7ffff;
constexpr const char* kLastTaskDate = "20361229T235959";

std::string NodeName(Node* n) {
  char buffer[1024];
  n->getNodeName().toChar(buffer, sizeof buffer);
  return buffer;
}

std::string FirstAttributeValue(Node* n) {
  NamedNodeMap* attrs = n->getAttributes();
  Node* a = attrs != nullptr ? attrs->item(0) : nullptr;
  if (a == nullptr) return "";
  char buffer[1024];
  a->getNodeValue().toChar(buffer, sizeof buffer);
  return buffer;
}

}  // namespace

namespace pageview {

Element* RemoteErrorList(Document* document, ContextInfo* context) {
  auto* calendar = static_cast<Element*>(context->calendarElement);
  if (calendar == nullptr) return nullptr;
  Element* list = nullptr;
  for (size_t i = 0; i < calendar->childCount() && list == nullptr; i++) {
    Node* child = calendar->childAt(i);
    if (child->getNodeType() == Node::ELEMENT_NODE && NodeName(child) == "DWPErrorList")
      list = static_cast<Element*>(child);
  }
  if (list == nullptr) list = document->createElement("DWPErrorList");
  calendar->appendChild(list);
  return list;
}

void RecordRemoteErrors(Document* document, Element* list, CBUserStat* user, array_t* errors,
                        const char* logText) {
  array_t* calids = getCurrCalids(user);
  for (unsigned i = 0; list != nullptr && i < array_count(calids); i++) {
    auto* err = static_cast<ac_err*>(array_elementat(errors, i));
    auto* calid = static_cast<const char*>(array_elementat(calids, i));
    if (err == nullptr || calid == nullptr || !cal_checkErrorRange(1, err->error)) continue;
    Element* node = nullptr;
    for (size_t k = 0; k < list->childCount() && node == nullptr; k++)
      if (FirstAttributeValue(list->childAt(k)) == calid) node = static_cast<Element*>(list->childAt(k));
    if (node == nullptr) {
      node = document->createElement("DWPNode");
      list->appendChild(node);
      node->setAttribute("DWPCalID", calid);
    }
    node->setAttribute("DWPErrNo", static_cast<int>(err->error));
    qzlog(nullptr, 7, "%s", logText);
  }
  array_free_and_destroy(&calids);
}

}  // namespace pageview

extern "C" {

int xml_complist_handler(Document* document, Node* element, int slot) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || document == nullptr || element == nullptr) return 0;
  CBUserStat* user = holder->user;
  ContextInfo* context = holder->context;
  Element* errorList = RemoteErrorList(document, context);
  bool minor = TemplateAttribute(element, "option") == "minor";
  std::string sort = TemplateAttribute(element, "sort");
  FORMAT_KEY layout = sort == "group" ? FORMAT_TIMEBLOCKS : sort == "overlap" ? FORMAT_OVERLAP
                                                                              : FORMAT_CHRONOLOGICAL;
  int defaultStart = safe_atoi(TemplateAttribute(element, "defaultStartHour").c_str(), 0);
  int defaultEnd = safe_atoi(TemplateAttribute(element, "defaultEndHour").c_str(), 0);
  bool busy = false, availability = false;
  TemplateAttribute(element, "showbusylist", &busy);
  TemplateAttribute(element, "includeAvailability", &availability);
  element->appendChild(
      xml_create_popup_command(document, nullptr, "new_event", "fillindate", slot, 0, 0, nullptr, 0, 0));
  TimeDateInfo block;
  fill_timeblock_from_ci(&block, context);
  if (availability) {
    context->fetchStatus = addGroupview(document, static_cast<Element*>(element), &block, slot);
    return 0;
  }
  context->fetchStatus =
      html_fetch_data(&block, &context->fetchResult, &context->fetchErrors, slot, busy ? 1 : 0);
  qzlog(nullptr, 7, "xml_complist_handler html_fetch_data");
  RecordRemoteErrors(document, errorList, user, context->fetchErrors,
                     "xml_complist_handler html_fetch_data");
  char* zone = getTimezone(slot);
  cal_comparray* fetched = context->fetchResult;
  print_events_and_tasks(document, element, fetched != nullptr ? fetched->events : nullptr,
                         fetched != nullptr ? fetched->todos : nullptr, &block, layout, defaultStart,
                         defaultEnd, minor ? 1 : 0, static_cast<Element*>(element), zone,
                         context->rruleChanged, slot);
  free(zone);
  return 0;
}

int xml_tasklist_handler(Document* document, Node* element, int slot) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || document == nullptr || element == nullptr) return 0;
  CBUserStat* user = holder->user;
  ContextInfo* context = holder->context;
  auto* e = static_cast<Element*>(element);
  char* zone = getTimezone(slot);
  array_t* calids = getCurrCalids(user);
  bool countOnly = TemplateAttribute(element, "option") == "count";
  bool owner = TemplateAttribute(element, "limit") == "owner";
  cal_comparray* fetched = nullptr;
  array_t* errors = nullptr;
  int rc = ac_fetchcomponents(context->startLocal, kLastTaskDate, kAllButCancel, nullptr, 0, zone,
                              calids, user->acstore, 0, 0, &fetched, &errors, owner ? 10 : 0, 2, 0,
                              0, nullptr, 0);
  if (rc == 0) {
    array_t* todos = fetched != nullptr ? fetched->todos : nullptr;
    e->setAttribute("taskcount", array_count(todos));
    if (todos != nullptr) sort_tasklist_by_corrected_duedate(&todos, zone);
    unsigned overdueCount = 0;
    for (unsigned i = 0; i < array_count(todos); i++) {
      auto* t = static_cast<CALDB_VTODO*>(array_elementat(todos, i));
      if (t == nullptr) continue;
      time_t key = t->due;
      if (IsDateOnly(t->comp) && t->due != 0)
        key = getCorrectedDtDue(t->due, t->duetzid != nullptr ? t->duetzid : t->comp.starttzid, zone);
      bool overdue = t->due != 0 && t->completed == 0 && key <= context->now;
      if (countOnly) {
        if (overdue) overdueCount++;
        continue;
      }
      Element* task = document->createElement("Task");
      print_task_detail(t, document, task, const_cast<char*>(overdue ? "overdue" : nullptr), e, zone,
                        context->rruleChanged, 0, slot);
      e->appendChild(task);
    }
    e->setAttribute("overduetaskcount", countOnly ? overdueCount : 0u);
  }
  free(zone);
  array_free_and_destroy(&calids);
  ac_err_FreeList(&errors);
  cal_comparray_free_and_destroy(&fetched);
  return 0;
}

int xml_availlist_handler(Document* document, Node* element, int slot) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || document == nullptr || element == nullptr) return 0;
  element->appendChild(
      xml_create_popup_command(document, nullptr, "new_event", "fillindate", slot, 0, 0, nullptr, 0, 0));
  TimeDateInfo block;
  fill_timeblock_from_ci(&block, holder->context);
  holder->context->fetchStatus = addGroupview(document, static_cast<Element*>(element), &block, slot);
  return 0;
}

}  // extern "C"

// The "invitationslist" element (meeting requests on the current calendars that still
// need an answer) and the "errorslist" element (meetings whose delivery to an attendee
// failed, and the errors of the request's own form commands).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ac_fetch.h"
#include "calerr.h"
#include "calparser_time.h"
#include "compcmp.h"
#include "internal/elements_internal.h"

using namespace pageview;

namespace {

// Fills two page elements from components fetched across the user's current calendars: invitations
// awaiting an answer, and meetings whose delivery to an attendee failed. Each handler sets the
// zone and calendar ids in a Fetched, calls Fetch, and turns the resulting events into child
// elements through EventElement. Fetched owns everything the fetch produced and releases it when
// the handler returns, so event pointers taken from it must not outlive it. The errors handler
// also groups failures by key, then adds the errors recorded in the request's context.
struct Fetched {
  cal_comparray* container = nullptr;
  array_t* errors = nullptr;
  array_t* calids = nullptr;
  char* zone = nullptr;
  ~Fetched() {
    cal_comparray_free_and_destroy(&container);
    ac_err_FreeList(&errors);
    array_free_and_destroy(&calids);
    free(zone);
  }
  array_t* events() const { return container != nullptr ? container->events : nullptr; }
};

// The zone and calendar ids must be set in f beforehand; the container and error list are stored
// there for its destructor to release.
int Fetch(Fetched& f, CBUserStat* user, uint32_t states, int command, int selection) {
  return ac_fetchcomponents(nullptr, nullptr, states, nullptr, 0, f.zone, f.calids, user->acstore, 0, 0,
                            &f.container, &f.errors, command, selection, 0, 0, nullptr, 0);
}

Element* EventElement(Document* document, CALDB_VEVENT* event, Element* templateElement,
                      char* zone, int rruleChanged, int slot) {
  Element* e = document->createElement("Event");
  print_event_detail(event, document, e, nullptr, templateElement, zone, rruleChanged, 0, slot);
  return e;
}

// A recurrence id of zero gives "0"; otherwise the time is written in UTC, so 86400 gives
// "19700102T000000Z".
std::string RidText(const CALDB_VEVENT* event) {
  if (event->comp.rid == 0) return "0";
  char text[64];
  calparser_strgmtime(text, sizeof text, "%Y%m%dT%H%M%SZ", event->comp.rid, nullptr);
  return text;
}

// One failed delivery: the entry gives the key, the event and recurrence ids go with it.
struct Failure {
  display_error_entry* entry;
  // Borrowed from the fetched container.
  CALDB_VEVENT* event;
  // Starts with the event's own id and grows when a run of equal keys is merged.
  std::vector<std::string> rids;
};

}  // namespace

extern "C" int xml_invitationslist_handler(Document* document, Node* node, int slot) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || holder->user == nullptr || holder->context == nullptr ||
      document == nullptr || node == nullptr)
    return 0;
  auto* element = static_cast<Element*>(node);
  Fetched f;
  f.zone = getTimezone(slot);
  f.calids = getCurrCalids(holder->user);
  Fetch(f, holder->user, 0x20008, 9, 1);
  std::string option = TemplateAttribute(node, "option"), data = TemplateAttribute(node, "data");
  array_t* events = f.events();
  // Sorting comes before grouping and printing, so both work on ordered events.
  if (events != nullptr) array_qsort(events, comp_util_vEvent_compare);
  // Counts single events even in compressed form: five events in two groups give count 5 and
  // compresscount 2.
  element->setAttribute("count", static_cast<int>(array_count(events)));
  bool compressed = data == "compressed";
  array_t* groups = compressed ? compressEvents(events) : nullptr;
  if (compressed) element->setAttribute("compresscount", static_cast<int>(array_count(groups)));
  int changed = holder->context->rruleChanged;
  // With option "count" the element gets its attributes but no invitation children.
  if (option != "count") {
    if (!compressed) {
      for (unsigned i = 0; i < array_count(events); ++i) {
        auto* event = static_cast<CALDB_VEVENT*>(array_elementat(events, i));
        if (event == nullptr) continue;
        Element* invitation = document->createElement("invitation");
        invitation->appendChild(EventElement(document, event, element, f.zone, changed, slot));
        element->appendChild(invitation);
      }
    } else {
      for (unsigned i = 0; i < array_count(groups); ++i) {
        auto* group = static_cast<array_t*>(array_elementat(groups, i));
        // The first event stands for its whole group, and the group's size goes on that event's
        // element.
        auto* first = static_cast<CALDB_VEVENT*>(array_elementat(group, 0));
        if (first == nullptr) continue;
        Element* invitation = document->createElement("invitation");
        Element* e = EventElement(document, first, element, f.zone, changed, slot);
        e->setAttribute("compresscount", static_cast<int>(array_count(group)));
        invitation->appendChild(e);
        element->appendChild(invitation);
      }
    }
  }
  // The group arrays are released here, after their last use; the fetched container goes with f at
  // return.
  for (unsigned i = 0; i < array_count(groups); ++i) array_delete(static_cast<array_t*>(array_elementat(groups, i)));
  array_delete(groups);
  return 0;
}

extern "C" int xml_errorslist_handler(Document* document, Node* node, int slot) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || holder->user == nullptr || holder->context == nullptr ||
      document == nullptr || node == nullptr)
    return 0;
  ContextInfo* context = holder->context;
  auto* element = static_cast<Element*>(node);
  Fetched f;
  f.zone = getTimezone(slot);
  f.calids = getCurrCalids(holder->user);
  std::string option = TemplateAttribute(node, "option"), limit = TemplateAttribute(node, "limit");
  int rc = 0;
  // Without option "count" and outside the "errors_list" view nothing is fetched; rc stays 0 and
  // the count below comes from an empty list. After a failed fetch no count is set, but the
  // request's own errors are still added.
  if (option == "count" || strcmp(context->view, "errors_list") == 0)
    rc = Fetch(f, holder->user, 0x20009, limit == "owner" ? 11 : 8, 3);
  if (rc == 0) {
    std::vector<Failure> failures;
    array_t* events = f.events();
    for (unsigned i = 0; i < array_count(events); ++i) {
      auto* event = static_cast<CALDB_VEVENT*>(array_elementat(events, i));
      if (event == nullptr) continue;
      // One event gives one failure per attendee with a delivery error: three attendees, two of
      // them failing, make two entries.
      for (unsigned j = 0; j < array_count(event->comp.attendees); ++j) {
        auto* a = static_cast<CALDB_ATTENDEE*>(array_elementat(event->comp.attendees, j));
        if (a == nullptr || a->delivery_error == 0) continue;
        display_error_entry* entry =
            display_error_entry_new(event->comp.uid, static_cast<int32_t>(event->comp.sequence),
                                    a->caladdress, a->delivery_error, -1, 0);
        if (entry != nullptr) failures.push_back({entry, event, {RidText(event)}});
      }
    }
    // Sorting puts equal keys next to each other, which the merge relies on; being stable, it
    // keeps the fetch order inside a run.
    std::stable_sort(failures.begin(), failures.end(), [](const Failure& x, const Failure& y) {
      return Compare_display_error_entry(x.entry, y.entry) < 0;
    });
    // Runs of one key become one entry standing for the run's earliest member; its
    // recurrence ids are those of the run from the last member back.
    std::vector<Failure*> merged;
    Failure* run = nullptr;
    // The index is tested before it is decremented, so the unsigned loop ends at zero and an empty
    // list is skipped. The pointers kept in run and merged stay valid because failures no longer
    // grows or moves.
    for (size_t i = failures.size(); i-- > 0;) {
      Failure* f2 = &failures[i];
      // For equal keys with ids A, B, C the walk starts at C. B then takes the list C,B and A
      // takes C,B,A; A's entry remains as the run, with C's count plus 2.
      if (run != nullptr && Compare_display_error_entry(f2->entry, run->entry) == 0) {
        // Its own id is saved first because the next line overwrites the list holding it.
        std::string own = f2->rids.front();
        f2->rids = run->rids;
        f2->rids.push_back(own);
        f2->entry->count = run->entry->count + 1;
        run = f2;
        continue;
      }
      // A different key closes the run. Since the walk goes backwards, merged holds the keys in
      // descending order.
      if (run != nullptr) merged.push_back(run);
      run = f2;
    }
    if (run != nullptr) merged.push_back(run);
    if (option != "count") {
      for (Failure* m : merged) {
        Element* e = EventElement(document, m->event, element, f.zone, context->rruleChanged, slot);
        Element* err = document->createElement("attendeeError");
        err->setAttribute("errorNum", m->entry->code);
        err->setAttribute("attendee", m->entry->text2 != nullptr ? m->entry->text2 : "");
        err->setAttribute("recurringEventNum", m->entry->count);
        std::string rids;
        // A merged run lists its ids separated by commas. A single failure gives its id when the
        // event has one, and an empty text otherwise.
        if (m->entry->count > 1) {
          for (size_t k = 0; k < m->rids.size(); ++k) rids += (k != 0 ? "," : "") + m->rids[k];
        } else if (m->event->comp.rid != 0) {
          rids = m->rids.front();
        }
        err->setAttribute("errorRIDs", rids.c_str());
        e->appendChild(err);
        element->appendChild(e);
      }
    }
    // Counts merged entries, not single deliveries, and is set for option "count" too.
    element->setAttribute("count", static_cast<int>(merged.size()));
    // Entries are freed through failures, which owns each one once; merged merely points at the
    // same objects.
    for (Failure& x : failures) display_error_entry_free(&x.entry);
  }
  // The page's errors-list element from here on: it holds the request's own errors.
  context->errorsListElement = element;
  // These errors are appended whatever the fetch returned and are not part of the count attribute.
  for (unsigned i = 0; i < array_count(context->displayErrors); ++i) {
    auto* entry = static_cast<display_error_entry*>(array_elementat(context->displayErrors, i));
    if (entry == nullptr) continue;
    Element* e = document->createElement("error");
    e->setAttribute("errorNum", entry->code);
    add_xml_attribute_with_escaped_string(2, nullptr, entry->text2, "userid", e);
    e->setAttribute("clipNum", entry->detail);
    element->appendChild(e);
  }
  return 0;
}

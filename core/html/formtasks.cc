// The task list: completing, reopening and deleting tasks; task times for alarms.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "ac.h"
#include "ac_fetch.h"
#include "ac_store.h"
#include "calerr.h"
#include "formconv.h"
#include "formhandlers.h"
#include "pageutil.h"
#include "pageview.h"
#include "strarray.h"

namespace {

constexpr int kStatusNeedsAction = 3;
constexpr int kStatusCompleted = 4;
constexpr uint32_t kAnyState = 0xfff7ffff;

// Owns the strings that form_keyed_field cuts out of a field name: slot 0 is the uid, 1 the rid, 2
// the calendar id and 3, for "statedone_", the former state. The destructor frees whatever is
// still held, so code that keeps a string must null its slot. Pass it by pointer, since a copy
// would free the same strings twice.
struct Parts {
  char* p[4] = {nullptr, nullptr, nullptr, nullptr};
  ~Parts() {
    for (char* s : p) free(s);
  }
};

// Takes the parts into a new record; NULL when memory runs out.
task_state* NewState(Parts* parts, int done) {
  // Zeroed memory matters here: seen has to start at 0 for the last loop of
  // Task_List_FormHandling_Function. On failure the parts keep their strings and free them.
  auto* state = static_cast<task_state*>(calloc(1, sizeof(task_state)));
  if (state == nullptr) return nullptr;
  state->uid = parts->p[0];
  state->rid = parts->p[1];
  state->calid = parts->p[2];
  parts->p[0] = parts->p[1] = parts->p[2] = nullptr;
  state->done = done;
  return state;
}

}  // namespace

extern "C" {

// Gives the index of the first record whose uid and rid both match, or -1. A null rid matches just
// a record that has none, so a task with a rid is not mistaken for one without.
int findTaskState(array_t* states, const char* uid, const char* rid) {
  if (states == nullptr || uid == nullptr) return -1;
  for (unsigned i = 0; i < array_count(states); ++i) {
    auto* s = static_cast<task_state*>(array_elementat(states, i));
    if (s != nullptr && s->uid != nullptr && strcmp(s->uid, uid) == 0 &&
        ((rid == nullptr && s->rid == nullptr) ||
         (rid != nullptr && s->rid != nullptr && strcmp(s->rid, rid) == 0)))
      return static_cast<int>(i);
  }
  return -1;
}

void cleanup_task_state(task_state* state) {
  if (state == nullptr) return;
  free(state->uid);
  free(state->rid);
  free(state->calid);
  free(state);
}

// The alarm lies offset seconds before the due time. For a due value flagged as a date, counting
// starts at local midnight of that day: with an offset of 3600 the alarm falls at 23:00 the
// evening before.
time_t setTaskAlarmTrigger(CALDB_VTODO* task, int offset, const char* tzid) {
  if (task == nullptr) return 0;
  if ((task->comp.flags2 & CALDB_FLAGS2_ENDDATE) != 0)
    return getBeginningOfLocalDay(task->due, tzid) - offset;
  return task->due - offset;
}

// With from_due the start becomes the due time, or now without one. Otherwise a start later than
// the due time is pulled back to it: start 500 and due 300 give 300.
void SetDTStartOfComponentIfTodo(CALDB_COMPONENT* component, int from_due) {
  if (component == nullptr || component->type != 1) return;
  auto* task = reinterpret_cast<CALDB_VTODO*>(component);
  time_t now = time(nullptr);
  // Filled in before the due time is compared, so a start taken from the clock is also held to it.
  if (component->start == 0) component->start = static_cast<int32_t>(now);
  if (from_due)
    component->start = task->due != 0 ? task->due : static_cast<int32_t>(now);
  else if (task->due != 0 && task->due < component->start)
    component->start = task->due;
}

// Fetches the task, changes it and stores it back; completed == 0 reopens it. The outcome is left
// in context->status, which each call overwrites.
void task_set_completed_by_uid(const char* uid, const char* rid, const char* calid,
                               time_t completed, const char* tzid, form_command_context* context,
                               int slot) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || holder->user == nullptr || holder->context == nullptr ||
      context == nullptr)
    return;
  ac_store* store = holder->user->acstore;
  int modifier = form_repeat_modifier(context->arguments);
  cal_comparray* fetched = nullptr;
  context->status = ac_fetchcomponents_by_id(uid, rid, modifier, kAnyState, tzid, calid, store, 2,
                                             1, &fetched, &context->errors, 0);
  ac_err_FreeList(&context->errors);
  array_t* todos = fetched != nullptr ? fetched->todos : nullptr;
  auto* task = array_count(todos) > 0 ? static_cast<CALDB_VTODO*>(array_elementat(todos, 0))
                                      : nullptr;
  // Storing is skipped when the time is unchanged, so reopening a task that is already open costs
  // a fetch and no write.
  if (task != nullptr && task->completed != static_cast<int32_t>(completed)) {
    task->completed = static_cast<int32_t>(completed);
    task->percent = completed == 0 ? 0 : 100;
    task->comp.flags.status = completed == 0 ? kStatusNeedsAction : kStatusCompleted;
    array_t* calids = strarray_new();
    if (calids != nullptr && strarray_append(calids, calid) >= 0) {
      char* out_uid = nullptr;
      int32_t out_rid = 0;
      int out_modifier = 0;
      context->status = ac_storecomponents_with_comp(
          &task->comp, uid, rid, modifier, holder->context->rruleChanged, 1, tzid, calids, store,
          &out_uid, &out_rid, &out_modifier, &context->errors, context->isTask,
          FORM_COMPONENT_SOURCE, 0, 0);
      free(out_uid);
    }
    strarray_free_and_destroy(&calids);
    ac_err_FreeList(&context->errors);
  }
  ac_FreeCalCompArray(&fetched);
}

// "statedone_" fields give the state each task was shown with, "informdone_" the ticked boxes.
// Browsers send nothing for an unticked box, so a missing "informdone_" means not done. Shown done
// and ticked: nothing happens; shown open and ticked: completed now; shown done and unticked:
// reopened.
int Task_List_FormHandling_Function(int slot, form_command_context* context) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || holder->user == nullptr || holder->context == nullptr ||
      context == nullptr)
    return 0;
  _CALDICT* args = context->arguments;
  char* tzid = getTimezone(slot);
  array_t* states = array_new();
  for (int i = 0; i < caldict_length(args) && states != nullptr; ++i) {
    char* name = nullptr;
    caldict_get_indexed(args, i, &name, nullptr);
    Parts parts;
    if (name == nullptr || form_keyed_field(name, "statedone_", 4, 5u, parts.p) != 0) continue;
    if (task_state* s = NewState(&parts, strcmp(parts.p[3], "on") == 0 ? 1 : 0))
      array_append(states, s);
  }
  // Runs after the states are all collected, because a ticked box may precede its state among the
  // arguments.
  for (int i = 0; i < caldict_length(args); ++i) {
    char* name = nullptr;
    caldict_get_indexed(args, i, &name, nullptr);
    if (name == nullptr) continue;
    Parts parts;
    if (form_keyed_field(name, "informdelete_", 3, 5u, parts.p) == 0) {
      context->status = ac_deletecomponents_by_id(
          parts.p[2], parts.p[0], parts.p[1],
          form_repeat_modifier_text(form_repeat_modifier(args)), "Africa/Casablanca",
          holder->user->acstore, 2, &context->errors, FORM_COMPONENT_SOURCE, 1);
      ac_err_FreeList(&context->errors);
    } else if (form_keyed_field(name, "informdone_", 3, 5u, parts.p) == 0) {
      int at = findTaskState(states, parts.p[0], parts.p[1]);
      if (at < 0) continue;
      auto* s = static_cast<task_state*>(array_elementat(states, at));
      s->seen = 1;
      // A task that was already done is left alone, which keeps its first completion time.
      if (!s->done)
        task_set_completed_by_uid(parts.p[0], parts.p[1], parts.p[2], holder->context->now, tzid,
                                  context, slot);
    }
  }
  for (unsigned i = 0; i < array_count(states); ++i) {
    auto* s = static_cast<task_state*>(array_elementat(states, i));
    if (!s->seen) task_set_completed_by_uid(s->uid, s->rid, s->calid, 0, tzid, context, slot);
    cleanup_task_state(s);
  }
  // Releases just the array; the records were freed one by one above.
  array_delete(states);
  free(tzid);
  return 0;
}

}  // extern "C"

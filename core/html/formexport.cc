// The export list of the options page: adding and removing a calendar.
#include <cstdlib>
#include <cstring>

#include "formconv.h"
#include "formhandlers.h"
#include "pageview.h"
#include "pageview_data.h"
#include "strarray.h"

namespace {

// The page context's export list, expanded from the request when it is missing.
array_t* ExportList(ContextInfo* page, int slot) {
  if (page->exportList == nullptr) expand_exportlist(slot);
  if (page->exportList == nullptr) page->exportList = strarray_new();
  return page->exportList;
}

}  // namespace

extern "C" {

int Export_Add_FormHandling_Function(int slot, form_command_context* context) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || holder->context == nullptr || context == nullptr) return 0;
  const char* calid = form_given(context->arguments, "export_other");
  array_t* list = ExportList(holder->context, slot);
  if (calid != nullptr && list != nullptr && strarray_indexof(list, calid, 0) < 0)
    strarray_append(list, calid);
  return form_reshow_dialog(slot, context, "options");
}

int Export_Remove_FormHandling_Function(int slot, form_command_context* context) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || holder->context == nullptr || context == nullptr) return 0;
  const char* calid = form_given(context->arguments, "export_includes");
  array_t* list = ExportList(holder->context, slot);
  if (calid != nullptr && list != nullptr) {
    for (unsigned i = array_count(list); i > 0; --i) {
      char* entry = strarray_elementat(list, i - 1);
      if (entry != nullptr && strcmp(entry, calid) == 0) {
        array_removeat(list, i - 1);
        free(entry);
        break;
      }
    }
  }
  return form_reshow_dialog(slot, context, "options");
}

}  // extern "C"

// Discovery of the translator plug-ins and rendering through them.
#include <stdlib.h>
#include <string.h>

#include "calemitter.h"
#include "zrapi.h"

namespace {

// One discovered translator: the content type it reported (owned) and its table.
struct Translator {
  // Stays null when the plug-in reports nothing, since the record comes from calloc. Such an entry
  // is kept in the list but is never matched.
  char* type;
  // Points into the framework's plug-in record, so it is not freed here.
  DBTFuncs* funcs;
};

}  // namespace

// Process-wide state, filled once and kept for the life of the process.
static array_t* pDBTFuncPlugins = nullptr;
// These three are the direct slots for the known content types. Each is null until discovery meets
// a translator of its type.
static DBTFuncs* xml_funcs = nullptr;
static DBTFuncs* ical_funcs = nullptr;
static DBTFuncs* html_funcs = nullptr;
static int num_dbtranslator_plugins = 0;

namespace {

constexpr const char* kXml = "text/xml";
constexpr const char* kCalendar = "text/calendar";
constexpr const char* kScript = "text/js";

// Returns the slot's address, so discovery can fill it and lookup can read it. Null means that the
// type has no slot, not that no translator exists: "text/plain" gives null and is then searched
// for in the list.
DBTFuncs** Slot(const char* type) {
  if (type == nullptr) return nullptr;
  if (strcmp(type, kXml) == 0) return &xml_funcs;
  if (strcmp(type, kCalendar) == 0) return &ical_funcs;
  if (strcmp(type, kScript) == 0) return &html_funcs;
  return nullptr;
}

}  // namespace

extern "C" {

int check_dbtranslators(void) {
  // The list doubles as the mark that discovery has run. Once it exists, later calls return 1
  // without asking the framework again.
  if (pDBTFuncPlugins != nullptr) return 1;
  num_dbtranslator_plugins = zrapi_get_plugin_count(ZRAPI_PLUGIN_DBTRANSLATOR);
  // Leaves before the list is created, which is what lets the next call try again.
  if (num_dbtranslator_plugins == 0) return 0;
  array_t* list = array_new();
  if (list == nullptr) return 0;
  pDBTFuncPlugins = list;
  int result = 1;
  for (int i = 0; i < num_dbtranslator_plugins; i++) {
    zrapi_plugin_functions* rec = nullptr;
    if (zrapi_get_plugin_functions(ZRAPI_PLUGIN_DBTRANSLATOR, i, &rec) != 0 || rec == nullptr) {
      // One failing plug-in turns the result to 0, but the loop goes on so that the others are
      // still registered.
      result = 0;
      continue;
    }
    auto* t = static_cast<Translator*>(calloc(1, sizeof(Translator)));
    if (t == nullptr) {
      result = 0;
      continue;
    }
    t->funcs = &rec->table.dbt;
    int err = 0;
    t->funcs->getsupportedcontenttype(t->funcs, &t->type, &err);
    DBTFuncs** slot = Slot(t->type);
    // Duplicates are dropped only for types with a slot. Two plug-ins reporting another type both
    // enter the list, and lookup takes the earlier one.
    if (slot != nullptr && *slot != nullptr) {
      // The first translator of a content type wins.
      free(t->type);
      free(t);
      continue;
    }
    if (slot != nullptr) *slot = t->funcs;
    array_append(list, t);
  }
  return result;
}

int calemitter_Init(void) { return check_dbtranslators() == 1 ? 0 : 1; }

DBTFuncs* dbtfuncs_from_mimetype(const char* type) {
  if (type == nullptr) return nullptr;
  // A known type is answered from its slot alone. An empty slot gives null without a search of the
  // list.
  if (DBTFuncs** slot = Slot(type)) return *slot;
  for (unsigned int i = 0; i < array_count(pDBTFuncPlugins); i++) {
    auto* t = static_cast<const Translator*>(array_elementat(pDBTFuncPlugins, i));
    // Entries with a null or empty type are skipped, so a request for "" finds nothing.
    if (t != nullptr && t->type != nullptr && t->type[0] != '\0' && strcmp(t->type, type) == 0)
      return t->funcs;
  }
  return nullptr;
}

int cal_emit_Translate(cal_comparray* components, array_t* errors, array_t* earlier_errors,
                       cal_compfmt* format, const char* language, protstream* stream, int* rc,
                       const char* type, cal_miscinfo* misc) {
  if (check_dbtranslators() == 0) return -1;
  DBTFuncs* t = dbtfuncs_from_mimetype(type);
  if (t == nullptr) return 1;
  int local = 0;
  // The translator always gets a place to write its result, even when the caller passes no rc.
  int* out = rc != nullptr ? rc : &local;
  t->dbtranslate(t, components, misc, errors, earlier_errors, format, language, stream, out);
  // With a null rc the translator's result is lost and 0 is returned, so a caller that needs to
  // see a failure must pass rc.
  return rc != nullptr ? *rc : 0;
}

int cal_emit_TranslatePropFmt(cal_comparray* components, cal_miscinfo* misc, array_t* errors,
                              array_t* earlier_errors, cal_compfmt* format,
                              const char* language, const char* mask, protstream* stream,
                              int* rc, const char* type) {
  if (check_dbtranslators() == 0) return -1;
  DBTFuncs* t = dbtfuncs_from_mimetype(type);
  if (t == nullptr) return 1;
  char* reported = nullptr;
  int err = 0;
  // Called only for its error code, and the reported string is freed at once. A nonzero code is
  // returned before anything is rendered and leaves *rc untouched.
  t->getsupportedcontenttype(t, &reported, &err);
  free(reported);
  if (err != 0) return err;
  int local = 0;
  int* out = rc != nullptr ? rc : &local;
  t->dbtranslatepropfmt(t, components, misc, errors, earlier_errors, format, language, mask,
                        stream, out);
  return rc != nullptr ? *rc : 0;
}

}  // extern "C"

// The host record and the helpers shared by the framework's files.
#pragma once

#include <jsapi.h>
#include <js/CompilationAndEvaluation.h>
#include <js/Conversions.h>
#include <js/ErrorReport.h>
#include <js/Exception.h>
#include <js/Initialization.h>
#include <js/Object.h>
#include <js/PropertyAndElement.h>
#include <js/SourceText.h>
#include <prproces.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "wbt.h"

struct WBT_Handle {
  JSContext* context = nullptr;
  PRFileDesc* output = nullptr;
  JS::PersistentRootedObject global;
  JS::PersistentRootedObject system;
  JS::PersistentRootedObject environment;
  JS::PersistentRootedObject defined_object;
  std::string defined_class_name;
  int purify_state = 0;
  int profile_state = 0;
  int print_state = 0;
  char* purify_command = nullptr;
  char* profile_command = nullptr;
  char* print_string = nullptr;
  char* target = nullptr;
  JSAutoRealm* realm = nullptr;
  int language_version = 0;
  // Compiled library scripts; a Library object holds its index.
  std::vector<std::unique_ptr<JS::PersistentRootedScript>> libraries;
  // Attached processes by the handle scripts hold.
  std::map<int, PRProcess*> processes;
  int next_process = 1;
};

namespace wbt {

extern std::vector<WBT_Handle*>* handle_array;

// The host whose context is cx, or NULL.
WBT_Handle* WBTFromContext(JSContext* cx);
// Frees *slot and stores a copy of text (NULL stores NULL).
void ReplaceText(char** slot, const char* text);
// Reports the pending exception, if any, on standard error and clears it.
void ReportPending(JSContext* cx);
// The whole script file, without a first line beginning with "#".
bool ReadScriptFile(FILE* f, std::string* text);
// The global natives, System and Environment.
bool DefineShellObjects(WBT_Handle* h);
// The argument vector of exec for a command line (argv[0] first; no NULL entry), and the
// program to start; false when the line names no program.
bool BuildExecArgs(const WBT_Handle* h, const char* line, const char* cwd,
                   std::vector<std::string>* argv, std::string* program);

}  // namespace wbt

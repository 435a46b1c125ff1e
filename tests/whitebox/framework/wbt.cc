// The script host: engine set-up, the handle registry and the exported operations.
#include "wbt.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>

#include "internal/wbt_host.h"

namespace wbt {

std::vector<WBT_Handle*>* handle_array = nullptr;
static bool engine_up = false;

WBT_Handle* WBTFromContext(JSContext* cx) {
  if (handle_array == nullptr) return nullptr;
  for (WBT_Handle* h : *handle_array)
    if (h->context == cx) return h;
  return nullptr;
}

void ReplaceText(char** slot, const char* text) {
  free(*slot);
  *slot = text != nullptr ? strdup(text) : nullptr;
}

void ReportPending(JSContext* cx) {
  if (!JS_IsExceptionPending(cx)) return;
  JS::ExceptionStack stack(cx);
  if (!JS::StealPendingExceptionStack(cx, &stack)) return;
  JS::ErrorReportBuilder builder(cx);
  if (!builder.init(cx, stack, JS::ErrorReportBuilder::WithSideEffects)) {
    JS_ClearPendingException(cx);
    fprintf(stderr, "wbt: %s\n", "an exception that could not be described");
    return;
  }
  JSErrorReport* report = builder.report();
  if (report == nullptr) {
    fprintf(stderr, "wbt: %s\n", builder.toStringResult().c_str());
    return;
  }
  fprintf(stderr, "%s: line %i: error: %s\n", report->filename ? report->filename : "wbt",
          static_cast<int>(report->lineno), report->message().c_str());
}

bool ReadScriptFile(FILE* f, std::string* text) {
  text->clear();
  text->reserve(4096);
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text->append(buffer, n);
  if (ferror(f)) return false;
  // A first line beginning with "#" (an interpreter line) is not script text.
  if (!text->empty() && (*text)[0] == '#') {
    size_t eol = text->find('\n');
    text->erase(0, eol == std::string::npos ? text->size() : eol);
  }
  return true;
}

}  // namespace wbt

using namespace wbt;

static const JSClass kGlobalClass = {"Global", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps, nullptr, nullptr, nullptr};
static const JSClass kObjectClass = {"Object", 0, nullptr, nullptr, nullptr, nullptr};

static WBT_Handle* wbt_default_handle = nullptr;
static WBT_CommandFn wbt_default_cmds = nullptr;
static void* wbt_default_cmddata = nullptr;

static bool DefaultCommand(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (args.length() != 1) {
    JS_ReportErrorASCII(cx, "Function command requires 1 parameter");
    return false;
  }
  JS::RootedString s(cx, JS::ToString(cx, args[0]));
  if (!s) return false;
  JS::UniqueChars line = JS_EncodeStringToUTF8(cx, s);
  if (!line) return false;
  if (wbt_default_cmds != nullptr) wbt_default_cmds(wbt_default_cmddata, line.get());
  args.rval().setUndefined();
  return true;
}

static const JSFunctionSpec kDefaultFunctions[] = {JS_FN("command", DefaultCommand, 1, 0),
                                                   JS_FS_END};

extern "C" WBT_Handle* WBT_Init(void) {
  if (!engine_up) {
    if (!JS_Init()) {
      printf("WBT_Init:JS_Init failed\n");
      return nullptr;
    }
    engine_up = true;
  }
  auto* h = new WBT_Handle();
  h->output = PR_GetSpecialFD(PR_StandardOutput);
  h->context = JS_NewContext(JS::DefaultHeapMaxBytes);
  if (h->context == nullptr) {
    printf("WBT_Init:JS_NewContext failed\n");
    delete h;
    return nullptr;
  }
  JSContext* cx = h->context;
  JS_SetNativeStackQuota(cx, 8 * 1024 * 1024);
  if (!JS::InitSelfHostedCode(cx)) {
    printf("WBT_Init:JS_NewContext failed\n");
    JS_DestroyContext(cx);
    delete h;
    return nullptr;
  }
  JS::RealmOptions options;
  h->global.init(cx, JS_NewGlobalObject(cx, &kGlobalClass, nullptr, JS::FireOnNewGlobalHook,
                                        options));
  if (!h->global) {
    printf("WBT_Init:JS_NewContext failed\n");
    JS_DestroyContext(cx);
    delete h;
    return nullptr;
  }
  h->realm = new JSAutoRealm(cx, h->global);
  if (!JS::InitRealmStandardClasses(cx) || !DefineShellObjects(h)) {
    ReportPending(cx);
    printf("WBT_Init:JS_NewContext failed\n");
    delete h->realm;
    h->global.reset();
    JS_DestroyContext(cx);
    delete h;
    return nullptr;
  }
  if (handle_array == nullptr) handle_array = new std::vector<WBT_Handle*>();
  handle_array->push_back(h);
  srand(static_cast<unsigned>(time(nullptr)));
  return h;
}

extern "C" WBT_Handle* WBT_DefaultInit(const char* name, WBT_CommandFn callback, void* data) {
  WBT_Handle* h = WBT_Init();
  if (h == nullptr) return nullptr;
  WBT_SetPurifyState(h, 0, nullptr);
  WBT_SetProfileState(h, 0, nullptr);
  wbt_default_cmds = callback;
  wbt_default_cmddata = data;
  if (WBT_DefineObject(h, name, nullptr, kDefaultFunctions) != 0) {
    WBT_Finish(h);
    return nullptr;
  }
  wbt_default_handle = h;
  return h;
}

extern "C" int WBT_DefineObject(WBT_Handle* handle, const char* name, const char* const* names,
                                const JSFunctionSpec* functions) {
  if (handle == nullptr || name == nullptr) return -1;
  JSContext* cx = handle->context;
  handle->defined_class_name = name;
  JS::RootedObject obj(cx, JS_DefineObject(cx, handle->global, name, &kObjectClass,
                                           JSPROP_ENUMERATE));
  if (!obj) return -1;
  handle->defined_object.init(cx, obj);
  for (int i = 0; names != nullptr && names[i] != nullptr && names[i][0] != '\0'; ++i) {
    if (!JS_DefineProperty(cx, obj, names[i], i, JSPROP_ENUMERATE)) return -1;
  }
  if (!JS_DefineFunctions(cx, obj, functions != nullptr ? functions : kDefaultFunctions))
    return -1;
  return 0;
}

extern "C" int WBT_ExecuteScript(WBT_Handle* handle, const char* path) {
  if (handle == nullptr || path == nullptr) return 0;
  FILE* f = fopen(path, "r");
  if (f == nullptr) return 0;
  std::string text;
  bool read = ReadScriptFile(f, &text);
  fclose(f);
  if (!read) return 0;
  JSContext* cx = handle->context;
  JS::CompileOptions opts(cx);
  opts.setLine(0);
  JS::SourceText<mozilla::Utf8Unit> source;
  if (!source.init(cx, text.data(), text.size(), JS::SourceOwnership::Borrowed)) {
    ReportPending(cx);
    return 0;
  }
  JS::RootedValue result(cx);
  if (!JS::Evaluate(cx, opts, source, &result)) {
    ReportPending(cx);
    return 0;
  }
  double number = 0;
  if (!JS::ToNumber(cx, result, &number)) ReportPending(cx);
  return 1;
}

extern "C" int WBT_ExecuteScriptFromURL(WBT_Handle* handle, const char* path) {
  return WBT_ExecuteScript(handle, path);
}

extern "C" int WBT_SetPurifyState(WBT_Handle* handle, int on, const char* command) {
  if (handle == nullptr) return 0;
  handle->purify_state = on;
  ReplaceText(&handle->purify_command, command);
  return 1;
}

extern "C" int WBT_SetProfileState(WBT_Handle* handle, int on, const char* command) {
  if (handle == nullptr) return 0;
  handle->profile_state = on;
  ReplaceText(&handle->profile_command, command);
  return 1;
}

extern "C" int WBT_SetPrintState(WBT_Handle* handle, int on, const char* text) {
  if (handle == nullptr) return 0;
  handle->print_state = on;
  ReplaceText(&handle->print_string, text);
  return 1;
}

extern "C" int WBT_SetPrintDescriptor(WBT_Handle* handle, PRFileDesc* fd) {
  if (handle == nullptr) return 0;
  handle->output = fd;
  return 1;
}

extern "C" int WBT_SetTarget(WBT_Handle* handle, const char* program) {
  if (handle == nullptr) return 0;
  ReplaceText(&handle->target, program);
  return 1;
}

extern "C" int WBT_Finish(WBT_Handle* handle) {
  if (handle == nullptr) return 0;
  JSContext* cx = handle->context;
  handle->libraries.clear();
  handle->defined_object.reset();
  handle->environment.reset();
  handle->system.reset();
  handle->global.reset();
  delete handle->realm;
  JS_GC(cx);
  JS_DestroyContext(cx);
  WBT_SetPurifyState(handle, 0, nullptr);
  WBT_SetProfileState(handle, 0, nullptr);
  free(handle->print_string);
  free(handle->target);
  if (handle_array != nullptr) {
    handle_array->erase(std::remove(handle_array->begin(), handle_array->end(), handle),
                        handle_array->end());
    if (handle_array->empty()) {
      delete handle_array;
      handle_array = nullptr;
      JS_ShutDown();
      engine_up = false;
    }
  }
  if (handle == wbt_default_handle) wbt_default_handle = nullptr;
  delete handle;
  return 0;
}

extern "C" int WBT_DefaultFinish(void) {
  if (wbt_default_handle == nullptr) return 0;
  WBT_Handle* h = wbt_default_handle;
  wbt_default_handle = nullptr;
  return WBT_Finish(h);
}

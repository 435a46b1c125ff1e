// The natives of the global object, the System, Environment and Library objects.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <prnetdb.h>
#include <prsystem.h>
#include <prthread.h>

#include "internal/wbt_host.h"

namespace wbt {

namespace {

// Text of an argument; empty on failure (with the exception pending).
bool ArgText(JSContext* cx, JS::HandleValue v, std::string* out) {
  JS::RootedString s(cx, JS::ToString(cx, v));
  if (!s) return false;
  JS::UniqueChars chars = JS_EncodeStringToUTF8(cx, s);
  if (!chars) return false;
  *out = chars.get();
  return true;
}

bool RequireOne(JSContext* cx, const JS::CallArgs& args, const char* name) {
  if (args.length() == 1) return true;
  JS_ReportErrorASCII(cx, "Function %s requires 1 parameter", name);
  return false;
}

bool ReturnString(JSContext* cx, const JS::CallArgs& args, const char* text) {
  JSString* s = JS_NewStringCopyZ(cx, text);
  if (s == nullptr) return false;
  args.rval().setString(s);
  return true;
}

WBT_Handle* HostOrFail(JSContext* cx) {
  WBT_Handle* h = WBTFromContext(cx);
  if (h == nullptr) JS_ReportErrorASCII(cx, "no script host for this context");
  return h;
}

// Evaluates text in obj (the global object: a plain evaluation).
bool EvaluateIn(JSContext* cx, JS::HandleObject obj, const std::string& text, const char* file,
                JS::MutableHandleValue result) {
  JS::CompileOptions opts(cx);
  opts.setFileAndLine(file, 0);
  JS::SourceText<mozilla::Utf8Unit> source;
  if (!source.init(cx, text.data(), text.size(), JS::SourceOwnership::Borrowed)) return false;
  if (obj == nullptr || JS_IsGlobalObject(obj)) return JS::Evaluate(cx, opts, source, result);
  opts.setNonSyntacticScope(true);
  JS::RootedScript script(cx, JS::Compile(cx, opts, source));
  if (!script) return false;
  JS::RootedObjectVector chain(cx);
  if (!chain.append(obj)) return false;
  return JS_ExecuteScript(cx, chain, script, result);
}

bool Call(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  WBT_Handle* h = HostOrFail(cx);
  if (h == nullptr) return false;
  JS::RootedObject self(cx, args.thisv().isObject() ? &args.thisv().toObject() : h->global.get());
  args.rval().setUndefined();
  for (unsigned i = 0; i < args.length(); ++i) {
    std::string name;
    if (!ArgText(cx, args[i], &name)) return false;
    FILE* f = fopen(name.c_str(), "r");
    if (f == nullptr) {
      JS_ReportErrorUTF8(cx, "Can't open %s", name.c_str());
      ReportPending(cx);
      continue;
    }
    std::string text;
    bool read = ReadScriptFile(f, &text);
    fclose(f);
    if (!read) continue;
    static const JSClass anonymous = {"Global", 0, nullptr, nullptr, nullptr, nullptr};
    JS::RootedObject anon(cx, JS_NewObject(cx, &anonymous));
    if (!anon) return false;
    JS::RootedValue anonValue(cx, JS::ObjectValue(*anon));
    if (!JS_DefineProperty(cx, h->global, "__anonymous__", anonValue, JSPROP_ENUMERATE))
      return false;
    JS::RootedValue result(cx);
    if (EvaluateIn(cx, self, text, "wbt", &result))
      args.rval().set(result);
    else
      ReportPending(cx);
    JS::ObjectOpResult deleted;
    JS_DeleteProperty(cx, h->global, "__anonymous__", deleted);
  }
  return true;
}

const JSClass kLibraryClass = {"Library", JSCLASS_HAS_RESERVED_SLOTS(1), nullptr, nullptr, nullptr, nullptr};

bool LibraryEval(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  WBT_Handle* h = HostOrFail(cx);
  if (h == nullptr) return false;
  if (!args.thisv().isObject()) return false;
  JS::RootedObject lib(cx, &args.thisv().toObject());
  if (JS::GetClass(lib) != &kLibraryClass) {
    JS_ReportErrorASCII(cx, "eval needs a library object");
    return false;
  }
  size_t index = static_cast<size_t>(JS::GetReservedSlot(lib, 0).toInt32());
  JS::RootedScript script(cx, *h->libraries.at(index));
  JS::RootedObjectVector chain(cx);
  if (!chain.append(lib)) return false;
  return JS_ExecuteScript(cx, chain, script, args.rval());
}

bool Use(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  WBT_Handle* h = HostOrFail(cx);
  if (h == nullptr) return false;
  for (unsigned i = 0; i < args.length(); ++i) {
    std::string file;
    if (!ArgText(cx, args[i], &file)) return false;
    if (file.size() > 255) file.resize(255);
    if (file.size() < 3 || file.compare(file.size() - 3, 3, ".js") != 0) file += ".js";
    FILE* f = fopen(file.c_str(), "r");
    if (f == nullptr) {
      JS_ReportErrorUTF8(cx, "Can't open %s", file.c_str());
      return false;
    }
    std::string text;
    bool read = ReadScriptFile(f, &text);
    fclose(f);
    if (!read) {
      JS_ReportErrorUTF8(cx, "Can't open %s", file.c_str());
      return false;
    }
    std::string name = file.substr(0, file.size() - 3);
    size_t slash = name.rfind('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    JS::RootedObject lib(cx, JS_DefineObject(cx, h->global, name.c_str(), &kLibraryClass,
                                             JSPROP_ENUMERATE));
    if (!lib) {
      JS_ReportErrorASCII(cx, "Can't create script");
      return false;
    }
    JS::CompileOptions opts(cx);
    opts.setFileAndLine(name.c_str(), 0).setNonSyntacticScope(true);
    JS::SourceText<mozilla::Utf8Unit> source;
    if (!source.init(cx, text.data(), text.size(), JS::SourceOwnership::Borrowed)) return false;
    JS::RootedScript script(cx, JS::Compile(cx, opts, source));
    if (!script) {
      ReportPending(cx);
      JS_ReportErrorASCII(cx, "Can't compile script");
      return false;
    }
    JS::Rooted<JS::IdVector> ids(cx, JS::IdVector(cx));
    if (!JS_Enumerate(cx, lib, &ids)) {
      JS_ReportErrorASCII(cx, "Can't enumerate");
      return false;
    }
    for (size_t k = 0; k < ids.length(); ++k) {
      JS::RootedValue v(cx);
      if (!JS_GetPropertyById(cx, lib, ids[k], &v)) return false;
      if (!v.isObject() || !JS_ObjectIsFunction(&v.toObject())) continue;
      JS::RootedFunction fun(cx, JS_ValueToFunction(cx, v));
      JS::RootedString fname(cx, fun ? JS_GetFunctionId(fun) : nullptr);
      if (!fname) continue;
      JS::RootedId fid(cx);
      if (!JS_StringToId(cx, fname, &fid)) return false;
      if (!JS_DefinePropertyById(cx, lib, fid, v, JSPROP_READONLY | JSPROP_PERMANENT))
        return false;
    }
    h->libraries.push_back(std::make_unique<JS::PersistentRootedScript>(cx, script));
    JS::SetReservedSlot(lib, 0, JS::Int32Value(static_cast<int32_t>(h->libraries.size() - 1)));
    if (!JS_DefineFunction(cx, lib, "eval", LibraryEval, 0, 0)) return false;
  }
  args.rval().setBoolean(true);
  return true;
}

bool StartProgram(JSContext* cx, const JS::CallArgs& args, bool attached) {
  if (args.length() != 1) {
    JS_ReportErrorASCII(cx, "Function exec requires 1 parameter");
    return false;
  }
  WBT_Handle* h = HostOrFail(cx);
  if (h == nullptr) return false;
  std::string line;
  if (!ArgText(cx, args[0], &line)) return false;
  if (line.find(".js") != std::string::npos || line.find(".JS") != std::string::npos) {
    args.rval().setInt32(0);
    return true;
  }
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) cwd[0] = '\0';
  std::vector<std::string> words;
  std::string program;
  if (!BuildExecArgs(h, line.c_str(), cwd, &words, &program)) {
    JS_ReportErrorASCII(cx, "Function exec failed to launch app");
    args.rval().setInt32(0);
    return false;
  }
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  PRProcessAttr* attr = PR_NewProcessAttr();
  PRProcess* process = nullptr;
  PRStatus status = PR_FAILURE;
  if (attached) {
    process = PR_CreateProcess(program.c_str(), argv.data(), nullptr, attr);
    status = process != nullptr ? PR_SUCCESS : PR_FAILURE;
  } else {
    status = PR_CreateProcessDetached(program.c_str(), argv.data(), nullptr, attr);
  }
  PR_DestroyProcessAttr(attr);
  if (status != PR_SUCCESS) {
    JS_ReportErrorASCII(cx, "Function exec failed to launch app");
    args.rval().setInt32(0);
    return false;
  }
  if (!attached) {
    args.rval().setInt32(1);
    return true;
  }
  int id = h->next_process++;
  h->processes[id] = process;
  args.rval().setInt32(id);
  return true;
}

bool Exec(JSContext* cx, unsigned argc, JS::Value* vp) {
  return StartProgram(cx, JS::CallArgsFromVp(argc, vp), false);
}

bool ExecAttached(JSContext* cx, unsigned argc, JS::Value* vp) {
  return StartProgram(cx, JS::CallArgsFromVp(argc, vp), true);
}

// The attached process named by the argument, taken out of the host's table.
PRProcess* TakeProcess(JSContext* cx, WBT_Handle* h, JS::HandleValue v) {
  int32_t id = 0;
  if (!JS::ToInt32(cx, v, &id)) return nullptr;
  auto it = h->processes.find(id);
  if (it == h->processes.end()) return nullptr;
  PRProcess* p = it->second;
  h->processes.erase(it);
  return p;
}

bool WaitAttached(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!RequireOne(cx, args, "wait_attached")) return false;
  WBT_Handle* h = HostOrFail(cx);
  if (h == nullptr) return false;
  PRProcess* p = TakeProcess(cx, h, args[0]);
  PRInt32 code = 0;
  args.rval().setInt32(p != nullptr && PR_WaitProcess(p, &code) == PR_SUCCESS ? 1 : 0);
  return true;
}

bool KillAttached(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!RequireOne(cx, args, "kill_attached")) return false;
  WBT_Handle* h = HostOrFail(cx);
  if (h == nullptr) return false;
  int32_t id = 0;
  if (!JS::ToInt32(cx, args[0], &id)) return false;
  auto it = h->processes.find(id);
  bool killed = it != h->processes.end() && PR_KillProcess(it->second) == PR_SUCCESS;
  if (killed) {
    // Reap it, so that no zombie stays behind.
    PRInt32 code = 0;
    PR_WaitProcess(it->second, &code);
    h->processes.erase(it);
  }
  args.rval().setInt32(killed ? 1 : 0);
  return true;
}

bool SetWrapperState(JSContext* cx, unsigned argc, JS::Value* vp, bool purify) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!RequireOne(cx, args, purify ? "set_purify_state" : "set_profile_state")) return false;
  WBT_Handle* h = HostOrFail(cx);
  if (h == nullptr) return false;
  int32_t n = 0;
  if (!JS::ToInt32(cx, args[0], &n)) return false;
  if (purify)
    WBT_SetPurifyState(h, n, nullptr);
  else
    WBT_SetProfileState(h, n, nullptr);
  args.rval().setInt32(0);
  return true;
}

bool SetPurifyStateNative(JSContext* cx, unsigned argc, JS::Value* vp) {
  return SetWrapperState(cx, argc, vp, true);
}

bool SetProfileStateNative(JSContext* cx, unsigned argc, JS::Value* vp) {
  return SetWrapperState(cx, argc, vp, false);
}

bool MergeProfileResults(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!RequireOne(cx, args, "merge_profile_results")) return false;
  args.rval().setInt32(0);
  return true;
}

bool Print(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (args.length() != 1) {
    JS_ReportErrorASCII(cx, "Function print requires 1 parameter");
    return false;
  }
  WBT_Handle* h = HostOrFail(cx);
  if (h == nullptr) return false;
  std::string text;
  if (!ArgText(cx, args[0], &text)) return false;
  text += '\n';
  fflush(stdout);
  PR_Write(h->output, text.data(), static_cast<PRInt32>(text.size()));
  PR_Sync(h->output);
  args.rval().setUndefined();
  return true;
}

bool Hostname(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  char name[256];
  if (PR_GetSystemInfo(PR_SI_HOSTNAME, name, sizeof name) != PR_SUCCESS) {
    JS_ReportErrorASCII(cx, "hostname: no host name");
    return false;
  }
  return ReturnString(cx, args, name);
}

// rand() in the 15 bits that six digits hold (the C library's range is larger).
int Rand15() { return rand() & 0x7fff; }

bool Random(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!RequireOne(cx, args, "random")) return false;
  std::string prefix;
  char text[300];
  if (args[0].isString() && ArgText(cx, args[0], &prefix)) {
    if (prefix.size() > 255) prefix.resize(255);
    snprintf(text, sizeof text, "%s_%06d", prefix.c_str(), Rand15());
  } else {
    JS_ClearPendingException(cx);
    snprintf(text, sizeof text, "%06d", Rand15());
  }
  return ReturnString(cx, args, text);
}

bool Ip(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  int32_t port = 80;
  if (args.length() > 0 && !JS::ToInt32(cx, args[0], &port)) return false;
  char name[256];
  char buffer[PR_NETDB_BUF_SIZE];
  PRHostEnt entry;
  PRNetAddr addr;
  char text[101];
  if (PR_GetSystemInfo(PR_SI_HOSTNAME, name, sizeof name) != PR_SUCCESS ||
      PR_GetHostByName(name, buffer, sizeof buffer, &entry) != PR_SUCCESS ||
      PR_EnumerateHostEnt(0, &entry, static_cast<PRUint16>(port), &addr) <= 0 ||
      PR_NetAddrToString(&addr, text, sizeof text) != PR_SUCCESS) {
    JS_ReportErrorASCII(cx, "ip: the host's address cannot be found");
    return false;
  }
  return ReturnString(cx, args, text);
}

bool Sleep(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  int32_t seconds = 1;
  if (args.length() > 0 && !JS::ToInt32(cx, args[0], &seconds)) return false;
  if (seconds > 0) PR_Sleep(PR_SecondsToInterval(static_cast<PRUint32>(seconds)));
  args.rval().setUndefined();
  return true;
}

bool Getenv(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!RequireOne(cx, args, "getenv")) return false;
  std::string name;
  if (!ArgText(cx, args[0], &name)) return false;
  const char* value = getenv(name.c_str());
  return ReturnString(cx, args, value != nullptr ? value : "unknown");
}

const JSFunctionSpec kGlobalFunctions[] = {
    JS_FN("call", Call, 0, 0),
    JS_FN("use", Use, 0, 0),
    JS_FN("exec", Exec, 1, 0),
    JS_FN("exec_attached", ExecAttached, 1, 0),
    JS_FN("wait_attached", WaitAttached, 1, 0),
    JS_FN("kill_attached", KillAttached, 1, 0),
    JS_FN("set_purify_state", SetPurifyStateNative, 1, 0),
    JS_FN("set_profile_state", SetProfileStateNative, 1, 0),
    JS_FN("merge_profile_results", MergeProfileResults, 1, 0),
    JS_FN("print", Print, 1, 0),
    JS_FN("hostname", Hostname, 0, 0),
    JS_FN("random", Random, 1, 0),
    JS_FN("ip", Ip, 0, 0),
    JS_FN("sleep", Sleep, 0, 0),
    JS_FN("getenv", Getenv, 1, 0),
    JS_FS_END};

// ---- System ---------------------------------------------------------------------------

bool SystemPrint(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  for (unsigned i = 0; i < args.length(); ++i) {
    std::string text;
    if (!ArgText(cx, args[i], &text)) return false;
    printf("%s%s", i > 0 ? " " : "", text.c_str());
  }
  fflush(stdout);
  args.rval().setUndefined();
  return true;
}

bool SystemVersion(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  WBT_Handle* h = HostOrFail(cx);
  if (h == nullptr) return false;
  if (args.length() > 0) {
    int32_t n = 0;
    if (!JS::ToInt32(cx, args[0], &n)) return false;
    h->language_version = n;
  }
  args.rval().setInt32(h->language_version);
  return true;
}

bool SystemSystem(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  int32_t last = 0;
  for (unsigned i = 0; i < args.length(); ++i) {
    std::string command;
    if (!ArgText(cx, args[i], &command)) return false;
    fflush(stdout);
    last = system(command.c_str());
  }
  args.rval().setInt32(last);
  return true;
}

bool SystemGc(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS_GC(cx);
  args.rval().setUndefined();
  return true;
}

bool StartPipe(JSContext* cx, unsigned argc, JS::Value* vp, const char* mode) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  bool reading = mode[0] == 'r';
  if (args.length() != 1) {
    if (!reading) JS_ReportErrorASCII(cx, "Expected one argument, i.e. file = script('ls')");
    return false;
  }
  std::string command;
  if (!ArgText(cx, args[0], &command)) return false;
  fflush(stdout);
  // The stream is left to the command: nothing reads, writes or closes it.
  if (popen(command.c_str(), mode) == nullptr) {
    if (reading)
      JS_ReportErrorUTF8(cx, "Attempt to read from a pipe failed, can't run command %s",
                         command.c_str());
    else
      JS_ReportErrorUTF8(cx, "Attempt to write to a pipe failed, can't run command %s",
                         command.c_str());
    return false;
  }
  args.rval().setUndefined();
  return true;
}

bool SystemPipe(JSContext* cx, unsigned argc, JS::Value* vp) {
  return StartPipe(cx, argc, vp, "r");
}

bool SystemScript(JSContext* cx, unsigned argc, JS::Value* vp) {
  return StartPipe(cx, argc, vp, "w");
}

bool SystemExit(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  int32_t code = 0;
  if (args.length() > 0 && !JS::ToInt32(cx, args[0], &code)) return false;
  fflush(stdout);
  fflush(stderr);
  // The engine is still running this script: the process ends without tearing it down.
  _exit(code);
}

const JSFunctionSpec kSystemFunctions[] = {
    JS_FN("print", SystemPrint, 0, 0),  JS_FN("version", SystemVersion, 0, 0),
    JS_FN("system", SystemSystem, 0, 0), JS_FN("gc", SystemGc, 0, 0),
    JS_FN("pipe", SystemPipe, 1, 0),     JS_FN("script", SystemScript, 1, 0),
    JS_FN("exit", SystemExit, 0, 0),     JS_FS_END};

// ---- Environment ------------------------------------------------------------------------

// Texts handed to putenv: they stay valid while the process runs.
std::vector<std::unique_ptr<char[]>>& EnvironmentTexts() {
  static std::vector<std::unique_ptr<char[]>> texts;
  return texts;
}

bool EnvironmentAdd(JSContext* cx, JS::HandleObject, JS::HandleId id, JS::HandleValue v) {
  JS::RootedValue idValue(cx);
  if (!JS_IdToValue(cx, id, &idValue)) return false;
  std::string name, value;
  if (!ArgText(cx, idValue, &name)) return false;
  if (v.isObject() && JS_ObjectIsFunction(&v.toObject())) return true;
  if (!ArgText(cx, v, &value)) return false;
  printf("trying to set %s = %s\n", name.c_str(), value.c_str());
  std::string text = name + "=" + value;
  printf("%s\n", text.c_str());
  fflush(stdout);
  auto copy = std::make_unique<char[]>(text.size() + 1);
  memcpy(copy.get(), text.c_str(), text.size() + 1);
  putenv(copy.get());
  EnvironmentTexts().push_back(std::move(copy));
  return true;
}

bool EnvironmentToString(JSContext* cx, unsigned argc, JS::Value* vp) {
  return ReturnString(cx, JS::CallArgsFromVp(argc, vp), "");
}

const JSClassOps kEnvironmentOps = {EnvironmentAdd, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const JSClass kEnvironmentClass = {"Environment", 0, &kEnvironmentOps, nullptr, nullptr, nullptr};
const JSClass kSystemClass = {"System", 0, nullptr, nullptr, nullptr, nullptr};

const JSFunctionSpec kEnvironmentFunctions[] = {JS_FN("toString", EnvironmentToString, 0, 0),
                                                JS_FS_END};

}  // namespace

bool DefineShellObjects(WBT_Handle* h) {
  JSContext* cx = h->context;
  if (!JS_DefineFunctions(cx, h->global, kGlobalFunctions)) return false;
  JS::RootedObject sys(cx, JS_DefineObject(cx, h->global, "System", &kSystemClass,
                                           JSPROP_ENUMERATE));
  if (!sys || !JS_DefineFunctions(cx, sys, kSystemFunctions)) return false;
  JS::RootedValue platform(cx, JS::StringValue(JS_NewStringCopyZ(cx, "UNIX")));
  if (!JS_DefineProperty(cx, sys, "platform", platform,
                         JSPROP_READONLY | JSPROP_PERMANENT | JSPROP_ENUMERATE))
    return false;
  h->system.init(cx, sys);
  JS::RootedObject env(cx, JS_DefineObject(cx, h->global, "Environment", &kEnvironmentClass,
                                           JSPROP_ENUMERATE));
  if (!env || !JS_DefineFunctions(cx, env, kEnvironmentFunctions)) return false;
  h->environment.init(cx, env);
  return true;
}

}  // namespace wbt

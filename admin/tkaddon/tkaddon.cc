// tkaddon: switches plug-ins of the plug-in directory on and off in the configuration
// file and lists the loaded ones.
#include <plgetopt.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "calfile.h"
#include "qzlog.h"
#include "tool_main.h"
#include "zradm.h"
#include "zradm_plugin.h"
#include "zradmin.h"
#include "zrapi.h"

namespace {

constexpr const char* kBuiltinName = "tkaddon";
constexpr const char* kOptions = "t:rqv";

constexpr int kActivate = 1;
constexpr int kDeactivate = 7;
constexpr int kList = 9;
constexpr int kVersion = 14;

const zrtool::CommandWord kWords[] = {
    {"activate", kActivate}, {"deactivate", kDeactivate}, {"list", kList}, {"version", kVersion}};

bool copy_or_delete = false;
std::string plugin;

using zrtool::Refuse;
using zrtool::RefuseWithUsage;
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa;
  struct stat sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The plug-in's path, which must exist; empty after the message otherwise.
std::string PluginPath() {
  char* path = nullptr;
  if (!zradm_plugin_construct(zradm, plugin.c_str(), &path)) return "";
  std::string out = path;
  zradm_plugin_deconstruct(&path);
  return zradm_plugin_exists(zradm, out.c_str()) ? out : "";
}

int Activate() {
  const std::string path = PluginPath();
  if (path.empty()) return 0;
  char* name = nullptr;
  if (!zradm_plugin_activate(zradm, path.c_str(), &name)) return 0;
  qzlog(nullptr, QZLOG_NOTICE, "%s has been activated\n", plugin.c_str());
  int ok = 1;
  if (copy_or_delete) {
    const char* dir = zrapi_get_plugin_directory();
    const std::string destination = std::string(dir != nullptr ? dir : ".") + "/" + name + ".so";
    zradm_verbose_fprintf(zradm, fd_stdout, "Copying %s to %s\n", path.c_str(), destination.c_str());
    // A plug-in already in the directory is not copied onto itself, which would empty it.
    if (!SameFile(path, destination) && calfile_CopyFile(path.c_str(), destination.c_str(), 0) != 0) {
      zradm_fprintf(zradm, fd_stderr, "Error copying %s to %s\n", path.c_str(), destination.c_str());
      ok = 0;
    } else if (!Exists(destination)) {
      zradm_fprintf(zradm, fd_stderr, "Error activating %s\n", name);
      ok = 0;
    }
  }
  zradm_plugin_free_name(&name);
  return ok;
}

int Deactivate() {
  const std::string path = PluginPath();
  if (path.empty()) return 0;
  char* name = nullptr;
  if (!zradm_plugin_deactivate(zradm, path.c_str(), &name)) return 0;
  zradm_plugin_free_name(&name);
  qzlog(nullptr, QZLOG_NOTICE, "%s has been deactivated\n", plugin.c_str());
  if (copy_or_delete) calfile_DeleteFile(path.c_str());
  return 1;
}

}  // namespace

extern "C" {

int zr_init(void) {
  fd_stdout = PR_GetSpecialFD(PR_StandardOutput);
  fd_stderr = PR_GetSpecialFD(PR_StandardError);
  zrapi_init(nullptr);
  zrapi_load_plugins(0);
  return zradm_init(&zradm, fd_stdout, fd_stderr, 0);
}

int zr_process_options(int argc, char** argv) {
  if (argc < 2) return RefuseWithUsage("");
  PLOptState* state = PL_CreateOptState(argc, argv, kOptions);
  if (state == nullptr) return 0;
  bool have_command = false;
  bool have_plugin = false;
  int result = 1;
  PLOptStatus status;
  while (result == 1 && (status = PL_GetNextOpt(state)) != PL_OPT_EOL) {
    const bool missing = zrtool::MissingValue(state, status, kOptions);
    if (status == PL_OPT_BAD && !missing) {
      result = RefuseWithUsage("Invalid option\n");
      break;
    }
    const char* value = missing ? nullptr : state->value;
    switch (state->option) {
      case 0:
        if (!have_command) {
          const int object = zrtool::CommandMode(kWords, value);
          if (object < 0) {
            zradm_fprintf(zradm, fd_stderr, "Invalid command: %s\n", value);
            result = RefuseWithUsage("");
          } else {
            zradm_set_object(zradm, object);
            have_command = true;
          }
        } else if (!have_plugin) {
          plugin = value;
          have_plugin = true;
        } else {
          zradm_fprintf(zradm, fd_stderr, "A %s has already been specified\n", "plugin");
          result = RefuseWithUsage("");
        }
        break;
      case 't':
        if (value == nullptr) {
          result = Refuse("A type must be specified\n");
        } else if (!zradm_plugin_set_type(zradm, value)) {
          zradm_fprintf(zradm, fd_stderr, "Invalid type %s, please specify %s\n", value,
                        "ac, attr, auth, locate, lookup, or xlate");
          result = 0;
        }
        break;
      case 'r': copy_or_delete = true; break;
      case 'q': zradm_set_quiet(zradm, 1); break;
      case 'v': zradm_set_verbose(zradm, 1); break;
      default: break;
    }
  }
  PL_DestroyOptState(state);
  if (result == 0) return 0;
  if (!have_command) return RefuseWithUsage("Command not specified\n");
  const int object = zradm_get_object(zradm);
  if ((object == kActivate || object == kDeactivate) && !have_plugin)
    return Refuse("A plugin must be specified\n");
  return 1;
}

int zr_process_command(void) {
  switch (zradm_get_object(zradm)) {
    case kActivate: return Activate();
    case kDeactivate: return Deactivate();
    case kList: return zradm_plugin_list(zradm);
    case kVersion:
      zradm_print_version(zradm, fd_stdout, "Oct 15 2003", "REL-07");
      return 1;
    default: return Refuse("Invalid command\n");
  }
}

int zr_uninit(void) {
  zradm_uninit(&zradm);
  return 1;
}

void zr_usage(void) {
  PRFileDesc* o = fd_stdout;
  const char* p = progname;
  zradm_fprintf(zradm, o, "\n");
  zradm_fprintf(zradm, o, "Manage the ZRAPI plugins\n");
  zradm_fprintf(zradm, o, "\n%s [-q | -v] [-r] -t ac | attr | auth | locate | lookup | xlate", p);
  zradm_fprintf(zradm, o, "\n         activate | deactivate plugin");
  zradm_fprintf(zradm, o, "\n%s [-q | -v] list\n", p);
  zradm_fprintf(zradm, o, "\n");
  zradm_fprintf(zradm, o, "  Where the following options may be specified:\n\n");
  zradm_fprintf(zradm, o, "    -r       Specify to copy plugin before activate or after deactivate\n");
  zradm_fprintf(zradm, o, "             default is not to copy or delete\n");
  zradm_fprintf(zradm, o, "    -q       Specify quiet mode, no prompts or print statements\n");
  zradm_fprintf(zradm, o, "    -t type  Specify the plugin type\n");
  zradm_fprintf(zradm, o, "             this option is required and there is no default\n");
  zradm_fprintf(zradm, o, "    -v       Specify verbose mode, more information\n");
  zradm_fprintf(zradm, o, "\n");
  zradm_fprintf(zradm, o, "  And one of the following commands must be specified:\n\n");
  zradm_fprintf(zradm, o, "    activate plugin    Activate plugin\n");
  zradm_fprintf(zradm, o, "    deactivate plugin  Deactivate plugin\n");
  zradm_fprintf(zradm, o, "    list               List plugins\n");
  zradm_fprintf(zradm, o, "\n");
  zradm_fprintf(zradm, o, "  Examples:\n\n");
  zradm_fprintf(zradm, o, "    %s -t lookup activate zrlookup\n", p);
  zradm_fprintf(zradm, o, "      Activate the lookup plugin zrlookup of the plugin directory\n");
  zradm_fprintf(zradm, o, "    %s -t lookup deactivate zrlookup\n", p);
  zradm_fprintf(zradm, o, "      Deactivate the lookup plugins\n");
  zradm_fprintf(zradm, o, "    %s -v list\n", p);
  zradm_fprintf(zradm, o, "      List the loaded plugins with details\n");
  zradm_fprintf(zradm, o, "\n");
}

OVK_EXPORT int c_main(int argc, char** argv) {
  return zrtool::MainUnconverted(argc, argv, kBuiltinName, nullptr, kOptions);
}

}  // extern "C"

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
#include "tool_store.h"
#include "zradm.h"
#include "zradm_plugin.h"
#include "zradmin.h"
#include "zrapi.h"

namespace {

// Activates or deactivates a plug-in, or lists the loaded ones. The command line leaves the
// command in the zradm context, the plug-in's name in plugin and the -r choice in copy_or_delete.
// Activate and Deactivate both turn that name into an existing path through PluginPath before they
// change anything. With -r they also copy the file into the plug-in directory or delete it, after
// the library call has succeeded.
constexpr const char* kBuiltinName = "tkaddon";
constexpr const char* kOptions = "t:rqv";

constexpr int kActivate = 1;
constexpr int kDeactivate = 7;
constexpr int kList = 9;
constexpr int kVersion = 14;

const zrtool::CommandWord kWords[] = {
    {"activate", kActivate}, {"deactivate", kDeactivate}, {"list", kList}, {"version", kVersion}};

// Set by -r and read differently by each command: Activate copies the file, Deactivate deletes it.
bool copy_or_delete = false;
std::string plugin;

using zrtool::Refuse;
using zrtool::RefuseWithUsage;
// Compares device and inode rather than the text of the paths, so links and different spellings of
// one file count as the same. If either path cannot be examined the answer is false, which lets
// Activate copy to a destination that does not exist yet.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa;
  struct stat sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// stat follows symbolic links, so a link whose target is gone counts as missing.
bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The plug-in's path, which must exist; empty after the message otherwise.
std::string PluginPath() {
  char* path = nullptr;
  if (!zradm_plugin_construct(zradm, plugin.c_str(), &path)) return "";
  // The text is copied before zradm_plugin_deconstruct releases the library's string; the callers
  // then own a plain std::string.
  std::string out = path;
  zradm_plugin_deconstruct(&path);
  return zradm_plugin_exists(zradm, out.c_str()) ? out : "";
}

int Activate() {
  const std::string path = PluginPath();
  if (path.empty()) return 0;
  char* name = nullptr;
  // On success name is handed back by the library and must be released with
  // zradm_plugin_free_name.
  if (!zradm_plugin_activate(zradm, path.c_str(), &name)) return 0;
  qzlog(nullptr, QZLOG_NOTICE, "%s has been activated\n", plugin.c_str());
  // The copy problems below set this to 0 instead of returning, so that name is still released at
  // the end. The activation itself is not undone by them.
  int ok = 1;
  if (copy_or_delete) {
    const char* dir = zrapi_get_plugin_directory();
    // Built from the name the library returned, not from the word typed. With the directory
    // "plugins" and the name "zrlookup" this gives "plugins/zrlookup.so"; without a directory the
    // current one is used.
    const std::string destination = std::string(dir != nullptr ? dir : ".") + "/" + name + ".so";
    zradm_verbose_fprintf(zradm, fd_stdout, "Copying %s to %s\n", path.c_str(), destination.c_str());
    // A plug-in already in the directory is not copied onto itself, which would empty it.
    if (!SameFile(path, destination) && calfile_CopyFile(path.c_str(), destination.c_str(), 0) != 0) {
      zradm_fprintf(zradm, fd_stderr, "Error copying %s to %s\n", path.c_str(), destination.c_str());
      ok = 0;
    } else if (!Exists(destination)) {
      // Reached when the copy succeeded or was not needed, and confirms that the file really is in
      // the directory.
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
  // The name is not used in this command, but it still has to be released.
  zradm_plugin_free_name(&name);
  qzlog(nullptr, QZLOG_NOTICE, "%s has been deactivated\n", plugin.c_str());
  // Comes last, so that a failed deactivation leaves the file in place. The result of the deletion
  // does not affect the command's.
  if (copy_or_delete) calfile_DeleteFile(path.c_str());
  return 1;
}

}  // namespace

extern "C" {

int zr_init(void) { return zrtool::StartWithPlugins(0); }

int zr_process_options(int argc, char** argv) {
  bool have_command = false;
  bool have_plugin = false;
  const int read = zrtool::ReadCommandLine(argc, argv, kOptions, [&](int letter, const char* value) {
    switch (letter) {
      case 0:
        // The first word is looked up as the command and stored with zradm_set_object. The
        // callback takes the following word as the plug-in and sets have_plugin, which is how a
        // further word can be told apart.
        return zrtool::CommandOrNext(kWords, value, &have_command, zradm_set_object, have_plugin,
                                     [&] {
                                       plugin = value;
                                       have_plugin = true;
                                     },
                                     "plugin");
      case 't':
        if (!zrtool::Given(value, "A type must be specified\n")) return 0;
        // The library decides which types are valid; the list in the message is fixed text and
        // must be kept in step with it.
        if (!zradm_plugin_set_type(zradm, value)) {
          zradm_fprintf(zradm, fd_stderr, "Invalid type %s, please specify %s\n", value,
                        "ac, attr, auth, locate, lookup, or xlate");
          return 0;
        }
        return 1;
      case 'r': copy_or_delete = true; return 1;
      default: zrtool::QuietOrVerbose(letter); return 1;
    }
  });
  if (read == 0) return 0;
  if (!have_command) return RefuseWithUsage("Command not specified\n");
  // Checked once all words are read. "activate" alone is refused, while list and version need no
  // plug-in.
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
    case kVersion: return zrtool::PrintVersion();
    default: return Refuse("Invalid command\n");
  }
}

// The context is all there is to release, since zr_init opens no calendar store.
int zr_uninit(void) {
  zradm_uninit(&zradm);
  return 1;
}

void zr_usage(void) {
  zrtool::UsageLines({
      "\n",
      "Manage the ZRAPI plugins\n",
      "\n%s [-q | -v] [-r] -t ac | attr | auth | locate | lookup | xlate",
      "\n         activate | deactivate plugin",
      "\n%s [-q | -v] list\n",
      "\n",
      "  Where the following options may be specified:\n\n",
      "    -r       Specify to copy plugin before activate or after deactivate\n",
      "             default is not to copy or delete\n",
      "    -q       Specify quiet mode, no prompts or print statements\n",
      "    -t type  Specify the plugin type\n",
      "             this option is required and there is no default\n",
      "    -v       Specify verbose mode, more information\n",
      "\n",
      "  And one of the following commands must be specified:\n\n",
      "    activate plugin    Activate plugin\n",
      "    deactivate plugin  Deactivate plugin\n",
      "    list               List plugins\n",
      "\n",
      "  Examples:\n\n",
      "    %s -t lookup activate zrlookup\n",
      "      Activate the lookup plugin zrlookup of the plugin directory\n",
      "    %s -t lookup deactivate zrlookup\n",
      "      Deactivate the lookup plugins\n",
      "    %s -v list\n",
      "      List the loaded plugins with details\n",
      "\n",
  });
}

OVK_EXPORT int c_main(int argc, char** argv) {
  return zrtool::MainUnconverted(argc, argv, kBuiltinName, nullptr, kOptions);
}

}  // extern "C"

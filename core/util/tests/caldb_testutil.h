// Fixtures of the calendar-database layer's tests: a plug-in directory holding
// copies of the fake store, the journal of a loaded copy, the process's log.
#pragma once

#include <string>

#include "fakestore.h"
#include "plugin_dir.h"
#include "zrapi.h"

namespace caldbtest {

inline std::string FakeStoreModule() { return std::string(COMMONOPS_TEST_PLUGINS) + "/zrfakestore.so"; }

// A plug-in directory with copies of the fake store under the given names.
class StoreDir {
 public:
  StoreDir() : dir_("caldb") {}
  const std::string& path() const { return dir_.path(); }
  std::string Add(const std::string& entry) { return dir_.Copy(FakeStoreModule(), entry); }

 private:
  ovktest::PluginDir dir_;
};

// The journal of a loaded copy; keeps the copy mapped while it lives.
class Journal : public ovktest::LoadedState<fakestore::State> {
 public:
  explicit Journal(const std::string& path) : LoadedState(path, "fakestore_state") {}
  fakestore::State* operator->() const { return get(); }
};

// The default log of the test process goes to one file in a temporary directory.
inline const std::string& LogPath() {
  static ovktest::TempDir dir("caldblog");
  static const std::string path = ovktest::LogToFile(dir, "caldbtest");
  return path;
}

// What the process logged since construction.
using LogCapture = ovktest::LogSince<LogPath>;

}  // namespace caldbtest

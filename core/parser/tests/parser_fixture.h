// Fixtures of the parser tests that build records: the store plug-in loaded through
// the plug-in framework (records are made through the calendar-database layer), the
// generated zone file as data/timezones.ics of a temporary working directory, the
// parser library started, the process's log in a file, and parsing helpers.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "caldb.h"
#include "calparser.h"
#include "calparser_tz.h"
#include "ovk_testsupport.h"
#include "plugin_dir.h"
#include "strarray.h"
#include "test_config.h"
#include "zrapi.h"

namespace parsertest {

inline const std::string& LogPath() {
  static ovktest::TempDir dir("icalread-log");
  static const std::string path = ovktest::LogToFile(dir, "parser");
  return path;
}
using LogSince = ovktest::LogSince<LogPath>;

// Once per test binary: the store plug-in, the zone table from the generated file,
// the server's zone America/New_York.
class ParserEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    LogPath();
    setenv("TZ", "America/New_York", 1);
    tzset();
    plugins_ = std::make_unique<ovktest::PluginDir>("icalread-store");
    plugins_->Copy(ICALREAD_STORE_MODULE, "zrledger.so");
    ASSERT_EQ(NS_OK, zrapi_init(plugins_->path().c_str()));
    ASSERT_EQ(NS_OK, zrapi_load_plugins(1));
    ASSERT_EQ(1, check_db()) << "the store plug-in did not load";
    work_ = std::make_unique<ovktest::TempDir>("icalread-work");
    mkdir(work_->file("data").c_str(), 0700);
    ovktest::WriteFile(work_->file("data/timezones.ics"), ovktest::ReadFile(ICALREAD_TIMEZONES_FILE));
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    cwd_ = cwd;
    ASSERT_EQ(chdir(work_->path().c_str()), 0);
    ASSERT_EQ(parser_init(), 0);
    ASSERT_NE(calparser_lookupCalVTimeZone("America/New_York"), nullptr);
  }
  void TearDown() override {
    parser_uninit();
    if (chdir(cwd_.c_str()) != 0) perror("chdir");
    zrapi_uninit();
    work_.reset();
    plugins_.reset();
  }

 private:
  std::unique_ptr<ovktest::PluginDir> plugins_;
  std::unique_ptr<ovktest::TempDir> work_;
  std::string cwd_;
};

// The result of one parse, freed with it.
struct Parsed {
  int rc = -1;
  uint32_t method = 0;
  array_t* array = nullptr;
  ~Parsed() { calparser_FreeComponentArrayAndDestroy(&array); }
  array_t* inner(unsigned int i) const {
    return static_cast<array_t*>(array_elementat(array, i));
  }
  unsigned int count(unsigned int i) const { return array_count(inner(i)); }
  CALDB_VEVENT* event(unsigned int i) const {
    auto* w = static_cast<CAL_VCOMPONENT*>(array_elementat(inner(CALPARSER_ARRAY_EVENTS), i));
    return w ? reinterpret_cast<CALDB_VEVENT*>(w->component) : nullptr;
  }
  CALDB_VTODO* todo(unsigned int i) const {
    auto* w = static_cast<CAL_VCOMPONENT*>(array_elementat(inner(CALPARSER_ARRAY_TODOS), i));
    return w ? reinterpret_cast<CALDB_VTODO*>(w->component) : nullptr;
  }
};

inline void Parse(const std::string& text, Parsed* p, int format = CALPARSER_FORMAT_ICAL,
                  const char* tzid = "America/New_York", CALDB_CALPROPS* calprops = nullptr,
                  const char* options = nullptr) {
  protstream* s = prot_readmap(text.data(), text.size());
  p->rc = calparser_prot_to_dbstruct(s, &p->array, format, 0, nullptr, tzid, calprops, &p->method,
                                     options);
  prot_free(s);
}

// A calendar around the given component lines (CR LF line ends added).
inline std::string Cal(const std::vector<std::string>& lines) {
  std::string out = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//tests//EN\r\n";
  for (const auto& l : lines) out += l + "\r\n";
  return out + "END:VCALENDAR\r\n";
}

using ovktest::Utc;

inline std::vector<std::string> Strings(const array_t* list) {
  std::vector<std::string> out;
  for (unsigned int i = 0; i < array_count(list); ++i) {
    const char* s = strarray_elementat(list, i);
    out.emplace_back(s ? s : "(null)");
  }
  return out;
}

}  // namespace parsertest

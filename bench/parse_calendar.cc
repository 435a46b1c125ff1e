// The parser alone over a calendar file, cut as an import cuts it: batches of at most
// 1000 components, each a calendar of its own with the file's properties and zones.
// Prints the CPU seconds of tokenising and of the whole parse (tokens, records and
// recurrence expansion), microseconds per source component and records made. The
// store plug-in is loaded for its records; nothing is stored. Run by hand:
//   parse_calendar <calendar.ics> [rounds]
// (for example the output of gen_calendar.py -n 10000 --seed 42); steady enough for
// instruction counts under valgrind --tool=callgrind.
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "caldb.h"
#include "calparser.h"
#include "calparser_token.h"
#include "calparser_tz.h"
#include "ovk_testsupport.h"
#include "plugin_dir.h"
#include "zrapi.h"

namespace {

double ThreadCpu() {
  struct timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The calendar cut into batches: header lines and zones repeated in each.
std::vector<std::string> Batches(const std::string& text, size_t* components) {
  std::vector<std::string> out;
  std::string header, zones, batch, child;
  size_t count = 0;
  int depth = 0;
  bool zone = false;
  *components = 0;
  auto flush = [&] {
    out.push_back("BEGIN:VCALENDAR\r\n" + header + zones + batch + "END:VCALENDAR\r\n");
    batch.clear();
    count = 0;
  };
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    size_t end = nl == std::string::npos ? text.size() : nl + 1;
    std::string line = text.substr(at, end - at);
    at = end;
    bool folded = !line.empty() && (line[0] == ' ' || line[0] == '\t');
    if (!folded && line.rfind("BEGIN:", 0) == 0) {
      if (depth == 1) {
        zone = line.rfind("BEGIN:VTIMEZONE", 0) == 0;
        child.clear();
      }
      ++depth;
      if (depth == 1) continue;
    }
    if (depth >= 2) child += line;
    if (!folded && line.rfind("END:", 0) == 0) {
      --depth;
      if (depth == 1) {
        if (zone) {
          zones += child;
        } else {
          if (count == 1000) flush();
          batch += child;
          ++count;
          ++*components;
        }
        child.clear();
      }
      continue;
    }
    if (depth == 1) header += line;
  }
  if (count > 0) flush();
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s calendar.ics [rounds]\n", argv[0]);
    return 2;
  }
  const std::string text = ovktest::ReadFile(argv[1]);
  const int rounds = argc > 2 ? atoi(argv[2]) : 1;
  setenv("TZ", "America/New_York", 1);
  tzset();
  ovktest::PluginDir plugins("parsebench");
  plugins.Copy(PARSE_STORE_MODULE, "zrledger.so");
  if (zrapi_init(plugins.path().c_str()) != NS_OK || zrapi_load_plugins(1) != NS_OK) return 1;
  ovktest::TempDir work("parsebench-work");
  mkdir(work.file("data").c_str(), 0700);
  ovktest::WriteFile(work.file("data/timezones.ics"), ovktest::ReadFile(PARSE_TIMEZONES_FILE));
  if (chdir(work.path().c_str()) != 0 || parser_init() != 0) return 1;
  size_t components = 0;
  const std::vector<std::string> batches = Batches(text, &components);
  double token_cpu = 0, parse_cpu = 0;
  size_t records = 0;
  for (int r = 0; r < rounds; ++r) {
    for (const std::string& b : batches) {
      double t0 = ThreadCpu();
      protstream* s = prot_readmap(b.data(), b.size());
      array_t* tokens = nullptr;
      calparser_create_token_list(s, &tokens, CALPARSER_FORMAT_ICAL_BEGIN, 0, nullptr);
      calparser_FreeTokenList(tokens);
      array_delete(tokens);
      prot_free(s);
      double t1 = ThreadCpu();
      s = prot_readmap(b.data(), b.size());
      array_t* lists = nullptr;
      uint32_t method = 0;
      calparser_prot_to_dbstruct(s, &lists, CALPARSER_FORMAT_ICAL_BEGIN, 0, nullptr,
                                 "America/New_York", nullptr, &method, nullptr);
      records += array_count(static_cast<array_t*>(array_elementat(lists, CALPARSER_ARRAY_EVENTS))) +
                 array_count(static_cast<array_t*>(array_elementat(lists, CALPARSER_ARRAY_TODOS)));
      calparser_FreeComponentArrayAndDestroy(&lists);
      prot_free(s);
      double t2 = ThreadCpu();
      token_cpu += t1 - t0;
      parse_cpu += t2 - t1;
    }
  }
  double load = 0;
  if (getloadavg(&load, 1) != 1) load = -1;
  const double n = static_cast<double>(components) * rounds;
  printf("| components | batches | records | tokens CPU s | parse CPU s | us/component | "
         "MB/CPU s | load (1 min) |\n|---|---|---|---|---|---|---|---|\n");
  printf("| %zu | %zu | %zu | %.3f | %.3f | %.1f | %.1f | %.2f |\n", components, batches.size(),
         records / rounds, token_cpu, parse_cpu, parse_cpu / n * 1e6,
         static_cast<double>(text.size()) * rounds / parse_cpu / 1e6, load);
  parser_uninit();
  zrapi_uninit();
  return 0;
}

// Export, import, backup and restore of a large calendar with the tools tkintake, tkdump,
// tksave and tkrestock on a temporary instance with a private slapd: elapsed seconds,
// events per second, CPU seconds, peak memory, the store's log bytes after each run and
// the directory searches the run made. The store's cache is the tools' default (4 MB)
// unless OVK_BENCH_SETTINGS sets caldb.berkeleydb.mempoolsizemb. Run by hand:
//   [OVK_BENCH_SETTINGS="key = value;..."] [OVK_BENCH_IMPORT_ONLY=1] [OVK_BENCH_STEPS=key,...]
//   calendar_tools <calendar.ics> <number of events>
// (for example the output of gen_calendar.py -n 100000 --seed 42). OVK_BENCH_STEPS runs
// only the steps with those keys (import, export, xml, again, save, restore, restore-source,
// restore-new, restore-xml), in their order; a step reads what an earlier one wrote, so
// keep those it needs.
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ovk_testsupport.h"
#include "slapd_fixture.h"

namespace {

struct Run {
  int status = -1;
  double seconds = 0;
  double cpu_seconds = 0;  // user and system, which the machine's load moves less
  long peak_kb = 0;
};

// Runs the command through the shell and measures it as a child of its own.
Run Measure(const std::string& command) {
  Run r;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  wait4(pid, &status, 0, &usage);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.peak_kb = usage.ru_maxrss;
  r.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return r;
}

// Settings added to the instance's configuration, one per line, from
// OVK_BENCH_SETTINGS (e.g. "caldb.berkeleydb.mempoolsizemb = 64").
std::string ExtraSettings() {
  const char* extra = getenv("OVK_BENCH_SETTINGS");
  if (extra == nullptr || *extra == '\0') return "";
  std::string text = extra;
  for (char& c : text)
    if (c == ';') c = '\n';
  return text + "\n";
}

// The bytes of the home's Berkeley DB log files (log.*).
double LogBytes(const std::string& home) {
  double total = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(home, ec))
    if (e.path().filename().string().rfind("log.", 0) == 0) total += static_cast<double>(e.file_size(ec));
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s calendar.ics events\n", argv[0]);
    return 2;
  }
  const std::string source = std::filesystem::absolute(argv[1]).string();
  const double events = atof(argv[2]);
  ovktest::Slapd slapd(true);
  if (!slapd.ok()) {
    fprintf(stderr, "slapd: %s\n", slapd.error().c_str());
    return 1;
  }
  ovktest::TempDir dir("calbench");
  const std::string lib = std::filesystem::canonical(dir.path()).string() + "/lib";
  for (const char* d : {"", "/config", "/plugins", "/db", "/logs"}) mkdir((lib + d).c_str(), 0755);
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {OVK_TKINTAKE, "tkintake"},
           {OVK_TKDUMP, "tkdump"},
           {OVK_TKSAVE, "tksave"},
           {OVK_TKRESTOCK, "tkrestock"},
           {OVK_ZRLEDGER, "plugins/zrledger.so"},
           {OVK_ZRICALTEXT, "plugins/zricaltext.so"},
           {OVK_ZRMARKUP, "plugins/zrmarkup.so"}})
    ovktest::WriteFile(lib + "/" + to, ovktest::ReadFile(from), 0755);
  ovktest::WriteFile(lib + "/config/ovk.conf",
                     "local.instancedir = \"" + lib + "\"\nlocal.plugindir.path = \"" + lib +
                         "/plugins\"\nlogfile.logdir = \"" + lib +
                         "/logs\"\ncaldb.berkeleydb.homedir.path = \"" + lib +
                         "/db\"\nlocal.ugldaphost = \"127.0.0.1\"\nlocal.ugldapport = \"" +
                         std::to_string(slapd.port()) +
                         "\"\nlocal.ugldapbasedn = \"o=orvalen\"\nlocal.ugldapbinddn = \"" +
                         ovktest::Slapd::kRootDn + "\"\nlocal.ugldapbindcred = \"" +
                         slapd.root_pw() + "\"\n" + ExtraSettings(),
                     0644);
  ovktest::WriteFile(lib + "/../source.ics", ovktest::ReadFile(source), 0644);
  if (geteuid() == 0) {
    uid_t uid = 0;
    gid_t gid = 0;
    if (!ovktest::ServiceUser(&uid, &gid)) return 1;
    ovktest::RunShell("chown -R " + std::to_string(uid) + ":" + std::to_string(gid) + " " +
                      dir.path());
  }
  struct Step {
    const char* key;
    const char* name;
    std::string args;
  };
  // The restores but the last replace a calendar that holds the file's events already.
  const Step steps[] = {
      {"import", "import .ics", "tkintake -q -c bench calendar ../source.ics"},
      {"export", "export .ics", "tkdump -q -c bench calendar ../out.ics"},
      {"xml", "export .xml", "tkdump -q -c bench calendar ../out.xml"},
      {"again", "import exported .ics", "tkintake -q -c again calendar ../out.ics"},
      {"save", "backup .ics", "tksave -q -c bench calendar ../backup.ics"},
      {"restore", "restore backup .ics", "tkrestock -q -c bench calendar ../backup.ics"},
      {"restore-source", "restore .ics", "tkrestock -q -c bench calendar ../source.ics"},
      {"restore-new", "restore backup .ics, new calendar",
       "tkrestock -q -c fresh calendar ../backup.ics"},
      {"restore-xml", "restore exported .xml, new calendar",
       "tkrestock -q -c fromxml calendar ../out.xml"},
  };
  std::set<std::string> chosen;
  if (const char* keys = getenv("OVK_BENCH_STEPS")) {
    std::istringstream in(keys);
    for (std::string key; std::getline(in, key, ',');) chosen.insert(key);
  }
  // The machine's load beside each step: figures of a shared machine are read with it.
  printf("| step | status | seconds | events/s | CPU s | events/CPU s | peak RSS (MB) | log (MB) | "
         "directory searches | load average (1 min) |\n"
         "|---|---|---|---|---|---|---|---|---|---|\n");
  // OVK_BENCH_IMPORT_ONLY=1: the first import alone (for instruction counts of it).
  const char* only = getenv("OVK_BENCH_IMPORT_ONLY");
  const size_t count = only != nullptr && *only == '1' ? 1 : sizeof steps / sizeof steps[0];
  for (size_t i = 0; i < count; i++) {
    const Step& s = steps[i];
    if (!chosen.empty() && chosen.count(s.key) == 0) continue;
    const long searched = slapd.Searches();
    Run r = Measure("cd '" + lib + "' && ./" + s.args + " > /dev/null");
    // Less the search that read the count before.
    const long searches = slapd.Searches() - searched - 1;
    double load = 0;
    if (getloadavg(&load, 1) != 1) load = -1;
    printf("| %s | %d | %.1f | %.0f | %.1f | %.0f | %.0f | %.1f | %ld | %.2f |\n", s.name,
           r.status, r.seconds, events / r.seconds, r.cpu_seconds,
           r.cpu_seconds > 0 ? events / r.cpu_seconds : 0.0,
           static_cast<double>(r.peak_kb) / 1024.0, LogBytes(lib + "/db") / 1e6, searches, load);
    fflush(stdout);
    // A failed step leaves its reasons in the newest log, which goes with the instance.
    if (r.status != 0)
      ovktest::RunShell("tail -n 8 \"$(ls -t '" + lib + "'/logs/* | head -n 1)\" >&2");
  }
  return 0;
}

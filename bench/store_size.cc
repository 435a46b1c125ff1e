// The store's size on disk after a calendar is imported: tkintake stores the file in
// a fresh home of a temporary instance with a private slapd (commits unsynced: the
// files' sizes do not depend on it), tkdump exports it again, and each database file
// is described by db5.3_stat -d (page size, pages, fill of the leaf and overflow
// pages, records), as imported and again after store_compact (the compaction the
// checkpoint thread runs once enough was written). The figure of merit is the data
// files' bytes against the stored instances' iCalendar bytes; the log files are
// counted apart. Run by hand:
//   store_size <calendar.ics> [kept home directory]
// (for example the output of gen_calendar.py -n 10000 -s 42).
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ovk_testsupport.h"
#include "slapd_fixture.h"

namespace {

std::string Output(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// The number at the start of the line of db_stat's output that ends with label.
double Stat(const std::string& text, const std::string& label, std::string* rest = nullptr) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    size_t tab = line.find('\t');
    if (tab != std::string::npos && line.compare(tab + 1, label.size(), label) == 0) {
      if (rest != nullptr) *rest = line.substr(tab + 1 + label.size());
      std::string num = line.substr(0, tab);
      double scale = 1;
      if (!num.empty() && (num.back() == 'M' || num.back() == 'K')) {
        scale = num.back() == 'M' ? 1e6 : 1e3;  // db_stat rounds large numbers
        num.pop_back();
      }
      return atof(num.c_str()) * scale;
    }
    at = end + 1;
  }
  return 0;
}

std::string Fill(const std::string& rest) {
  size_t open = rest.find('(');
  size_t close = rest.find(')', open);
  if (open == std::string::npos || close == std::string::npos) return "-";
  return rest.substr(open + 1, close - open - 1);
}

// The iCalendar bytes of the stored instances, from the source: each event's text
// (BEGIN:VEVENT to END:VEVENT, alarms included) once per instance, a series's COUNT
// times (an instance carries a RECURRENCE-ID where the master has its RRULE).
double InstanceBytes(const std::string& text, long* instances) {
  double bytes = 0;
  *instances = 0;
  for (size_t at = text.find("BEGIN:VEVENT"); at != std::string::npos;
       at = text.find("BEGIN:VEVENT", at + 1)) {
    size_t end = text.find("END:VEVENT", at);
    if (end == std::string::npos) break;
    end = text.find('\n', end);
    end = end == std::string::npos ? text.size() : end + 1;
    long count = 1;
    size_t rule = text.find("\nRRULE:", at);
    if (rule != std::string::npos && rule < end) {
      size_t c = text.find("COUNT=", rule);
      size_t eol = text.find('\n', rule + 1);
      if (c != std::string::npos && c < eol) count = atol(text.c_str() + c + 6);
    }
    bytes += static_cast<double>(end - at) * static_cast<double>(count);
    *instances += count;
  }
  return bytes;
}

std::string WithoutStamps(const std::string& text) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    if (text.compare(at, 8, "DTSTAMP:") != 0) out.append(text, at, end - at);
    at = end;
  }
  return out;
}

// The database files of home, one row each, and their bytes against the instances'.
void Describe(const char* title, const std::string& home, double instance_bytes) {
  printf("\n%s\n\n| file | MB on disk | page size | leaf pages | leaf fill | overflow pages | "
         "overflow fill | internal pages | free pages | records |\n"
         "|---|---|---|---|---|---|---|---|---|---|\n", title);
  double data = 0, logs = 0;
  std::map<std::string, double> files;
  for (const auto& e : std::filesystem::directory_iterator(home)) {
    if (!e.is_regular_file()) continue;
    files[e.path().filename().string()] = static_cast<double>(e.file_size());
  }
  for (const auto& [name, bytes] : files) {
    if (name.compare(0, 4, "log.") == 0) {
      logs += bytes;
      continue;
    }
    if (name.size() < 4 || name.compare(name.size() - 3, 3, ".db") != 0) continue;
    data += bytes;
    std::string s = Output("db5.3_stat -N -h '" + home + "' -d '" + name + "' 2>/dev/null");
    std::string leaf_rest, over_rest;
    Stat(s, "Number of bytes free in tree leaf pages", &leaf_rest);
    Stat(s, "Number of bytes free in tree overflow pages", &over_rest);
    printf("| %s | %.2f | %.0f | %.0f | %s | %.0f | %s | %.0f | %.0f | %.0f |\n", name.c_str(),
           bytes / 1048576.0, Stat(s, "Underlying database page size"),
           Stat(s, "Number of tree leaf pages"), Fill(leaf_rest).c_str(),
           Stat(s, "Number of tree overflow pages"), Fill(over_rest).c_str(),
           Stat(s, "Number of tree internal pages"), Stat(s, "Number of pages on the free list"),
           Stat(s, "Number of data items"));
  }
  printf("\n| data files (MB) | log files, apart (MB) | data / instances' iCalendar |\n"
         "|---|---|---|\n| %.2f | %.2f | %.2fx |\n",
         data / 1048576.0, logs / 1048576.0, data / instance_bytes);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    fprintf(stderr, "usage: %s calendar.ics [kept home directory]\n", argv[0]);
    return 2;
  }
  const std::string source = std::filesystem::absolute(argv[1]).string();
  ovktest::Slapd slapd(true);
  if (!slapd.ok()) {
    fprintf(stderr, "slapd: %s\n", slapd.error().c_str());
    return 1;
  }
  ovktest::TempDir dir("storesize");
  const std::string lib = std::filesystem::canonical(dir.path()).string() + "/lib";
  for (const char* d : {"", "/config", "/plugins", "/db", "/logs"}) mkdir((lib + d).c_str(), 0755);
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {OVK_TKINTAKE, "tkintake"},
           {OVK_TKDUMP, "tkdump"},
           {OVK_ZRLEDGER, "plugins/zrledger.so"},
           {OVK_ZRICALTEXT, "plugins/zricaltext.so"},
           {OVK_ZRMARKUP, "plugins/zrmarkup.so"}})
    ovktest::WriteFile(lib + "/" + to, ovktest::ReadFile(from), 0755);
  ovktest::WriteFile(lib + "/config/ovk.conf",
                     "local.instancedir = \"" + lib + "\"\nlocal.plugindir.path = \"" + lib +
                         "/plugins\"\nlogfile.logdir = \"" + lib +
                         "/logs\"\ncaldb.berkeleydb.homedir.path = \"" + lib +
                         "/db\"\ncaldb.berkeleydb.txnnosync = \"yes\"\n"
                         "local.ugldaphost = \"127.0.0.1\"\nlocal.ugldapport = \"" +
                         std::to_string(slapd.port()) +
                         "\"\nlocal.ugldapbasedn = \"o=orvalen\"\nlocal.ugldapbinddn = \"" +
                         ovktest::Slapd::kRootDn + "\"\nlocal.ugldapbindcred = \"" +
                         slapd.root_pw() + "\"\n",
                     0644);
  ovktest::WriteFile(lib + "/../source.ics", ovktest::ReadFile(source), 0644);
  if (geteuid() == 0) {
    uid_t uid = 0;
    gid_t gid = 0;
    if (!ovktest::ServiceUser(&uid, &gid)) return 1;
    ovktest::RunShell("chown -R " + std::to_string(uid) + ":" + std::to_string(gid) + " " +
                      dir.path());
  }
  for (const char* step : {"tkintake -q -c bench calendar ../source.ics",
                           "tkdump -q -c bench calendar ../out.ics"}) {
    int rc = system(("cd '" + lib + "' && ./" + step + " > /dev/null").c_str());
    if (rc != 0) {
      fprintf(stderr, "%s: status %d\n", step, rc);
      return 1;
    }
  }
  const double source_bytes = static_cast<double>(std::filesystem::file_size(source));
  long instances = 0;
  const double instance_bytes = InstanceBytes(ovktest::ReadFile(source), &instances);
  const double export_bytes =
      static_cast<double>(std::filesystem::file_size(lib + "/../out.ics"));
  printf("| figure | MB |\n|---|---|\n");
  printf("| source file | %.2f |\n| exported calendar (iCalendar) | %.2f |\n",
         source_bytes / 1048576.0, export_bytes / 1048576.0);
  printf("| stored instances (%ld), iCalendar | %.2f |\n", instances,
         instance_bytes / 1048576.0);
  Describe("as imported", lib + "/db", instance_bytes);
  if (system(("'" OVK_STORE_COMPACT "' '" + lib + "/db' '" + lib + "/plugins'").c_str()) != 0) {
    fprintf(stderr, "store_compact failed\n");
    return 1;
  }
  Describe("compacted (what the checkpoint thread does)", lib + "/db", instance_bytes);
  // The store answers as before: the calendar exports to the same bytes, but for the
  // DTSTAMP lines (the time of the export).
  if (system(("cd '" + lib + "' && ./tkdump -q -c bench calendar ../again.ics > /dev/null").c_str()) !=
      0) {
    fprintf(stderr, "tkdump after the compaction failed\n");
    return 1;
  }
  printf("\nexport after the compaction: %s\n",
         WithoutStamps(ovktest::ReadFile(lib + "/../again.ics")) ==
                 WithoutStamps(ovktest::ReadFile(lib + "/../out.ics"))
             ? "the same bytes (DTSTAMP lines aside)"
             : "DIFFERENT");
  if (argc == 3)
    ovktest::RunShell("rm -rf '" + std::string(argv[2]) + "' && cp -r '" + lib + "/db' '" +
                      argv[2] + "' && cp '" + lib + "/../out.ics' '" + lib + "/../again.ics' '" +
                      argv[2] + "'");
  return 0;
}

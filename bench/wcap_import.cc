// import.wcap of whole calendar files, each in one request, into a temporary instance
// with a private slapd (the test fixture's webfrontd): seconds, events per second, the
// reply's error number, the directory searches of the import, the CPU time and peak memory
// (VmHWM) of the instance's processes, and
// the bytes of the store's log and data files after the import (data pages not yet written
// out by a checkpoint are not counted; bench/store_size measures the data). The store's
// cache is 64 MB, as in the instance scripts/run makes. Then export.wcap of each imported
// calendar into iCalendar and into XML, each by a server started afresh: seconds, reply
// bytes and the processes' peak memory. Run by hand:
//   [OVK_BENCH_SETTINGS="key = value;..."] [OVK_BENCH_EXPORTS=dir] wcap_import <calendar.ics> <events> [...]
// (files as ../shared/bench/gen_calendar.py writes them, -n 1000, 10000, 100000 -s 42).
// With OVK_BENCH_AT_ONCE=K1,K2,... (and --gtest_filter=*AtOnce) it instead sends, for each
// K, K import.wcap requests of the first file at once, each into a calendar of its own,
// to a server started afresh with OVK_BENCH_PROCESSES worker processes (1 unless given;
// the requests of one process run on its threads): the wall time until the last reply,
// events per second over all of them, the workers' CPU seconds, each reply's error
// number, and the store's deadlocks and lock peak (db5.3_stat). OVK_BENCH_ONE_CALENDAR=1
// deals the file's events, 1,000 at a time, into K files that go into one calendar
// together: the same events and store as one import of the file.
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "caldb.h"
#include "httpclient.h"
#include "ovk_testsupport.h"
#include "slapd_fixture.h"
#include "wcap_server.h"

namespace {

// The instance's settings beyond the fixture's: the cache the instance that scripts/run
// makes has, then OVK_BENCH_SETTINGS ("key = value;...", later keys win).
std::vector<std::pair<std::string, std::string>> Settings() {
  std::vector<std::pair<std::string, std::string>> settings = {
      {"caldb.berkeleydb.mempoolsizemb", "64"}};
  const char* extra = getenv("OVK_BENCH_SETTINGS");
  std::string text = extra != nullptr ? extra : "";
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(';', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    auto trim = [](std::string v) {
      const char* blank = " \t\"";
      v.erase(0, v.find_first_not_of(blank));
      v.erase(v.find_last_not_of(blank) + 1);
      return v;
    };
    settings.emplace_back(trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
  }
  return settings;
}

std::string SettingsLines() {
  std::string lines;
  for (const auto& [key, value] : Settings()) lines += key + " = \"" + value + "\"\n";
  return lines;
}

// Calls each(/proc/<pid>) for the processes running the instance's webfrontd.
template <class F>
void EachProcess(const std::string& instance, F each) {
  DIR* d = opendir("/proc");
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::string base = std::string("/proc/") + e->d_name;
    char exe[4096];
    ssize_t n = readlink((base + "/exe").c_str(), exe, sizeof exe - 1);
    if (n <= 0) continue;
    exe[n] = '\0';
    if (std::string(exe).rfind(instance, 0) == 0) each(base);
  }
  closedir(d);
}

// The largest VmHWM (kB) of those processes.
long PeakKb(const std::string& instance) {
  long peak = 0;
  EachProcess(instance, [&](const std::string& base) {
    std::ifstream status(base + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("VmHWM:", 0) == 0) peak = std::max(peak, atol(line.c_str() + 6));
  });
  return peak;
}

// The CPU seconds (user and system) those processes have used, which the machine's
// load moves less than the wall time.
double CpuSeconds(const std::string& instance) {
  static const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  double total = 0;
  EachProcess(instance, [&](const std::string& base) {
    std::ifstream stat(base + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    if (close == std::string::npos) return;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; i++) {
      if (i == 14) utime = strtoul(field.c_str(), nullptr, 10);
      if (i == 15) stime = strtoul(field.c_str(), nullptr, 10);
    }
    total += static_cast<double>(utime + stime) / tick;
  });
  return total;
}

// The bytes of the files in the instance's store home whose names start with prefix
// ("log." the Berkeley DB log, "ovk" the data files).
double HomeBytes(const std::string& instance, const std::string& prefix) {
  double total = 0;
  DIR* d = opendir((instance + "/db").c_str());
  if (d == nullptr) return 0;
  while (dirent* e = readdir(d)) {
    if (std::string(e->d_name).rfind(prefix, 0) != 0) continue;
    struct stat st;
    if (stat((instance + "/db/" + e->d_name).c_str(), &st) == 0) total += static_cast<double>(st.st_size);
  }
  closedir(d);
  return total;
}

void FillStore(const std::string& instance) {
  wcaptest::Store store(instance, Settings());
  ASSERT_TRUE(store.ok());
  CALDB_CALPROPS* c = nullptr;
  ASSERT_EQ(0, caldb_NewCalProps(nullptr, "alice", &c));
  c->primaryowner = strdup("alice");
  ASSERT_EQ(0, caldb_WriteCalProps(nullptr, c, 0));
  caldb_FreeCalProps(&c);
}

// A figure of the store's lock statistics (db5.3_stat -c) whose line ends with label; -1
// when the statistics cannot be read.
long LockStat(const std::string& instance, const std::string& label) {
  FILE* p = popen(("db5.3_stat -c -h '" + instance + "/db' 2>/dev/null").c_str(), "r");
  if (p == nullptr) return -1;
  long value = -1;
  char line[512];
  while (fgets(line, sizeof line, p) != nullptr) {
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    if (text.size() > label.size() &&
        text.compare(text.size() - label.size(), label.size(), label) == 0)
      value = atol(text.c_str());
  }
  pclose(p);
  return value;
}

std::string ImportRequest(const std::string& id, const std::string& calid,
                          const std::string& text) {
  static const std::string boundary = "----wcapImportBench5f3c9a";
  std::string body = "--" + boundary +
                     "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"bench.ics\""
                     "\r\nContent-Type: text/calendar\r\n\r\n" +
                     text + "\r\n--" + boundary + "--\r\n";
  return "POST /import.wcap?id=" + id + "&calid=" + calid +
         "&fmt-out=text%2Fxml HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
         "multipart/form-data; boundary=" +
         boundary + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The calendar text split into k calendars: the head (time zones included) and the end
// of each as the file's, its events dealt to them 1,000 at a time.
std::vector<std::string> Dealt(const std::string& text, int k) {
  const std::string begin = "BEGIN:VEVENT", end = "END:VCALENDAR";
  const size_t first = text.find(begin), last = text.rfind(end);
  if (k <= 1 || first == std::string::npos || last == std::string::npos || last < first)
    return {text};
  const std::string head = text.substr(0, first), tail = text.substr(last);
  std::vector<std::string> parts(k, head);
  size_t at = first;
  for (long n = 0; at < last; n++) {
    size_t next = text.find(begin, at + begin.size());
    if (next == std::string::npos || next > last) next = last;
    parts[(n / 1000) % k].append(text, at, next - at);
    at = next;
  }
  for (std::string& p : parts) p += tail;
  return parts;
}

}  // namespace

int g_argc = 0;
char** g_argv = nullptr;

TEST(WcapImportBench, OneRequestPerFile) {
  ASSERT_GE(g_argc, 3);
  ovktest::Slapd slapd;
  ASSERT_TRUE(slapd.ok()) << slapd.error();
  wcaptest::Options opt;
  opt.name = "wcapimportbench";
  opt.processes = 1;
  opt.threads = 8;
  opt.debug_log = false;
  wcaptest::Server server(slapd,
                          "service.wcap.allowcreatecalendars = \"yes\"\n" + SettingsLines(), opt);
  FillStore(server.path());
  server.Start();
  std::string id = server.SessionId("alice", "alicepw");
  ASSERT_FALSE(id.empty());
  double load[1] = {0};
  std::vector<std::string> exports;
  printf("| file | events | bytes | status | errno | directory searches | seconds | events/s | "
         "webfrontd CPU s | events/CPU s | VmHWM (MB) | log (MB) | data files (MB) | "
         "load (1 min) |\n"
         "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (int i = 1; i + 1 < g_argc; i += 2) {
    const std::string text = ovktest::ReadFile(g_argv[i]);
    const double events = atof(g_argv[i + 1]);
    const std::string calid = "alice:bench" + std::to_string(i);
    webtest::Reply made = server.Get("/createcalendar.wcap?id=" + id + "&calid=bench" +
                                     std::to_string(i) + "&fmt-out=text%2Fxml");
    EXPECT_EQ(wcaptest::Value(made.body, "X-QDMB-WCAP-ERRNO"), "0") << made.body;
    const std::string request = ImportRequest(id, calid, text);
    const long searched = slapd.Searches();
    const double cpu0 = CpuSeconds(server.path());
    auto t0 = std::chrono::steady_clock::now();
    webtest::Client c(server.port());
    c.Send(request);
    webtest::Reply r = c.Read(3600 * 1000);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = CpuSeconds(server.path()) - cpu0;
    // Less the search that read the count before.
    const long searches = slapd.Searches() - searched - 1;
    getloadavg(load, 1);
    printf("| %s | %.0f | %zu | %d | %s | %ld | %.1f | %.0f | %.1f | %.0f | %.0f | %.1f | %.1f | "
           "%.2f |\n",
           g_argv[i], events, text.size(), r.status,
           wcaptest::Value(r.body, "X-QDMB-WCAP-ERRNO").c_str(), searches, secs, events / secs, cpu,
           cpu > 0 ? events / cpu : 0.0, PeakKb(server.path()) / 1024.0,
           HomeBytes(server.path(), "log.") / 1e6, HomeBytes(server.path(), "ovk") / 1e6, load[0]);
    fflush(stdout);

    // Each format by a fresh server, so that its peak is the export's.
    for (const char* type : {"text/calendar", "text/xml"}) {
      server.Stop();
      server.Start();
      const std::string sid = server.SessionId("alice", "alicepw");
      t0 = std::chrono::steady_clock::now();
      webtest::Client e(server.port());
      const std::string form = "id=" + sid + "&calid=" + calid + "&content-out=" +
                               (type[5] == 'c' ? "text%2Fcalendar" : "text%2Fxml");
      e.Send("POST /export.wcap HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
             "application/x-www-form-urlencoded\r\nContent-Length: " +
             std::to_string(form.size()) + "\r\n\r\n" + form);
      webtest::Reply x = e.Read(3600 * 1000);
      secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      getloadavg(load, 1);
      char row[512];
      snprintf(row, sizeof row, "| %s | %s | %.0f | %zu | %d | %.1f | %.0f | %.2f |\n", g_argv[i],
               type, events, x.body.size(), x.status, secs, PeakKb(server.path()) / 1024.0,
               load[0]);
      exports.push_back(row);
      // OVK_BENCH_EXPORTS: a directory that keeps each reply, to compare the bytes of two
      // builds.
      if (const char* keep = getenv("OVK_BENCH_EXPORTS"))
        ovktest::WriteFile(std::string(keep) + "/export-" + std::to_string(i) +
                               (type[5] == 'c' ? ".ics" : ".xml"),
                           x.body, 0644);
    }
    id = server.SessionId("alice", "alicepw");
  }
  printf("\n| export of | content-out | events | bytes | status | seconds | VmHWM (MB) | "
         "load (1 min) |\n|---|---|---|---|---|---|---|---|\n");
  for (const std::string& row : exports) printf("%s", row.c_str());
}

TEST(WcapImportBench, AtOnce) {
  const char* list = getenv("OVK_BENCH_AT_ONCE");
  if (list == nullptr) GTEST_SKIP() << "OVK_BENCH_AT_ONCE names no numbers of requests";
  ASSERT_GE(g_argc, 3);
  const std::string text = ovktest::ReadFile(g_argv[1]);
  const double events = atof(g_argv[2]);
  const char* procs = getenv("OVK_BENCH_PROCESSES");
  const char* one = getenv("OVK_BENCH_ONE_CALENDAR");
  const bool one_calendar = one != nullptr && *one == '1';
  ovktest::Slapd slapd;
  ASSERT_TRUE(slapd.ok()) << slapd.error();
  printf("| requests at once | worker processes | events | status | errnos | seconds | events/s "
         "| webfrontd CPU s | events/CPU s | slowest reply s | deadlocks | lock peak | "
         "load (1 min) |\n|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  std::istringstream in(list);
  for (std::string item; std::getline(in, item, ',');) {
    const int k = atoi(item.c_str());
    if (k <= 0) continue;
    wcaptest::Options opt;
    opt.name = "wcapimportbench";
    opt.processes = procs != nullptr ? atoi(procs) : 1;
    opt.threads = std::max(8, k + 2);
    opt.debug_log = false;
    // One user's K imports at once; OVK_BENCH_SETTINGS may still bound them.
    wcaptest::Server server(slapd,
                            "service.wcap.allowcreatecalendars = \"yes\"\n"
                            "service.wcap.import.peruser = \"" +
                                std::to_string(k) + "\"\n" + SettingsLines(),
                            opt);
    FillStore(server.path());
    server.Start();
    const std::string id = server.SessionId("alice", "alicepw");
    ASSERT_FALSE(id.empty());
    std::vector<std::string> requests;
    const std::vector<std::string> parts =
        one_calendar ? Dealt(text, k) : std::vector<std::string>{};
    for (int i = 0; i < k; i++) {
      const std::string name = "bench" + std::to_string(one_calendar ? 0 : i);
      if (!one_calendar || i == 0) {
        webtest::Reply made = server.Get("/createcalendar.wcap?id=" + id + "&calid=" + name +
                                         "&fmt-out=text%2Fxml");
        EXPECT_EQ(wcaptest::Value(made.body, "X-QDMB-WCAP-ERRNO"), "0") << made.body;
      }
      requests.push_back(ImportRequest(
          id, "alice:" + name, one_calendar ? parts[static_cast<size_t>(i) % parts.size()] : text));
    }
    const double total = one_calendar ? events : events * k;
    std::vector<webtest::Reply> replies(k);
    std::vector<double> took(k);
    const double cpu0 = CpuSeconds(server.path());
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> senders;
    for (int i = 0; i < k; i++)
      senders.emplace_back([&, i] {
        webtest::Client c(server.port());
        c.Send(requests[i]);
        replies[i] = c.Read(3600 * 1000);
        took[i] = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      });
    for (std::thread& t : senders) t.join();
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = CpuSeconds(server.path()) - cpu0;
    int status = 200;
    std::string errnos;
    for (const webtest::Reply& r : replies) {
      if (r.status != 200) status = r.status;
      errnos += (errnos.empty() ? "" : ",") + wcaptest::Value(r.body, "X-QDMB-WCAP-ERRNO");
    }
    double load[1] = {0};
    getloadavg(load, 1);
    printf("| %d | %d | %.0f | %d | %s | %.1f | %.0f | %.1f | %.0f | %.1f | %ld | %ld | %.2f |\n",
           k, opt.processes, total, status, errnos.c_str(), secs, total / secs, cpu,
           cpu > 0 ? total / cpu : 0.0, *std::max_element(took.begin(), took.end()),
           LockStat(server.path(), "Number of deadlocks"),
           LockStat(server.path(), "Maximum number of locks at any one time"), load[0]);
    fflush(stdout);
    server.Stop();
  }
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  g_argc = argc;
  g_argv = argv;
  return RUN_ALL_TESTS();
}

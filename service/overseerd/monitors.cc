// The service-response and disk-usage monitors: their tables, timers and measurements.
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "calcounter.h"
#include "config.h"
#include "internal/overseer.h"
#include "monitors.h"
#include "qzlog.h"
#include "torvo_host.h"
#include "zradm.h"

namespace overseerd {
namespace {

// Takes two periodic measurements on dispatcher timers, how fast services accept a TCP connection
// and how much disk space is free, and feeds them to warning alarms and performance counters. Each
// monitor has a monitor_table with its timer group, interval and entries; its work function
// measures, finds or creates the entry through monitors_table_get and then arms the next timer
// itself. monitors_init creates the counter objects before the timers start, because entries open
// their counter instances from them, and monitors_exit goes the other way. A refresh reaches a
// table as a flag that the next run acts on.
constexpr unsigned int kDefaultInterval = 14400;
constexpr int kGrowBy = 10;
// A server that takes this long to accept or answer counts as unreachable; the monitor's
// dispatcher thread is never held longer.
constexpr int kTimeoutMs = 30000;
constexpr size_t kMaxName = 255;
constexpr const char* kLoopback = "localhost";

// The group stays null until StartMonitor creates it, and StopMonitor relies on that to recognise
// a monitor that was not started.
monitor_table srtable = {"responsestat", nullptr, nullptr, 0, 0, kDefaultInterval, 0, nullptr};
monitor_table dutable = {"diskstat", nullptr, nullptr, 0, 0, kDefaultInterval, 0, nullptr};

// Handles name a counter within an object and are shared by all its instances. They are used only
// with an open counter instance, which requires that the object was created.
counter_handle sr_laststat = 0;
counter_handle sr_response = 0;
counter_handle du_laststat = 0;
counter_handle du_total = 0;
counter_handle du_avail = 0;
counter_handle du_percent = 0;
counter_handle du_path = 0;

config_cache* Cache() { return config_getdefaultcache(); }

// A statistics interval of 0 would re-arm the timer at once, for ever: it takes the
// default.
unsigned int Interval(unsigned int seconds) { return seconds > 0 ? seconds : kDefaultInterval; }

counter_object* CreateObject(const char* name) {
  return calcounter_createobject(name, config_get_int(Cache(), "alarm.counters.maxinstances", 200),
                                 100);
}

// Takes the interval from the alarm id's settings, or keeps the table's default when they cannot
// be read. The first measurement comes one full interval after start-up; a setting of 60 gives a
// timer of 60000 ms.
void StartMonitor(monitor_table* table, GDispFunc run, const char* what) {
  msgalarm_iddata* d = nullptr;
  if (msgalarm_getalarmiddata(table->alarmid, &d) == 0) {
    table->interval = Interval(d->statinterval);
    msgalarm_freealarmiddata(d);
  }
  qzlog(nullptr, QZLOG_INFO, "Alarm: monitor %s every %u seconds", what, table->interval);
  table->group = GDisp_New(pgdcService);
  if (table->group != nullptr)
    GDisp_Timer(table->group, static_cast<long>(table->interval) * 1000, run, table);
}

void StopMonitor(monitor_table* table, const char* what) {
  if (table->group == nullptr) return;
  // The timer group goes before the entries are closed, since a run works on those entries.
  GDisp_Delete(table->group);
  table->group = nullptr;
  monitors_table_close(table);
  qzlog(nullptr, QZLOG_INFO, "Alarm: monitor %s is finished", what);
}

// The timer fires once, so each run has to end with this call. The interval therefore counts from
// the end of a run, runs of one monitor do not overlap, and a changed interval takes effect here.
void Rearm(monitor_table* table, GDispFunc run) {
  GDisp_Timer(table->group, static_cast<long>(table->interval) * 1000, run, table);
}

// Runs at the start of a measurement, so the entries are refreshed by the monitor itself and not
// by the thread that asked for it.
void RefreshIfAsked(monitor_table* table) {
  if (!table->refresh) return;
  monitors_table_refresh(table);
  table->refresh = 0;
}

// The microsecond part may be negative and still come out right: from 10.900000 to 11.150000 gives
// 1000 - 750 = 250 ms.
long Millis(const timeval& from, const timeval& to) {
  return (to.tv_sec - from.tv_sec) * 1000L + (to.tv_usec - from.tv_usec) / 1000L;
}

// Connects within the time-out: the socket, or -1 (the failure logged).
int Connect(const hostent* host, int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) {
    qzlog(nullptr, QZLOG_ERR, "Alarm: port=%u, error=failed to create socket",
          static_cast<unsigned>(port));
    return -1;
  }
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  memcpy(&addr.sin_addr, host->h_addr_list[0], sizeof addr.sin_addr);
  int flags = fcntl(fd, F_GETFL, 0);
  // Non-blocking mode makes connect return at once, so that the wait is bounded by poll and not by
  // the system's own, possibly longer, time-out.
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int rc = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  // Success at once leaves rc at 0, and an error other than EINPROGRESS leaves it at -1; both skip
  // the wait.
  if (rc != 0 && errno == EINPROGRESS) {
    pollfd p = {fd, POLLOUT, 0};
    int error = 0;
    socklen_t len = sizeof error;
    // A socket also turns writable when its connect has failed, so SO_ERROR must be read as well.
    // A poll result of 0, the time-out, counts as failure.
    rc = poll(&p, 1, kTimeoutMs) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 &&
                 error == 0
             ? 0
             : -1;
  }
  if (rc != 0) {
    qzlog(nullptr, QZLOG_ERR, "Alarm: port=%u, error=failed to connect",
          static_cast<unsigned>(port));
    close(fd);
    return -1;
  }
  // Back to the original blocking mode for the caller.
  fcntl(fd, F_SETFL, flags);
  return fd;
}

}  // namespace
}  // namespace overseerd

using namespace overseerd;

extern "C" {

// Needs the dispatcher in pgdcService to exist. The results of the counter functions are not
// passed on: without a counter object the monitors still run and feed their alarms. The warning
// callback is registered before a timer can fire.
int monitors_init(int diskusage, int serverresponse) {
  msgalarmcounter_init();
  if (diskusage) diskusagecounter_init();
  if (serverresponse) serverrespcounter_init();
  msgalarm_init(nullptr, sendwarning);
  if (diskusage) diskusage_init();
  if (serverresponse) serverresponse_init();
  return 0;
}

void monitors_refresh(void) {
  msgalarm_refresh();
  serverresponse_refresh();
  diskusage_refresh();
}

// The monitors stop first: their alarms and counter instances are closed before the
// counter objects they were opened from are deleted.
void monitors_exit(void) {
  // Either call does nothing for a monitor that was not started, so no switches need to be passed
  // in.
  diskusage_exit();
  serverresponse_exit();
  ReleaseMailJobs();
  msgalarmcounter_exit();
  diskusagecounter_exit();
  serverrespcounter_exit();
  msgalarm_exit();
}

// Finds an entry by linear search and otherwise appends one. The pointer returned is good only
// until the table grows or closes, because growing may move the array; callers use it at once and
// do not keep it.
monitor_entry* monitors_table_get(monitor_table* table, const char* name) {
  for (int i = 0; i < table->count; ++i)
    if (strcmp(table->entries[i].name, name) == 0) return &table->entries[i];
  // One slot is kept free for the closing entry without name. With capacity 10, the tenth entry
  // (count 9) already makes the table grow to 20.
  if (table->count + 1 >= table->capacity) {
    auto* grown = static_cast<monitor_entry*>(
        realloc(table->entries, sizeof(monitor_entry) * (table->capacity + kGrowBy)));
    if (grown == nullptr) {
      qzlog(nullptr, QZLOG_ERR, "Alarm: out of memory");
      return nullptr;
    }
    // realloc leaves the added part undefined; only the 10 new slots are zeroed.
    memset(grown + table->capacity, 0, sizeof(monitor_entry) * kGrowBy);
    table->entries = grown;
    table->capacity += kGrowBy;
  }
  monitor_entry* e = &table->entries[table->count];
  e->alarm = msgalarm_openinstance(table->alarmid, name);
  // count has not been raised yet, so the slot simply remains free for the next attempt.
  if (e->alarm == nullptr) return nullptr;
  e->counter = nullptr;
  // A missing object or failed open may leave the counter null; the alarm is still usable, and
  // later code tests the counter before writing.
  if (table->object != nullptr) counterinstance_open(table->object, name, 0, &e->counter);
  e->name = strdup(name);
  if (e->name == nullptr) {
    qzlog(nullptr, QZLOG_ERR, "Alarm: out of memory");
    // Both handles opened above are given back, since an entry that is not counted would not be
    // closed by monitors_table_close.
    msgalarm_closeinstance(e->alarm);
    if (e->counter != nullptr) counterinstance_close(e->counter);
    *e = {};
    return nullptr;
  }
  table->count++;
  table->entries[table->count] = {};
  // All entries share the table's alarm id, so the newest one's interval stands for the whole
  // table.
  table->interval = Interval(e->alarm->statinterval);
  return e;
}

// Reloads each alarm's settings and takes the interval from the first entry. An empty table keeps
// the interval it has.
void monitors_table_refresh(monitor_table* table) {
  for (int i = 0; i < table->count; ++i) msgalarm_refreshhandle(table->entries[i].alarm);
  if (table->count > 0) table->interval = Interval(table->entries[0].alarm->statinterval);
}

void monitors_table_close(monitor_table* table) {
  for (int i = 0; i < table->count; ++i) {
    free(table->entries[i].name);
    msgalarm_closeinstance(table->entries[i].alarm);
    if (table->entries[i].counter != nullptr) counterinstance_close(table->entries[i].counter);
  }
  free(table->entries);
  // Pointer and counts are reset together, so closing again is harmless and a later
  // monitors_table_get starts from an empty table.
  table->entries = nullptr;
  table->count = table->capacity = 0;
}

// ---- Service response ------------------------------------------------------------

int serverrespcounter_init(void) {
  srtable.object = CreateObject("responsestat");
  if (srtable.object == nullptr) return 1;
  sr_laststat = calcounter_getcounter(srtable.object, "lastStatTime");
  sr_response = calcounter_getcounter(srtable.object, "responseTime");
  // The exit function can thus run twice, from monitors_exit and at process exit; setting the
  // object to null makes the second call do nothing.
  atexit(serverrespcounter_exit);
  return 0;
}

void serverrespcounter_exit(void) {
  if (srtable.object != nullptr) calcounter_deleteobject(srtable.object);
  srtable.object = nullptr;
}

void serverresponse_init(void) {
  StartMonitor(&srtable, serverresponse_work, "calendar services");
}

void serverresponse_refresh(void) { srtable.refresh = 1; }

void serverresponse_exit(void) { StopMonitor(&srtable, "calendar services"); }

// One run: the service table first, then the two directory servers. Servers are checked one after
// another, so several unreachable ones add up their time-outs before the timer is armed again.
void serverresponse_work(void* arg) {
  auto* table = static_cast<monitor_table*>(arg);
  RefreshIfAsked(table);
  int valid = 0;
  const char* service = nullptr;
  int port = 0;
  for (int i = 0;; ++i) {
    int has_port = zradm_service_get_port(i, &valid, &service, &port);
    // An invalid index marks the end of the service table, while a service without a port is
    // merely skipped.
    if (!valid) break;
    if (has_port) serverresponse_checkone(service, kLoopback, port, table);
  }
  // A host that is not configured arrives as null and is logged by serverresponse_checkone instead
  // of being measured.
  serverresponse_checkone("authldap", config_get_string(Cache(), "local.authldaphost", nullptr),
                          config_get_int(Cache(), "local.authldapport", 389), table);
  serverresponse_checkone("ugldap", config_get_string(Cache(), "local.ugldaphost", nullptr),
                          config_get_int(Cache(), "local.ugldapport", 389), table);
  Rearm(table, serverresponse_work);
}

void serverresponse_checkone(const char* service, const char* host, int port,
                             monitor_table* table) {
  if (host == nullptr || *host == '\0') {
    qzlog(nullptr, QZLOG_ERR, "Alarm: service=%s, error=cannot get host name", service);
    return;
  }
  if (port == 0) {
    qzlog(nullptr, QZLOG_ERR, "Alarm: service=%s, error=cannot get port number", service);
    return;
  }
  unsigned int ms = 0;
  // With noreply set, only the connect is timed. Even then success yields an allocated empty
  // string, so null alone means unreachable.
  char* reply = serverping(host, port, &ms, 1);
  bool down = reply == nullptr;
  free(reply);
  char name[kMaxName + 1];
  // This name is the entry's key, for example ugldap_localhost_389. A changed host or port
  // therefore starts a new entry, and the old one stays until the table is closed.
  snprintf(name, sizeof name, "%s_%s_%d", service, host, port);
  monitor_entry* e = monitors_table_get(table, name);
  if (e == nullptr) return;
  // A server that cannot be reached has no response time: it is reported as down, not
  // as the fastest answer, and its counters keep their last measurement.
  if (down) {
    char text[kMaxName + 1];
    snprintf(text, sizeof text, "Service %s at %s port %d is down\n", service, host, port);
    RecordMeasurement(e->alarm, 0, text, true);
    return;
  }
  // The alarm works in whole seconds, rounded down, while the counter keeps milliseconds: 1500 ms
  // is recorded as 1 and as 1500.
  msgalarm_setvalue(e->alarm, static_cast<int>(ms / 1000), nullptr);
  // The time stamp is written only after the response time was stored, so it does not vouch for a
  // value that failed to arrive.
  if (e->counter != nullptr && counter_setint(e->counter, sr_response, ms) == 0)
    counter_setint(e->counter, sr_laststat, time(nullptr));
}

char* serverping(const char* host, int port, unsigned int* milliseconds, int noreply) {
  *milliseconds = 0;
  torvo_hostbuf buffer;
  hostent* h = torvo_gethostbyname(host, &buffer);
  if (h == nullptr || h->h_addr_list[0] == nullptr) return nullptr;
  timeval start;
  // Started after the name lookup, so a slow resolver does not count as a slow server.
  gettimeofday(&start, nullptr);
  int fd = Connect(h, port);
  if (fd < 0) return nullptr;
  std::string text;
  if (!noreply) {
    pollfd p = {fd, POLLIN, 0};
    // The reply gets a time-out of its own on top of the one for connecting, so a full ping may
    // take up to twice kTimeoutMs.
    if (poll(&p, 1, kTimeoutMs) != 1) {
      qzlog(nullptr, QZLOG_ERR, "Alarm: port=%u, error=failed to get reply",
            static_cast<unsigned>(port));
      close(fd);
      return nullptr;
    }
    char data[512];
    ssize_t n = recv(fd, data, sizeof data - 1, 0);
    // Zero means the server closed the connection without a word, which counts as a failure just
    // like an error.
    if (n <= 0) {
      qzlog(nullptr, QZLOG_ERR, "Alarm: port=%u, error=failed to get server response",
            static_cast<unsigned>(port));
      close(fd);
      return nullptr;
    }
    text.assign(data, static_cast<size_t>(n));
  }
  timeval end;
  gettimeofday(&end, nullptr);
  // The wall clock may be set back during the measurement; a negative difference is reported as 0
  // and not as a huge unsigned number.
  long ms = Millis(start, end);
  *milliseconds = ms > 0 ? static_cast<unsigned>(ms) : 0;
  qzlog(nullptr, QZLOG_INFO, "Alarm: port=%u, response time = %u msec",
        static_cast<unsigned>(port), *milliseconds);
  close(fd);
  return strdup(text.c_str());
}

// ---- Disk usage ------------------------------------------------------------------

int diskusagecounter_init(void) {
  dutable.object = CreateObject("diskstat");
  if (dutable.object == nullptr) return 1;
  du_laststat = calcounter_getcounter(dutable.object, "lastStatTime");
  du_total = calcounter_getcounter(dutable.object, "totalSpace");
  du_avail = calcounter_getcounter(dutable.object, "availSpace");
  du_percent = calcounter_getcounter(dutable.object, "percentAvail");
  du_path = calcounter_getcounter(dutable.object, "calPartitionPath");
  atexit(diskusagecounter_exit);
  return 0;
}

void diskusagecounter_exit(void) {
  if (dutable.object != nullptr) calcounter_deleteobject(dutable.object);
  dutable.object = nullptr;
}

void diskusage_init(void) { StartMonitor(&dutable, diskusage_work, "disk usage"); }

void diskusage_refresh(void) { dutable.refresh = 1; }

void diskusage_exit(void) { StopMonitor(&dutable, "disk usage"); }

void diskusage_work(void* arg) {
  auto* table = static_cast<monitor_table*>(arg);
  RefreshIfAsked(table);
  // Calls diskusage_scancb for the store partitions. The callback has no table argument and so
  // writes to dutable directly.
  config_scanpartition(diskusage_scancb);
  Rearm(table, diskusage_work);
}

// Measures one partition and records it under the partition's name, not its path, so a partition
// that is moved keeps its alarm and counters.
void diskusage_scancb(const char* partition, const char* path) {
  unsigned long long total = 0;
  unsigned long long available = 0;
  // A file system reporting no size is skipped too, as the percentage below would divide by it.
  if (diskavail_getpathinfo(path, &total, &available) != 0 || total == 0) return;
  // The alarm value is the free share, rounded down: 512 KB of 2048 KB gives 25, and 199 of 1000
  // gives 19. Low values are the bad ones here.
  unsigned int percent = static_cast<unsigned>(static_cast<double>(available) * 100.0 /
                                               static_cast<double>(total));
  qzlog(nullptr, QZLOG_INFO,
        "For partition=%s (path=%s), disk_partition_size=%llu, disk_partition_avail=%llu (%u%%)",
        partition, path, total, available, percent);
  monitor_entry* e = monitors_table_get(&dutable, partition);
  if (e == nullptr) return;
  char text[kMaxName + 1];
  snprintf(text, sizeof text, "Total space=%llu KB, available=%llu KB\n", total, available);
  msgalarm_setvalue(e->alarm, static_cast<int>(percent), text);
  // The percentage is written first; if that fails, the remaining counters and the time stamp keep
  // their previous values.
  if (e->counter != nullptr && counter_setint(e->counter, du_percent, percent) == 0) {
    counter_setint(e->counter, du_laststat, time(nullptr));
    counter_setint(e->counter, du_total, static_cast<long>(total));
    counter_setint(e->counter, du_avail, static_cast<long>(available));
    counter_setstring(e->counter, du_path, path);
  }
}

// Sizes are block counts times fragment size, divided by 1024: 1000 blocks of 4096 bytes make 4000
// KB. The arithmetic is done in double so that the product cannot overflow an integer. On failure
// both results stay 0.
int diskavail_getpathinfo(const char* path, unsigned long long* total,
                          unsigned long long* available) {
  *total = 0;
  *available = 0;
  std::string p = path != nullptr ? path : "";
  if (p.size() > 1024) p.resize(1024);
  struct stat st;
  // Climbs until something exists, so a store directory not yet created is measured on the file
  // system that would hold it: /a/b/c, then /a/b, then /a, then /.
  while (stat(p.c_str(), &st) != 0) {
    size_t cut = p.find_last_of("/\\");
    // Nothing is left to cut in a bare name, an empty path or a single character; statvfs then
    // decides.
    if (cut == std::string::npos || p.size() == 1) break;
    // A separator at position 0 is the root itself and must be kept, or /a would shrink to an
    // empty path.
    p.resize(cut == 0 ? 1 : cut);
  }
  struct statvfs vfs;
  if (statvfs(p.c_str(), &vfs) != 0) {
    qzlog(nullptr, QZLOG_ERR, "Alarm: statvfs of path=%s returned error=%s", p.c_str(),
          strerror(errno));
    return -1;
  }
  *total = static_cast<unsigned long long>(static_cast<double>(vfs.f_frsize) *
                                           static_cast<double>(vfs.f_blocks) / 1024);
  *available = static_cast<unsigned long long>(static_cast<double>(vfs.f_frsize) *
                                               static_cast<double>(vfs.f_bavail) / 1024);
  return 0;
}

}  // extern "C"

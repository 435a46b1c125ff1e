// Notification load through a real heraldd, run by hand (Release build):
//   herald_load [-n notifications] [-s subscribers,...]
// starts heraldd on a free loopback port, connects the subscribers (libtidings) to one
// topic, publishes from one publisher as fast as the broker answers, and reports per
// subscriber count the notifications per second delivered and the publish-to-receipt
// latency (p50, p99).
//   herald_load -w HTTPPORT,ENSPORT,USER,PASSWORD,COUNT
// against a running instance whose store publishes deleted events
// (caldb.berkeleydb.ensmsg.deleteevent = "yes"): stores and deletes COUNT events of
// USER over WCAP and reports the latency from the delete request to the subscriber's
// receipt of its notification (p50, p99).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tidings.h"

namespace {

using Clock = std::chrono::steady_clock;

// Measures how long notifications take from sender to subscriber, either through a broker it forks
// itself or through a running calendar server. Library callbacks run while a GDispCx loop turns on
// a thread of its own; they hand results to the waiting main thread through mutex and condition
// variable pairs: Waiter for connections, the global receipts and arrivals for notifications. Run
// publishes and counts, StoreLatency drives HTTP requests and matches each deletion by uid. Both
// tear down in the same order, ending with the loop's join before its context is deleted.
int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // sin_port is still 0 here, so the kernel picks an unused port, and getsockname reads it back.
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

// Turns one asynchronous completion into a blocking wait. It lives on the waiting function's
// stack, so a callback must not use it after that function has left its scope.
struct Waiter {
  std::mutex mu;
  std::condition_variable cv;
  int count = 0;
  void* handle = nullptr;
  // Counts every completion but keeps only a non-null handle, so a failed connect ends the wait at
  // once and shows as a null handle. Notifying under the lock keeps the waiter from returning, and
  // destroying cv, while notify_all still runs.
  void Add(void* h = nullptr) {
    std::lock_guard lock(mu);
    count++;
    if (h) handle = h;
    cv.notify_all();
  }
  bool WaitFor(int n, std::chrono::seconds limit) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, limit, [&] { return count >= n; });
  }
};

struct Receipts {
  std::mutex mu;
  std::condition_variable cv;
  // Guarded by mu like expected; its size doubles as the number of receipts so far.
  std::vector<double> latencies_us;
  size_t expected = 0;
};

Receipts receipts;

int OnNotify(void*, const char*, const char* body, unsigned length) {
  // Taken before the lock, so that time spent queueing for the mutex does not count as latency.
  auto now = Clock::now().time_since_epoch().count();
  long long sent = 0;
  if (length >= sizeof sent) memcpy(&sent, body, sizeof sent);
  std::lock_guard lock(receipts.mu);
  // Sender and receiver share one process and thus one steady clock. Dividing by 1000 gives
  // microseconds where that clock ticks in nanoseconds.
  receipts.latencies_us.push_back(double(now - sent) / 1000.0);
  if (receipts.latencies_us.size() >= receipts.expected) receipts.cv.notify_all();
  return 0;
}

void OnSubscriber(void* arg, int error, subscriber_t* s) {
  static_cast<Waiter*>(arg)->Add(error == 0 ? s : nullptr);
}
void OnSubscription(void* arg, int, subscription_t*) { static_cast<Waiter*>(arg)->Add(); }
void OnPublisher(void* arg, int error, publisher_t* p) {
  if (error == 0 && p) static_cast<Waiter*>(arg)->Add(p);
}

// Answers received in the current Run; the publishing loop subtracts it from its own index to
// learn how many are outstanding.
std::atomic<int> published{0};
std::mutex window_mu;
std::condition_variable window_cv;
void OnPublished(void*, int) {
  published++;
  window_cv.notify_all();
}

// Takes a copy because it sorts. The index is p times the size, rounded down and capped at the
// last element: four values with p = 0.50 give index 2, the third smallest.
double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t i = std::min(v.size() - 1, size_t(p * double(v.size())));
  return v[i];
}

void Run(int port, int subscribers, int notifications) {
  GDispCx* cx = GDispCx_New(2, 16, 65536);
  pas_dispatcher_t* d = pas_dispatcher_new(cx);
  // The loop needs its own thread because this one blocks in WaitFor until callbacks arrive.
  std::thread loop([cx] { GDispCx_DispatchLoop(cx); });
  std::vector<subscriber_t*> subs;
  for (int i = 0; i < subscribers; i++) {
    Waiter w;
    subscriber_new_a(d, nullptr, "127.0.0.1", (unsigned short)port, OnSubscriber, &w);
    w.WaitFor(1, std::chrono::seconds(10));
    auto* s = static_cast<subscriber_t*>(w.handle);
    if (!s) {
      fprintf(stderr, "subscriber %d did not connect\n", i);
      exit(1);
    }
    Waiter sw;
    subscribe_a(s, "enp:///ovk/caleventcreate", OnNotify, nullptr, OnSubscription, &sw);
    sw.WaitFor(1, std::chrono::seconds(10));
    subs.push_back(s);
  }
  Waiter pw;
  publisher_new_a(d, nullptr, "127.0.0.1", (unsigned short)port, OnPublisher, &pw);
  pw.WaitFor(1, std::chrono::seconds(10));
  auto* pub = static_cast<publisher_t*>(pw.handle);
  {
    // Has to precede the first publish, or early receipts would be wiped. With 100 subscribers and
    // 2000 notifications, expected is 200000.
    std::lock_guard lock(receipts.mu);
    receipts.latencies_us.clear();
    receipts.expected = size_t(subscribers) * size_t(notifications);
  }
  published = 0;
  auto start = Clock::now();
  // At most 64 publishes unanswered: the client's request ids are bounded.
  for (int i = 0; i < notifications; i++) {
    {
      std::unique_lock lock(window_mu);
      // At i = 64 with no answer yet the difference is 64, so the loop pauses until the first
      // answer lets it go on.
      window_cv.wait(lock, [&] { return i - published.load() < 64; });
    }
    long long now = Clock::now().time_since_epoch().count();
    char body[64];
    // The send time fills the first bytes, where OnNotify reads it; padding keeps the body at 64
    // bytes.
    memcpy(body, &now, sizeof now);
    memset(body + sizeof now, 'x', sizeof body - sizeof now);
    std::string url = "enp:///ovk/caleventcreate?calid=bench&uid=" + std::to_string(i) + "&rid=0";
    publish_a(pub, url.c_str(), body, sizeof body, OnPublished, nullptr, nullptr, 0);
  }
  {
    std::unique_lock lock(receipts.mu);
    // After 120 seconds the run reports what has arrived, so lost notifications show as a received
    // count below subscribers times notifications.
    receipts.cv.wait_for(lock, std::chrono::seconds(120),
                         [] { return receipts.latencies_us.size() >= receipts.expected; });
  }
  // The span runs to the last receipt or the time limit, and both printed rates divide by it.
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<double> lat;
  {
    std::lock_guard lock(receipts.mu);
    lat = receipts.latencies_us;
  }
  printf("| %3d | %7d | %9zu | %10.0f | %10.0f | %8.2f | %8.2f |\n", subscribers, notifications,
         lat.size(), double(notifications) / seconds, double(lat.size()) / seconds,
         Percentile(lat, 0.50) / 1000.0, Percentile(lat, 0.99) / 1000.0);
  publisher_delete(pub);
  for (auto* s : subs) subscriber_delete(s);
  pas_dispatcher_delete(d);
  GDispCx_Shutdown(cx);
  // The loop thread uses cx until it returns, so the join must come before GDispCx_Delete.
  loop.join();
  GDispCx_Delete(cx);
}

// One WCAP GET on 127.0.0.1:port; the reply body.
std::string Get(int port, const std::string& target) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string out;
  // A failed connection yields an empty string, which StoreLatency sees as a missing session id
  // after login.
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    std::string req = "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    (void)!write(fd, req.data(), req.size());
    char buf[4096];
    // HTTP/1.0 without keep-alive lets the server's close mark the end of the reply, where read
    // returns 0.
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
  }
  close(fd);
  return out;
}

// Returns the text between "name:" and the line's end, or an empty string when the name is absent.
// "A:12" followed by CR LF gives "12" for name "A".
std::string Field(const std::string& body, const std::string& name) {
  size_t p = body.find(name + ":");
  if (p == std::string::npos) return "";
  p += name.size() + 1;
  return body.substr(p, body.find_first_of("\r\n", p) - p);
}

// Keeps the references themselves rather than a count, since StoreLatency must find the one with
// its own uid.
struct Arrivals {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> refs;
};
Arrivals arrivals;

int OnDelete(void*, const char* ref, const char*, unsigned) {
  std::lock_guard lock(arrivals.mu);
  arrivals.refs.push_back(ref);
  arrivals.cv.notify_all();
  return 0;
}

int StoreLatency(const std::string& spec) {
  std::vector<std::string> f;
  for (size_t p = 0;;) {
    size_t c = spec.find(',', p);
    // On the last field c is npos, which substr takes as "to the end".
    f.push_back(spec.substr(p, c == std::string::npos ? c : c - p));
    if (c == std::string::npos) break;
    p = c + 1;
  }
  // Exactly five fields are accepted, so a comma inside the password makes six and ends the run
  // with 64.
  if (f.size() != 5) return 64;
  int http = atoi(f[0].c_str()), ens = atoi(f[1].c_str()), count = atoi(f[4].c_str());
  const std::string& user = f[2];
  std::string id = Field(Get(http, "/login.wcap?user=" + user + "&password=" + f[3]),
                         "X-QDMB-WCAP-SESSION-ID");
  if (id.empty()) return 1;
  GDispCx* cx = GDispCx_New(2, 16, 65536);
  pas_dispatcher_t* d = pas_dispatcher_new(cx);
  std::thread loop([cx] { GDispCx_DispatchLoop(cx); });
  Waiter w, sw;
  subscriber_new_a(d, nullptr, "127.0.0.1", (unsigned short)ens, OnSubscriber, &w);
  if (!w.WaitFor(1, std::chrono::seconds(10)) || !w.handle) return 1;
  auto* sub = static_cast<subscriber_t*>(w.handle);
  std::string topic = "enp:///ovk/caleventdelete?calid=" + user;
  subscribe_a(sub, topic.c_str(), OnDelete, nullptr, OnSubscription, &sw);
  sw.WaitFor(1, std::chrono::seconds(10));
  std::vector<double> lat;
  for (int i = 0; i < count; i++) {
    std::string uid = "herald-bench-" + std::to_string(i);
    Get(http, "/storeevents.wcap?id=" + id + "&calid=" + user + "&uid=" + uid +
                  "&dtstart=20300506T090000Z&dtend=20300506T100000Z&summary=Bench");
    // Started after the store request has returned, so only the deletion is timed.
    auto start = Clock::now();
    Get(http, "/deleteevents_by_id.wcap?id=" + id + "&calid=" + user + "&uid=" + uid +
                  "&rid=0&mod=1");
    std::unique_lock lock(arrivals.mu);
    // The notification may arrive before the delete reply; it then already sits in refs and the
    // first check finds it. The "&" after the uid keeps herald-bench-1 from matching
    // herald-bench-10.
    bool came = arrivals.cv.wait_for(lock, std::chrono::seconds(10), [&] {
      for (const auto& r : arrivals.refs)
        if (r.find("uid=" + uid + "&") != std::string::npos) return true;
      return false;
    });
    // Deletions not seen within ten seconds add no sample; the table shows them as the gap between
    // count and samples.
    if (came) lat.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  printf("| WCAP delete -> subscriber | %d | %zu | %.2f | %.2f |\n", count, lat.size(),
         Percentile(lat, 0.50), Percentile(lat, 0.99));
  subscriber_delete(sub);
  pas_dispatcher_delete(d);
  GDispCx_Shutdown(cx);
  loop.join();
  GDispCx_Delete(cx);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "-w") == 0) return StoreLatency(argv[2]);
  int notifications = 20000;
  std::vector<int> counts = {1, 100};
  // Options are read in pairs, so a trailing name without a value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (strcmp(argv[i], "-n") == 0) notifications = atoi(argv[i + 1]);
    if (strcmp(argv[i], "-s") == 0) {
      counts.clear();
      for (char* t = strtok(argv[i + 1], ","); t; t = strtok(nullptr, ",")) counts.push_back(atoi(t));
    }
  }
  int port = FreePort();
  pid_t broker = fork();
  if (broker == 0) {
    std::string listen = "127.0.0.1:" + std::to_string(port);
    setenv("ListenPort", listen.c_str(), 1);
    execl(HERALDD, HERALDD, "-m", WHISPER, static_cast<char*>(nullptr));
    // Reached only if execl fails; _exit ends the child without running the parent's exit handlers
    // or flushing its copied stdio buffers.
    _exit(127);
  }
  if (ens_ping("127.0.0.1", (unsigned short)port, 5) != 0) {
    // Gives the broker time to start listening: up to 50 more pings, 100 ms apart, ending at the
    // first that returns 0.
    for (int i = 0; i < 50 && ens_ping("127.0.0.1", (unsigned short)port, 1) != 0; i++)
      usleep(100000);
  }
  printf("| subscribers | notifications | received | published/s | delivered/s | p50 ms | p99 ms |\n");
  printf("|---|---|---|---|---|---|---|\n");
  // From 100 subscribers on, a tenth is published, as each notification fans out: 2000 to 100
  // subscribers already make 200000 receipts.
  for (int n : counts) Run(port, n, n >= 100 ? notifications / 10 : notifications);
  kill(broker, SIGTERM);
  waitpid(broker, nullptr, 0);
  return 0;
}

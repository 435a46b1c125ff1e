// A small DWP server of one home for the tests of either store edition, until the real
// daemon exists: serves /<op>.dwp requests (a port the kernel picks) through the
// edition's serialised-data operation, after a session check. Built twice: as
// dwp_test_server over a store home through the store plug-in, on 127.0.0.2; with
// DWP_SERVER_FORMAT5 as ovk5_dwp_server over a format-5 home through libledgerbase,
// on 127.0.0.1.
//
//   dwp_test_server DIR PLUGINDIR ADMIN CRED [MODE]
//   ovk5_dwp_server DIR PLUGINDIR ADMIN CRED [MODE]
//
// DIR/db is the home; the port is written to DIR/port once the server listens; the
// path of every request (never its query; for the calendar query and search, the
// record limit asked for) is appended to DIR/requests. A login (posted as a form, or
// its fields in the query) whose user and password are ADMIN and CRED opens a new
// session; every other request needs the current session's id. MODE:
//   serve          answer as the daemon does (default)
//   refuse-logins  every login is refused (status -1)
//   expire-once    the first request after a login is answered "no session" (1000)
//   short-body     every request but the login is answered with a 7-byte body
//   bad-status     ... with a status field that is not a number
//   short-list     ... with status 0 and a counted list naming 3 records but holding none
//   old-version    ... with status 2000
//   stall-relogin  the first login is answered, later ones never; every other
//                  request is answered "no session"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "caldb.h"
#include "calurl.h"
#include "config.h"
#include "sdop.h"
#include "strarray.h"
#include "zrapi.h"

#ifdef DWP_SERVER_FORMAT5
#include "ovk5db.h"

// The migration tool defines it; this server reads format-5 homes only.
OVK_EXPORT int sourceIs511 = 0;
#endif

namespace {

#ifdef DWP_SERVER_FORMAT5
constexpr char kProgram[] = "ovk5_dwp_server";
constexpr char kAddress[] = "127.0.0.1";
DB_SUBSYSTEM* g_record = nullptr;

int OpenHome(const std::string& home) {
  return ovk5_pvt_OpenDB(&g_record, OVK5_OPEN_NO_PUBLISHER, 0, home.c_str());
}
int Serialized(CALDB_SDOP* op, char** payload, uint32_t* length) {
  return ovk5_pvt_GetSerializedData(g_record, nullptr, op, payload, length);
}
#else
// The store's DWP tests reach this server at an address of its own.
constexpr char kProgram[] = "dwp_test_server";
constexpr char kAddress[] = "127.0.0.2";

int OpenHome(const std::string& home) { return caldb_OpenDB(0x2, 0, home.c_str(), nullptr); }
int Serialized(CALDB_SDOP* op, char** payload, uint32_t* length) {
  return caldb_GetSerializedData(nullptr, op, payload, length);
}
#endif

std::string g_dir, g_admin, g_cred, g_mode = "serve";
std::mutex g_mu;
std::string g_session;  // "" until the first login
bool g_expire_pending = false;
std::atomic<int> g_sessions{0};

const std::map<std::string, uint32_t> kOps = {
    {"readcalprops", CALDB_SDOP_READCALPROPS},   {"deletecalprops", CALDB_SDOP_DELETECALPROPS},
    {"writecalprops", CALDB_SDOP_WRITECALPROPS}, {"readcomponent", CALDB_SDOP_READCOMPONENT},
    {"writecomponent", CALDB_SDOP_WRITECOMPONENT},
    {"deletecomponent", CALDB_SDOP_DELETECOMPONENT},
    {"querycomponents", CALDB_SDOP_QUERYCOMPONENTS},
    {"querycalendars", CALDB_SDOP_QUERYCALENDARS},
    {"searchcalprops", CALDB_SDOP_SEARCHCALPROPS},
    {"querydeletelog", CALDB_SDOP_QUERYDELETELOG},
    {"getservertime", CALDB_SDOP_GETSERVERTIME},  {"login", CALDB_SDOP_LOGIN},
    {"version", CALDB_SDOP_VERSION}};

void Record(const std::string& path) {
  std::lock_guard<std::mutex> g(g_mu);
  FILE* f = fopen((g_dir + "/requests").c_str(), "a");
  if (f != nullptr) {
    fprintf(f, "%s\n", path.c_str());
    fclose(f);
  }
}

bool SendAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool Reply(int fd, const std::string& body) {
  return SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                         "\r\nConnection: Keep-Alive\r\n\r\n" + body);
}

std::string Framed(int status, const std::string& payload) {
  char head[16];
  snprintf(head, sizeof head, "20%6d", status);
  return head + payload;
}

// The decoded arguments of a query, "name=value" each.
array_t* Args(const std::string& query, std::map<std::string, std::string>* named) {
  array_t* args = strarray_new();
  size_t pos = 0;
  while (pos <= query.size() && !query.empty()) {
    size_t amp = query.find('&', pos);
    std::string item = query.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
    size_t eq = item.find('=');
    if (!item.empty() && eq != std::string::npos) {
      char* value = url_Decode(item.substr(eq + 1).c_str());
      std::string v = value != nullptr ? value : "";
      free(value);
      (*named)[item.substr(0, eq)] = v;
      strarray_append(args, (item.substr(0, eq) + "=" + v).c_str());
    }
    if (amp == std::string::npos) break;
    pos = amp + 1;
  }
  return args;
}

// The framed answer of the edition's serialised-data operation.
std::string Run(uint32_t code, array_t* args, const std::string& body) {
  CALDB_SDOP sd = {code, args, body.empty() ? nullptr : const_cast<char*>(body.data()),
                   static_cast<uint32_t>(body.size())};
  char* payload = nullptr;
  uint32_t length = 0;
  int rc = Serialized(&sd, &payload, &length);
  std::string p(payload != nullptr ? payload : "", payload != nullptr ? length : 0);
  free(payload);
  // readcalprops: the two counts between the status and the key.
  if (code == CALDB_SDOP_READCALPROPS) {
    char counts[16];
    snprintf(counts, sizeof counts, "%6d%6d", p.empty() ? 0 : 1, p.empty() ? 0 : 16);
    p = counts + p;
  }
  return Framed(rc, p);
}

std::string Answer(const std::string& path, const std::string& op, const std::string& query,
                   const std::string& body) {
  std::map<std::string, std::string> named;
  array_t* args = Args(query, &named);
  Record(op == "querycalendars" || op == "searchcalprops" ? path + " rcc=" + named["rcc"] : path);
  std::string out;
  auto it = kOps.find(op);
  if (op == "login" && g_mode == "stall-relogin" && g_sessions > 0) {
    strarray_free_and_destroy(&args);
    return "";
  }
  if (op == "login") {
    bool ok = g_mode != "refuse-logins" && named["user"] == g_admin && named["password"] == g_cred;
    if (!ok) {
      out = Framed(-1, "");
    } else {
      std::string id;
      {
        std::lock_guard<std::mutex> g(g_mu);
        id = "s" + std::to_string(++g_sessions);
        g_session = id;
        if (g_mode == "expire-once" && g_sessions == 1) g_expire_pending = true;
      }
      strarray_append(args, ("id=" + id).c_str());
      out = Run(CALDB_SDOP_LOGIN, args, "");
    }
  } else {
    bool session_ok;
    {
      std::lock_guard<std::mutex> g(g_mu);
      session_ok = !g_session.empty() && named["id"] == g_session && !g_expire_pending;
      g_expire_pending = false;
    }
    if (!session_ok || g_mode == "stall-relogin" || g_mode == "expire-always") {
      out = Framed(1000, "");
    } else if (g_mode == "short-body") {
      out = "20    0";
    } else if (g_mode == "bad-status") {
      out = "20abcdef";
    } else if (g_mode == "old-version") {
      out = Framed(2000, "");
    } else if (g_mode == "short-list") {
      out = Framed(0, std::string("\0\0\0\3", 4));
    } else if (it == kOps.end()) {
      out = Framed(0, "");
    } else {
      out = Run(it->second, args, body);
    }
  }
  strarray_free_and_destroy(&args);
  return out;
}

void Serve(int fd) {
  std::string in;
  char buf[8192];
  for (;;) {
    size_t end;
    while ((end = in.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) {
        close(fd);
        return;
      }
      in.append(buf, static_cast<size_t>(n));
    }
    std::string head = in.substr(0, end);
    in.erase(0, end + 4);
    size_t length = 0;
    size_t cl = head.find("Content-Length:");
    if (cl == std::string::npos) cl = head.find("content-length:");
    if (cl != std::string::npos) length = strtoul(head.c_str() + cl + 15, nullptr, 10);
    while (in.size() < length) {
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) {
        close(fd);
        return;
      }
      in.append(buf, static_cast<size_t>(n));
    }
    std::string body = in.substr(0, length);
    in.erase(0, length);

    std::string line = head.substr(0, head.find("\r\n"));
    std::string method = line.substr(0, line.find(' '));
    size_t start = line.find(' ') + 1;
    std::string target = line.substr(start, line.rfind(' ') - start);
    bool ok;
    if (method == "HEAD") {
      ok = SendAll(fd, "HTTP/1.1 200 OK\r\nPragma: httppc\r\nContent-Length: 0\r\n"
                       "Connection: Keep-Alive\r\n\r\n");
    } else {
      std::string path = target.substr(0, target.find('?'));
      std::string query = target.find('?') == std::string::npos ? "" : target.substr(target.find('?') + 1);
      std::string op = path.size() > 5 && path.compare(path.size() - 4, 4, ".dwp") == 0
                           ? path.substr(1, path.size() - 5)
                           : "";
      // A login posts its fields as a form.
      std::string answer = Answer(path, op, op == "login" && method == "POST" ? body : query, body);
      if (answer.empty()) {
        // A stalled login: hold the connection until the client goes away.
        while (recv(fd, buf, sizeof buf, 0) > 0) {
        }
        close(fd);
        return;
      }
      ok = Reply(fd, answer);
    }
    if (!ok) {
      close(fd);
      return;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: %s DIR PLUGINDIR ADMIN CRED [MODE]\n", kProgram);
    return 2;
  }
  g_dir = argv[1];
  g_admin = argv[3];
  g_cred = argv[4];
  if (argc > 5) g_mode = argv[5];
  config_cache* cache = config_newcache();
  auto set = [&](const char* name, const std::string& value) {
    char* values[] = {const_cast<char*>(value.c_str()), nullptr};
    config_set_values(cache, name, values, 0, 0);
  };
  set("local.instancedir", g_dir);
  set("local.instance.counter.path", g_dir + "/counter");
  set("caldb.berkeleydb.homedir.path", g_dir + "/db");
  config_setdefaultcache(cache);
  // Records are made through the calendar-database layer and its store plug-in.
  if (zrapi_init(argv[2]) != 0 || zrapi_load_plugins(1) != 0 || check_db() != 1) {
    fprintf(stderr, "plug-in not loaded\n");
    return 1;
  }
  int rc = OpenHome(g_dir + "/db");
  if (rc != 0) {
    fprintf(stderr, "open: %d\n", rc);
    return 1;
  }

  int ls = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = 0;
  inet_pton(AF_INET, kAddress, &a.sin_addr);
  if (bind(ls, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(ls, 64) != 0) {
    perror("bind");
    return 1;
  }
  socklen_t len = sizeof a;
  getsockname(ls, reinterpret_cast<sockaddr*>(&a), &len);
  std::string tmp = g_dir + "/port.tmp";
  FILE* f = fopen(tmp.c_str(), "w");
  if (f == nullptr) return 1;
  fprintf(f, "%d\n", ntohs(a.sin_port));
  fclose(f);
  rename(tmp.c_str(), (g_dir + "/port").c_str());
  for (;;) {
    int fd = accept(ls, nullptr, nullptr);
    if (fd < 0) continue;
    std::thread(Serve, fd).detach();
  }
}

// A DWP server of a format-5 home for the tests: serves /<op>.dwp requests on
// 127.0.0.1 (a port the kernel picks) through the format-5 serialised-data operation,
// after a session check.
//
//   ovk5_dwp_server DIR PLUGINDIR ADMIN CRED
//
// DIR/db is the home; the port is written to DIR/port once the server listens. A
// login (posted as a form) whose user and password are ADMIN and CRED opens a new
// session; every other request needs the current session's id.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "caldb.h"
#include "calurl.h"
#include "config.h"
#include "ovk5db.h"
#include "sdop.h"
#include "strarray.h"
#include "zrapi.h"

// main sets the configuration, loads the plug-in, opens the home into g_record and gives each
// accepted connection a detached thread running Serve. Serve cuts the byte stream into HTTP
// requests and passes operation, arguments and body to Answer, which handles the login or checks
// the session before Run calls the database. The outcome travels as a framed payload inside an
// HTTP 200 reply, so a failed operation shows in the frame's status and not in the HTTP status.
// The session is shared between the threads under g_mu.
OVK_EXPORT int sourceIs511 = 0;

namespace {

std::string g_admin, g_cred;
std::mutex g_mu;
// Holds the id of the latest login, so a new login ends the session before it. Empty until the
// first login.
std::string g_session;
int g_sessions = 0;
DB_SUBSYSTEM* g_record = nullptr;

// The login is missing here on purpose of order: Answer deals with it before the session check and
// the lookup.
const std::map<std::string, uint32_t> kOps = {
    {"readcalprops", CALDB_SDOP_READCALPROPS},   {"deletecalprops", CALDB_SDOP_DELETECALPROPS},
    {"writecalprops", CALDB_SDOP_WRITECALPROPS}, {"readcomponent", CALDB_SDOP_READCOMPONENT},
    {"writecomponent", CALDB_SDOP_WRITECOMPONENT},
    {"deletecomponent", CALDB_SDOP_DELETECOMPONENT},
    {"querycomponents", CALDB_SDOP_QUERYCOMPONENTS},
    {"querycalendars", CALDB_SDOP_QUERYCALENDARS},
    {"searchcalprops", CALDB_SDOP_SEARCHCALPROPS},
    {"querydeletelog", CALDB_SDOP_QUERYDELETELOG},
    {"getservertime", CALDB_SDOP_GETSERVERTIME}};

// send may take just part of the data, so the loop goes on from done. MSG_NOSIGNAL turns a closed
// peer into an error return; without it SIGPIPE would end the whole server.
bool SendAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The status is right-aligned in six columns after "20", so 1000 gives "20  1000". Even the
// longest int needs 14 bytes with the terminator and fits head.
std::string Framed(int status, const std::string& payload) {
  char head[16];
  snprintf(head, sizeof head, "20%6d", status);
  return head + payload;
}

// The decoded "name=value" arguments of a query or form.
array_t* Args(const std::string& query, std::map<std::string, std::string>* named) {
  array_t* args = strarray_new();
  size_t pos = 0;
  // query does not change in the loop, so this condition just skips an empty one; the way out is
  // the break after the last item.
  while (!query.empty()) {
    size_t amp = query.find('&', pos);
    std::string item = query.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
    size_t eq = item.find('=');
    // Items without "=" are dropped. The value is decoded and the name is taken as sent, so
    // "a=x%20y" becomes "a=x y". A name given twice keeps its last value in named, while args
    // holds both.
    if (eq != std::string::npos) {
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

std::string Run(uint32_t code, array_t* args, const std::string& body) {
  // An empty body is passed as a null pointer with length 0.
  CALDB_SDOP sd = {code, args, body.empty() ? nullptr : const_cast<char*>(body.data()),
                   static_cast<uint32_t>(body.size())};
  char* payload = nullptr;
  uint32_t length = 0;
  int rc = ovk5_pvt_GetSerializedData(g_record, nullptr, &sd, &payload, &length);
  // Built from the returned length, so zero bytes inside the payload survive.
  std::string p(payload != nullptr ? payload : "", payload != nullptr ? length : 0);
  free(payload);
  // readcalprops: the two counts between the status and the key.
  if (code == CALDB_SDOP_READCALPROPS) {
    // Each count takes six columns: 1 and 16 when there is a payload, 0 and 0 when there is none.
    char counts[16];
    snprintf(counts, sizeof counts, "%6d%6d", p.empty() ? 0 : 1, p.empty() ? 0 : 16);
    p = counts + p;
  }
  return Framed(rc, p);
}

std::string Answer(const std::string& op, const std::string& args_text, const std::string& body) {
  std::map<std::string, std::string> named;
  array_t* args = Args(args_text, &named);
  std::string out;
  if (op == "login") {
    if (named["user"] != g_admin || named["password"] != g_cred) {
      out = Framed(-1, "");
    } else {
      std::string id;
      {
        std::lock_guard<std::mutex> g(g_mu);
        // Numbered and published under one lock, so two logins at once get different ids, s1 and
        // then s2.
        g_session = id = "s" + std::to_string(++g_sessions);
      }
      strarray_append(args, ("id=" + id).c_str());
      out = Run(CALDB_SDOP_LOGIN, args, "");
    }
  } else {
    bool session_ok;
    {
      std::lock_guard<std::mutex> g(g_mu);
      // named["id"] is empty when the argument is missing. Without the test for an empty
      // g_session, such a request would match before anyone has logged in.
      session_ok = !g_session.empty() && named["id"] == g_session;
    }
    auto it = kOps.find(op);
    // Status 1000 reports a missing or outdated session; an unknown operation within a good
    // session gets status 0 and no payload.
    if (!session_ok)
      out = Framed(1000, "");
    else
      out = it == kOps.end() ? Framed(0, "") : Run(it->second, args, body);
  }
  strarray_free_and_destroy(&args);
  return out;
}

// Owns fd and closes it on each way out. Bytes read past the current request stay in the buffer,
// so requests sent back to back on one connection are answered in order.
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
    // 15 is the length of the header name with its colon; strtoul skips the blank that follows.
    // Without the header the length stays 0 and the body is empty.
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
    std::string reply;
    if (method == "HEAD") {
      reply = "HTTP/1.1 200 OK\r\nPragma: httppc\r\nContent-Length: 0\r\nConnection: Keep-Alive\r\n\r\n";
    } else {
      size_t q = target.find('?');
      std::string path = target.substr(0, q);
      std::string query = q == std::string::npos ? "" : target.substr(q + 1);
      // For "/login.dwp", 10 characters, this takes 5 from position 1 and gives "login". A path
      // without the ending, or with nothing before it, gives an empty name that kOps does not
      // hold.
      std::string op = path.size() > 5 && path.compare(path.size() - 4, 4, ".dwp") == 0
                           ? path.substr(1, path.size() - 5)
                           : "";
      // A posted login has its arguments in the body; other requests have them in the query.
      std::string answer = Answer(op, op == "login" && method == "POST" ? body : query, body);
      reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(answer.size()) +
              "\r\nConnection: Keep-Alive\r\n\r\n" + answer;
    }
    if (!SendAll(fd, reply)) {
      close(fd);
      return;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: ovk5_dwp_server DIR PLUGINDIR ADMIN CRED\n");
    return 2;
  }
  const std::string dir = argv[1];
  g_admin = argv[3];
  g_cred = argv[4];
  config_cache* cache = config_newcache();
  auto set = [&](const char* name, const std::string& value) {
    char* values[] = {const_cast<char*>(value.c_str()), nullptr};
    config_set_values(cache, name, values, 0, 0);
  };
  set("local.instancedir", dir);
  set("caldb.berkeleydb.homedir.path", dir + "/db");
  config_setdefaultcache(cache);
  // Records are made through the calendar-database layer and its store plug-in.
  if (zrapi_init(argv[2]) != 0 || zrapi_load_plugins(1) != 0 || check_db() != 1) {
    fprintf(stderr, "plug-in not loaded\n");
    return 1;
  }
  int rc = ovk5_pvt_OpenDB(&g_record, OVK5_OPEN_NO_PUBLISHER, 0, (dir + "/db").c_str());
  if (rc != 0) {
    fprintf(stderr, "open: %d\n", rc);
    return 1;
  }
  int ls = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  if (bind(ls, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(ls, 64) != 0) {
    perror("bind");
    return 1;
  }
  // The address was bound with port 0, so the port the kernel chose has to be asked for.
  socklen_t len = sizeof a;
  getsockname(ls, reinterpret_cast<sockaddr*>(&a), &len);
  // Written under another name and then renamed, so whoever waits for DIR/port finds the complete
  // number, and finds it after listen has succeeded.
  const std::string tmp = dir + "/port.tmp";
  FILE* f = fopen(tmp.c_str(), "w");
  if (f == nullptr) return 1;
  fprintf(f, "%d\n", ntohs(a.sin_port));
  fclose(f);
  rename(tmp.c_str(), (dir + "/port").c_str());
  for (;;) {
    int fd = accept(ls, nullptr, nullptr);
    if (fd >= 0) std::thread(Serve, fd).detach();
  }
}

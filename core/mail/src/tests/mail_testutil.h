// Helpers of the mail tests: a fresh configuration and log, a working directory with
// a config/ tree, records built without a database plug-in, and a scripted SMTP
// relay on 127.0.0.1 that answers each command as a test says and keeps what the
// client sent.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <prnetdb.h>
#include <prsystem.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "array.h"
#include "caldb_records.h"
#include "config.h"
#include "ovk_testsupport.h"
#include "qzlog.h"
#include "smtp.h"
#include "strarray.h"
#include "test_config.h"

namespace mailtest {

inline char* S(const char* s) { return const_cast<char*>(s); }

// A default configuration cache of the test's own.
using Config = ovktest::TestConfig;

// bob@example.com as a required participant asked to reply, alone in an attendee
// list for a component's attendees.
class InvitedBob {
 public:
  InvitedBob() : list_(array_new()) {
    bob_.caladdress = S("mailto:bob@example.com");
    bob_.role = S("REQ-PARTICIPANT");
    bob_.partstat = CALDB_PARTSTAT_NEEDSACTION;
    bob_.flags = CALDB_ATTENDEE_RSVP;
    array_append(list_, &bob_);
  }
  ~InvitedBob() { array_delete(list_); }
  InvitedBob(const InvitedBob&) = delete;
  InvitedBob& operator=(const InvitedBob&) = delete;
  array_t* list() const { return list_; }

 private:
  CALDB_ATTENDEE bob_{};
  array_t* list_;
};

// The option names of the shipped template files, kind by kind.
inline const std::vector<std::pair<std::string, std::string>>& TemplateFiles() {
  static const std::vector<std::pair<std::string, std::string>> files = {
      {"calmail.eventreminder.fname", "eventreminder.fmt"},
      {"calmail.todoreminder.fname", "todoreminder.fmt"},
      {"calmail.imipeventpublish.fname", "imipeventpublish.fmt"},
      {"calmail.imipeventrequest.fname", "imipeventrequest.fmt"},
      {"calmail.imipeventnotification.fname", "imipeventnotification.fmt"},
      {"calmail.imipeventreply.fname", "imipeventreply.fmt"},
      {"calmail.imipeventcancel.fname", "imipeventcancel.fmt"},
      {"calmail.imiptodopublish.fname", "imiptodopublish.fmt"},
      {"calmail.imiptodorequest.fname", "imiptodorequest.fmt"},
      {"calmail.imiptodoreply.fname", "imiptodoreply.fmt"},
      {"calmail.imiptodocancel.fname", "imiptodocancel.fmt"},
  };
  return files;
}

// A temporary instance directory made the working directory (templates are found
// below "config"), with the default log written to logs/mail at Debug level, in UTC.
class Instance {
 public:
  Instance() : dir_("postman") {
    char* cwd = getcwd(nullptr, 0);
    old_cwd_ = cwd != nullptr ? cwd : "/";
    free(cwd);
    mkdir(dir_.file("config").c_str(), 0700);
    EXPECT_EQ(chdir(dir_.path().c_str()), 0);
    logdir_ = dir_.file("logs");
    qzlog_option options[] = {{S("logdir"), S(logdir_.c_str())},
                              {S("servicename"), S("mail")},
                              {S("loglevel"), S("Debug")},
                              {nullptr, nullptr}};
    qzlog_config(nullptr, options);
    old_tz_ = getenv("TZ") != nullptr ? getenv("TZ") : "";
    setenv("TZ", "UTC", 1);
    tzset();
  }
  ~Instance() {
    smtp_Exit();
    qzlog_option none[] = {{nullptr, nullptr}};
    qzlog_close(qzlog_config(nullptr, none));
    if (chdir(old_cwd_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << old_cwd_;
    if (old_tz_.empty())
      unsetenv("TZ");
    else
      setenv("TZ", old_tz_.c_str(), 1);
    tzset();
  }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  std::string path(const std::string& name) const { return dir_.file(name); }
  // Writes config/<language>/<file>.
  void Template(const std::string& language, const std::string& file, const std::string& text) {
    mkdir(dir_.file("config/" + language).c_str(), 0700);
    ovktest::WriteFile(dir_.file("config/" + language + "/" + file), text);
  }
  // Copies the shipped templates of a language and names them in the configuration.
  void ShippedTemplates(Config& config, const std::string& source_dir,
                        const std::string& language = "en") {
    for (const auto& [key, file] : TemplateFiles()) {
      Template(language, file, ovktest::ReadFile(source_dir + "/en/" + file));
      config.Set(key.c_str(), file);
    }
  }
  std::string Log() const {
    qzlog_flush(0);
    return ovktest::ReadFile(logdir_ + "/mail");
  }

 private:
  ovktest::TempDir dir_;
  std::string old_cwd_;
  std::string logdir_;
  std::string old_tz_;
};

// A string list that frees itself.
class Strings {
 public:
  Strings(std::initializer_list<const char*> items) : a_(strarray_new()) {
    for (const char* s : items) strarray_append(a_, s);
  }
  ~Strings() { strarray_free_and_destroy(&a_); }
  Strings(const Strings&) = delete;
  Strings& operator=(const Strings&) = delete;
  array_t* get() const { return a_; }

 private:
  array_t* a_;
};

// 2023-11-14 22:13:20 UTC.
constexpr int32_t kStart = 1700000000;

inline CALDB_VEVENT Event() {
  CALDB_VEVENT e{};
  e.comp.type = CALDB_COMP_EVENT;
  e.comp.state = CALDB_COMPSTATE(CALDB_METHOD_REQUEST, CALDB_STATE_NEEDSACTION);
  e.comp.summary = S("Design review");
  e.comp.description = S("Bring the slides");
  e.comp.location = S("Room 4");
  e.comp.uid = S("uid-42@example.com");
  e.comp.orgemail = S("alice@example.com");
  e.comp.start = kStart;
  e.end = kStart + 3600;
  e.comp.sequence = 2;
  return e;
}

inline CALDB_VTODO Todo() {
  CALDB_VTODO t{};
  t.comp.type = CALDB_COMP_TODO;
  t.comp.state = CALDB_COMPSTATE(CALDB_METHOD_REQUEST, CALDB_STATE_NEEDSACTION);
  t.comp.flags.status = 3;
  t.comp.summary = S("File the report");
  t.comp.uid = S("todo-7@example.com");
  t.comp.orgemail = S("alice@example.com");
  t.comp.start = kStart;
  t.due = kStart + 86400;
  t.percent = -1;
  return t;
}

// The local host's own name as the mailer says HELO with it.
inline std::string HeloName() {
  char name[256] = {};
  PR_GetSystemInfo(PR_SI_HOSTNAME_UNTRUNCATED, name, sizeof name - 1);
  char buffer[PR_NETDB_BUF_SIZE];
  PRHostEnt entry;
  if (PR_GetHostByName(name, buffer, sizeof buffer, &entry) != PR_SUCCESS) return name;
  return entry.h_name;
}

// An SMTP relay in a thread of the test. Each command is answered by the text set for
// its verb (GREETING on connection, HELO, MAIL, RCPT, DATA, QUIT, and "." for the end
// of the data); a text may hold several reply lines, and the empty text means no
// answer. RCPT takes its
// answers from a list, one per command, then the default. Everything the client sends
// is kept, in order, in the transcript: a command line as it came, the message data
// (through the line that ends it) as one entry.
class ScriptedRelay {
 public:
  ScriptedRelay() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listener_, 8) != 0) {
      ADD_FAILURE() << "cannot listen on 127.0.0.1";
    }
    socklen_t len = sizeof addr;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    replies_ = {{"GREETING", "220 relay.test ESMTP\r\n"},
                {"HELO", "250 relay.test\r\n"},
                {"MAIL", "250 2.1.0 Ok\r\n"},
                {"RCPT", "250 2.1.5 Ok\r\n"},
                {"DATA", "354 End data with <CR><LF>.<CR><LF>\r\n"},
                {".", "250 2.0.0 Ok: queued\r\n"},
                {"QUIT", "221 2.0.0 Bye\r\n"}};
  }
  ~ScriptedRelay() {
    Stop();
    close(listener_);
  }
  ScriptedRelay(const ScriptedRelay&) = delete;
  ScriptedRelay& operator=(const ScriptedRelay&) = delete;

  ScriptedRelay& Reply(const std::string& verb, const std::string& text) {
    replies_[verb] = text;
    return *this;
  }
  ScriptedRelay& RcptReplies(std::vector<std::string> texts) {
    rcpt_.assign(texts.begin(), texts.end());
    return *this;
  }
  int port() const { return port_; }

  void Start() {
    running_ = true;
    thread_ = std::thread([this] { Serve(); });
  }
  // Ends the thread; the transcript is complete afterwards.
  void Stop() {
    if (!thread_.joinable()) return;
    running_ = false;
    thread_.join();
  }
  std::vector<std::string> Transcript() {
    Stop();
    return transcript_;
  }
  // The message data as the client sent it, through the ending line.
  std::string Data() {
    Stop();
    for (const std::string& s : transcript_) {
      if (s.size() > 5 && s.compare(s.size() - 5, 5, "\r\n.\r\n") == 0) return s;
    }
    return std::string();
  }
  int connections() {
    Stop();
    return connections_;
  }

 private:
  // Waits for input until the relay is stopped.
  bool Readable(int fd) {
    while (running_) {
      pollfd p{fd, POLLIN, 0};
      int n = poll(&p, 1, 20);
      if (n > 0) return true;
    }
    return false;
  }
  // "\x01" in a text pauses for 50 ms, so that a reply can arrive in pieces.
  void Send(int fd, const std::string& text) {
    size_t begin = 0;
    while (begin < text.size()) {
      size_t pause = text.find('\x01', begin);
      size_t end = pause == std::string::npos ? text.size() : pause;
      if (end > begin) (void)!write(fd, text.data() + begin, end - begin);
      if (pause == std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      begin = pause + 1;
    }
  }
  void Serve() {
    while (Readable(listener_)) {
      int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      ++connections_;
      Session(fd);
      close(fd);
    }
  }
  static std::string Verb(const std::string& line) {
    std::string verb;
    for (char c : line) {
      if (c == ' ' || c == ':' || c == '\r' || c == '\n') break;
      verb.push_back(static_cast<char>(toupper(static_cast<unsigned char>(c))));
    }
    return verb;
  }
  void Session(int fd) {
    Send(fd, replies_["GREETING"]);
    std::string input;
    bool in_data = false;
    for (;;) {
      size_t end = std::string::npos;
      if (in_data) {
        size_t dot = input.find("\r\n.\r\n");
        if (dot != std::string::npos) end = dot + 5;
      } else if (size_t lf = input.find('\n'); lf != std::string::npos) {
        end = lf + 1;
      }
      if (end != std::string::npos) {
        std::string piece = input.substr(0, end);
        input.erase(0, end);
        transcript_.push_back(piece);
        if (in_data) {
          in_data = false;
          Send(fd, replies_["."]);
          continue;
        }
        std::string verb = Verb(piece);
        std::string reply;
        if (verb == "RCPT" && !rcpt_.empty()) {
          reply = rcpt_.front();
          rcpt_.pop_front();
        } else if (replies_.count(verb) != 0) {
          reply = replies_[verb];
        } else {
          reply = "500 5.5.2 Error: command not recognized\r\n";
        }
        Send(fd, reply);
        if (verb == "DATA" && reply.compare(0, 3, "354") == 0) in_data = true;
        if (verb == "QUIT" && !reply.empty()) return;
        continue;
      }
      if (!Readable(fd)) return;
      char buffer[4096];
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) return;
      input.append(buffer, static_cast<size_t>(n));
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::map<std::string, std::string> replies_;
  std::deque<std::string> rcpt_;
  std::atomic<bool> running_{false};
  std::thread thread_;
  std::vector<std::string> transcript_;
  int connections_ = 0;
};

// The message data without its Date line's time, its Message-ID and its DTSTAMP
// values, which change from run to run.
inline std::string Masked(std::string data) {
  auto mask = [&](const std::string& head, const std::string& until) {
    for (size_t at = data.find(head); at != std::string::npos; at = data.find(head, at + 1)) {
      size_t begin = at + head.size();
      size_t stop = data.find(until, begin);
      if (stop != std::string::npos) data.replace(begin, stop - begin, "*");
    }
  };
  mask("Date: ", " +0000\r\n");
  mask("Message-ID: <", ">\r\n");
  mask("DTSTAMP:", "\r\n");
  return data;
}

}  // namespace mailtest

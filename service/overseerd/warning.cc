// overseerd's warning callback: the warning file, and the warning mail sent from a
// dispatcher job by its own SMTP client.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <list>
#include <new>
#include <mutex>
#include <string>

#include "config.h"
#include "internal/overseer.h"
#include "monitors.h"
#include "qzlog.h"
#include "torvo.h"
#include "torvo_host.h"

namespace overseerd {
namespace {

constexpr char kSeparator = '/';

struct MailJob {
  std::string host;
  int port = 25;
  std::string sender;
  std::string rcpt;
  std::string message;
  GDisp* group = nullptr;
  bool released = false;  // under jobs_lock
};

// Jobs not yet finished. At exit ReleaseMailJobs takes the list over, marking each
// job released: from then on the job is the releaser's, which deletes its group (dropping
// a run not yet begun, waiting for one under way) and frees it. A job that finds itself
// released leaves it alone.
std::mutex jobs_lock;
std::list<MailJob*> jobs;

void Free(MailJob* job) {
  GDisp_Delete(job->group);
  delete job;
}

void SendWarningWork(void* arg) {
  auto* job = static_cast<MailJob*>(arg);
  {
    std::lock_guard<std::mutex> lock(jobs_lock);
    if (job->released) return;
  }
  if (msgsend(job->host.c_str(), job->port, job->sender.c_str(), job->rcpt.c_str(),
              job->message.c_str()) != 0)
    qzlog(nullptr, QZLOG_ERR, "Alarm: failed to send alarm message, host=%s, rcpt=%s msg=%s",
          job->host.c_str(), job->rcpt.c_str(), job->message.c_str());
  {
    std::lock_guard<std::mutex> lock(jobs_lock);
    if (job->released) return;
    jobs.remove(job);
  }
  Free(job);
}

// The message as SMTP data: lines end in CR LF, and a line that begins with "." gets
// another in front, so that no line of the message can end the data early.
std::string SmtpData(const char* message) {
  std::string out;
  bool line_start = true;
  for (const char* p = message; *p != '\0'; ++p) {
    if (line_start && *p == '.') out.push_back('.');
    if (*p == '\n' && (p == message || p[-1] != '\r')) out.push_back('\r');
    out.push_back(*p);
    line_start = *p == '\n';
  }
  return out;
}

// One SMTP conversation of the warning mail. Each read and write is bounded by
// caldb.smtptimeout, so that a mail server that stops answering frees the thread.
class Conversation {
 public:
  Conversation(const char* host, unsigned port, const char* sender, const char* rcpt)
      : host_(host), port_(port), sender_(sender), rcpt_(rcpt) {}
  ~Conversation() {
    if (fd_ >= 0) close(fd_);
  }

  // Steps 1-3: 0, or the step that failed.
  int Connect() {
    torvo_hostbuf buffer;
    struct hostent* entry = torvo_gethostbyname(host_, &buffer);
    if (entry == nullptr || entry->h_addr_list[0] == nullptr) {
      qzlog(nullptr, QZLOG_ERR, "Alarm: failed to resolve host=%s", host_);
      return 1;
    }
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) {
      qzlog(nullptr, QZLOG_ERR, "Alarm: failed to create socket, error=%d", errno);
      return 2;
    }
    int seconds = config_get_int(config_getdefaultcache(), "caldb.smtptimeout", 60);
    if (seconds > 0) {
      timeval limit{seconds, 0};
      setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port_));
    memcpy(&address.sin_addr, entry->h_addr_list[0], 4);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      qzlog(nullptr, QZLOG_ERR, "Alarm: failed to connect to host=%s, port=%u, error=%d", host_,
            port_, errno);
      return 3;
    }
    return 0;
  }

  // Sends command (none: only reads) and expects the reply code; 0, or step.
  int Step(int step, const char* state, const std::string& command, const char* expect) {
    if (!command.empty() && !Send(command)) {
      qzlog(nullptr, QZLOG_ERR,
            "Alarm: failed to send message to host=%s, port=%u, from=%s, to=%s, state=%s, "
            "error=failed to send: %d",
            host_, port_, sender_, rcpt_, state, errno);
      return step;
    }
    std::string code;
    std::string text;
    if (!ReadReply(&code, &text)) {
      qzlog(nullptr, QZLOG_ERR,
            "Alarm: failed to send message to host=%s, port=%u, from=%s, to=%s, state=%s, "
            "error=failed to read: %d",
            host_, port_, sender_, rcpt_, state, errno);
      return step;
    }
    if (code != expect) {
      qzlog(nullptr, QZLOG_ERR,
            "Alarm: failed to send message to host=%s, port=%u, from=%s, to=%s, state=%s, "
            "server response:%s %s",
            host_, port_, sender_, rcpt_, state, code.c_str(), text.c_str());
      return step;
    }
    return 0;
  }

  bool Send(const std::string& data) {
    return retry_send(fd_, data.data(), data.size()) == static_cast<ssize_t>(data.size());
  }

 private:
  // A reply to its last line: the code of that line, the texts of all lines (at most
  // 1023 characters, carriage returns dropped).
  bool ReadReply(std::string* code, std::string* text) {
    for (;;) {
      code->clear();
      bool continued = false;
      char c = 0;
      while (code->size() < 3) {
        if (retry_recv(fd_, &c, 1) != 1) return false;
        if (c >= '0' && c <= '9') code->push_back(c);
      }
      bool first = true;
      for (;;) {
        if (retry_recv(fd_, &c, 1) != 1) return false;
        if (first && c == '-') continued = true;
        first = false;
        if (c != '\r' && text->size() < 1023) text->push_back(c);
        if (c == '\n') break;
      }
      if (!continued) return true;
    }
  }

  const char* host_;
  unsigned port_;
  const char* sender_;
  const char* rcpt_;
  int fd_ = -1;
};

}  // namespace
}  // namespace overseerd

using namespace overseerd;

extern "C" {

int msgsend(const char* host, int port, const char* sender, const char* recipient,
            const char* message) {
  if (port == 0) port = 25;
  Conversation smtp(host, static_cast<unsigned>(port), sender, recipient);
  if (int step = smtp.Connect()) return step;
  const char* local = config_get_string(config_getdefaultcache(), "local.hostname", nullptr);
  std::string helo = std::string("HELO ") + (local != nullptr && *local != '\0' ? local : "localhost");
  if (int step = smtp.Step(4, "server greeting", "", "220")) return step;
  if (int step = smtp.Step(5, "HELO", helo + "\r\n", "250")) return step;
  if (int step = smtp.Step(6, "MAIL FROM", std::string("MAIL FROM: <") + sender + ">\r\n", "250"))
    return step;
  if (int step = smtp.Step(7, "RCPT TO", std::string("RCPT TO: <") + recipient + ">\r\n", "250"))
    return step;
  if (int step = smtp.Step(8, "DATA", "DATA\r\n", "354")) return step;
  if (!smtp.Send(SmtpData(message))) {
    qzlog(nullptr, QZLOG_ERR,
          "Alarm: failed to send msg, host=%s, port=%u, from=%s, to=%s, error=%d", host,
          static_cast<unsigned>(port), sender, recipient, errno);
    return 9;
  }
  if (int step = smtp.Step(10, "END_DATA", "\r\n.\r\n", "250")) return step;
  if (int step = smtp.Step(11, "QUIT", "QUIT\r\n", "221")) return step;
  return 0;
}

void sendwarning(void*, const msgalarm_settings* settings, const char* message,
                 const char* filename) {
  auto* job = new (std::nothrow) MailJob;
  if (job != nullptr) {
    job->host = settings->host != nullptr ? settings->host : "";
    job->port = settings->port;
    job->sender = settings->sender != nullptr ? settings->sender : "";
    job->rcpt = settings->rcpt != nullptr ? settings->rcpt : "";
    job->message = message;
    job->group = GDisp_New(pgdcService);
  }
  if (job == nullptr || job->group == nullptr) {
    qzlog(nullptr, QZLOG_ERR, "Alarm: out of memory");
    delete job;
    return;
  }
  {
    std::lock_guard<std::mutex> lock(jobs_lock);
    jobs.push_back(job);
  }
  GDisp_Resume(job->group, SendWarningWork, job);

  config_cache* cache = config_getdefaultcache();
  char dir[1024];
  snprintf(dir, sizeof dir, "%s%c%s", config_get_string(cache, "logfile.logdir", "logs"),
           kSeparator, config_get_string(cache, "alarm.msgalarmdir", "alarmmsgs"));
  struct stat st;
  if (stat(dir, &st) != 0 && mkdir(dir, 0700) != 0) {
    qzlog(nullptr, QZLOG_ERR, "Alarm: cannot create alarm message directory=%s", dir);
    return;
  }
  char path[2048];
  snprintf(path, sizeof path, "%s%c%s", dir, kSeparator, filename);
  FILE* f = fopen(path, "w+");
  if (f == nullptr) {
    qzlog(nullptr, QZLOG_ERR, "Alarm: cannot open file=%s", path);
    return;
  }
  if (fputs(message, f) == EOF)
    qzlog(nullptr, QZLOG_ERR, "Alarm: cannot write to file=%s, error = %s", path, strerror(errno));
  if (fclose(f) != 0)
    qzlog(nullptr, QZLOG_ERR, "Alarm: cannot write to file=%s, error = %s", path, strerror(errno));
}

}  // extern "C"

namespace overseerd {

void ReleaseMailJobs() {
  std::list<MailJob*> left;
  {
    std::lock_guard<std::mutex> lock(jobs_lock);
    left.swap(jobs);
    for (MailJob* job : left) job->released = true;
  }
  for (MailJob* job : left) Free(job);
}

}  // namespace overseerd

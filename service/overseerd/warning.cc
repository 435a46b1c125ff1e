// overseerd's warning callback: the warning file, and the warning mail sent from a
// dispatcher job through the mail layer.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <list>
#include <new>
#include <mutex>
#include <string>

#include "config.h"
#include "internal/overseer.h"
#include "monitors.h"
#include "qzlog.h"
#include "smtp.h"
#include "smtp_session.h"
#include "strarray.h"

namespace overseerd {
namespace {

constexpr char kSeparator = '/';
constexpr size_t kReplySize = 1024;

struct MailJob {
  std::string host;
  int port = 25;
  std::string sender;
  std::string rcpt;
  std::string message;
  GDisp* group = nullptr;
};

// Jobs not yet finished; those the dispatcher never ran are released at exit.
std::mutex jobs_lock;
std::list<MailJob*> jobs;

void Finish(MailJob* job) {
  {
    std::lock_guard<std::mutex> lock(jobs_lock);
    jobs.remove(job);
  }
  GDisp_Delete(job->group);
  delete job;
}

void SendWarningWork(void* arg) {
  auto* job = static_cast<MailJob*>(arg);
  if (msgsend(job->host.c_str(), job->port, job->sender.c_str(), job->rcpt.c_str(),
              job->message.c_str()) != 0)
    qzlog(nullptr, QZLOG_ERR, "Alarm: failed to send alarm message, host=%s, rcpt=%s msg=%s",
          job->host.c_str(), job->rcpt.c_str(), job->message.c_str());
  Finish(job);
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

const char* StateOf(int step) {
  switch (step) {
    case 4: return "server greeting";
    case 5: return "HELO";
    case 6: return "MAIL FROM";
    case 7: return "RCPT TO";
    case 8: return "DATA";
    case 10: return "END_DATA";
    default: return "QUIT";
  }
}

int Failed(int step, const char* host, int port, const char* sender, const char* rcpt) {
  int code = smtp_GetLastResponseCode();
  if (code > 0)
    qzlog(nullptr, QZLOG_ERR,
          "Alarm: failed to send message to host=%s, port=%u, from=%s, to=%s, state=%s, "
          "server response:%d ",
          host, static_cast<unsigned>(port), sender, rcpt, StateOf(step), code);
  else
    qzlog(nullptr, QZLOG_ERR,
          "Alarm: failed to send message to host=%s, port=%u, from=%s, to=%s, state=%s, "
          "error=failed to read: %d",
          host, static_cast<unsigned>(port), sender, rcpt, StateOf(step), errno);
  return step;
}

}  // namespace
}  // namespace overseerd

using namespace overseerd;

extern "C" {

int msgsend(const char* host, int port, const char* sender, const char* recipient,
            const char* message) {
  if (port == 0) port = 25;
  array_t* rcpts = strarray_new();
  if (rcpts == nullptr) return 1;
  strarray_append(rcpts, recipient);
  smtp_conn* conn = nullptr;
  int rc = smtp_InitiateMsg(&conn, sender, rcpts);
  strarray_free_and_destroy(&rcpts);
  switch (rc) {
    case 0: break;
    case SMTP_E_NOHOST:
      qzlog(nullptr, QZLOG_ERR, "Alarm: failed to resolve host=%s", host);
      return 1;
    case SMTP_E_CONNECT:
      qzlog(nullptr, QZLOG_ERR, "Alarm: failed to connect to host=%s, port=%u, error=%d", host,
            static_cast<unsigned>(port), errno);
      return 3;
    case SMTP_E_GREETING: return Failed(4, host, port, sender, recipient);
    case SMTP_E_HELO: return Failed(5, host, port, sender, recipient);
    case SMTP_E_MAILFROM: return Failed(6, host, port, sender, recipient);
    default: return Failed(7, host, port, sender, recipient);
  }
  char reply[kReplySize];
  if (smtp_WriteExpect("DATA\r\n", 354, conn, reply, sizeof reply) != 0) {
    smtp_CloseConnection(&conn);
    return Failed(8, host, port, sender, recipient);
  }
  if (smtp_Write(conn, SmtpData(message).c_str()) != 0) {
    qzlog(nullptr, QZLOG_ERR,
          "Alarm: failed to send msg, host=%s, port=%u, from=%s, to=%s, error=%d", host,
          static_cast<unsigned>(port), sender, recipient, errno);
    smtp_CloseConnection(&conn);
    return 9;
  }
  rc = smtp_FinishMessage(&conn);
  if (rc == SMTP_E_DATA) return Failed(10, host, port, sender, recipient);
  if (rc != 0) return Failed(11, host, port, sender, recipient);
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
  }
  for (MailJob* job : left) {
    GDisp_Delete(job->group);
    delete job;
  }
}

}  // namespace overseerd

// The process-wide mailer state and the helpers the library's files share.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "caldict.h"
#include "qzlog.h"
#include "smtp_session.h"
#include "smtp_templates.h"

namespace postman {

// Fields in the documented order; the time limit and the template lock follow.
struct Mailer {
  char* host = nullptr;
  char* master = nullptr;             // caldb.calmaster
  char* template_language = nullptr;  // caldb.smtpmsgfmtdir
  int port = 25;
  std::atomic<int> last_code{-1};
  _CALDICT* templates = nullptr;  // language -> smtp_TemplateSet*, NULL for a failed one
  smtp_TemplateSet* default_set = nullptr;
  std::atomic<int> debug{0};
  int timeout_seconds = 60;  // caldb.smtptimeout
  std::mutex template_lock;  // finding (and lazily loading) a template
};

extern Mailer gCalMailer;

constexpr int kDefaultTimeoutSeconds = 60;

// The option stem and built-in lines of a kind; nullptr outside 0 to 10.
const char* KindKey(int kind);
const char* const* BuiltinTemplate(int kind);

// Letters (1 to 8), then subtags of 1 to 8 letters and digits after "-" or "_": the
// only language texts that may become part of a path.
bool IsLanguageTag(const char* text);

// The language of a message: text when it is a language tag, else local.sitelanguage
// when that is one, else "en".
std::string MessageLanguage(const char* text);

// Frees every set of the dictionary and the dictionary; frees the default set.
void ReleaseTemplates();

// The instances whose calendar components the message composed on this thread
// carries in place of its own component's; nullptr outside smtp_IMIP_MethodInstances.
extern thread_local const array_t* tInstances;

}  // namespace postman

#define SMTP_ENTER(name) smtp_Log(0, QZLOG_DEBUG, "Enter: %s\n", name)

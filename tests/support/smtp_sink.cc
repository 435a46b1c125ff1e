#include "smtp_sink.h"

#include <dirent.h>
#include <signal.h>

#include <algorithm>
#include <sstream>

namespace ovktest {

namespace {

constexpr const char* kPython = "/usr/bin/python3";

std::vector<std::string> Delivered(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".eml") == 0)
        out.push_back(name.substr(0, name.size() - 4));
    }
    closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

SmtpSink::SmtpSink() : dir_("smtpsink") {
  const std::string script = std::string(OVK_SOURCE_DIR) + "/tests/support/smtp_sink.py";
  // The port may be taken between the question and the start: try a few.
  for (int attempt = 0; attempt < 3 && port_ < 0; ++attempt) {
    int port = FreeLoopbackPort();
    if (port <= 0) continue;
    Child::Options options;
    options.stdout_path = dir_.file("sink.log");
    options.stderr_path = dir_.file("sink.log");
    auto child = std::make_unique<Child>(
        std::vector<std::string>{kPython, script, "--port", std::to_string(port), "--dir",
                                 dir_.path()},
        options);
    if (WaitUntil(
            [&] { return !child->running() || FileExists(dir_.file("ready")); },
            std::chrono::seconds(120)) &&
        child->running()) {
      port_ = port;
      child_ = std::move(child);
    }
  }
}

SmtpSink::~SmtpSink() {
  if (child_ != nullptr) {
    child_->Signal(SIGTERM);
    child_->Wait(std::chrono::seconds(5));
  }
}

std::vector<SmtpSink::Message> SmtpSink::Messages() const {
  std::vector<Message> out;
  for (const std::string& base : Delivered(dir_.path())) {
    Message m;
    m.data = ReadFile(dir_.file(base + ".eml"));
    std::istringstream env(ReadFile(dir_.file(base + ".env")));
    for (std::string line; std::getline(env, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      auto inner = [&](size_t prefix) { return line.substr(prefix, line.size() - prefix - 1); };
      if (line.rfind("MAIL FROM:<", 0) == 0) m.mail_from = inner(11);
      if (line.rfind("RCPT TO:<", 0) == 0) m.rcpt_to.push_back(inner(9));
    }
    out.push_back(std::move(m));
  }
  return out;
}

bool SmtpSink::WaitForMessages(size_t count, std::chrono::milliseconds limit) const {
  return WaitUntil([&] { return Delivered(dir_.path()).size() >= count; }, limit);
}

}  // namespace ovktest

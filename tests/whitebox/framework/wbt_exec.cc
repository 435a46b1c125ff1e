// The argument vector of a program that a script starts.
#include <string.h>

#include "internal/wbt_host.h"

namespace wbt {

// Words of a wrapper command: split at single blanks.
static void SplitAtBlanks(const std::string& text, std::vector<std::string>* out) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t blank = text.find(' ', start);
    if (blank == std::string::npos) blank = text.size();
    if (blank > start) out->push_back(text.substr(start, blank - start));
    start = blank + 1;
  }
}

bool BuildExecArgs(const WBT_Handle* h, const char* line, const char* cwd,
                   std::vector<std::string>* argv, std::string* program) {
  argv->clear();
  std::string text = line != nullptr ? line : "";
  size_t blank = text.find(' ');
  std::string name = text.substr(0, blank);
  if (name.empty()) return false;
  std::string rest = blank == std::string::npos ? "" : text.substr(blank + 1);

  const char* wrapper = nullptr;
  if (h->target == nullptr || name == h->target) {
    if (h->purify_state && h->purify_command != nullptr)
      wrapper = h->purify_command;
    else if (h->profile_state && h->profile_command != nullptr)
      wrapper = h->profile_command;
  }
  if (wrapper != nullptr) {
    std::string w = wrapper;
    size_t wb = w.find(' ');
    *program = w.substr(0, wb);
    argv->push_back(*program);
    if (wb != std::string::npos) SplitAtBlanks(w.substr(wb + 1), argv);
    argv->push_back(name);
  } else {
    *program = name;
    argv->push_back(std::string(cwd != nullptr ? cwd : ".") + "/" + name);
  }
  if (h->print_state && h->print_string != nullptr) {
    argv->push_back("-9");
    argv->push_back(h->print_string);
  }
  size_t i = 0;
  while (i < rest.size()) {
    if (rest[i] == ' ') {
      ++i;
      continue;
    }
    if (rest[i] == '"') {
      size_t close = rest.find('"', i + 1);
      if (close == std::string::npos) close = rest.size();
      argv->push_back(rest.substr(i + 1, close - i - 1));
      i = close + 1;
    } else {
      size_t end = rest.find(' ', i);
      if (end == std::string::npos) end = rest.size();
      argv->push_back(rest.substr(i, end - i));
      i = end;
    }
  }
  return true;
}

}  // namespace wbt

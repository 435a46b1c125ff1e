// The configuration file read driver: maps the file and hands each option line to the
// cache. All parse state lives in the call, so reads may run concurrently.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config.h"
#include "internal/option_name.h"
#include "internal/retry_alloc.h"
#include "qzlog.h"
#include "torvo.h"

namespace {

using quillo::String;
using quillo::Vec;

constexpr size_t kQuoteBytes = 79;  // bytes of a line or value quoted in a message

#define READOPTION_ERR "func=_configdrv_file_readoption; error="

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

struct Option {
  String name;
  Vec<String> values;
};

enum class Step { kEnd, kNothing, kOption, kError };

class Parser {
 public:
  Parser(const char* data, size_t size) : cur_(data), end_(data + size) {}

  // Reads at most one option; logs and returns kError on a malformed line.
  Step Next(Option* out);

 private:
  void SkipBlanks() {
    while (cur_ < end_ && IsBlank(*cur_)) ++cur_;
  }
  void SkipLineEnds() {
    while (cur_ < end_ && (*cur_ == '\r' || *cur_ == '\n')) ++cur_;
  }
  // Length of the LF or CR LF at q, 0 when there is none.
  size_t LineEnd(const char* q) const {
    if (q < end_ && *q == '\n') return 1;
    if (q + 1 < end_ && q[0] == '\r' && q[1] == '\n') return 2;
    return 0;
  }
  bool NextLineBeginsWithBlank(const char* q) const {
    const char* r = q + LineEnd(q);
    return r < end_ && IsBlank(*r);
  }
  // At most kQuoteBytes from q, cut at the first CR or LF.
  String Quote(const char* q) const {
    size_t n = 0;
    size_t limit = static_cast<size_t>(end_ - q) < kQuoteBytes ? static_cast<size_t>(end_ - q)
                                                               : kQuoteBytes;
    while (n < limit && q[n] != '\r' && q[n] != '\n' && q[n] != '\0') ++n;
    return String(q, n);
  }
  bool ReadQuoted(String* value);
  Step Fail(const char* format, const char* at) {
    qzlog(nullptr, QZLOG_ERR, format, Quote(at).c_str());
    return Step::kError;
  }

  const char* cur_;
  const char* end_;
};

// cur_ is at the opening quote; on success it ends past the closing one.
bool Parser::ReadQuoted(String* value) {
  const char* q = cur_ + 1;
  for (;;) {
    if (q >= end_) return false;
    char c = *q;
    if (c == '"') break;
    if (c == '\0' || c == '\t' || c == '\n' || c == '\r') return false;
    if (c == '\\') {
      if (++q >= end_) return false;
      switch (*q) {
        case '"': c = '"'; break;
        case '\\': c = '\\'; break;
        case 'n': c = '\n'; break;
        case 'r': c = '\r'; break;
        case 't': c = '\t'; break;
        default: return false;
      }
    }
    value->push_back(c);
    ++q;
  }
  cur_ = q + 1;
  return true;
}

Step Parser::Next(Option* out) {
  const char* line = cur_;
  if (cur_ >= end_) return Step::kEnd;
  if (*cur_ == '!') {
    while (cur_ < end_ && *cur_ != '\n') ++cur_;
    SkipLineEnds();
    return Step::kNothing;
  }
  if (IsSpace(*cur_)) {
    SkipBlanks();
    if (LineEnd(cur_) == 0) return Fail(READOPTION_ERR "bad comment line; line=%s", line);
    SkipLineEnds();
    return Step::kNothing;
  }

  const char* q = cur_;
  while (q < end_ && quillo::IsOptionNameChar(*q)) ++q;
  if (q >= end_) return Fail(READOPTION_ERR "option name not followed by =value; line=%s", line);
  const size_t len = static_cast<size_t>(q - cur_);
  if (len == 0) return Fail(READOPTION_ERR "option name contains illegal character; line=%s", line);
  if (len >= quillo::kOptionNameLimit) {
    qzlog(nullptr, QZLOG_ERR, READOPTION_ERR "option name is too long; line=%s: maxoptionnamelength=%d",
          Quote(line).c_str(), static_cast<int>(quillo::kOptionNameLimit));
    return Step::kError;
  }
  if (!quillo::SemicolonsOpenLanguageSuffixes(cur_, len))
    return Fail(READOPTION_ERR "option name contains illegal character; line=%s", line);
  out->name.assign(cur_, len);
  out->values.clear();
  cur_ = q;
  SkipBlanks();
  if (cur_ >= end_ || *cur_ != '=')
    return Fail(READOPTION_ERR "option name should be followed by '='; line=%s", line);
  ++cur_;
  SkipBlanks();
  if (cur_ >= end_) return Step::kOption;

  for (;;) {
    String value;
    if (cur_ < end_ && *cur_ == '"') {
      if (!ReadQuoted(&value)) return Fail(READOPTION_ERR "error in reading value; data=%s", cur_);
    } else {
      const char* v = cur_;
      while (cur_ < end_ && *cur_ != '\0' && *cur_ != '\t' && *cur_ != '\n' && *cur_ != '\r' &&
             *cur_ != ' ' && *cur_ != '"' && *cur_ != ',' && *cur_ != '\\')
        ++cur_;
      value.assign(v, static_cast<size_t>(cur_ - v));
    }
    if (!value.empty()) out->values.push_back(std::move(value));

    SkipBlanks();
    if (cur_ >= end_) return Step::kOption;
    if (*cur_ != ',') {
      size_t eol = LineEnd(cur_);
      if (eol == 0) return Fail(READOPTION_ERR "unexpected character after value; data=%s", cur_);
      if (!NextLineBeginsWithBlank(cur_)) {
        SkipLineEnds();
        return Step::kOption;
      }
      cur_ += eol;
      SkipBlanks();
      if (cur_ >= end_ || *cur_ != ',')
        return Fail(READOPTION_ERR "invalid value list separator; data=%s", cur_);
    }
    ++cur_;  // the ","
    SkipBlanks();
    if (cur_ >= end_) return Step::kOption;
    if (size_t eol = LineEnd(cur_); eol != 0 && NextLineBeginsWithBlank(cur_)) {
      cur_ += eol;
      SkipBlanks();
    }
  }
}

// Maps path read-only; an empty file maps to nothing.
class MappedFile {
 public:
  ~MappedFile() {
    if (base_ != nullptr) munmap(base_, size_);
    if (fd_ >= 0) close(fd_);
  }
  // 0, or the fetch result with the message logged.
  int Open(const char* path) {
    fd_ = open(path, O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      qzlog(nullptr, QZLOG_ERR,
            "func=_configdrv_file_fetch; error=unable to open config file; file=%s; syserror=%m",
            path);
      return 1;
    }
    struct stat st;
    if (fstat(fd_, &st) != 0) return MapFailed(path);
    size_ = static_cast<size_t>(st.st_size);
    if (size_ == 0) return 0;
    void* base = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
    if (base == MAP_FAILED) return MapFailed(path);
    base_ = base;
    return 0;
  }
  const char* data() const { return static_cast<const char*>(base_); }
  size_t size() const { return base_ != nullptr ? size_ : 0; }

 private:
  int MapFailed(const char* path) {
    qzlog(nullptr, QZLOG_ERR,
          "func=_configdrv_file_fetch; error=unable to map config file; file=%s; syserr=%m", path);
    return 2;
  }
  int fd_ = -1;
  void* base_ = nullptr;
  size_t size_ = 0;
};

int FileFetch(config_driver* driver, config_setoption_fn set, void* context) {
  const char* path = static_cast<const char*>(driver->data);
  MappedFile file;
  if (int r = file.Open(path); r != 0) return r;
  Parser parser(file.data(), file.size());
  Option option;
  Vec<char*> values;
  for (;;) {
    switch (parser.Next(&option)) {
      case Step::kEnd:
        return 0;
      case Step::kError:
        return 1;
      case Step::kNothing:
        break;
      case Step::kOption:
        if (!option.values.empty() && set != nullptr) {
          values.clear();
          for (String& v : option.values) values.push_back(v.data());
          values.push_back(nullptr);
          set(context, option.name.c_str(), values.data());
        }
        break;
    }
  }
}

void FileFree(config_driver* driver) {
  if (driver == nullptr) return;
  std::free(driver->data);
  std::free(driver);
}

struct GetKey {
  const char* key;
  char* value = nullptr;
};

int GetKeySet(void* context, const char* name, char** values) {
  auto* g = static_cast<GetKey*>(context);
  if (std::strcmp(name, g->key) == 0) {
    std::free(g->value);
    g->value = xstrdup(values[0]);
  }
  return 0;
}

}  // namespace

extern "C" config_driver* config_readdriver_fileinit(const char* path) {
  if (path == nullptr || *path == '\0') {
    qzlog(nullptr, QZLOG_ERR, "func=config_readdriver_fileinit; error=need config file path");
    return nullptr;
  }
  struct stat st;
  if (stat(path, &st) != 0 || S_ISDIR(st.st_mode)) {
    qzlog(nullptr, QZLOG_ERR, "func=config_readdriver_fileinit; filename=%s; error=file doesn't exist",
          path);
    return nullptr;
  }
  auto* driver = static_cast<config_driver*>(xcalloc(1, sizeof(config_driver)));
  driver->fetch = FileFetch;
  driver->free = FileFree;
  driver->data = xstrdup(path);
  return driver;
}

extern "C" int configdrvr_file_getkey(const char* path, const char* key, char** out_value) {
  config_driver* driver = config_readdriver_fileinit(path);
  if (driver == nullptr) return 1;
  GetKey g{key != nullptr ? key : ""};
  int r = driver->fetch(driver, key != nullptr ? GetKeySet : nullptr, &g);
  driver->free(driver);
  if (r != 0) {
    std::free(g.value);
    return 2;
  }
  if (out_value != nullptr)
    *out_value = g.value;
  else
    std::free(g.value);
  return 0;
}

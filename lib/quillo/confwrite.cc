// The configuration write driver: edits one option of a configuration file in place
// and replaces the file atomically (temporary file in the same directory, fsync,
// rename), keeping its mode and owner.
#include "confwrite.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <string>
#include <vector>

#include "internal/option_name.h"

namespace {

using quillo::IsOptionNameChar;

// The reader's rule: name characters only, shorter than its limit, ";" only as the
// start of a ";lang-" suffix with something after it.
bool ValidName(const char* name) {
  size_t len = strlen(name);
  if (len == 0 || len >= quillo::kOptionNameLimit) return false;
  for (size_t i = 0; i < len; i++) {
    if (!IsOptionNameChar(name[i])) return false;
  }
  return quillo::SemicolonsOpenLanguageSuffixes(name, len);
}

bool NeedsQuotes(const std::string& v) {
  return v.find_first_of("\t\n\r \",\\") != std::string::npos;
}

std::string FormatLine(const char* name, const std::string& value) {
  std::string line = std::string(name) + " = ";
  if (!NeedsQuotes(value)) {
    line += value;
  } else {
    line += '"';
    for (char c : value) {
      switch (c) {
        case '"': line += "\\\""; break;
        case '\\': line += "\\\\"; break;
        case '\n': line += "\\n"; break;
        case '\r': line += "\\r"; break;
        case '\t': line += "\\t"; break;
        default: line += c;
      }
    }
    line += '"';
  }
  line += '\n';
  return line;
}

// A run of lines of the file: one definition (its option line and the continuation
// lines, which begin with a blank) or anything else (comments, empty lines).
struct Chunk {
  std::string text;
  std::string name;  // empty for a chunk that is not a definition
};

std::vector<Chunk> Split(const std::string& file) {
  std::vector<Chunk> chunks;
  size_t pos = 0;
  while (pos < file.size()) {
    size_t end = file.find('\n', pos);
    end = (end == std::string::npos) ? file.size() : end + 1;
    std::string line = file.substr(pos, end - pos);
    char first = line[0];
    bool continuation = (first == ' ' || first == '\t');
    if (continuation && !chunks.empty() && !chunks.back().name.empty()) {
      chunks.back().text += line;
    } else if (first != '!' && !continuation && first != '\r' && first != '\n') {
      size_t n = 0;
      while (n < line.size() && IsOptionNameChar(line[n])) n++;
      chunks.push_back({line, line.substr(0, n)});
    } else {
      chunks.push_back({line, std::string()});
    }
    pos = end;
  }
  return chunks;
}

struct FileDriver {
  config_writedriver base;
  std::string path;
};

int ReadWhole(const std::string& path, std::string* out, struct stat* st, bool* exists) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) return -1;
    *exists = false;
    out->clear();
    return 0;
  }
  *exists = true;
  if (fstat(fd, st) != 0) {
    int e = errno;
    close(fd);
    errno = e;
    return -1;
  }
  std::string data;
  char buf[8192];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      close(fd);
      errno = e;
      return -1;
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  *out = std::move(data);
  return 0;
}

// The file a path finally names, so that a symbolic link keeps pointing at it.
std::string Target(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) != nullptr) return resolved;
  return path;
}

int WriteReplacing(const std::string& path, const std::string& text, const struct stat* old) {
  std::string templ = path + ".XXXXXX";
  std::vector<char> name(templ.begin(), templ.end());
  name.push_back('\0');
  int fd = mkostemp(name.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) return -1;
  size_t off = 0;
  bool ok = true;
  while (ok && off < text.size()) {
    ssize_t n = write(fd, text.data() + off, text.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else off += static_cast<size_t>(n);
  }
  if (ok && old != nullptr) {
    // The owner first: a change of owner may clear set-id bits that the mode restores.
    if (fchown(fd, old->st_uid, old->st_gid) != 0) {
      // Only a privileged process may give a file away; the writer then keeps it.
    }
    ok = fchmod(fd, old->st_mode & 07777) == 0;
  }
  if (ok) ok = fsync(fd) == 0;
  int e = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    e = errno;
  }
  if (ok && rename(name.data(), path.c_str()) != 0) {
    ok = false;
    e = errno;
  }
  if (!ok) {
    unlink(name.data());
    errno = e;
    return -1;
  }
  return 0;
}

FileDriver* Self(config_writedriver* d) { return static_cast<FileDriver*>(d->data); }

// Rewrites the file with the definitions of name replaced by line (dropped when line is
// empty). *found tells whether the file defined the name.
int Edit(FileDriver* d, const char* name, const std::string& line, bool* found) {
  std::string path = Target(d->path);
  std::string file;
  struct stat st;
  bool exists = false;
  if (ReadWhole(path, &file, &st, &exists) != 0) return -1;
  std::vector<Chunk> chunks = Split(file);
  int last = -1;
  for (size_t i = 0; i < chunks.size(); i++) {
    if (chunks[i].name == name) last = static_cast<int>(i);
  }
  *found = last >= 0;
  if (!*found && line.empty()) return 0;

  std::string out;
  out.reserve(file.size() + line.size() + 1);
  for (size_t i = 0; i < chunks.size(); i++) {
    if (chunks[i].name != name) {
      out += chunks[i].text;
    } else if (static_cast<int>(i) == last) {
      out += line;
    }
  }
  if (!*found) {
    if (!out.empty() && out.back() != '\n') out += '\n';
    out += line;
  }
  return WriteReplacing(path, out, exists ? &st : nullptr);
}

int Store(config_writedriver* driver, const char* name, const char* value, int* out_replaced) {
  if (out_replaced != nullptr) *out_replaced = 0;
  if (driver == nullptr || name == nullptr || value == nullptr || !ValidName(name)) {
    errno = EINVAL;
    return -1;
  }
  bool found = false;
  try {
    if (Edit(Self(driver), name, FormatLine(name, value), &found) != 0) return -1;
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return -1;
  }
  if (out_replaced != nullptr) *out_replaced = found ? 1 : 0;
  return 0;
}

int Remove(config_writedriver* driver, const char* name, int* out_removed) {
  if (out_removed != nullptr) *out_removed = 0;
  if (driver == nullptr || name == nullptr || !ValidName(name)) {
    errno = EINVAL;
    return -1;
  }
  bool found = false;
  try {
    if (Edit(Self(driver), name, std::string(), &found) != 0) return -1;
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return -1;
  }
  if (out_removed != nullptr) *out_removed = found ? 1 : 0;
  return 0;
}

void Free(config_writedriver* driver) {
  if (driver != nullptr) delete Self(driver);
}

}  // namespace

extern "C" OVK_EXPORT config_writedriver* config_writedriver_fileinit(const char* path) {
  if (path == nullptr || *path == '\0') return nullptr;
  auto* d = new (std::nothrow) FileDriver();
  if (d == nullptr) return nullptr;
  d->base.store = Store;
  d->base.free = Free;
  d->base.remove = Remove;
  d->base.data = d;
  try {
    d->path = path;
  } catch (const std::bad_alloc&) {
    delete d;
    return nullptr;
  }
  return &d->base;
}

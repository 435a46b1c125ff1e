// The shared token registry. An entry's file name is "<tag>-<expiry>-<random>", the
// tag being a MAC of the token id under the provider's key (so that names reveal no
// id), and its text the lines "wjr1", the id, the principal, the expiry, then one
// line per property: name and value, each field base64url.
#include "internal/registry.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <random>

#include "internal/signed.h"

namespace idgate {
namespace {

constexpr const char* kKind = "wjr1";

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

bool Tag(const std::string& key, const std::string& id, std::string* tag) {
  std::string mac;
  if (!HmacSha256(key, "wjr1\n" + id, &mac)) return false;
  *tag = Hex(mac.substr(0, 16));
  return true;
}

// The expiry a name carries; false for names that are not entries.
bool ExpiryOf(const std::string& name, time_t* expires) {
  size_t a = name.find('-');
  size_t b = a == std::string::npos ? a : name.find('-', a + 1);
  if (name.empty() || name[0] == '.' || b == std::string::npos || b == a + 1) return false;
  char* end = nullptr;
  long long v = strtoll(name.c_str() + a + 1, &end, 10);
  if (end != name.c_str() + b) return false;
  *expires = static_cast<time_t>(v);
  return true;
}

// A temporary file (".name") left by a writer that died is stale with its entry.
bool Stale(const std::string& name, time_t now) {
  time_t expires = 0;
  const std::string entry = !name.empty() && name[0] == '.' ? name.substr(1) : name;
  return ExpiryOf(entry, &expires) && expires + kKeepAfterExpiry < now;
}

std::string Text(const Entry& e) {
  std::string t = std::string(kKind) + "\n" + Base64UrlEncode(e.id) + "\n" +
                  Base64UrlEncode(e.principal) + "\n" + std::to_string(e.expires) + "\n";
  for (const auto& [name, value] : e.properties)
    t += Base64UrlEncode(name) + " " + Base64UrlEncode(value) + "\n";
  return t;
}

bool Parse(const std::string& text, Entry* e) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) return false;  // every line ends with a newline
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  if (lines.size() < 4 || lines[0] != kKind || !Base64UrlDecode(lines[1], &e->id) ||
      !Base64UrlDecode(lines[2], &e->principal))
    return false;
  char* end = nullptr;
  e->expires = static_cast<time_t>(strtoll(lines[3].c_str(), &end, 10));
  if (lines[3].empty() || *end != '\0') return false;
  for (size_t i = 4; i < lines.size(); ++i) {
    size_t sp = lines[i].find(' ');
    std::string name;
    std::string value;
    if (sp == std::string::npos || !Base64UrlDecode(lines[i].substr(0, sp), &name) ||
        !Base64UrlDecode(lines[i].substr(sp + 1), &value) || name.empty())
      return false;
    e->properties[name] = value;
  }
  return true;
}

}  // namespace

bool RegistryOpen(const std::string& dir, time_t now) {
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  // Only a directory of this user that no one else may change holds the entries.
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & 077) != 0 || access(dir.c_str(), W_OK | X_OK) != 0)
    return false;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return false;
  while (struct dirent* ent = readdir(d)) {
    std::string name = ent->d_name;
    if (Stale(name, now)) unlink((dir + "/" + name).c_str());
  }
  closedir(d);
  return true;
}

bool RegistryName(const std::string& key, const std::string& id, time_t expires,
                  std::string* name) {
  std::string tag;
  if (!Tag(key, id, &tag)) return false;
  std::string bytes(8, '\0');
  try {
    std::random_device source;
    for (char& c : bytes) c = static_cast<char>(source());
  } catch (...) {
    return false;
  }
  *name = tag + "-" + std::to_string(static_cast<long long>(expires)) + "-" + Hex(bytes);
  return true;
}

bool RegistryWrite(const std::string& dir, const Entry& entry) {
  std::string final_path = dir + "/" + entry.name;
  std::string temp_path = dir + "/." + entry.name;
  int fd = open(temp_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  std::string text = Text(entry);
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temp_path.c_str(), final_path.c_str()) == 0;
  if (!ok) unlink(temp_path.c_str());
  return ok;
}

std::vector<Entry> RegistryTake(const std::string& dir, const std::string& key,
                                const std::string& id, time_t now) {
  std::vector<Entry> taken;
  std::string tag;
  if (!Tag(key, id, &tag)) return taken;
  tag += "-";
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return taken;
  while (struct dirent* ent = readdir(d)) {
    std::string name = ent->d_name;
    std::string path = dir + "/" + name;
    if (Stale(name, now)) {
      unlink(path.c_str());
      continue;
    }
    if (name.compare(0, tag.size(), tag) != 0) continue;
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    Entry e;
    // Whoever unlinks the file takes the entry; another process's notice may be first.
    bool parsed = Parse(text, &e);
    if (unlink(path.c_str()) != 0 || !parsed || e.id != id) continue;
    e.name = name;
    taken.push_back(std::move(e));
  }
  closedir(d);
  return taken;
}

}  // namespace idgate

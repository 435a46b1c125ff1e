// How a path stands to a directory: the real directories compared by device and inode,
// and the files of the directory searched for another name of the path's file.
#include "zradm_path.h"

#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

// Links followed on the way to a missing file, as the system's own limit.
constexpr int kMostLinks = 40;
// Directory levels below dir searched for another name of a file.
constexpr int kSearchDepth = 16;

// The real path of text: the longest part that exists, resolved, with the rest (not
// yet made) in *tail. A symbolic link to a missing file stands for that file.
bool Resolve(const char* text, std::string* real, std::string* tail) {
  std::string path = text[0] != '\0' ? text : ".";
  if (path[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) return false;
    path = std::string(cwd) + "/" + path;
  }
  tail->clear();
  for (int links = 0;;) {
    char buffer[PATH_MAX];
    if (realpath(path.c_str(), buffer) != nullptr) {
      *real = buffer;
      return true;
    }
    if (errno != ENOENT && errno != ENOTDIR) return false;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || path.size() <= 1) return false;
    const std::string in = slash == 0 ? "/" : path.substr(0, slash);
    char link[PATH_MAX];
    const ssize_t n = links < kMostLinks ? readlink(path.c_str(), link, sizeof link - 1) : -1;
    if (n > 0) {
      links++;
      link[n] = '\0';
      path = link[0] == '/' ? std::string(link) : in + "/" + link;
      continue;
    }
    *tail = path.substr(slash + 1) + (tail->empty() ? "" : "/" + *tail);
    path = in;
  }
}

bool Same(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the directory at real, or one of its parents, is the file id.
bool Within(const std::string& real, const struct stat& id) {
  for (std::string at = real;;) {
    struct stat st;
    if (stat(at.c_str(), &st) == 0 && Same(st, id)) return true;
    if (at == "/") return false;
    const size_t slash = at.rfind('/');
    at = slash == 0 ? "/" : at.substr(0, slash);
  }
}

// Whether a file below dir (symbolic links not followed, depth levels down at most) is
// the file id.
bool Holds(const std::string& dir, const struct stat& id, int depth) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return false;
  bool found = false;
  while (!found) {
    const struct dirent* e = readdir(d);
    if (e == nullptr) break;
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    const std::string at = dir + "/" + e->d_name;
    struct stat st;
    if (lstat(at.c_str(), &st) != 0 || st.st_dev != id.st_dev) continue;
    if (S_ISDIR(st.st_mode))
      found = depth > 0 && Holds(at, id, depth - 1);
    else
      found = st.st_ino == id.st_ino;
  }
  closedir(d);
  return found;
}

}  // namespace

extern "C" {

OVK_EXPORT int zradm_path_relation(const char* path, const char* dir) {
  if (path == nullptr || dir == nullptr) return ZRADM_PATH_APART;
  if (strcasecmp(path, dir) == 0) return ZRADM_PATH_SAME;
  std::string real_path, path_tail, real_dir, dir_tail;
  struct stat path_id, dir_id;
  if (!Resolve(path, &real_path, &path_tail) || !Resolve(dir, &real_dir, &dir_tail) ||
      !dir_tail.empty() || stat(real_dir.c_str(), &dir_id) != 0)
    return ZRADM_PATH_APART;
  const bool made = path_tail.empty() && stat(real_path.c_str(), &path_id) == 0;
  if (made && Same(path_id, dir_id)) return ZRADM_PATH_SAME;
  if (Within(real_path, dir_id)) return ZRADM_PATH_INSIDE;
  if (made && !S_ISDIR(path_id.st_mode) && path_id.st_nlink > 1 &&
      path_id.st_dev == dir_id.st_dev && Holds(real_dir, path_id, kSearchDepth))
    return ZRADM_PATH_INSIDE;
  if (made && Within(real_dir, path_id)) return ZRADM_PATH_HOLDS;
  return ZRADM_PATH_APART;
}

}  // extern "C"

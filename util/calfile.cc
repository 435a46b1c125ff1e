// File and path helpers over NSPR: separators, copy, rename with a saved destination,
// deletion of directories of files, numbered names and recursive directory creation.
#include "calfile.h"

#include <errno.h>
#include <prio.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "internal/calfile_copy.h"
#include "qzlog.h"

namespace {

constexpr int kFileMode = 0600;
constexpr int kDirMode = 0700;
constexpr PRInt32 kCopyChunk = 4096;

// Closes an NSPR descriptor on every way out.
class FileGuard {
 public:
  explicit FileGuard(PRFileDesc* fd) : fd_(fd) {}
  ~FileGuard() {
    if (fd_ != nullptr) PR_Close(fd_);
  }
  FileGuard(const FileGuard&) = delete;
  FileGuard& operator=(const FileGuard&) = delete;
  PRFileDesc* get() const { return fd_; }

 private:
  PRFileDesc* fd_;
};

std::string Join(const char* directory, const char* name) {
  return std::string(directory) + "/" + name;
}

bool Exists(const char* path) { return PR_Access(path, PR_ACCESS_EXISTS) == PR_SUCCESS; }

// The names of a directory's entries, skipping ".", ".." and hidden names. Read whole
// before anything is deleted.
std::vector<std::string> ListVisible(const char* directory) {
  std::vector<std::string> names;
  PRDir* dir = PR_OpenDir(directory);
  if (dir == nullptr) return names;
  while (PRDirEntry* entry = PR_ReadDir(dir, static_cast<PRDirFlags>(PR_SKIP_BOTH | PR_SKIP_HIDDEN)))
    names.emplace_back(entry->name);
  PR_CloseDir(dir);
  return names;
}

bool SameFile(const char* a, const char* b) {
  struct stat sa, sb;
  return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// 0 when the directory was made or a directory is already there, else the errno.
int MakeOne(const std::string& path) {
  if (mkdir(path.c_str(), kDirMode) == 0) return 0;
  int err = errno;
  if (err != EEXIST) return err;
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

int LogMkdirFailure(const std::string& path, int err) {
  errno = err;
  qzlog(nullptr, QZLOG_ERR | QZLOG_FAC_GENERAL, "%s: Unable to create directory %s: %m", "UTIL",
        path.c_str());
  return -1;
}

}  // namespace

namespace ovk::toolbox {

bool CopyFileData(PRFileDesc* in, PRFileDesc* out, PRInt64 size) {
  char buffer[kCopyChunk];
  PRInt64 remaining = size;
  while (remaining > 0) {
    PRInt32 want = remaining < kCopyChunk ? static_cast<PRInt32>(remaining) : kCopyChunk;
    PRInt32 got = PR_Read(in, buffer, want);
    if (got <= 0) return false;  // read error, or the source shrank meanwhile
    if (PR_Write(out, buffer, got) != got) return false;
    remaining -= got;
  }
  return true;
}

}  // namespace ovk::toolbox

extern "C" {

char* calfile_DosToUnixPath(char* path) {
  if (path == nullptr || *path == '\0') return path;
  if (path[1] == ':') memmove(path, path + 2, strlen(path + 2) + 1);
  char* p = path;
  for (; *p != '\0'; p++)
    if (*p == '\\') *p = '/';
  return p;
}

char* calfile_ToLocalPath(char* path) { return calfile_DosToUnixPath(path); }

char* calfile_UnixToDosPath(char* path) {
  if (path == nullptr) return path;
  char* p = path;
  for (; *p != '\0'; p++)
    if (*p == '/') *p = '\\';
  return p;
}

int calfile_CopyFile(const char* source, const char* destination, int keep_existing) {
  if (source == nullptr || destination == nullptr) return -1;
  if (keep_existing && Exists(destination)) return -1;
  PRFileInfo64 info;
  if (PR_GetFileInfo64(source, &info) != PR_SUCCESS || info.type != PR_FILE_FILE) return -1;
  // Truncating the source itself would lose its data.
  if (SameFile(source, destination)) return -1;
  FileGuard in(PR_Open(source, PR_RDONLY, 0));
  if (in.get() == nullptr) return -1;
  PRIntn flags = PR_RDWR | PR_CREATE_FILE | PR_TRUNCATE | (keep_existing ? PR_EXCL : 0);
  FileGuard out(PR_Open(destination, flags, kFileMode));
  if (out.get() == nullptr) return -1;
  return ovk::toolbox::CopyFileData(in.get(), out.get(), info.size) ? 0 : -1;
}

int calfile_CopySourceFile(const char* name, const char* from_directory, const char* to_directory) {
  if (name == nullptr || from_directory == nullptr || to_directory == nullptr) return -1;
  return calfile_CopyFile(Join(from_directory, name).c_str(), Join(to_directory, name).c_str(), 1);
}

int calfile_RenameFile(const char* from, const char* to) {
  if (from == nullptr || to == nullptr) return -1;
  if (!Exists(to)) return PR_Rename(from, to) == PR_SUCCESS ? 0 : -1;
  char saved[] = "tempXXXXXX";
  int fd = mkstemp(saved);
  if (fd < 0) return -1;
  close(fd);
  if (calfile_CopyFile(to, saved, 0) != 0) {
    unlink(saved);
    return -1;
  }
  PR_Delete(to);
  int result = PR_Rename(from, to) == PR_SUCCESS ? 0 : -1;
  if (result != 0) calfile_CopyFile(saved, to, 0);
  PR_Delete(saved);
  return result;
}

int calfile_RenameSourceFile(const char* name, const char* from_directory, const char* to_directory) {
  if (name == nullptr || from_directory == nullptr || to_directory == nullptr) return -1;
  return calfile_RenameFile(Join(from_directory, name).c_str(), Join(to_directory, name).c_str());
}

int calfile_DeleteFile(const char* path) {
  if (path == nullptr) return -1;
  return PR_Delete(path) == PR_SUCCESS ? 0 : -1;
}

int calfile_DeleteSourceFile(const char* name, const char* directory) {
  if (name == nullptr || directory == nullptr) return -1;
  return calfile_DeleteFile(Join(directory, name).c_str());
}

int calfile_delete_dir(const char* directory) {
  if (directory == nullptr) return 0;
  for (const std::string& name : ListVisible(directory))
    calfile_DeleteSourceFile(name.c_str(), directory);
  PR_RmDir(directory);
  return 0;
}

int calfile_delete_dir_recursive(const char* directory) {
  if (directory == nullptr) return 0;
  for (const std::string& name : ListVisible(directory))
    calfile_delete_dir(Join(directory, name.c_str()).c_str());
  PR_RmDir(directory);
  return 0;
}

int calfile_mktemp_filename(const char* prefix, const char* suffix, char* out, size_t size) {
  if (out == nullptr) return -1;
  if (prefix == nullptr) prefix = "";
  if (suffix == nullptr) suffix = "";
  if (size < strlen(prefix) + strlen(suffix) + 6) return -1;
  for (int n = 0; n <= 99999; n++) {
    snprintf(out, size, "%s%d%s", prefix, n, suffix);
    if (!Exists(out)) return 0;
  }
  return -1;
}

int calfile_mkdir_recursive(const char* path) {
  if (path == nullptr || *path == '\0') return LogMkdirFailure(path ? path : "", ENOENT);
  const std::string whole(path);
  if (MakeOne(whole) == 0) return 0;

  // The separators that end a parent, never inside a leading drive prefix.
  size_t first = whole.size() >= 2 && whole[1] == ':' ? 2 : 0;
  std::vector<size_t> cuts;
  for (size_t i = first; i < whole.size(); i++)
    if (whole[i] == '/' && i > 0) cuts.push_back(i);

  // Back from the end to the deepest parent that exists or can be made.
  size_t next = 0;
  for (size_t k = cuts.size(); k-- > 0;) {
    if (MakeOne(whole.substr(0, cuts[k])) == 0) {
      next = k + 1;
      break;
    }
  }
  // Then forward, one level at a time.
  for (size_t k = next; k < cuts.size(); k++) {
    std::string prefix = whole.substr(0, cuts[k]);
    int err = MakeOne(prefix);
    struct stat st;
    if (err != 0 && stat(prefix.c_str(), &st) != 0) return LogMkdirFailure(prefix, err);
  }
  int err = MakeOne(whole);
  return err == 0 ? 0 : LogMkdirFailure(whole, err);
}

}  // extern "C"

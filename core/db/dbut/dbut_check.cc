// Berkeley DB file headers and the checks that a database's files are there.

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "dbutfiles.h"
#include "internal/dbut_internal.h"

namespace {

constexpr size_t kHeaderSize = 256;
// A data file begins with its metadata page: LSN (8 bytes), page number, magic,
// version. A log file begins with a record header (previous offset, length, 4-byte
// checksum) and then its persistent header: magic, version.
constexpr size_t kMagicOffset = 12;

constexpr uint32_t kBtreeMagic = 0x053162;
constexpr uint32_t kHashMagic = 0x061561;
constexpr uint32_t kQamMagic = 0x042253;
constexpr uint32_t kLogMagic = 0x040988;

const char* const kKindNames[] = {"", "Btree", "Hash", "QAM", "Log", "Unknown"};

uint32_t Native(const unsigned char* p) {
  uint32_t v;
  memcpy(&v, p, sizeof v);
  return v;
}

uint32_t Swapped(const unsigned char* p) { return __builtin_bswap32(Native(p)); }

int KindOfMagic(uint32_t magic) {
  switch (magic) {
    case kBtreeMagic: return DBUT_DBFILE_BTREE;
    case kHashMagic: return DBUT_DBFILE_HASH;
    case kQamMagic: return DBUT_DBFILE_QAM;
    case kLogMagic: return DBUT_DBFILE_LOG;
    default: return DBUT_DBFILE_UNKNOWN;
  }
}

// The kind and version in a header: files are written in the byte order of the
// machine that made them, so both orders are tried.
void ReadHeader(const unsigned char* header, int* kind, int* version) {
  for (auto read : {Native, Swapped}) {
    int k = KindOfMagic(read(header + kMagicOffset));
    if (k != DBUT_DBFILE_UNKNOWN) {
      *kind = k;
      *version = static_cast<int>(read(header + kMagicOffset + 4));
      return;
    }
  }
  *kind = DBUT_DBFILE_UNKNOWN;
  *version = static_cast<int>(Native(header + kMagicOffset + 4));
}

}  // namespace

extern "C" {

OVK_EXPORT int get_dbfile_info(const char* path, int* kind, int* version) {
  if (path == nullptr || *path == '\0') {
    dbut::Notice("Empty dbfile name");
    return 1;
  }
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    dbut::Notice("Cannot open dbfile %s", path);
    return 1;
  }
  unsigned char header[kHeaderSize];
  size_t got = 0;
  while (got < kHeaderSize) {
    ssize_t n = read(fd, header + got, kHeaderSize - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  int saved = errno;
  close(fd);
  if (got < kHeaderSize) {
    errno = saved;
    perror("Invalid db header");
    dbut::Notice("Invalid db header");
    return 1;
  }
  int k = DBUT_DBFILE_UNKNOWN;
  int v = 0;
  ReadHeader(header, &k, &v);
  if (k == DBUT_DBFILE_UNKNOWN) dbut::Notice("Unknown dbfile format");
  if (kind != nullptr) *kind = k;
  if (version != nullptr) *version = v;
  dbut::Notice("dbfile %s - version is %d and type is %s", path, v, kKindNames[k]);
  return k == DBUT_DBFILE_UNKNOWN ? 1 : 0;
}

OVK_EXPORT int dbut_check_access(const char* directory, const char* const* files, int count,
                                 const char* log_prefix, const char* label, int verbose) {
  if (label == nullptr) label = "";
  DIR* dir = directory != nullptr ? opendir(directory) : nullptr;
  if (dir == nullptr) {
    dbut::Notice("%s database was not found or was not accessible", label);
    return 0;
  }
  bool failed = false;
  bool found = false;
  for (int i = 0; files != nullptr && i < count && files[i] != nullptr; i++) {
    std::string path = dbut::Join(directory, files[i]);
    if (dbut::Exists(path)) {
      found = true;
    } else {
      failed = true;
      if (verbose) {
        dbut::Notice("%s database file %s was not found or was not accessible", label,
                     path.c_str());
      }
    }
  }
  if (log_prefix != nullptr) {
    while (struct dirent* e = readdir(dir)) {
      if (!dbut::HasPrefix(e->d_name, log_prefix)) continue;
      std::string path = dbut::Join(directory, e->d_name);
      if (!dbut::Exists(path)) {
        failed = true;
        if (verbose) {
          dbut::Notice("%s database log file %s was not found or was not accessible", label,
                       path.c_str());
        }
      }
    }
  }
  closedir(dir);
  return !failed && found ? 1 : 0;
}

OVK_EXPORT int dbut_recover_check_files(const char* directory, int kind, int verbose) {
  switch (kind) {
    case DBUT_KIND_CALENDAR: {
      std::string home = directory != nullptr ? directory : dbut::CalendarHome();
      return dbut_check_access(home.c_str(), dbut::kCalCheckFiles, 8, "log.", "Calendar",
                               verbose)
                 ? 0
                 : -1;
    }
    case DBUT_KIND_SESSION: {
      if (directory != nullptr) {
        return dbut_check_access(directory, sessionDBFiles, 1, "log.", "Session", verbose) ? 0
                                                                                           : -1;
      }
      // Each daemon's store is checked where its directory exists; at least one must
      // be there and every one there must pass.
      std::string stores[2] = {dbut::HttpSessionDir(), dbut::AdminSessionDir()};
      int checked = dbut::AdminPortEnabled(1) ? 2 : 1;
      bool passed = false;
      for (int i = 0; i < checked; i++) {
        if (!dbut::IsDirectory(stores[i])) {
          if (verbose) {
            dbut::Notice("%s database was not found or was not accessible", "Session");
          }
          continue;
        }
        if (!dbut_check_access(stores[i].c_str(), sessionDBFiles, 1, "log.", "Session",
                               verbose)) {
          return -1;
        }
        passed = true;
      }
      return passed ? 0 : -1;
    }
    case DBUT_KIND_COUNTER: {
      std::string dir = directory != nullptr ? directory : dbut::kCounterDir;
      return dbut_check_access(dir.c_str(), statsCounterFiles, 1, "counter.", "Counter",
                               verbose)
                 ? 0
                 : -1;
    }
    default:
      return -1;
  }
}

}  // extern "C"

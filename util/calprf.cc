// Profiling output files: a free numbered ".prf" name per run, clearing a directory
// of them and joining them into one file.
#include "calprf.h"

#include <prerror.h>
#include <prio.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <string>
#include <vector>

#include "calfile.h"
#include "internal/calfile_copy.h"

namespace {

constexpr int kFileMode = 0600;
constexpr int kLastNumber = 9999;  // the number field holds four digits

std::string LocalPath(const char* path) {
  std::string copy(path);
  calfile_ToLocalPath(copy.data());
  return std::string(copy.c_str());
}

std::vector<std::string> PrfNames(const std::string& directory) {
  std::vector<std::string> names;
  PRDir* dir = PR_OpenDir(directory.c_str());
  if (dir == nullptr) return names;
  while (PRDirEntry* entry = PR_ReadDir(dir, PR_SKIP_BOTH))
    if (strstr(entry->name, ".prf") != nullptr) names.emplace_back(entry->name);
  PR_CloseDir(dir);
  return names;
}

void AppendFile(PRFileDesc* out, const std::string& path) {
  PRFileDesc* in = PR_Open(path.c_str(), PR_RDONLY, 0);
  if (in == nullptr) return;
  PRFileInfo64 info;
  // A read error or a short write ends this file's copy; the next file goes on.
  if (PR_GetOpenFileInfo64(in, &info) == PR_SUCCESS && info.type == PR_FILE_FILE)
    ovk::toolbox::CopyFileData(in, out, info.size);
  PR_Close(in);
}

}  // namespace

extern "C" {

PRFileDesc* calprf_GetUniqueFileDesc(const char* directory, const char* prefix) {
  PRFileDesc* standard_output = PR_GetSpecialFD(PR_StandardOutput);
  if (directory == nullptr || *directory == '\0') return standard_output;
  if (prefix == nullptr || *prefix == '\0') prefix = "calprf";
  std::string base = std::string(directory) + "/" + prefix;
  for (int n = 0; n <= kLastNumber; n++) {
    std::string name = LocalPath((base + std::to_string(n) + ".prf").c_str());
    if (PR_Access(name.c_str(), PR_ACCESS_EXISTS) == PR_SUCCESS) continue;
    PRFileDesc* fd = PR_Open(name.c_str(), PR_RDWR | PR_CREATE_FILE | PR_EXCL | PR_SYNC, kFileMode);
    if (fd != nullptr) return fd;
    // Taken by another process between the test and the creation: try the next one.
    if (PR_GetError() != PR_FILE_EXISTS_ERROR) return standard_output;
  }
  return standard_output;
}

void calprf_Initialize(const char* directory, int verbose) {
  if (directory == nullptr) return;
  if (verbose) fprintf(stderr, "calprf: Nuking prf files in directory %s\n", directory);
  for (const std::string& name : PrfNames(directory)) {
    if (verbose) fprintf(stderr, "calprf: Nuking prf files %s\n", name.c_str());
    calfile_DeleteSourceFile(name.c_str(), directory);
  }
}

void calprf_Aggregate(const char* directory, const char* output_file, int verbose) {
  if (directory == nullptr || output_file == nullptr) return;
  std::string output = LocalPath(output_file);
  PRFileInfo64 info;
  if (PR_GetFileInfo64(output.c_str(), &info) == PR_SUCCESS && info.type != PR_FILE_FILE) return;
  PRFileDesc* out = PR_Open(output.c_str(), PR_RDWR | PR_CREATE_FILE | PR_APPEND, kFileMode);
  if (out == nullptr) return;
  if (verbose) {
    fprintf(stderr, "calprf: Aggregating prf files to file %s\n", output_file);
    fprintf(stderr, "calprf: Aggregating prf files in directory %s\n", directory);
  }
  std::string dir = LocalPath(directory);
  std::vector<std::string> names = PrfNames(dir);
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return prf_string_compare(a.c_str(), b.c_str()) < 0;
  });
  for (const std::string& name : names) {
    if (verbose) fprintf(stderr, "calprf: Sucking in file %s\n", name.c_str());
    AppendFile(out, dir + "/" + name);
  }
  PR_Close(out);
}

int prf_string_compare(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return 0;
  return strcasecmp(a, b);
}

}  // extern "C"

// libFuzzer target of the whole parser entry: the first byte picks the input format
// and character set, the rest is the calendar text. Records are made through the
// store plug-in, loaded once from a temporary plug-in directory; the zone table is
// the generated zone file.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "caldb.h"
#include "calparser.h"
#include "calparser_tz.h"
#include "zrapi.h"

namespace {

void CopyFile(const std::string& from, const std::string& to, mode_t mode) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  out << in.rdbuf();
  out.close();
  chmod(to.c_str(), mode);
}

std::string fuzz_dir;

void RemoveFuzzDir() { std::filesystem::remove_all(fuzz_dir); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char tmpl[] = "/tmp/icalread-fuzz-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (dir == nullptr) abort();
  std::string base = dir;
  fuzz_dir = base;
  atexit(RemoveFuzzDir);
  mkdir((base + "/plugins").c_str(), 0700);
  mkdir((base + "/data").c_str(), 0700);
  CopyFile(ICALREAD_STORE_MODULE, base + "/plugins/zrledger.so", 0755);
  CopyFile(ICALREAD_TIMEZONES_FILE, base + "/data/timezones.ics", 0600);
  setenv("TZ", "America/New_York", 1);
  if (zrapi_init((base + "/plugins").c_str()) != 0 || zrapi_load_plugins(1) != 0 || check_db() != 1)
    abort();
  if (chdir(base.c_str()) != 0 || parser_init() != 0) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const int kFormats[] = {CALPARSER_FORMAT_ICAL, CALPARSER_FORMAT_ICAL_BEGIN,
                                 CALPARSER_FORMAT_XML, CALPARSER_FORMAT_ICAL};
  int format = kFormats[data[0] & 3];
  const char* charset = (data[0] & 4) ? "ISO-8859-1" : nullptr;
  protstream* stream = prot_readmap(reinterpret_cast<const char*>(data + 1), size - 1);
  array_t* components = nullptr;
  CALDB_CALPROPS calprops = {};
  uint32_t method = 0;
  int rc = calparser_prot_to_dbstruct(stream, &components, format, 0, charset, "Europe/Paris",
                                      (data[0] & 8) ? &calprops : nullptr, &method, nullptr);
  if (rc != 0 && rc != 2 && rc != 3) __builtin_trap();
  if (rc == 0 && array_count(components) != CALPARSER_ARRAY_COUNT) __builtin_trap();
  calparser_FreeComponentArrayAndDestroy(&components);
  prot_free(stream);
  // What the stream wrote into the record is released like the store would.
  CALDB_CALPROPS* owned = static_cast<CALDB_CALPROPS*>(malloc(sizeof calprops));
  *owned = calprops;
  owned->storeflags = 0;
  caldb_FreeCalProps(&owned);
  return 0;
}

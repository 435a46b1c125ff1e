// The disk monitor's measurement of a file system larger than 4 TiB, whose size in KB
// does not fit in 32 bits. statvfs is this test's own for the test's directory.
#include <dlfcn.h>
#include <string.h>
#include <sys/statvfs.h>

#include <string>

#include <gtest/gtest.h>

#include "monitors.h"
#include "ovk_testsupport.h"

namespace {
std::string big_volume;  // the path measured as an 8 TiB file system
}

extern "C" int statvfs(const char* path, struct statvfs* out) {
  if (big_volume.empty() || big_volume != path) {
    using Real = int (*)(const char*, struct statvfs*);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "statvfs"));
    return real(path, out);
  }
  memset(out, 0, sizeof *out);
  out->f_bsize = 4096;
  out->f_frsize = 4096;
  out->f_blocks = 2ULL << 30;  // 8 TiB
  out->f_bfree = 3ULL << 29;
  out->f_bavail = 1ULL << 30;  // 4 TiB
  return 0;
}

TEST(DiskSpace, SizesAboveFourTebibytesAreWholeKilobytes) {
  ovktest::TempDir dir("diskspace");
  big_volume = dir.path();
  unsigned long long total = 0;
  unsigned long long available = 0;
  ASSERT_EQ(0, diskavail_getpathinfo(big_volume.c_str(), &total, &available));
  big_volume.clear();
  EXPECT_EQ(8ULL << 30, total);
  EXPECT_EQ(4ULL << 30, available);
}

// Linked into every test program: a run whose tests all passed or were skipped, with at
// least one skipped, exits with 77, which ctest reports as skipped. A failure anywhere,
// also in a suite's set-up (whose tests Google Test marks as skipped), keeps the failing
// exit status, so ctest reports it as failed.
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

namespace {

class SkipStatus : public testing::EmptyTestEventListener {
  void OnTestProgramEnd(const testing::UnitTest& unit) override {
    if (unit.Passed() && unit.skipped_test_count() > 0) {
      std::fflush(nullptr);
      std::exit(77);
    }
  }
};

const bool registered = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new SkipStatus);
  return true;
}();

}  // namespace

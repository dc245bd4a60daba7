// main() of every test program. A run whose tests passed but skipped some
// exits with kSkippedExitCode so ctest shows it as skipped, not passed; when
// every test must run (CI), a skip left in any test fails the program.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/Require.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  // ctest runs some programs in parts by test name: a filter that no longer
  // matches any test would otherwise pass having run nothing.
  if (GTEST_FLAG_GET(filter) != "*" && testing::UnitTest::GetInstance()->test_to_run_count() == 0) {
    std::fprintf(stderr, "no test matches --gtest_filter=%s\n", GTEST_FLAG_GET(filter).c_str());
    return 1;
  }
  const int skipped = testing::UnitTest::GetInstance()->skipped_test_count();
  if (status != 0 || skipped == 0) return status;
  if (zonda::test::RequireAll()) {
    std::fprintf(stderr, "%d test(s) skipped, but CI=true or ZONDA_REQUIRE_ALL=1 requires every test to run\n",
                 skipped);
    return 1;
  }
  return zonda::test::kSkippedExitCode;
}

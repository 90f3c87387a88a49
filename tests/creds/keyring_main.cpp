// The keyring suites write to and clear the saved login's entry of whatever Secret Service is on
// the session bus. They run only on a bus of their own (with-keyring.sh,
// without-secret-service.sh), never against a developer's own keyring.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (std::getenv("QUENBAR_PRIVATE_SECRET_BUS") == nullptr) {
    std::fputs(
        "These tests change the Secret Service of the session bus. Run them through "
        "tests/creds/with-keyring.sh or tests/creds/without-secret-service.sh (ctest does).\n",
        stderr);
    return 1;
  }
  return RUN_ALL_TESTS();
}

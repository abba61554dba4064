#include "app/launch/instance_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "testing/temp_dir.h"

namespace tavlin {
namespace {

TEST(InstanceLock, ASecondLockOnTheSameFolderIsRefusedUntilTheFirstEnds) {
  tavlin_testing::TempDir dir;
  auto folder = dir / "Tavlin";
  auto first = lock_instance(folder);
  ASSERT_TRUE(std::holds_alternative<InstanceLock>(first));
  EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  EXPECT_TRUE(std::holds_alternative<AlreadyRunning>(lock_instance(folder)));
  // Another data folder is another instance.
  auto other = lock_instance(dir / "Other");
  ASSERT_TRUE(std::holds_alternative<InstanceLock>(other));
  ::close(std::get<InstanceLock>(other).fd);

  ::close(std::get<InstanceLock>(first).fd);
  auto again = lock_instance(folder);
  ASSERT_TRUE(std::holds_alternative<InstanceLock>(again));
  ::close(std::get<InstanceLock>(again).fd);
}

TEST(InstanceLock, AnUnusableFolderIsReportedNotFatal) {
  tavlin_testing::TempDir dir;
  tavlin_testing::write_file(dir / "file", "x");
  auto result = lock_instance(dir / "file" / "Tavlin");
  ASSERT_TRUE(std::holds_alternative<LockUnavailable>(result));
  EXPECT_FALSE(std::get<LockUnavailable>(result).error.empty());
}

}  // namespace
}  // namespace tavlin

/*
 * Tests ClipboardHistory::load against an in-memory database. One test seeds three rows and checks
 * that a limit keeps only the newest by copy time, not by id. It also checks that a negative
 * stored time reads back as the epoch. The other test drops the table so the read fails, then
 * checks for an empty list that still keeps the given change count and for the "tavlin: database:
 * " line on stderr.
 */
#include "app/clipboard/clipboard_history.h"

#include <gtest/gtest.h>

#include "store/database.h"

namespace tavlin::clipboard {
namespace {

TEST(ClipboardHistory, LoadsTheNewestClipsUpToTheLimit) {
  auto db = tavlin_store::open_in_memory();
  // The copied column is in milliseconds since the epoch, so the row order by time is 2, then 3,
  // then 1, which differs from the id order.
  ASSERT_TRUE(
      db.execute_batch("INSERT INTO clips (id, text, bundle, app, copied) VALUES "
                       "(1, 'old', NULL, NULL, -5),"
                       "(2, 'newest', 'org.kde.kate', 'Kate', 1700000000123),"
                       "(3, 'middle', NULL, 'Terminal', 1600000000000);"));
  // With a limit of 2, row 1 (copied at -5) falls off as the oldest, and 41 is taken as the
  // clipboard's count at launch.
  auto history = ClipboardHistory::load(db, 2, 41);
  EXPECT_EQ(history.last_change_count, 41u);
  EXPECT_FALSE(history.own_change_count);
  ASSERT_EQ(history.clips.size(), 2u);
  EXPECT_EQ(
      history.clips[0],
      (Clip{2, "newest", "org.kde.kate", "Kate",
            std::chrono::system_clock::time_point(std::chrono::milliseconds(1700000000123))}));
  EXPECT_EQ(history.clips[1].text, "middle");
  EXPECT_EQ(history.clips[1].bundle, std::nullopt);

  auto all = ClipboardHistory::load(db, 500, 0);
  ASSERT_EQ(all.clips.size(), 3u);
  // With room for all three, row 1 comes last, and its -5 ms maps to the epoch itself rather than
  // to a time before it.
  EXPECT_EQ(all.clips[2].copied, std::chrono::system_clock::time_point());  // -5 is the epoch
}

TEST(ClipboardHistory, AFailedReadGivesAnEmptyHistory) {
  auto db = tavlin_store::open_in_memory();
  // With the table gone, load's query fails.
  ASSERT_TRUE(db.execute_batch("DROP TABLE clips;"));
  ::testing::internal::CaptureStderr();
  auto history = ClipboardHistory::load(db, 500, 7);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(history.clips.empty());
  EXPECT_EQ(history.last_change_count, 7u);
  // rfind at position 0 returns 0 only when the message begins with the prefix.
  EXPECT_EQ(err.rfind("tavlin: database: ", 0), 0u) << err;
}

}  // namespace
}  // namespace tavlin::clipboard

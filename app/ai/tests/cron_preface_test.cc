/*
 * Checks `cron_preface`, which turns a cron line of five schedule fields, optionally followed by a
 * command, into a list of lines naming each field's meaning, giving nullopt when the line cannot
 * be read. It also checks `cron_value_name`, which names one value as a number, month or weekday.
 * The tests compare either the whole text or single lines within it.
 */
#include <gtest/gtest.h>

#include "app/ai/cron_preface.h"

namespace tavlin::ai {
namespace {

TEST(CronPreface, WorkdayMorning) {
  // Leading spaces and a trailing tab are ignored, and a weekday range is named from its first day
  // through its last.
  EXPECT_EQ(cron_preface("  0 9 * * 1-5\t"),
            "The cron fields are:\n"
            "- Minute `0`: minute 0\n"
            "- Hour `9`: hour 9\n"
            "- Day of month `*`: every day\n"
            "- Month `*`: every month\n"
            "- Day of week `1-5`: Monday through Friday");
}

TEST(CronPreface, FieldDescriptions) {
  // Each case puts the field into its position of "* * * * *".
  struct Case {
    int position;
    const char* field;
    const char* description;
  } cases[] = {
      {0, "*/15", "every 15 minutes"},
      {0, "0-30/10", "every 10 minutes, 0 through 30"},
      {0, "5/10", "every 10 minutes, 5"},
      {0, "*/0", "every 0 minutes"},
      {0, "*/+4294967295", "every 4294967295 minutes"},
      {0, "075", "minute 75"},
      {2, "1,15", "day 1, 15"},
      {2, "99", "day 99"},
      {3, "1,6,12", "January, June, December"},
      {4, "7", "Sunday"},
      {4, "0", "Sunday"},
      {4, "8", "Monday"},
      {4, "0-6/2", "every 2 weekdays, Sunday through Saturday"},
  };
  static constexpr const char* kTitles[] = {"Minute", "Hour", "Day of month", "Month",
                                            "Day of week"};
  // For example {2, "1,15", "day 1, 15"} builds "* * 1,15 * *" and expects the line "- Day of
  // month `1,15`: day 1, 15".
  for (const auto& c : cases) {
    std::string fields[5] = {"*", "*", "*", "*", "*"};
    fields[c.position] = c.field;
    const std::string line =
        fields[0] + " " + fields[1] + " " + fields[2] + " " + fields[3] + " " + fields[4];
    const auto preface = cron_preface(line);
    ASSERT_TRUE(preface.has_value()) << line;
    const std::string expected =
        "- " + std::string(kTitles[c.position]) + " `" + c.field + "`: " + c.description;
    // A line feed is added to both sides so only a whole line matches; "minute 7" cannot match
    // inside "minute 75".
    EXPECT_NE((*preface + "\n").find(expected + "\n"), std::string::npos) << *preface;
  }
}

TEST(CronPreface, UnreadableFieldsOrShapesGiveNothing) {
  for (const char* text :
       {"* * 1,,15 * *", "* * * 13 *", "* * * 0 *", "* * * * MON", "5- * * * *", "-5 * * * *",
        "*/x * * * *", "*/ * * * *", "*/4294967296 * * * *", "* * * *", "", "* * * * *\n* * * * *",
        "*/+ * * * *", "99999999999999999999 * * * *"}) {
    EXPECT_EQ(cron_preface(text), std::nullopt) << text;
  }
}

TEST(CronPreface, CommandAfterTheFields) {
  // Runs of white space inside the command become single spaces: "backup  --all" becomes "backup
  // --all".
  EXPECT_EQ(cron_preface("30 2 * * 0 /usr/bin/backup  --all"),
            "The cron fields are:\n- Minute `30`: minute 30\n- Hour `2`: hour 2\n"
            "- Day of month `*`: every day\n- Month `*`: every month\n"
            "- Day of week `0`: Sunday\n- Command: `/usr/bin/backup --all`");
}

TEST(CronValueName, Kinds) {
  EXPECT_EQ(cron_value_name(CronKind::Number, "+007"), "7");
  EXPECT_EQ(cron_value_name(CronKind::Number, "18446744073709551615"), "18446744073709551615");
  EXPECT_EQ(cron_value_name(CronKind::Number, "18446744073709551616"), std::nullopt);
  // Weekdays wrap by 7, as 8 gives Monday: 2^64 - 1 leaves remainder 1 when divided by 7, since
  // 2^3 leaves 1, so this also gives Monday.
  EXPECT_EQ(cron_value_name(CronKind::Weekday, "18446744073709551615"), "Monday");
  EXPECT_EQ(cron_value_name(CronKind::Month, "12"), "December");
  EXPECT_EQ(cron_value_name(CronKind::Month, "+"), std::nullopt);
  EXPECT_EQ(cron_value_name(CronKind::Number, ""), std::nullopt);
}

}  // namespace
}  // namespace tavlin::ai

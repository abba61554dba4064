/*
 * Tests the update module's small helpers: version parsing and comparison, URL checks and host
 * extraction, app-folder detection, and I/O error text. The table tests print the input of any
 * case that fails.
 */
#include <gtest/gtest.h>

#include "platform/update/update.h"

namespace tavlin_platform::update {
namespace {

using Numbers = std::vector<uint64_t>;

// As the cases expect: surrounding spaces are trimmed, one or more leading lowercase v's are
// dropped, and anything from '-' or '+' after a number is ignored. Each number must fit in uint64,
// so 2^64 is refused, and empty parts, an uppercase V, a sign at the start and other text are
// refused.
TEST(ParseVersion, ReadsNumbersAndRefusesTheRest) {
  const struct {
    const char* text;
    std::optional<Numbers> numbers;
  } cases[] = {
      {"1.3.0", Numbers{1, 3, 0}},
      {"  v1.4.0-beta.2 ", Numbers{1, 4, 0}},
      {"vv2+build.7", Numbers{2}},
      {"18446744073709551615", Numbers{UINT64_MAX}},
      {"18446744073709551616", std::nullopt},
      {"1..2", std::nullopt},
      {"1.x", std::nullopt},
      {"V1.2", std::nullopt},
      {"1.2.", std::nullopt},
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"+1.2", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_version(c.text), c.numbers) << c.text;
}

// Against 1.3.0, missing numbers count as zero, so 1.3 is equal. 1.10 is newer because numbers
// compare as numbers, not text, and a feed that does not parse is never newer.
TEST(VersionNewer, PadsWithZerosAndComparesNumberByNumber) {
  const struct {
    const char* feed;
    bool newer;
  } cases[] = {
      {"1.3.0", false}, {"1.3", false},   {"1.3.1", true}, {"2", true},
      {"v1.4", true},   {"1.2.9", false}, {"1.10", true},  {"not one", false},
  };
  for (const auto& c : cases) EXPECT_EQ(version_newer(c.feed, "1.3.0"), c.newer) << c.feed;
}

// Any https host passes, but plain http passes only when the host is exactly localhost or
// 127.0.0.1. Lookalike hosts, user-info before an '@', an uppercase scheme, other schemes and an
// empty host are refused.
TEST(UrlAllowed, HttpsOrPlainHttpToTheLoopbackHostItself) {
  using namespace std::string_view_literals;
  const struct {
    std::string_view url;
    bool allowed;
  } cases[] = {
      {"https://updates.example/tavlin/t.tar.gz", true},
      {"http://localhost:8000/latest.json", true},
      {"http://127.0.0.1:43210/x", true},
      {"http://127.0.0.1/x", true},
      {"http://updates.example/x", false},
      {"HTTPS://updates.example/x", false},
      {"http://localhost.evil.example/x", false},
      {"http://127.0.0.1.evil.example/x", false},
      {"http://localhost@evil.example/x", false},
      {"http://127.0.0.1:80@evil.example/x", false},
      {"ftp://localhost/x", false},
      {"https://", false},
      {"", false},
      // What follows a NUL is never fetched, and the host before it is not the URL's.
      {"https://updates.example\0.evil.example/x"sv, false},
  };
  for (const auto& c : cases) EXPECT_EQ(url_allowed(c.url), c.allowed) << c.url;
}

TEST(UrlHost, IsTheParsedHost) {
  // The port is dropped from the host, and text that does not parse gives an empty host.
  EXPECT_EQ(url_host("https://updates.example:8443/tavlin/latest.json"), "updates.example");
  EXPECT_EQ(url_host("not a url"), "");
}

TEST(AppFolder, IsTheParentOfTheProgramsFolderWhenItHoldsAManifest) {
  // No manifest can exist under /nonexistent, so the path is taken for a build.
  auto from_build = app_folder_of("/nonexistent/build/bin/Tavlin");
  ASSERT_FALSE(from_build);
  EXPECT_EQ(from_build.error(), "This Tavlin runs from a build, not an installed app");
}

TEST(IoErrorText, NamesARefusedAccessPlainly) {
  // A refused access gets its own lowercase text. Other errors keep the system's message.
  EXPECT_EQ(io_error_text(std::make_error_code(std::errc::permission_denied)), "permission denied");
  EXPECT_EQ(io_error_text(std::make_error_code(std::errc::no_such_file_or_directory)),
            "No such file or directory");
}

}  // namespace
}  // namespace tavlin_platform::update

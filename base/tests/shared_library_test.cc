/*
 * Tests SharedLibrary, which opens a library by name and binds function pointers from it. It also
 * tests library_functions, which fills a table of such pointers once through a callback and
 * returns the same table afterwards. A failure to open or to bind leaves ok() false, with an error
 * naming the missing library or symbol.
 */
#include "base/shared_library.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tavlin_base {
namespace {

// zlib: present wherever Qt is, and linked into no test.
constexpr const char* kPresent = "libz.so.1";

TEST(SharedLibrary, OpensALibraryAndBindsItsFunctions) {
  SharedLibrary zlib(kPresent);
  const char* (*version)() = nullptr;
  zlib.bind(version, "zlibVersion");
  ASSERT_TRUE(zlib.ok()) << zlib.error();
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(std::strncmp(version(), "1.", 2), 0) << version();
}

TEST(SharedLibrary, AMissingLibraryBindsNothingAndSaysWhy) {
  SharedLibrary missing("libtavlin-no-such-library.so.7");
  // Starts non-null so the test shows that a failed bind clears the pointer.
  size_t (*function)(const char*) = &std::strlen;
  missing.bind(function, "anything");
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(function, nullptr);
  EXPECT_NE(missing.error().find("libtavlin-no-such-library.so.7"), std::string::npos)
      << missing.error();
}

TEST(SharedLibrary, AMissingSymbolIsAFailureThatLaterSymbolsDoNotClear) {
  SharedLibrary zlib(kPresent);
  const char* (*missing)() = nullptr;
  const char* (*version)() = nullptr;
  zlib.bind(missing, "tavlin_no_such_function");
  // Bound after the failure, this one still succeeds.
  zlib.bind(version, "zlibVersion");
  EXPECT_EQ(missing, nullptr);
  EXPECT_NE(version, nullptr);
  EXPECT_FALSE(zlib.ok());
  EXPECT_NE(zlib.error().find("tavlin_no_such_function"), std::string::npos) << zlib.error();
}

struct Zlib {
  const char* (*version)() = nullptr;
};

// Counts calls to the fill callback across the whole test program; the check that it is 1 holds
// only while zlib() is called from a single test.
int zlib_binds = 0;

const Zlib* zlib() {
  return library_functions<Zlib>(kPresent, [](SharedLibrary& library, Zlib& f) {
    ++zlib_binds;
    library.bind(f.version, "zlibVersion");
    // Returning the library's error text passes any bind failure back to library_functions.
    return library.error();
  });
}

TEST(SharedLibrary, ATableIsFilledOnceAndKept) {
  const Zlib* first = zlib();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(zlib(), first);
  EXPECT_EQ(zlib_binds, 1);
  EXPECT_EQ(std::strncmp(first->version(), "1.", 2), 0);
}

TEST(SharedLibrary, ATableThatCannotBeFilledIsNoneWithTheReason) {
  struct Missing {
    int (*f)() = nullptr;
  };
  std::string why;
  auto bind = [](SharedLibrary& library, Missing& t) {
    library.bind(t.f, "f");
    return library.error();
  };
  // A table that cannot be filled comes back as nullptr, with the reason written to the optional
  // string.
  EXPECT_EQ(library_functions<Missing>("libtavlin-no-such-library.so.7", bind, &why), nullptr);
  EXPECT_NE(why.find("libtavlin-no-such-library.so.7"), std::string::npos) << why;
}

}  // namespace
}  // namespace tavlin_base

#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tavlin_testing {

// A fresh folder under the system temp folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Writes the bytes to the file, creating missing parent folders; fails the test
// when the write does not complete.
void write_file(const std::filesystem::path& path, std::string_view text);
// The file's bytes, or "" when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// What a shell command writes to standard output ("" when it cannot start).
std::string command_output(const std::string& command);

// Sets or unsets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);  // value nullptr unsets
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

}  // namespace tavlin_testing

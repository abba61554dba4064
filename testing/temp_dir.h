// Helpers shared by the tests of every module: temporary folders and files, counting what
// a text says, environment variables, and running programs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavlin_testing {

// A fresh folder under the system temp folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  // Under `parent` instead (another file system, say).
  explicit TempDir(const std::filesystem::path& parent);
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

// How often `part` occurs in `text` (a program's output, a log), overlaps counted.
size_t count_of(std::string_view text, std::string_view part);

// What a shell command writes to standard output ("" when it cannot start).
std::string command_output(const std::string& command);

struct ProgramResult {
  int status = -1;     // exit status; -1 when it did not exit normally
  std::string output;  // standard output
};

// Runs `argv[0]` (looked up in PATH) with `argv`, no shell, with `env`
// ("NAME=value") added to this process's environment; standard input is empty
// and standard error discarded.
ProgramResult run_program(const std::vector<std::string>& argv,
                          const std::vector<std::string>& env = {});

// In a forked child of a test running as root: gives up root for the user nobody (no
// supplementary groups); false when that cannot be done.
bool become_nobody();

// The full path of a program found in PATH, or nothing.
std::optional<std::string> find_program(std::string_view name);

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

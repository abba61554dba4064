// What the Calendar's tests of the real program on an X server share: screenshots on
// request and the events a calendar folder holds.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "testing/temp_dir.h"
#include "testing/x11_session.h"

namespace tavlin::testing {

// The screen into the file TAVLIN_SCREENSHOT names with `-what` before its extension, when
// it names one, once the frames under way have been drawn: for the eye, never for a test's
// outcome.
inline void screenshot(const std::string& what) {
  const char* shot = std::getenv("TAVLIN_SCREENSHOT");
  if (!shot) return;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::filesystem::path path = shot;
  path.replace_filename(path.stem().string() + "-" + what + path.extension().string());
  run("import -window root '" + path.string() + "'");
}

// The texts of the .ics files in `folder`.
inline std::vector<std::string> event_files(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error))
    if (it->path().extension() == ".ics") out.push_back(tavlin_testing::read_file(it->path()));
  return out;
}

}  // namespace tavlin::testing

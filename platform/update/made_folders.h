// What an update makes beside an install folder, written down before it makes it, so that a
// later check can remove what an update cut short left there, whatever it still holds (an old
// folder whose removal was killed after its manifest went, a copy killed halfway), and never
// anything else of those names: a folder of the user's, a link, another user's folder.
//
// The record, "update-folders" beside the install lock (in the user's cache), holds entries
// for paths beside install folders (".tavlin.new", ".tavlin.previous"):
//   - a folder's identity (its device, inode and time of birth), taken from the folder
//     itself before it is moved to the path, or just after it is made there: the folder at
//     the path with that identity, a folder of this user and no link, is the update's (a
//     folder made there later, even one given the same inode, is not);
//   - "being made": a folder is made at the path next, and the folder there is the update's
//     only while it is empty (an update stopped between making it and recording it).
// A path's entries are written to disk before its folder moves and dropped once it is gone,
// so every stop leaves the record naming what it left. The entries of a path are dropped
// too once another folder (or nothing) is found there. Only the holder of the install lock
// (install_folder.h) reads or writes the record.
#pragma once

#include <filesystem>
#include <system_error>

namespace tavlin_platform::update {

// The record's file for the update work folder `work_folder`: beside the install lock.
std::filesystem::path made_folders_record(const std::filesystem::path& work_folder);

// Records that the folder now at `folder` (no link) is the update's once at `at`: call it
// before moving it there, or just after making it there. The error when it cannot be
// recorded (nothing is then to be made at `at`).
std::error_code record_made_folder(const std::filesystem::path& work_folder,
                                   const std::filesystem::path& folder,
                                   const std::filesystem::path& at);

// Records that a folder is made at `at` next.
std::error_code record_making_folder(const std::filesystem::path& work_folder,
                                     const std::filesystem::path& at);

// Removes the update's folder at `at`, whatever it holds, and drops the entries of `at`:
// true when nothing is at `at` afterwards. Anything else there stays (false).
bool remove_made_folder(const std::filesystem::path& work_folder,
                        const std::filesystem::path& at);

}  // namespace tavlin_platform::update

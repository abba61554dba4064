#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "app/notepad/note_files.h"
#include "store/connection.h"
#include "store/queries.h"

namespace tavlin::accessories::notepad {

using tavlin_store::SearchHit;

// Brings the full-text index in line with a listing: notes whose time changed
// (in whole seconds) are read and stored again, rows of paths no longer listed
// go. Notes that cannot be read, or whose path is not valid UTF-8, stay out.
// A note larger than `kLargestNote` is not read: it is stored with its listed
// title and an empty body.
// Database failures are printed and the sync goes on.
void sync_note_index(const tavlin_store::Connection& db, const std::vector<NoteEntry>& notes);

// Runs a typed search over the index. None when the text is blank (no search);
// otherwise the hits, best first, that lie inside `folder` and still exist,
// their snippets on one line. Database failures are printed and give no hits.
std::optional<std::vector<SearchHit>> search(const tavlin_store::Connection& db,
                                             const std::filesystem::path& folder,
                                             std::string_view text);

// The notes to show: all of them without a search, else the note of each hit
// in hit order (hits without a listed note are left out).
std::vector<const NoteEntry*> visible_notes(const std::vector<NoteEntry>& notes,
                                            const std::optional<std::vector<SearchHit>>& hits);

}  // namespace tavlin::accessories::notepad

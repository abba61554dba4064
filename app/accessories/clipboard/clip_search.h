// Matching clips against the search text: every term of the search, lower-cased, must
// occur in the lower-cased clip. The lower-cased texts are kept between searches and made
// again only when the history changes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/clipboard/clipboard_history.h"

namespace tavlin::accessories::clipboard {

// The text in Unicode lower case, character by character (simple case mapping), so that
// a typed "i" finds "İ".
std::string lower_text(std::string_view text);

// The search's terms: lower-cased and split at Unicode White_Space, without empty pieces.
std::vector<std::string> search_terms(std::string_view search);

class ClipMatcher {
 public:
  // The indices of the clips that hold every term, in history order; all of them when
  // there are no terms. `revision` names the state of `clips` (ClipboardHistory::revision);
  // a new one lowers only the clips it has not seen.
  std::vector<size_t> match(const std::vector<tavlin::clipboard::Clip>& clips, uint64_t revision,
                            const std::vector<std::string>& terms);

 private:
  std::vector<std::string> lowered_;  // of the clips, in order
  std::vector<int64_t> ids_;          // their ids
  uint64_t revision_ = 0;
  bool valid_ = false;
};

// A row's title: the first line that is not blank, trimmed, at most 120 characters;
// empty when every line is blank. Lines end at line feeds (a carriage return before one is
// dropped).
std::string row_title(std::string_view text);

}  // namespace tavlin::accessories::clipboard

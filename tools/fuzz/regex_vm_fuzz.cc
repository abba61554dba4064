// Differential fuzzing of the regex engines: input is "pattern\0text". For a
// pattern RE2 runs exactly, our Pike VM must report the same matches with the
// same groups; any difference aborts. Other patterns only run on the VM.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "tools/regex_engine.h"
#include "tools/text.h"

namespace {

using tavlin_tools::regex_tool::CompiledPattern;
using tavlin_tools::regex_tool::Engine;
using tavlin_tools::regex_tool::GroupSpan;

std::vector<std::vector<GroupSpan>> all_matches(const CompiledPattern& pattern,
                                                std::string_view text) {
  std::vector<std::vector<GroupSpan>> out;
  pattern.for_each_match(
      text, true, [&](size_t, const std::vector<GroupSpan>& groups) { out.push_back(groups); });
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  if (split == std::string_view::npos || split > 300 || size - split > 2000) return 0;
  const std::string_view pattern = input.substr(0, split);
  const std::string_view text = input.substr(split + 1);
  auto automatic = CompiledPattern::compile(pattern);
  if (!automatic) return 0;
  const CompiledPattern* chosen = &*automatic;
  const auto found = all_matches(*chosen, text);
  // RE2 reads invalid UTF-8 byte by byte, the VM as U+FFFD: compare valid text only.
  if (chosen->uses_vm() || !tavlin_tools::is_valid_utf8(text)) return 0;
  auto forced = CompiledPattern::compile(pattern, Engine::Vm);
  if (!forced) return 0;  // over the VM's own memory bound
  const CompiledPattern* vm = &*forced;
  if (all_matches(*vm, text) != found) {
    std::fprintf(stderr, "RE2 and the VM differ on /%.*s/\n", static_cast<int>(pattern.size()),
                 pattern.data());
    std::abort();
  }
  return 0;
}

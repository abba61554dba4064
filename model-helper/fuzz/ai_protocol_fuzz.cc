// Fuzzes the request-line parser: whatever it accepts must survive being written
// again by the application's encoder and read back unchanged, and every reply built
// from it must encode to one line that the application's reader reads back.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "model-helper/protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  auto request = tavlin_ai::decode_request(line);
  if (!request) return 0;

  if (request->id >= 0) {
    auto again = tavlin_ai::encode_request(static_cast<std::uint64_t>(request->id), request->task,
                                           request->text, request->language);
    if (!again || again->back() != '\n' || again->find('\n') != again->size() - 1) std::abort();
    if (tavlin_ai::decode_request(*again) != request) std::abort();
  }

  auto reply = tavlin_ai::encode_reply({request->id, tavlin_ai::ReplyKind::Text, request->text});
  if (!reply || reply->find('\n') != reply->size() - 1) std::abort();
  auto read = tavlin_ai::decode_reply(*reply);
  if (!read || read->text != request->text || read->kind != tavlin_ai::ReplyKind::Text) {
    std::abort();
  }
  if (request->id >= 0 && read->id != static_cast<std::uint64_t>(request->id)) std::abort();
  return 0;
}

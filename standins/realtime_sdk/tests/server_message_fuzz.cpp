// Any bytes the service sends are read without reading past them, and a result always
// becomes a line that reads back as one JSON object.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "standins/realtime_sdk/json_value.h"
#include "standins/realtime_sdk/server_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace morvik::realtime_sdk;
  std::string_view text(reinterpret_cast<const char *>(data), size);
  ServerMessage m = ReadServerMessage(text);
  if (m.type == ServerMessage::Type::kResult) {
    auto line = JsonValue::Parse(m.line);
    if (!line || line->kind() != JsonValue::Kind::kObject || !line->FindString("text")) abort();
  }
  return 0;
}

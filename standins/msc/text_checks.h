// Checks of the two texts a caller hands over: the login text and the session parameters.
// Both are lists "key = value, key = value" (blanks around keys and values do not matter).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvik::standin::msc {

using KeyValues = std::vector<std::pair<std::string, std::string>>;

// Nullopt when an item is empty, lacks "=", or has an empty key or value.
std::optional<KeyValues> ParseKeyValues(std::string_view text);

// A login text names its app id (8 digits) and an existing work folder, nothing else.
// Answers the app id, or nullopt with *why set.
std::optional<std::string> CheckLoginText(const char *text, std::string *why);

// The session parameters hold exactly the keys and values of a plain-text GB2312 dictation
// session of 16 kHz Mandarin audio, in any order. False with *why set otherwise.
bool CheckSessionParams(const char *text, std::string *why);

}  // namespace morvik::standin::msc

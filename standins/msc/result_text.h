// The text an utterance is recognised as: its number, its length and its loudness, in code
// page 936, e.g. "第2句：时长1.5秒，峰值9000。".
#pragma once

#include <string>
#include <vector>

namespace morvik::standin::msc {

// `speech_ms` is shown in tenths of a second, rounded half up.
std::string UtteranceText(int number, int speech_ms, int peak);

// Cuts code page 936 text into `pieces` parts of near-equal character counts, never inside a
// double-byte character; fewer parts when the text has fewer characters.
std::vector<std::string> SplitIntoPieces(const std::string &gbk, int pieces);

}  // namespace morvik::standin::msc

// The font families installed for drawing text: what a font picker offers.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Every family name (in every language fontconfig knows it by) of the installed scalable
// fonts with TrueType or OpenType (CFF) outlines; bitmap and Type 1 fonts are left out.
// In fontconfig's order, duplicates included. Reads the configuration afresh on each call
// (FONTCONFIG_FILE is honoured), so it is not cheap. Any thread.
std::vector<std::string> ScalableFontFamilies();

}  // namespace platform

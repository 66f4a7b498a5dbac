// Operating-system version helpers. On Linux the program behaves as on the newer
// Windows versions it was written for, so IsVista is always true.
#pragma once

#include <string>

namespace chardata {

// True: the folder rules and defaults of the newer systems apply. Any thread.
bool IsVista();

// The first string when IsVista, else the second. Any thread.
std::string PickByVista(const std::string &onVista, const std::string &before);

}  // namespace chardata

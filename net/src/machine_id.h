// Identity of the client machine, sent with every recognition request as the device id.
#pragma once

#include <string>

// Sixteen "0" characters: the text "%08lx%08lx" of two zero values.
std::string GetMachineIdSuffix();

// The hardware address of the first non-loopback network interface with a non-zero
// 6-byte address, as "XX-XX-XX-XX-XX-XX" (upper-case hexadecimal), followed by the
// suffix. Without such an interface the id is the suffix alone. Always true.
// Any thread; holds no shared state.
bool GetMachineId(std::string *out);

// Formats six address bytes as "XX-XX-XX-XX-XX-XX".
std::string FormatHardwareAddress(const unsigned char bytes[6]);

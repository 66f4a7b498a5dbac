/*
 * Builds the device id from the first usable network hardware address followed by a sixteen-zero
 * suffix. GetMachineId asks FirstHardwareAddress for six bytes, formats them with
 * FormatHardwareAddress and appends GetMachineIdSuffix, walking the interface list afresh on each
 * call.
 */
#include "machine_id.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>

std::string GetMachineIdSuffix() {
  char text[32];
  snprintf(text, sizeof(text), "%08lx%08lx", 0UL, 0UL);
  // strnlen caps the suffix at sixteen characters, the width of the two eight-digit fields.
  return std::string(text, strnlen(text, 16));
}

std::string FormatHardwareAddress(const unsigned char bytes[6]) {
  // Six two-digit fields and five dashes take 17 characters plus the terminator, e.g. bytes 00 1A
  // 2B 3C 4D 5E give "00-1A-2B-3C-4D-5E".
  char text[18];
  snprintf(text, sizeof(text), "%02X-%02X-%02X-%02X-%02X-%02X", bytes[0], bytes[1], bytes[2],
           bytes[3], bytes[4], bytes[5]);
  return text;
}

namespace {

// The first interface (in the kernel's list order) that is not loopback and has a
// non-zero 6-byte link-layer address.
bool FirstHardwareAddress(unsigned char out[6]) {
  ifaddrs *list = nullptr;
  if (getifaddrs(&list) != 0) {
    perror("getifaddrs");
    return false;
  }
  bool found = false;
  for (ifaddrs *it = list; it != nullptr && !found; it = it->ifa_next) {
    // Only AF_PACKET entries carry a link-layer address, so other address families of the same
    // interface are skipped.
    if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_PACKET) continue;
    if ((it->ifa_flags & IFF_LOOPBACK) != 0) continue;
    const auto *ll = reinterpret_cast<const sockaddr_ll *>(it->ifa_addr);
    if (ll->sll_halen != 6) continue;
    static const unsigned char kZero[6] = {0, 0, 0, 0, 0, 0};
    if (memcmp(ll->sll_addr, kZero, 6) == 0) continue;
    memcpy(out, ll->sll_addr, 6);
    found = true;
  }
  freeifaddrs(list);
  return found;
}

}  // namespace

bool GetMachineId(std::string *out) {
  unsigned char bytes[6];
  std::string id;
  if (FirstHardwareAddress(bytes)) id = FormatHardwareAddress(bytes);
  id += GetMachineIdSuffix();
  if (out != nullptr) *out = id;
  return true;
}

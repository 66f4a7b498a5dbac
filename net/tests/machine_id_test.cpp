#include "machine_id.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

TEST(MachineId, SuffixIsSixteenZeros) {
  EXPECT_EQ(GetMachineIdSuffix(), "0000000000000000");
}

TEST(MachineId, FormatsSixBytesUpperCaseJoinedByDash) {
  struct Case {
    unsigned char bytes[6];
    const char *text;
  } cases[] = {
      {{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, "00-1A-2B-3C-4D-5E"},
      {{0xFF, 0xFE, 0x0A, 0xB0, 0x01, 0xC9}, "FF-FE-0A-B0-01-C9"},
  };
  for (const Case &c : cases) EXPECT_EQ(FormatHardwareAddress(c.bytes), c.text);
}

TEST(MachineId, HostIdIsAddressThenSuffixOrSuffixAlone) {
  std::string id;
  ASSERT_TRUE(GetMachineId(&id));
  static const std::regex kShape("^([0-9A-F]{2}-){5}[0-9A-F]{2}0{16}$|^0{16}$");
  EXPECT_TRUE(std::regex_match(id, kShape)) << id;
  EXPECT_NE(id.substr(0, 17), "00-00-00-00-00-00");
}

// Runs this test binary again inside a fresh network namespace (a user namespace gives
// the rights) in which `setup` has made the interfaces; the inner run writes the machine
// id it sees to a file, which is returned ("" when the run failed).
static std::string IdInNamespace(const std::string &setup, const std::string &filter) {
  std::string self(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (n <= 0) return "";
  self.resize(n);
  char out[] = "/tmp/machine_id_XXXXXX";
  int fd = mkstemp(out);
  if (fd < 0) return "";
  close(fd);
  std::string command = "unshare -rn sh -c '" + setup + " MORVIK_NETNS_OUT=" + out + " exec \"" +
                        self + "\" --gtest_filter=" + filter + "' >/dev/null 2>&1";
  std::string id;
  if (std::system(command.c_str()) == 0) {
    FILE *f = fopen(out, "r");
    char line[128] = "";
    if (f != nullptr && fgets(line, sizeof(line), f) != nullptr) id = line;
    if (f != nullptr) fclose(f);
  }
  unlink(out);
  return id;
}

static bool NamespacesAllowed() {
  return std::system("unshare -rn ip link add t0 type veth peer name t1 >/dev/null 2>&1") == 0;
}

// Inside the namespace: write the id for the outer run and stop.
static bool ReportIdIfInner() {
  const char *out = getenv("MORVIK_NETNS_OUT");
  if (out == nullptr) return false;
  std::string id;
  GetMachineId(&id);
  FILE *f = fopen(out, "w");
  if (f != nullptr) {
    fputs(id.c_str(), f);
    fclose(f);
  }
  return true;
}

TEST(MachineId, NamespaceWithVethOfKnownAddress) {
  if (ReportIdIfInner()) return;
  if (!NamespacesAllowed()) GTEST_SKIP() << "no network namespaces for this user";
  // Both ends get the address, so the kernel's interface order does not matter.
  EXPECT_EQ(IdInNamespace("ip link add v0 address 00:1a:2b:3c:4d:5e type veth peer name v1 "
                          "address 00:1a:2b:3c:4d:5e &&",
                          "MachineId.NamespaceWithVethOfKnownAddress"),
            "00-1A-2B-3C-4D-5E0000000000000000");
}

TEST(MachineId, NamespaceWithOnlyLoopbackGivesSuffixAlone) {
  if (ReportIdIfInner()) return;
  if (!NamespacesAllowed()) GTEST_SKIP() << "no network namespaces for this user";
  EXPECT_EQ(IdInNamespace("", "MachineId.NamespaceWithOnlyLoopbackGivesSuffixAlone"),
            "0000000000000000");
}

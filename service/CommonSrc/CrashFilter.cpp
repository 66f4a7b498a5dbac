#include "service/CommonSrc/CrashFilter.h"

#include <ucontext.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace ASR {
namespace {

// Only async-signal-safe calls from here on: no stdio, no allocation.
void Put(const char *text) {
  size_t left = std::strlen(text);
  while (left > 0) {
    ssize_t n = ::write(STDOUT_FILENO, text, left);
    if (n <= 0) return;
    text += n;
    left -= static_cast<size_t>(n);
  }
}

void PutHex(uintptr_t value) {
  char buf[2 * sizeof value + 1];
  char *p = buf + sizeof buf;
  *--p = '\0';
  do {
    *--p = "0123456789abcdef"[value & 0xF];
    value >>= 4;
  } while (value != 0);
  Put(p);
}

alignas(16) char g_alternateStack[64 * 1024];

}  // namespace

void CrashFilter(int signal_number, siginfo_t *info, void *context) {
  // The texts end in the two characters '/' and 'n' as front-end log scrapers know them.
  Put("Error   address   ");
  PutHex(reinterpret_cast<uintptr_t>(info != nullptr ? info->si_addr : nullptr));
  Put("/n");
  Put("CPU   register:/n");
  uintptr_t ax = 0, bx = 0, cx = 0, dx = 0;
#if defined(__x86_64__)
  if (context != nullptr) {
    const auto *uc = static_cast<const ucontext_t *>(context);
    ax = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RAX]);
    bx = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RBX]);
    cx = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RCX]);
    dx = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RDX]);
  }
#else
  (void)context;
#endif
  Put("eax   ");
  PutHex(ax);
  Put("   ebx   ");
  PutHex(bx);
  Put("   ecx   ");
  PutHex(cx);
  Put("   edx   ");
  PutHex(dx);
  Put("/n");
  // The handler was installed with SA_RESETHAND: the signal's default action is back.
  // A fault repeats when the instruction runs again; a sent signal is raised once more
  // and delivered when the handler returns.
  if (info == nullptr || info->si_code <= 0) ::raise(signal_number);
}

void InstallCrashFilter() {
  stack_t stack{};
  stack.ss_sp = g_alternateStack;
  stack.ss_size = sizeof g_alternateStack;
  ::sigaltstack(&stack, nullptr);
  struct sigaction sa {};
  sa.sa_sigaction = CrashFilter;
  sa.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) ::sigaction(sig, &sa, nullptr);
}

}  // namespace ASR

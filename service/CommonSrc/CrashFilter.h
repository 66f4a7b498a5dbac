// The service's last word on a fatal fault: a handler for the fatal signals that prints
// the faulting address and four general registers to standard output and then lets the
// process end by the same signal (no dump of its own; the system's core handling applies).
#pragma once

#include <csignal>

namespace ASR {

// Installs CrashFilter for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT, on an alternate
// stack for the calling thread so a stack overflow there is reported too.
void InstallCrashFilter();

void CrashFilter(int signal_number, siginfo_t *info, void *context);

}  // namespace ASR

// The start-up of Sonivex, called by the program's main:
//   Sonivex RESULT_PIPE MESSAGE_PIPE START_BY
// The front end has created (or is about to create) the two FIFOs in the pipe folder; the
// service reads its settings, waits for both pipes, opens the message pipe for reading and
// the result pipe for writing, starts the command reader, opens every configured
// microphone and then waits for a line on standard input, SIGINT or SIGTERM ("服务退出",
// exit code 1), or for an end that closes the devices first (ServiceShutdown.h), which the
// main thread carries out. At the end of standard input it keeps waiting.
#pragma once

namespace ASR {

int SonivexMain(int argc, char **argv);

}  // namespace ASR

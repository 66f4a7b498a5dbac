// One block of audio through an engine of the in-process API, with the engine's results
// copied into the caller's buffer within its capacity. Each engine kind hands its results
// out in its own form; this is where the API meets each adapter.
#pragma once

#include "service/CommonSrc/ASRXX.h"

namespace ASR {

// Recognises `length` bytes at data (data null: the end of the utterance or stream) with an
// engine of ASRXXOpen kind `kind`. outBuf is null or holds `capacity` bytes; *outLen (when
// given) becomes the bytes written, except for the cloud engine, which writes nothing and
// leaves it. The engine's answer.
int RunEngineBlock(ASRXX &engine, int kind, void *data, int length, void *outBuf, int capacity,
                   int *outLen);

}  // namespace ASR

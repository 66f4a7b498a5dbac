// An engine without a recogniser, for tests and for trying the capture pipeline without
// a server: it keeps a record of what the pipeline gave it (the open arguments, the
// role, every push and every chunk) and answers the codes it is told to.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "service/CommonSrc/ASRXX.h"
#include "service/CommonSrc/EngineMaker.h"

namespace ASR {

class TestEngine : public ASRXX {
 public:
  // How the engine answers.
  struct Behaviour {
    int openAnswer = 1;       // anything else leaves the engine closed
    int recognizeAnswer = 1;  // every Recognize's answer
    // Every this many chunks (0: never) a result {"chunk":N,"peak":P} goes to the
    // callback: the chunk count and the largest sample magnitude of the last chunk.
    int resultEvery = 0;
    bool keepChunks = true;  // false: count chunk bytes only (long runs)
    // Runs inside Recognize, on the worker, with the chunk's number (from 1).
    std::function<void(int chunk)> onRecognize;
  };

  // What the pipeline did to the engine; it outlives the engine.
  struct Record {
    mutable std::mutex mutex;
    int asrType = 0;
    uint32_t chunkSize = 0;
    int64_t deviceHandle = 0;
    int channelCode = 0;
    std::string hostPort;
    std::string role;              // of the last Start
    std::vector<uint32_t> pushes;  // accepted push lengths
    uint64_t pushedBytes = 0;
    std::string audio;  // every chunk as received, in order
    int chunks = 0;
    uint64_t chunkBytes = 0;
    int starts = 0, stops = 0, closes = 0;
    bool destroyed = false;

    int Chunks() const;
    // Bytes pushed but not yet recognised.
    uint64_t Backlog() const;
    std::string Audio() const;
    std::vector<uint32_t> Pushes() const;
  };

  TestEngine(int asrType, Behaviour behaviour, std::shared_ptr<Record> record);
  ~TestEngine() override;

  int Open(int64_t deviceHandle, int channelCode, const char *hostPort,
           ASRResultCallback callback) override;
  int Start(const char *role) override;
  int PushAudio(const void *data, uint32_t len) override;
  int Stop() override;
  int Close() override;
  int Recognize(void *data, int len, void *outBuf, int *outLen) override;

  // A maker of test engines that all behave alike; each new engine's record is appended
  // to made->records (when made is given).
  struct Made {
    std::mutex mutex;
    std::vector<std::shared_ptr<Record>> records;
    std::shared_ptr<Record> At(size_t i);
    size_t Count();
  };
  static EngineMaker Maker(Behaviour behaviour, std::shared_ptr<Made> made);

 private:
  const Behaviour m_behaviour;
  const std::shared_ptr<Record> m_record;
  std::mutex m_csEngine;  // the engine's own lock for Open, Recognize and Close
};

}  // namespace ASR

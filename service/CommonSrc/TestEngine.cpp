/*
 * Implements the recording test engine. Start, PushAudio and Stop first run ASRXX's own handling,
 * and what it accepted is then written into the shared Record under the record's mutex, so a test
 * can read the record while the worker runs or after the engine is gone. Open, Close and Recognize
 * take m_csEngine first and the record's mutex inside it; DeliverResult runs only after m_csEngine
 * is released. Maker returns a factory that gives each engine a fresh Record and appends it to
 * Made's list in creation order.
 */
#include "service/CommonSrc/TestEngine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace ASR {

int TestEngine::Record::Chunks() const {
  std::lock_guard<std::mutex> lock(mutex);
  return chunks;
}

uint64_t TestEngine::Record::Backlog() const {
  std::lock_guard<std::mutex> lock(mutex);
  // pushedBytes counts accepted pushes and chunkBytes what Recognize received. For example, pushes
  // of 16000 and 16000 with three 8192-byte chunks recognised give 32000 - 24576 = 7424 bytes
  // still waiting.
  return pushedBytes - chunkBytes;
}

std::string TestEngine::Record::Audio() const {
  std::lock_guard<std::mutex> lock(mutex);
  return audio;
}

std::vector<uint32_t> TestEngine::Record::Pushes() const {
  std::lock_guard<std::mutex> lock(mutex);
  return pushes;
}

TestEngine::TestEngine(int asrType, Behaviour behaviour, std::shared_ptr<Record> record)
    : ASRXX(ChunkSizeFor(asrType)), m_behaviour(std::move(behaviour)), m_record(std::move(record)) {
  std::lock_guard<std::mutex> lock(m_record->mutex);
  m_record->asrType = asrType;
  m_record->chunkSize = ChunkSize();
}

TestEngine::~TestEngine() {
  // Stop runs before destroyed is set, so a stop made by the destructor is already counted when a
  // test sees destroyed; it counts only when ASRXX::Stop answers 1.
  Stop();
  std::lock_guard<std::mutex> lock(m_record->mutex);
  m_record->destroyed = true;
}

int TestEngine::Open(int64_t deviceHandle, int channelCode, const char *hostPort,
                     ASRResultCallback callback) {
  std::lock_guard<std::mutex> engine(m_csEngine);
  {
    std::lock_guard<std::mutex> lock(m_record->mutex);
    // The arguments are recorded before openAnswer is checked, so a test can see what a refused
    // Open was given.
    m_record->deviceHandle = deviceHandle;
    m_record->channelCode = channelCode;
    m_record->hostPort = hostPort != nullptr ? hostPort : "";
  }
  // Any answer other than 1 returns at once, without MarkOpened.
  if (m_behaviour.openAnswer != 1) return m_behaviour.openAnswer;
  MarkOpened(deviceHandle, channelCode, callback);
  return 1;
}

int TestEngine::Start(const char *role) {
  const int answer = ASRXX::Start(role);
  std::lock_guard<std::mutex> lock(m_record->mutex);
  m_record->role = role != nullptr ? role : "";
  ++m_record->starts;
  return answer;
}

int TestEngine::PushAudio(const void *data, uint32_t len) {
  const int answer = ASRXX::PushAudio(data, len);
  // Only pushes the base accepted are recorded, so pushes and pushedBytes match what it took.
  if (answer == 1) {
    std::lock_guard<std::mutex> lock(m_record->mutex);
    m_record->pushes.push_back(len);
    m_record->pushedBytes += len;
  }
  return answer;
}

int TestEngine::Stop() {
  const int answer = ASRXX::Stop();
  if (answer == 1) {
    std::lock_guard<std::mutex> lock(m_record->mutex);
    ++m_record->stops;
  }
  return answer;
}

int TestEngine::Close() {
  std::lock_guard<std::mutex> engine(m_csEngine);
  // Counts every call and answers 1, even for an engine that never opened.
  m_bOpened = false;
  std::lock_guard<std::mutex> lock(m_record->mutex);
  ++m_record->closes;
  return 1;
}

int TestEngine::Recognize(void *data, int len, void * /*outBuf*/, int * /*outLen*/) {
  std::unique_lock<std::mutex> engine(m_csEngine);
  const auto *samples = static_cast<const int16_t *>(data);
  int peak = 0;
  // len / 2 samples, so an odd trailing byte is ignored; abs on int keeps -32768 as 32768.
  for (int i = 0; i < len / 2; ++i) peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
  int chunk;
  {
    std::lock_guard<std::mutex> lock(m_record->mutex);
    // With keepChunks false, audio stays empty while chunks and chunkBytes still grow.
    if (m_behaviour.keepChunks) m_record->audio.append(static_cast<const char *>(data), len);
    m_record->chunkBytes += static_cast<uint64_t>(len);
    chunk = ++m_record->chunks;
  }
  if (m_behaviour.onRecognize) m_behaviour.onRecognize(chunk);
  // With resultEvery 3, results go out at chunks 3, 6, 9 and so on.
  if (m_behaviour.resultEvery > 0 && chunk % m_behaviour.resultEvery == 0) {
    char text[64];
    std::snprintf(text, sizeof text, "{\"chunk\":%d,\"peak\":%d}", chunk, peak);
    // m_csEngine is released before the result is delivered, so the engine lock is not held during
    // delivery.
    engine.unlock();
    DeliverResult(text);
  }
  return m_behaviour.recognizeAnswer;
}

std::shared_ptr<TestEngine::Record> TestEngine::Made::At(size_t i) {
  std::lock_guard<std::mutex> lock(mutex);
  // An index past the end gives null, so a test can poll before the engine exists.
  return i < records.size() ? records[i] : nullptr;
}

size_t TestEngine::Made::Count() {
  std::lock_guard<std::mutex> lock(mutex);
  return records.size();
}

EngineMaker TestEngine::Maker(Behaviour behaviour, std::shared_ptr<Made> made) {
  // The lambda keeps its own copy of behaviour and shares made; the string and int arguments are
  // ignored.
  return [behaviour, made](int asrType, const std::string &, int) -> std::unique_ptr<ASRXX> {
    auto record = std::make_shared<Record>();
    if (made) {
      std::lock_guard<std::mutex> lock(made->mutex);
      made->records.push_back(record);
    }
    return std::make_unique<TestEngine>(asrType, behaviour, record);
  };
}

}  // namespace ASR

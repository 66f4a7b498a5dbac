// Protocol cost per audio chunk: what the proxy does before sending and after receiving.
#include <benchmark/benchmark.h>

#include <string>

#include "protocol/envelope.h"

namespace {

using namespace nimbrel::protocol;  // NOLINT: benchmark

constexpr size_t kChunkBytes = 8 * 1024;

// Builds the request of one chunk, as the proxy does, and serialises the envelope.
void BM_BuildAndSerializeRequest(benchmark::State &state) {
  const std::string audio(kChunkBytes, '\x5a');
  envelope::AccessFields access;
  access.property = "chinese_16k_common,need_nlu=no";
  access.udid = "0:5254001a2b3c";
  std::string bytes;
  for (auto _ : state) {
    QalvoRequestMessage inner;
    inner.set_identify("1234_5678_20261214150102_42,task=recognise");
    inner.set_cap_name("asr.cloud.freetalk");
    inner.set_data(audio);
    inner.set_data_len(static_cast<int32_t>(audio.size()));
    inner.set_task_config("capkey=asr.cloud.freetalk,audioformat=pcm16k16bit");
    inner.set_chunk_no(-1);
    MessageHeader header;
    envelope::Status s = envelope::BuildRecogRequest(inner, access, &header);
    if (s.ok()) s = envelope::Serialize(header, &bytes);
    if (!s.ok()) state.SkipWithError(s.detail.c_str());
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kChunkBytes);
  state.counters["request_bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_BuildAndSerializeRequest);

// A freetalk reply of one segment with `sentences` sentences, each with an element list of
// eight elements, serialised as the server sends it.
std::string FreetalkReply(int sentences) {
  using R = QalvoResponseMessage;
  R inner;
  inner.set_identify("1234_5678_20261214150102_42,task=recognise");
  inner.set_error_no(0);
  inner.set_error_desc("success");
  inner.set_process_time(40);
  inner.set_result_token("token-0001");
  inner.set_recog_status(0x2);
  inner.set_nenginetype(R::QALVO_ENGINE_FREETALK);
  auto *tree = inner.mutable_sfreetalkresult();
  tree->set_nsegmentcount(1);
  auto *segment = tree->add_psegmentlist();
  segment->set_nstarttime(0);
  segment->set_nendtime(2560);
  segment->set_nresultcount(sentences);
  for (int i = 0; i < sentences; ++i) {
    auto *sentence = segment->add_psentenceresults();
    sentence->set_psztext("recognised text of a candidate sentence");
    sentence->set_nscore(90 - i);
    auto *list = segment->add_pelementlistresults();
    list->set_nelementcount(8);
    for (int j = 0; j < 8; ++j) {
      auto *e = list->add_pelementlist();
      e->set_nstarttime(j * 320);
      e->set_nendtime(j * 320 + 300);
      e->set_nscore(80);
      e->set_nposintext(j * 4);
      e->set_ncountintext(4);
      e->set_nflag(0);
    }
  }
  envelope::ReplyFields fields;
  fields.token = "server-token";
  MessageHeader header;
  std::string bytes;
  envelope::Status s = envelope::BuildRecogReply(fields, inner, &header);
  if (s.ok()) s = envelope::Serialize(header, &bytes);
  return s.ok() ? bytes : std::string();
}

// Parses a reply envelope and its inner response, as the transport and the proxy do.
void BM_ParseReply(benchmark::State &state) {
  const std::string bytes = FreetalkReply(static_cast<int>(state.range(0)));
  if (bytes.empty()) state.SkipWithError("reply does not build");
  for (auto _ : state) {
    MessageHeader header;
    QalvoResponseMessage inner;
    envelope::Status s = envelope::Parse(bytes.data(), bytes.size(), &header);
    if (s.ok()) s = envelope::ReadRecogReply(header, nullptr, &inner);
    if (!s.ok()) state.SkipWithError(s.detail.c_str());
    benchmark::DoNotOptimize(inner.sfreetalkresult().nsegmentcount());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
  state.counters["reply_bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_ParseReply)->Arg(1)->Arg(5);

}  // namespace

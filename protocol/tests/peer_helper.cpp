// The C++ side of the cross-language test (peer_test.py): writes the envelopes our
// builders make and reads envelopes that another implementation made, printing what our
// readers found as JSON.
//
//   peer_helper write-request FILE   request envelope with fixed content (peer_test.py knows it)
//   peer_helper write-reply FILE     reply envelope with an analysis tree
//   peer_helper read-request FILE    {"status": ..., "access": {...}, "inner": {...}}
//   peer_helper read-reply FILE      the same, plus "has_nEngineType"
//   peer_helper reencode FILE OUT    parse an envelope and write it serialised again
//
// "status" is "ok" or the envelope::ErrorName of the failure; an incomplete message is null. Exit
// status 0 unless the command itself could not run (bad arguments, unreadable file).
#include <google/protobuf/util/json_util.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "platform/fs/whole_file.h"
#include "protocol/envelope.h"

namespace {

using namespace nimbrel::protocol;  // NOLINT: test tool

bool ReadFile(const char *path, std::string *out) {
  return platform::ReadWholeFile(path, size_t{64} << 20, *out) == platform::ReadResult::kOk;
}

bool WriteFile(const char *path, const std::string &bytes) {
  return platform::WriteFileAtomically(path, std::string_view(bytes));
}

// Serialises an envelope that `built` says is complete and writes it to `path`; 0 on success.
int WriteEnvelope(const char *path, envelope::Status built, const MessageHeader &header) {
  std::string bytes;
  if (built.ok()) built = envelope::Serialize(header, &bytes);
  if (!built.ok()) {
    std::cerr << envelope::ErrorName(built.error) << ": " << built.detail << "\n";
    return 1;
  }
  return WriteFile(path, bytes) ? 0 : 1;
}

// JSON of a message, or null when it is incomplete (the JSON printer goes through the
// runtime's checking serialiser, which would abort on it).
std::string Json(const google::protobuf::Message &m) {
  if (!m.IsInitialized()) return "null";
  google::protobuf::util::JsonPrintOptions options;
  options.preserve_proto_field_names = true;
  std::string out;
  if (!google::protobuf::util::MessageToJsonString(m, &out, options).ok()) return "null";
  return out;
}

// The audio of the fixed request: every byte value, zeros included.
std::string Audio() {
  std::string audio;
  for (int i = 0; i < 300; ++i) audio.push_back(static_cast<char>(i % 256));
  return audio;
}

int WriteRequest(const char *path) {
  QalvoRequestMessage inner;
  inner.set_identify("1234_5678_20261214150102_42,task=recognise");
  inner.set_cap_name("asr.cloud.grammar");
  inner.set_data(Audio());
  inner.set_data_len(300);
  inner.set_task_config("capkey=asr.cloud.grammar,audioformat=pcm16k16bit");
  inner.set_chunk_no(-2);
  inner.set_resource_buildin(0);
  inner.set_resource_data("#ABNF 1.0;\n\xc4\xe3\xba\xc3");
  inner.set_resource_data_len(15);
  inner.set_resource_type(QalvoRequestMessage::QALVO_RESOURCE_GRAMMAR_ABNF);
  envelope::AccessFields access;
  access.property = "chinese_16k_common,need_nlu=no";
  access.udid = "0:5254001a2b3c";
  MessageHeader header;
  return WriteEnvelope(path, envelope::BuildRecogRequest(inner, access, &header), header);
}

int WriteReply(const char *path) {
  using R = QalvoResponseMessage;
  R inner;
  inner.set_identify("1234_5678_20261214150102_42,task=recognise");
  inner.set_error_no(12);
  inner.set_error_desc("partial");
  inner.set_process_time(31);
  inner.set_result_token("rt-9");
  inner.set_recog_status(0x2);
  inner.set_nenginetype(R::QALVO_ENGINE_ANALYSIS);
  auto *tree = inner.mutable_sanalysisresult();
  tree->set_nsilencecount(1);
  auto *silence = tree->add_psilenceresults();
  silence->set_nstarttime(0);
  silence->set_nendtime(-1);
  tree->set_nsegmentcount(1);
  auto *seg = tree->add_psegmentresults();
  seg->set_nstarttime(100);
  seg->set_nendtime(900);
  seg->set_nrole(R::QALVO_ROLE_AGENT);
  seg->set_nresultcount(1);
  auto *sentence = seg->add_psentenceresults();
  sentence->set_psztext("\xc4\xe3\xba\xc3");
  sentence->set_nscore(88);
  sentence->set_fspeed(1.5f);
  auto *elements = seg->add_pelementlistresults();
  elements->set_nelementcount(1);
  auto *element = elements->add_pelementlist();
  element->set_nstarttime(100);
  element->set_nendtime(400);
  element->set_nscore(70);
  element->set_nposintext(0);
  element->set_ncountintext(2);
  element->set_nflag(-7);
  seg->set_nemotioncount(1);
  auto *emotion = seg->add_pemotionresults();
  emotion->set_nstarttime(100);
  emotion->set_nendtime(900);
  emotion->set_nscore(60);
  emotion->set_nemotion(R::QALVO_EMOTION_DISGUSTED);
  seg->set_nkeywordcount(1);
  auto *keyword = seg->add_pkeywordresults();
  keyword->set_nkeywordindex(3);
  keyword->set_sztext("kw");
  keyword->set_nstarttime(200);
  keyword->set_nendtime(300);
  keyword->set_nscore(-40);

  envelope::ReplyFields fields;
  fields.token = "server-token";
  fields.process_time = 31;
  MessageHeader header;
  return WriteEnvelope(path, envelope::BuildRecogReply(fields, inner, &header), header);
}

// Prints what a reader made of an envelope; `access` and `inner` are printed even after a
// failure, so the peer sees how far the reader got.
void Report(const envelope::Status &s, const google::protobuf::Message &access,
            const google::protobuf::Message &inner, const std::string &extra = "") {
  std::cout << "{\"status\": \"" << envelope::ErrorName(s.error)
            << "\", \"access\": " << Json(access) << ", \"inner\": " << Json(inner) << extra
            << "}\n";
  if (!s.ok()) std::cerr << s.detail << "\n";
}

int ReadRequest(const std::string &bytes) {
  MessageHeader header;
  capbility::CapbilityAccessMessage access;
  QalvoRequestMessage inner;
  envelope::Status s = envelope::Parse(bytes.data(), bytes.size(), &header);
  if (s.ok()) s = envelope::ReadRecogRequest(header, &access, &inner);
  Report(s, access, inner);
  return 0;
}

int ReadReply(const std::string &bytes) {
  MessageHeader header;
  capbility::CapbilityAccessResponseMessage access;
  QalvoResponseMessage inner;
  envelope::Status s = envelope::Parse(bytes.data(), bytes.size(), &header);
  if (s.ok()) s = envelope::ReadRecogReply(header, &access, &inner);
  // The JSON printer re-reads unknown numbers as enumeration values, so whether the
  // engine type was set is reported on its own.
  Report(s, access, inner,
         std::string(", \"has_nEngineType\": ") + (inner.has_nenginetype() ? "true" : "false"));
  return 0;
}

int Reencode(const std::string &bytes, const char *out_path) {
  MessageHeader header;
  envelope::Status s = envelope::Parse(bytes.data(), bytes.size(), &header);
  std::string out;
  if (s.ok()) s = envelope::Serialize(header, &out);
  if (!s.ok()) {
    std::cerr << envelope::ErrorName(s.error) << ": " << s.detail << "\n";
    return 1;
  }
  return WriteFile(out_path, out) ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    std::cerr << "usage: peer_helper COMMAND FILE [OUT]\n";
    return 64;
  }
  const std::string command = argv[1];
  if (command == "write-request") return WriteRequest(argv[2]);
  if (command == "write-reply") return WriteReply(argv[2]);
  std::string bytes;
  if (!ReadFile(argv[2], &bytes)) {
    std::cerr << "cannot read " << argv[2] << "\n";
    return 66;
  }
  if (command == "read-request") return ReadRequest(bytes);
  if (command == "read-reply") return ReadReply(bytes);
  if (command == "reencode" && argc == 4) return Reencode(bytes, argv[3]);
  std::cerr << "unknown command " << command << "\n";
  return 64;
}

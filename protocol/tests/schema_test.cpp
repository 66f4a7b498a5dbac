// The registered schema: file and type names as the peers know them, the extension
// numbers, and which messages count as complete on the wire.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/envelope.h"
#include "protocol/tests/test_bytes.h"

namespace nimbrel::protocol {
namespace {

using envelope::Error;
using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using protocol_test::Hex;
using protocol_test::Unhex;

// Peers decode by the file names and full names in the descriptors; an import root other
// than the proto folder would register e.g. "proto/capbility_asr.proto" instead.
TEST(SchemaTest, FilesAreRegisteredUnderTheirImportNames) {
  // The generated pool holds the descriptors of every generated file linked into the test.
  const DescriptorPool *pool = DescriptorPool::generated_pool();
  struct File {
    const char *name;
    const char *package;
    std::vector<std::string> imports;
  };
  for (const File &f : std::vector<File>{
           {"nimbrel_protocol_lite.proto", "nimbrel.protocol", {}},
           {"qalvo_protocol.proto", "nimbrel.protocol", {"nimbrel_protocol_lite.proto"}},
           {"capbility_asr.proto", "nimbrel.protocol.capbility", {"nimbrel_protocol_lite.proto"}},
       }) {
    SCOPED_TRACE(f.name);
    const auto *file = pool->FindFileByName(f.name);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->package(), f.package);
    // ASSERT on the count first, so the loop below never indexes past the dependencies.
    ASSERT_EQ(file->dependency_count(), static_cast<int>(f.imports.size()));
    for (size_t i = 0; i < f.imports.size(); ++i) {
      EXPECT_EQ(file->dependency(static_cast<int>(i))->name(), f.imports[i]);
    }
    // SPEED is the full runtime, not LITE_RUNTIME. Descriptors, reflection and the JSON printer
    // used by these tests and the peer helper need full messages.
    EXPECT_EQ(file->options().optimize_for(), google::protobuf::FileOptions::SPEED);
  }
}

TEST(SchemaTest, ExtensionNumbersCarryTheirMessages) {
  struct Ext {
    int number;
    const char *name;  // full name; the carried message has the CamelCase form of it
    const char *message;
  };
  const std::vector<Ext> table = {
      {1001, "nimbrel.protocol.query_cu_message", "nimbrel.protocol.QueryCuMessage"},
      {1012, "nimbrel.protocol.config_changed_response_message",
       "nimbrel.protocol.ConfigChangedResponseMessage"},
      {1019, "nimbrel.protocol.query_application_message",
       "nimbrel.protocol.QueryApplicationMessage"},
      {1023, "nimbrel.protocol.machine_register_message",
       "nimbrel.protocol.MachineRegisterMessage"},
      {1031, "nimbrel.protocol.qalvo_request_message", "nimbrel.protocol.QalvoRequestMessage"},
      {1034, "nimbrel.protocol.qalvo_get_caplist_response_message",
       "nimbrel.protocol.QalvoGetCapListResponseMessage"},
      {1038, "nimbrel.protocol.qalvo_unload_resource_response_message",
       "nimbrel.protocol.QalvoUnloadResourceResponseMessage"},
      {1053, "nimbrel.protocol.capbility.capbility_access_message",
       "nimbrel.protocol.capbility.CapbilityAccessMessage"},
      {1054, "nimbrel.protocol.capbility.capbility_access_response_message",
       "nimbrel.protocol.capbility.CapbilityAccessResponseMessage"},
      {1058, "nimbrel.protocol.capbility.service_log_response_message",
       "nimbrel.protocol.capbility.ServiceLogResponseMessage"},
  };
  const DescriptorPool *pool = DescriptorPool::generated_pool();
  for (const Ext &e : table) {
    SCOPED_TRACE(e.number);
    // Looks the number up among extensions of MessageHeader only. A null result means no such
    // extension is registered.
    const FieldDescriptor *ext = pool->FindExtensionByNumber(MessageHeader::descriptor(), e.number);
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(ext->full_name(), e.name);
    EXPECT_EQ(ext->message_type()->full_name(), e.message);
    // Each extension is optional, so a header may carry any subset of them.
    EXPECT_TRUE(ext->is_optional());
  }
  // 15 + 8 + 6 extensions in all, and none outside the table's numbers.
  std::vector<const FieldDescriptor *> all;
  pool->FindAllExtensions(MessageHeader::descriptor(), &all);
  // The allowed ranges below hold exactly 29 numbers (12 + 2 + 1, then 8, then 6). Together with
  // this count, that means every number in them is taken and no other number is.
  EXPECT_EQ(all.size(), 29u);
  for (const FieldDescriptor *ext : all) {
    const int n = ext->number();
    EXPECT_TRUE((n >= 1001 && n <= 1012) || n == 1019 || n == 1020 || n == 1023 ||
                (n >= 1031 && n <= 1038) || (n >= 1053 && n <= 1058))
        << n;
  }
}

// These names are checked exactly as spelt, because peers find fields and types by name.
TEST(SchemaTest, UnusualSpellingsArePartOfTheInterface) {
  EXPECT_NE(QalvoRequestMessage::descriptor()->FindFieldByName("resource_buildin"), nullptr);
  EXPECT_NE(QalvoRequestMessage::descriptor()->FindFieldByName("proload_resource"), nullptr);
  EXPECT_EQ(QalvoResponseMessage_Qalvo_Grammmar_Segment::descriptor()->full_name(),
            "nimbrel.protocol.QalvoResponseMessage.Qalvo_Grammmar_Segment");
  EXPECT_EQ(MessageHeader::NbrMessageType_Name(MessageHeader::GlobaResponse), "GlobaResponse");
  EXPECT_EQ(MessageHeader::GlobaResponse, 20);
  // Every request type n has its response n + 1, except MachineRegister.
  const auto *types = MessageHeader::NbrMessageType_descriptor();
  // The pairing check below looks only at odd numbers. MachineRegister is the one odd value
  // excused from having a successor.
  EXPECT_EQ(types->value_count(), 45);
  for (int i = 0; i < types->value_count(); ++i) {
    const auto *v = types->value(i);
    if (v->number() % 2 == 1 && v->number() != MessageHeader::MachineRegister) {
      EXPECT_NE(types->FindValueByNumber(v->number() + 1), nullptr) << v->name();
    }
  }
}

// Bytes of `partial` (serialised without its required check) followed by `extra_hex`.
std::string PartialPlus(const Message &partial, const std::string &extra_hex) {
  // Bytes appended to a serialised message parse as extra fields merged into it, so the suffix
  // alone decides the field under test.
  return partial.SerializePartialAsString() + Unhex(extra_hex);
}

Error ParseAs(Message *into, const std::string &bytes) {
  return envelope::Parse(bytes.data(), bytes.size(), into).error;
}

// Every required field except task_type is set, so completeness depends on what PartialPlus
// appends.
NbrTaskMessage TaskWithoutType() {
  NbrTaskMessage task;
  task.set_access_time(1);
  task.set_appkey("k");
  task.set_capkey("c");
  task.set_data_len(0);
  return task;
}

TEST(SchemaTest, EnumerationValuesOutsideTheirEnumeration) {
  NbrTaskMessage task;
  // The same task is reused for the following parses. Their kMissingRequired results also show
  // that Parse does not keep task_type from an earlier call.
  EXPECT_EQ(ParseAs(&task, PartialPlus(TaskWithoutType(), "10 b4 01")), Error::kNone);  // 180
  EXPECT_EQ(task.task_type(), NbrTaskMessage::COMMON_RECOG_TASK);
  // A required enumeration that gets an unknown number stays unset.
  EXPECT_EQ(ParseAs(&task, PartialPlus(TaskWithoutType(), "10 0c")), Error::kMissingRequired);
  // Zero is not a value of the enumeration either, so it too leaves the required field unset.
  EXPECT_EQ(ParseAs(&task, PartialPlus(TaskWithoutType(), "10 00")), Error::kMissingRequired);

  // The same rule on another message's required enumeration: one appended value is accepted and
  // the next is refused.
  QalvoLoadResourceRequestMessage untyped, load;
  untyped.set_identify("i");
  untyped.set_cap_name("c");
  untyped.set_data("");
  untyped.set_data_len(0);
  EXPECT_EQ(ParseAs(&load, PartialPlus(untyped, "28 05")), Error::kNone);
  EXPECT_EQ(ParseAs(&load, PartialPlus(untyped, "28 06")), Error::kMissingRequired);

  // An optional one reads as its first value and keeps the number for the next writer.
  QalvoRequestMessage request;
  request.set_identify("i");
  request.set_cap_name("c");
  request.set_data("");
  request.set_data_len(0);
  // The request is parsed into itself, which replaces its content with what the bytes hold.
  const std::string bytes = PartialPlus(request, "60 06");
  ASSERT_EQ(ParseAs(&request, bytes), Error::kNone);
  EXPECT_FALSE(request.has_resource_type());
  EXPECT_EQ(request.resource_type(), QalvoRequestMessage::QALVO_RESOURCE_KEYWORD_LIST);
  // Both sides are hex so a failure prints readable bytes. Equality shows the unknown number is
  // written back in place.
  EXPECT_EQ(Hex(request.SerializeAsString()), Hex(bytes));
}

TEST(SchemaTest, RepeatedMessagesMustBeCompleteEachOne) {
  CuRegisterMessage reg;
  reg.set_ip("10.0.0.1");
  reg.set_port(8000);
  reg.set_domain_id("d");
  reg.set_threads_num(4);
  // Deliberately out of order, to show that repeated scalars keep their order rather than being
  // sorted.
  for (int v : {3, 1, 2}) reg.add_idle_threads_num(v);
  reg.add_cu_weight(9);
  CuRegisterMessage parsed;
  ASSERT_EQ(ParseAs(&parsed, reg.SerializeAsString()), Error::kNone);
  ASSERT_EQ(parsed.idle_threads_num_size(), 3);
  EXPECT_EQ(parsed.idle_threads_num(0), 3);
  EXPECT_EQ(parsed.idle_threads_num(2), 2);

  // Each repeated message must be complete on its own. One cap with only a capkey and another with
  // only a domain make the whole registration incomplete.
  reg.add_caps()->set_capkey("asr.cloud.freetalk");
  reg.add_caps()->set_domain("only a domain");
  // The partial serialiser is needed because the checking one would refuse these caps.
  EXPECT_EQ(ParseAs(&parsed, reg.SerializePartialAsString()), Error::kMissingRequired);
}

TEST(SchemaTest, EmptyMessagesCarriedAsExtensions) {
  // Both messages encode to nothing, but carried as extensions they still appear on the wire.
  EXPECT_EQ(CuAliveMessage().ByteSizeLong(), 0u);
  EXPECT_EQ(capbility::ServiceLogMessage().ByteSizeLong(), 0u);
  MessageHeader header;
  header.set_name("n");
  // MutableExtension alone marks the extension present, even with no field set.
  header.MutableExtension(cu_alive_message);
  header.MutableExtension(query_cu_status_message);
  // 1005 -> key ea 3e, 1009 -> key 8a 3f, each with length 0.
  EXPECT_EQ(Hex(header.SerializeAsString()), "12 01 6e ea 3e 00 8a 3f 00");

  ConfigChangedMessage changed;
  // An empty buffer parses when the message has no required fields and fails when it has any.
  EXPECT_EQ(ParseAs(&changed, ""), Error::kNone);
  ConfigChangedResponseMessage changed_reply;
  EXPECT_EQ(ParseAs(&changed_reply, ""), Error::kMissingRequired);
  capbility::ServiceLogResponseMessage logs;
  EXPECT_EQ(ParseAs(&logs, ""), Error::kNone);
}

// Sets every field of a message of scalar fields to a non-default value.
void FillScalars(Message *m) {
  // Each field gets a non-default value chosen by its index. int64 fields go past the 32-bit range
  // to catch truncation.
  const auto *r = m->GetReflection();
  const Descriptor *d = m->GetDescriptor();
  for (int i = 0; i < d->field_count(); ++i) {
    const FieldDescriptor *f = d->field(i);
    switch (f->cpp_type()) {
      case FieldDescriptor::CPPTYPE_INT32:
        r->SetInt32(m, f, i + 1);
        break;
      case FieldDescriptor::CPPTYPE_INT64:
        r->SetInt64(m, f, (int64_t{1} << 40) + i);
        break;
      case FieldDescriptor::CPPTYPE_FLOAT:
        r->SetFloat(m, f, 0.5f);
        break;
      case FieldDescriptor::CPPTYPE_STRING:
        r->SetString(m, f, "s");
        break;
      default:
        // FAIL only returns from FillScalars. The caller goes on, with this field left unset.
        FAIL() << f->full_name();
    }
  }
}

// All 15 fields are required. The full message parses, and removing any single one makes it
// incomplete.
TEST(SchemaTest, ServiceFiguresNeedEveryField) {
  capbility::ServiceInfoResponseMessage full;
  FillScalars(&full);
  const Descriptor *d = full.GetDescriptor();
  ASSERT_EQ(d->field_count(), 15);
  capbility::ServiceInfoResponseMessage parsed;
  ASSERT_EQ(ParseAs(&parsed, full.SerializeAsString()), Error::kNone);
  for (int i = 0; i < d->field_count(); ++i) {
    SCOPED_TRACE(d->field(i)->name());
    // A fresh copy for each field, so exactly one field is missing per case.
    capbility::ServiceInfoResponseMessage lacking = full;
    lacking.GetReflection()->ClearField(&lacking, d->field(i));
    EXPECT_EQ(ParseAs(&parsed, lacking.SerializePartialAsString()), Error::kMissingRequired);
  }
}

using Response = QalvoResponseMessage;

// The response's required top-level fields with minimal values. An empty string still counts as
// set.
Response Head() {
  Response r;
  r.set_identify("i");
  r.set_error_no(0);
  r.set_error_desc("");
  r.set_process_time(0);
  r.set_result_token("");
  return r;
}

// A minimal complete segment with one fully set emotion node. The result and keyword counts are 0
// but present.
Response::Qalvo_Analysis_Segment AnalysisSegment() {
  Response::Qalvo_Analysis_Segment s;
  s.set_nstarttime(0);
  s.set_nendtime(1);
  s.set_nrole(Response::QALVO_ROLE_AGENT);
  s.set_nresultcount(0);
  s.set_nemotioncount(1);
  auto *e = s.add_pemotionresults();
  e->set_nstarttime(0);
  e->set_nendtime(1);
  e->set_nscore(5);
  e->set_nemotion(Response::QALVO_EMOTION_SAD);
  s.set_nkeywordcount(0);
  return s;
}

// A response whose analysis tree holds `segment` (built partially, so it may be broken).
std::string WithAnalysisSegment(const Response::Qalvo_Analysis_Segment &segment) {
  // Serialised partially so a broken segment can still be embedded in the tree.
  Response r = Head();
  r.set_nenginetype(Response::QALVO_ENGINE_ANALYSIS);
  r.mutable_sanalysisresult()->set_nsilencecount(0);
  r.mutable_sanalysisresult()->set_nsegmentcount(1);
  *r.mutable_sanalysisresult()->add_psegmentresults() = segment;
  return r.SerializePartialAsString();
}

TEST(SchemaTest, ResultTreesFailWholeWhenAnyNodeIsIncomplete) {
  Response parsed;
  EXPECT_EQ(ParseAs(&parsed, WithAnalysisSegment(AnalysisSegment())), Error::kNone);

  auto role3 = AnalysisSegment();
  role3.clear_nrole();
  // The role is cleared and a varint 3 is added as unknown field number 3. The segment is refused
  // all the same.
  role3.mutable_unknown_fields()->AddVarint(3, 3);
  EXPECT_EQ(ParseAs(&parsed, WithAnalysisSegment(role3)), Error::kMissingRequired);

  auto emotion4 = AnalysisSegment();
  emotion4.mutable_pemotionresults(0)->clear_nemotion();
  // The same on a node one level deeper: an incomplete emotion fails the whole response.
  emotion4.mutable_pemotionresults(0)->mutable_unknown_fields()->AddVarint(4, 4);
  EXPECT_EQ(ParseAs(&parsed, WithAnalysisSegment(emotion4)), Error::kMissingRequired);

  // Freetalk: an empty root is complete; a sentence without its score is not.
  Response freetalk = Head();
  freetalk.mutable_sfreetalkresult()->set_nsegmentcount(0);
  // A freetalk root with its segment count set is complete even with no segments.
  EXPECT_EQ(ParseAs(&parsed, freetalk.SerializeAsString()), Error::kNone);
  auto *segment = freetalk.mutable_sfreetalkresult()->add_psegmentlist();
  segment->set_nstarttime(0);
  segment->set_nendtime(0);
  segment->set_nresultcount(1);
  segment->add_psentenceresults()->set_psztext("x");
  EXPECT_EQ(ParseAs(&parsed, freetalk.SerializePartialAsString()), Error::kMissingRequired);

  // Keywordspot: the count is required even when there are no keywords.
  Response keywords = Head();
  // Creating the keyword-spot root without its count is enough to fail.
  keywords.mutable_skeywordspotresult();
  EXPECT_EQ(ParseAs(&parsed, keywords.SerializePartialAsString()), Error::kMissingRequired);

  // A grammar response may carry a complete freetalk tree beside its own.
  Response both = Head();
  // Both trees parse and are kept. The engine type is read as sent, whichever tree is present.
  both.set_nenginetype(Response::QALVO_ENGINE_GRAMMAR);
  both.mutable_sgrammarresult()->set_nresultcount(0);
  both.mutable_sfreetalkresult()->set_nsegmentcount(0);
  ASSERT_EQ(ParseAs(&parsed, both.SerializeAsString()), Error::kNone);
  EXPECT_TRUE(parsed.has_sfreetalkresult());
  EXPECT_EQ(parsed.nenginetype(), Response::QALVO_ENGINE_GRAMMAR);
}

}  // namespace
}  // namespace nimbrel::protocol

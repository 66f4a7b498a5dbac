/*
 * Runs recognition sessions: each session copies its engine's parameter set, lets callers read and
 * change parameters within the wire table's rules, and turns each Recognize call into building the
 * request, exchanging it over a pooled connection and applying the reply. A realtime session,
 * chosen by the stream or mode parameter, sends audio as numbered chunks; the first chunk's reply
 * pins the host, port and result token later chunks reuse, and ResetRealtime drops them after a
 * closing chunk's reply, a transport or access failure, or a stream-ending server error. Request
 * tags draw on one process-wide sequence guarded by a mutex.
 */
#include "proxy_session.h"

#include <pthread.h>
#include <unistd.h>

#include <mutex>

#include "connection_pool.h"
#include "logger.h"
#include "protocol/envelope.h"
#include "proxy_params_mgr.h"
#include "tcpclient_user.h"
#include "timestamp.h"

namespace proxy {

namespace {

namespace pb = nimbrel::protocol;
namespace envelope = nimbrel::protocol::envelope;

// Server error numbers after which ApplyReply drops the realtime stream state; any other positive
// error is returned without touching it.
bool EndsStream(int error) {
  return error == 13 || error == 33 || error == 34;
}

// Shared by every session in the process; the mutex serialises NextRequestSeq and
// SetNextRequestSeq across threads.
std::mutex seq_mutex;
int next_seq = 1;

}  // namespace

int NextRequestSeq() {
  std::lock_guard<std::mutex> lock(seq_mutex);
  int value = next_seq;
  // After 2147483646 the sequence restarts at 1, so value + 1 stays within int.
  next_seq = value >= 2147483646 ? 1 : value + 1;
  return value;
}

void SetNextRequestSeq(int value) {
  std::lock_guard<std::mutex> lock(seq_mutex);
  next_seq = value;
}

// params_ is a copy, so SetParam changes only this session and the text buffers belong to it.
ProxySession::ProxySession(int engineType, const std::string &capKey, const ParamSet &engineParams)
    : params_(engineParams), capKey_(capKey), engineType_(engineType) {
  LOG_DEBUG("engine_type:%d", engineType_);
  for (const auto &[id, value] : params_.entries()) {
    if (id == QALVO_PARAM_PROPERTY_LANGUAGE || id == QALVO_PARAM_PROPERTY_DOMAIN) {
      LOG_DEBUG("%d:%s", id, params_.Text(id));
    } else if (id != QALVO_PARAM_POST_PROCESS) {
      LOG_DEBUG("%d:%d", id, value);
    }
  }
  // Stream decides when the engine has it, with 1 to 3 (yes, continue, realtime) meaning realtime;
  // only without it does mode 1, online, decide.
  if (params_.Has(QALVO_PARAM_STREAM)) {
    int stream = params_.Int(QALVO_PARAM_STREAM);
    is_realtime_ = stream >= 1 && stream <= 3;
  } else if (params_.Has(QALVO_PARAM_MODE)) {
    is_realtime_ = params_.Int(QALVO_PARAM_MODE) == 1;
  }
  // Cached here and rebuilt by SetParam when language, domain or model type changes, so each
  // request reuses the text.
  RebuildPropertyText();
  const char *post = params_.Text(QALVO_PARAM_POST_PROCESS);
  postProcessText_ = post != nullptr ? post : "";
  ResetRealtime();
}

ProxySession::~ProxySession() {
  // SessionStop refuses while a handed-out result is present; a record converted but never
  // handed out is still ours to free.
  if (resultHeld_ || resultPresent_) ReleaseResult(&result_);
}

void ProxySession::RebuildPropertyText() {
  const char *language = params_.Text(QALVO_PARAM_PROPERTY_LANGUAGE);
  const char *domain = params_.Text(QALVO_PARAM_PROPERTY_DOMAIN);
  // The layout is language_modeltype_domain, model type 0 giving 8k and anything else 16k; absent
  // parts are empty, so a set with none of the three gives "_8k_".
  propertyText_ = std::string(language != nullptr ? language : "") + "_" +
                  (params_.Int(QALVO_PARAM_PROPERTY_MODEL_TYPE) != 0 ? "16k" : "8k") + "_" +
                  (domain != nullptr ? domain : "");
}

int ProxySession::SetParam(int id, intptr_t value) {
  // Only ids the engine's set already holds can change, so the engine decides which parameters a
  // session supports.
  if (!params_.Has(id)) {
    LOG_ERROR("Param type [%d] unsupported in capability [%s][%d]", id, capKey_.c_str(),
              engineType_);
    return QALVO_ERR_NOT_SUPPORTED;
  }
  switch (ProxyParamsMgr::CheckValue(id, value)) {
    case ProxyParamsMgr::kInvalid:
      return QALVO_ERR_FAILED;
    // An id held by the set but without a wire row is reported as unsupported, not invalid.
    case ProxyParamsMgr::kNoRow:
      return QALVO_ERR_NOT_SUPPORTED;
    default:
      break;
  }
  switch (id) {
    case QALVO_PARAM_STREAM:
      params_.SetInt(id, static_cast<int>(value));
      // Switching stream or mode also switches realtime at once, by the same ranges the
      // constructor uses.
      is_realtime_ = value >= 1 && value <= 3;
      break;
    case QALVO_PARAM_MODE:
      params_.SetInt(id, static_cast<int>(value));
      is_realtime_ = value == 1;
      break;
    case QALVO_PARAM_PROPERTY_LANGUAGE:
    case QALVO_PARAM_PROPERTY_DOMAIN:
      // CheckValue has already required a non-empty text within TextParamMax, the same bound
      // SetText applies, so the copy goes through.
      params_.SetText(id, reinterpret_cast<const char *>(value));
      RebuildPropertyText();
      break;
    case QALVO_PARAM_PROPERTY_MODEL_TYPE:
      params_.SetInt(id, static_cast<int>(value));
      RebuildPropertyText();
      break;
    case QALVO_PARAM_POST_PROCESS:
      params_.SetText(id, reinterpret_cast<const char *>(value));
      postProcessText_ = params_.Text(id);
      break;
    default:
      params_.SetInt(id, static_cast<int>(value));
      break;
  }
  return QALVO_ERR_NONE;
}

// For a text id *out receives the address of the session's own buffer, which later SetParam calls
// overwrite in place and which lives only as long as the session.
int ProxySession::GetParam(int id, intptr_t *out) const {
  if (out == nullptr) return QALVO_ERR_FAILED;
  if (!params_.Has(id)) {
    LOG_ERROR("Param type [%d] unsupported in capability [%s]", id, capKey_.c_str());
    return QALVO_ERR_NOT_SUPPORTED;
  }
  *out = params_.Value(id);
  return QALVO_ERR_NONE;
}

// Joins the wire text of each held parameter in ascending id order with commas; post-process is
// left out because it travels in the access property instead.
std::string ProxySession::GetConfig() const {
  std::string text;
  for (const auto &entry : params_.entries()) {
    int id = entry.first;
    if (id == QALVO_PARAM_POST_PROCESS) {
      LOG_DEBUG("GetConfig  QALVO_PARAM_POST_PROCESS");
      continue;
    }
    if (!text.empty()) text += ",";
    text += ProxyParamsMgr::ToConfigText(params_.Value(id), id);
  }
  LOG_INFO("Config for [%s] is [%s]", capKey_.c_str(), text.c_str());
  return text;
}

// ---- recognition --------------------------------------------------------------------

int ProxySession::Recognize(const std::string &host, int port, const void *data, int dataLen,
                            int isLast, int *pRecogStatus) {
  TRACE_SCOPE("ProxySession::Recognize");
  if (pRecogStatus == nullptr) return QALVO_ERR_FAILED;
  if (resultPresent_) {
    LOG_ERROR("Last recog result not free.");
    return QALVO_ERR_RESULT_NOT_FREED;
  }
  const bool closing = is_realtime_ && isLast == 1;
  if (dataLen < 0 || ((data == nullptr || dataLen == 0) && !closing)) {
    LOG_ERROR("pData is NULL , nDataLen is 0 nDataLen:%d", dataLen);
    return QALVO_ERR_FAILED;
  }
  *pRecogStatus = 1;

  std::string targetHost = host;
  int targetPort = port;
  if (is_realtime_) {
    if (is_first_of_realtime_) {
      chunkCounter_ = 1;
    } else {
      targetHost = pinnedHost_;
      targetPort = pinnedPort_;
    }
  }
  // Every path below gives the client back.
  PooledConnection connection(targetHost, targetPort);
  TcpClientUser *client = connection.client();
  client->ResetMessages();
  // The messages keep their memory from one chunk to the next, but a request that carries
  // the resource's bytes can be far larger than the chunks after it: its messages give their
  // memory back once it is done.
  const bool carriesResource =
      hasResource_ && !isPreload_ && (!is_realtime_ || is_first_of_realtime_);
  // Wrapped in a lambda so the resource cleanup below runs whichever step returns first.
  const auto exchange = [&]() -> int {
    int code = BuildRequest(data, dataLen, closing, client->request);
    if (code != QALVO_ERR_NONE) return code;
    pb::QalvoResponseMessage response;
    code = Exchange(client, targetHost, targetPort, &response);
    if (code != QALVO_ERR_NONE) return code;
    return ApplyReply(response, targetHost, targetPort, closing, pRecogStatus);
  };
  const int code = exchange();
  if (carriesResource) {
    client->DropMessages();
    // Dropping request_ makes BuildRequest allocate a fresh message next time instead of reusing
    // one grown to the resource's size.
    request_.reset();
  }
  return code;
}

// Refills the session's reused request message and serialises it into the envelope; the message is
// made on first use and cleared each time so nothing from the previous chunk carries over.
int ProxySession::BuildRequest(const void *data, int dataLen, bool closing,
                               pb::MessageHeader *envelope) {
  if (request_ == nullptr) request_ = std::make_unique<pb::QalvoRequestMessage>();
  pb::QalvoRequestMessage &request = *request_;
  request.Clear();
  request.set_cap_name(capKey_);
  if (closing) {
    request.set_data("");
    request.set_data_len(0);
  } else {
    request.set_data(data, static_cast<size_t>(dataLen));
    request.set_data_len(dataLen);
  }
  // A first request of a stream, or any non-realtime request, gets a new tag, the configuration
  // and the resource; later chunks keep identify_ so the server's replies still match.
  if (!is_realtime_ || is_first_of_realtime_) {
    identify_ = NewIdentify();
    request.set_task_config(GetConfig());
    if (hasResource_) {
      request.set_resource_buildin(isPreload_ ? 1 : 0);
      if (isPreload_) {
        request.set_proload_resource(resourceName_);
      } else {
        if (resourceFormat_ < QALVO_RESOURCE_KEYWORD_LIST ||
            resourceFormat_ > QALVO_RESOURCE_GRAMMAR_WFST) {
          LOG_ERROR("Resource Format Type Inviaid, res_type_=%d", resourceFormat_);
          return QALVO_ERR_FAILED;
        }
        request.set_resource_data(resourceData_.get(), static_cast<size_t>(resourceLength_));
        request.set_resource_data_len(resourceLength_);
        request.set_resource_type(
            static_cast<pb::QalvoRequestMessage_ResourceFormat>(resourceFormat_));
      }
    }
  }
  int chunkNo = -1;
  if (is_realtime_) {
    if (!is_first_of_realtime_) request.set_result_token(resultToken_);
    // For example chunks 1 and 2 carry data and a close after them goes out as -3; non-realtime
    // requests stay at -1.
    chunkNo = closing ? -chunkCounter_ : chunkCounter_;
    ++chunkCounter_;
  }
  request.set_chunk_no(chunkNo);
  request.set_identify(identify_);
  LOG_INFO("%p>>>>>>>>identify=%s", static_cast<void *>(this), identify_.c_str());
  LOG_DEBUG("is_realtime_:%s,is_first_of_realtime_:%s", is_realtime_ ? "true" : "false",
            is_first_of_realtime_ ? "true" : "false");

  envelope::AccessFields access;
  access.property = propertyText_ + "," + postProcessText_;
  access.udid = udid_;
  if (!envelope::BuildRecogRequest(request, access, envelope).ok()) {
    LOG_ERROR("is_parse_ok false");
    return QALVO_ERR_NETWORK;
  }
  LOG_DEBUG("data_len:%d,cap_name:%s,property:%s,chunk_no:%d,uuid:%s",
            static_cast<int>(request.ByteSizeLong()), capKey_.c_str(), access.property.c_str(),
            chunkNo, access.udid.c_str());
  return QALVO_ERR_NONE;
}

// Checks in order: transport, access envelope, then tag match. Only the first two reset the
// realtime stream; a parse failure or a foreign tag leaves it pinned.
int ProxySession::Exchange(TcpClientUser *client, const std::string &targetHost, int targetPort,
                           pb::QalvoResponseMessage *response) {
  const int r = client->Request(replyTimeoutSeconds_);
  if (r != 0) {
    ResetRealtime();
    LOG_ERROR("Network Error: Recog request to [%s:%d] faield(%d)", targetHost.c_str(), targetPort,
              r);
    return QALVO_ERR_NETWORK;
  }
  pb::capbility::CapbilityAccessResponseMessage reply;
  const envelope::Status read = envelope::ReadRecogReply(*client->response, &reply, response);
  LOG_INFO("process_time <%d>!", reply.process_time());
  if (read.error == envelope::Error::kAccessError) {
    LOG_ERROR("Server response:%d:[%s]", reply.error_no(), reply.error_desc().c_str());
    ResetRealtime();
    return QALVO_ERR_SERVER_RESPONSE;
  }
  if (!read.ok()) {
    // Also a data_len larger than the data: nothing past the data is read.
    LOG_ERROR("parse from array failed(message_len=%d).", reply.data_len());
    return QALVO_ERR_SERVER_RESPONSE;
  }
  if (response->identify() != identify_) {
    LOG_ERROR("Result not match request, Verification failed!cap_name=%s, error_no=%d, %s<>%s",
              capKey_.c_str(), response->error_no(), identify_.c_str(),
              response->identify().c_str());
    return QALVO_ERR_VERIFY_FAILED;
  }
  return QALVO_ERR_NONE;
}

int ProxySession::ApplyReply(const pb::QalvoResponseMessage &response,
                             const std::string &targetHost, int targetPort, bool closing,
                             int *pRecogStatus) {
  const int e = response.error_no();
  if (e != 0 && e != QALVO_ERR_STREAM_END) {
    LOG_ERROR("Server response error %d, %s", e, response.error_desc().c_str());
    if (e < 0) return QALVO_ERR_UNSUPPORTED;
    if (EndsStream(e)) ResetRealtime();
    return e;
  }
  const int status = response.recog_status();
  *pRecogStatus = status;
  LOG_INFO("Recog status [0x%X]", static_cast<unsigned>(status));
  const bool ready = (status & QALVO_RECOG_STATUS_RESULT_READY) != 0;
  // Pinning before conversion keeps the stream even when the result type is unsupported; the
  // repeat call after conversion leaves the state as it finds it.
  if (!ready) RealtimeBookkeeping(targetHost, targetPort, response.result_token(), closing);

  // A record converted from an earlier reply without the ready bit was never handed out:
  // free it now rather than overwrite (and leak) it.
  if (resultHeld_) {
    ReleaseResult(&result_);
    resultHeld_ = false;
  }
  if (!ConvertResult(response, &result_)) {
    // The record stays empty and is not marked present: the caller never gets an old result
    // passed off as this reply's.
    LOG_ERROR("Unsupported result type:[%d]", response.nenginetype());
    return QALVO_ERR_UNSUPPORTED;
  }
  resultHeld_ = true;
  resultPresent_ = ready;
  RealtimeBookkeeping(targetHost, targetPort, response.result_token(), closing);
  return e;
}

void ProxySession::RealtimeBookkeeping(const std::string &targetHost, int targetPort,
                                       const std::string &token, bool closing) {
  if (!is_realtime_) return;
  if (is_first_of_realtime_) {
    pinnedHost_ = targetHost;
    pinnedPort_ = targetPort;
    resultToken_ = token;
    is_first_of_realtime_ = false;
  }
  if (closing) ResetRealtime();
}

std::string ProxySession::NewIdentify() const {
  Timestamp now;
  now.Now();
  return std::to_string(getpid()) + "_" +
         std::to_string(static_cast<unsigned long>(pthread_self())) + "_" + now.ToString(false) +
         "_" + std::to_string(NextRequestSeq()) + ",task=recognise";
}

// Clears the pin and token and sets the first-chunk flag, so the next request gets a fresh tag,
// configuration and resource and goes to the caller's host.
void ProxySession::ResetRealtime() {
  pinnedHost_.clear();
  pinnedPort_ = 0;
  resultToken_.clear();
  chunkCounter_ = 1;
  is_first_of_realtime_ = true;
}

int ProxySession::SetActiveData(std::shared_ptr<const char[]> data, int length, int id,
                                int format) {
  // A null pointer or zero length is refused and the previous resource stays in place.
  if (data == nullptr || length == 0) return QALVO_ERR_FAILED;
  resourceData_ = std::move(data);
  resourceLength_ = length;
  resourceId_ = id;
  resourceFormat_ = format;
  hasResource_ = true;
  isPreload_ = false;
  return QALVO_ERR_NONE;
}

void ProxySession::SetActiveName(const std::string &name) {
  hasResource_ = true;
  // Replaces inline bytes by a name; the format from an earlier SetActiveData stays but is read
  // only for inline data.
  isPreload_ = true;
  resourceName_ = name;
  resourceData_.reset();
  resourceLength_ = 0;
}

void ProxySession::ClearResource() {
  // Afterwards no request carries a resource; format and id keep their old values until the next
  // SetActiveData.
  hasResource_ = false;
  isPreload_ = false;
  resourceName_.clear();
  resourceData_.reset();
  resourceLength_ = 0;
}

}  // namespace proxy

// One recognition request of a session: the request fields, the exchange with the server
// over a pooled connection, and the reply mapped to its code.
#include <pthread.h>
#include <unistd.h>

#include "connection_pool.h"
#include "logger.h"
#include "machine_id.h"
#include "protocol/envelope.h"
#include "proxy_session.h"
#include "timestamp.h"

namespace proxy {

namespace {

namespace pb = nimbrel::protocol;
namespace envelope = nimbrel::protocol::envelope;

// The transport's time-out in seconds: in effect unbounded, the largest whose milliseconds
// still fit a signed 32-bit value.
constexpr int kRequestTimeoutSeconds = 2147483;

// True for the three server error numbers after which Recognize drops the realtime stream state;
// the number itself is still returned to the caller.
bool EndsStream(int error) {
  return error == 13 || error == 33 || error == 34;
}

}  // namespace

// Tags a request with process id, thread id, the current time and the process-wide sequence, so
// tags stay distinct across threads and within one timestamp; a reply is only accepted when it
// echoes this tag back.
std::string ProxySession::NewIdentify() const {
  Timestamp now;
  now.Now();
  return std::to_string(getpid()) + "_" +
         std::to_string(static_cast<unsigned long>(pthread_self())) + "_" + now.ToString(false) +
         "_" + std::to_string(NextRequestSeq()) + ",task=recognise";
}

// For a realtime stream's first reply, pins the answering host and port and keeps the reply's
// token for later chunks; a closing chunk then clears everything so the next call starts a new
// stream.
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

int ProxySession::Recognize(const std::string &host, int port, const void *data, int dataLen,
                            int isLast, int *pRecogStatus) {
  TRACE_SCOPE("ProxySession::Recognize");
  if (pRecogStatus == nullptr) return QALVO_ERR_FAILED;
  // A handed-out result must be freed first, since converting a new reply would overwrite the
  // record the caller is still reading.
  if (resultPresent_) {
    LOG_ERROR("Last recog result not free.");
    return QALVO_ERR_RESULT_NOT_FREED;
  }
  // Only a realtime session may send an empty closing chunk: isLast 1 with dataLen 0 passes when
  // realtime and is refused otherwise.
  const bool closing = is_realtime_ && isLast == 1;
  if (dataLen < 0 || ((data == nullptr || dataLen == 0) && !closing)) {
    LOG_ERROR("pData is NULL , nDataLen is 0 nDataLen:%d", dataLen);
    return QALVO_ERR_FAILED;
  }
  *pRecogStatus = 1;

  std::string targetHost = host;
  int targetPort = port;
  // Later chunks ignore the host and port passed in and follow the server pinned by the first
  // reply, so the whole stream reaches one server.
  if (is_realtime_) {
    if (is_first_of_realtime_) {
      chunkCounter_ = 1;
    } else {
      targetHost = pinnedHost_;
      targetPort = pinnedPort_;
    }
  }
  PooledConnection connection(targetHost, targetPort);
  TcpClientUser *client = connection.client();
  client->ResetMessages();

  pb::QalvoRequestMessage request;
  request.set_cap_name(capKey_);
  if (closing) {
    request.set_data("");
    request.set_data_len(0);
  } else {
    request.set_data(data, static_cast<size_t>(dataLen));
    request.set_data_len(dataLen);
  }
  // A new tag, the task configuration and any resource go only on a stream's first request or on
  // every non-realtime request; later chunks reuse identify_ so their replies still verify.
  if (!is_realtime_ || is_first_of_realtime_) {
    identify_ = NewIdentify();
    request.set_task_config(GetConfig());
    if (hasResource_) {
      request.set_resource_buildin(isPreload_ ? 1 : 0);
      if (isPreload_) {
        request.set_proload_resource(resourceName_);
      } else {
        // The format is cast straight to the wire enum, so values outside the keyword-list to
        // grammar-WFST span are refused here.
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
    // Chunks count up from 1 and a closing chunk sends its number negated: after two data chunks
    // the close goes out as -3. Non-realtime requests send -1.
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
  std::string machineId;
  GetMachineId(&machineId);
  access.udid = "0:" + machineId;
  envelope::Status built = envelope::BuildRecogRequest(request, access, client->request);
  if (!built.ok()) {
    LOG_ERROR("is_parse_ok false");
    return QALVO_ERR_NETWORK;
  }
  LOG_DEBUG("data_len:%d,cap_name:%s,property:%s,chunk_no:%d,uuid:%s",
            static_cast<int>(request.ByteSizeLong()), capKey_.c_str(), access.property.c_str(),
            chunkNo, access.udid.c_str());

  // A transport failure abandons the stream, so the next chunk starts over as a first chunk.
  int r = client->Request(kRequestTimeoutSeconds);
  if (r != 0) {
    ResetRealtime();
    LOG_ERROR("Network Error: Recog request to [%s:%d] faield(%d)", targetHost.c_str(), targetPort,
              r);
    return QALVO_ERR_NETWORK;
  }

  pb::capbility::CapbilityAccessResponseMessage reply;
  pb::QalvoResponseMessage response;
  envelope::Status read = envelope::ReadRecogReply(*client->response, &reply, &response);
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
  if (response.identify() != identify_) {
    LOG_ERROR("Result not match request, Verification failed!cap_name=%s, error_no=%d, %s<>%s",
              capKey_.c_str(), response.error_no(), identify_.c_str(), response.identify().c_str());
    return QALVO_ERR_VERIFY_FAILED;
  }
  int e = response.error_no();
  // QALVO_ERR_STREAM_END counts as success: the result is still converted and the code returned
  // afterwards. Negative server errors are mapped to unsupported.
  if (e != 0 && e != QALVO_ERR_STREAM_END) {
    LOG_ERROR("Server response error %d, %s", e, response.error_desc().c_str());
    if (e < 0) return QALVO_ERR_UNSUPPORTED;
    if (EndsStream(e)) ResetRealtime();
    return e;
  }
  int status = response.recog_status();
  *pRecogStatus = status;
  LOG_INFO("Recog status [0x%X]", static_cast<unsigned>(status));
  const bool ready = (status & QALVO_RECOG_STATUS_RESULT_READY) != 0;
  // Without the ready bit the stream is pinned before conversion, so an unsupported result type
  // still keeps it; the repeat call after conversion either finds the first-chunk flag cleared or
  // resets a closed stream again, so it changes nothing.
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
  // resultHeld_ marks a record that owns memory, resultPresent_ one the caller may fetch; a record
  // held but not ready waits to be freed by the next reply or by the destructor.
  resultPresent_ = ready;
  RealtimeBookkeeping(targetHost, targetPort, response.result_token(), closing);
  return e;
}

}  // namespace proxy

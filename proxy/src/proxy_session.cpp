#include "proxy_session.h"

#include "logger.h"
#include "proxy_params_mgr.h"

namespace proxy {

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
  if (params_.Has(QALVO_PARAM_STREAM)) {
    int stream = params_.Int(QALVO_PARAM_STREAM);
    is_realtime_ = stream >= 1 && stream <= 3;
  } else if (params_.Has(QALVO_PARAM_MODE)) {
    is_realtime_ = params_.Int(QALVO_PARAM_MODE) == 1;
  }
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
  propertyText_ = std::string(language != nullptr ? language : "") + "_" +
                  (params_.Int(QALVO_PARAM_PROPERTY_MODEL_TYPE) != 0 ? "16k" : "8k") + "_" +
                  (domain != nullptr ? domain : "");
}

int ProxySession::SetParam(int id, intptr_t value) {
  if (!params_.Has(id)) {
    LOG_ERROR("Param type [%d] unsupported in capability [%s][%d]", id, capKey_.c_str(),
              engineType_);
    return QALVO_ERR_NOT_SUPPORTED;
  }
  switch (ProxyParamsMgr::CheckValue(id, value)) {
    case ProxyParamsMgr::kInvalid:
      return QALVO_ERR_FAILED;
    case ProxyParamsMgr::kNoRow:
      return QALVO_ERR_NOT_SUPPORTED;
    default:
      break;
  }
  switch (id) {
    case QALVO_PARAM_STREAM:
      params_.SetInt(id, static_cast<int>(value));
      is_realtime_ = value >= 1 && value <= 3;
      break;
    case QALVO_PARAM_MODE:
      params_.SetInt(id, static_cast<int>(value));
      is_realtime_ = value == 1;
      break;
    case QALVO_PARAM_PROPERTY_LANGUAGE:
    case QALVO_PARAM_PROPERTY_DOMAIN:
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

int ProxySession::GetParam(int id, intptr_t *out) const {
  if (out == nullptr) return QALVO_ERR_FAILED;
  if (!params_.Has(id)) {
    LOG_ERROR("Param type [%d] unsupported in capability [%s]", id, capKey_.c_str());
    return QALVO_ERR_NOT_SUPPORTED;
  }
  *out = params_.Value(id);
  return QALVO_ERR_NONE;
}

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

void ProxySession::ResetRealtime() {
  pinnedHost_.clear();
  pinnedPort_ = 0;
  resultToken_.clear();
  chunkCounter_ = 1;
  is_first_of_realtime_ = true;
}

int ProxySession::SetActiveData(std::shared_ptr<const char[]> data, int length, int id,
                                int format) {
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
  isPreload_ = true;
  resourceName_ = name;
  resourceData_.reset();
  resourceLength_ = 0;
}

void ProxySession::ClearResource() {
  hasResource_ = false;
  isPreload_ = false;
  resourceName_.clear();
  resourceData_.reset();
  resourceLength_ = 0;
}

}  // namespace proxy

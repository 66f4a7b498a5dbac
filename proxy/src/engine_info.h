// One engine of the proxy's engine table: its capability key and type, sample rate, default
// parameters and loaded resources.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "proxy_params_mgr.h"

class ConfigFile;

namespace proxy {

// A loaded resource: its bytes exactly as read or given, and the number of sessions that
// have it active. The count changes under the facade's read lock, from several threads at
// once, hence atomic.
struct ResourceInfo {
  // Shared with the sessions that have it active, so their view of the bytes can never
  // outlive the bytes, whatever happens to the engine table.
  std::shared_ptr<const char[]> data;
  int length = 0;
  int format = 0;
  std::atomic<int> refCount{0};
};

struct EngineInfo {
  std::string capKey;
  int engineType = -1;
  int sampleRate = 8000;   // kept apart from the parameters and never sent
  int lastResourceId = 1;  // the first resource gets id 2
  std::map<int, ResourceInfo> resources;
  ParamSet params;

  // Fills the parameter set with the built-in defaults of the engine type (the set is
  // emptied first). False, after logging, for an unknown engine type.
  bool SetBuiltinDefaults();
  // Starts again from the built-in defaults and overrides them from the [default] section.
  // A text longer than its parameter allows is refused (logged) and the built-in text kept.
  // Always true.
  bool LoadDefaults(const ConfigFile &config);
};

}  // namespace proxy

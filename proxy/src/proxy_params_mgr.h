// Recognition parameters: the parameter set of an engine or a session, the wire table that
// checks values and renders them for the server, and the configuration keys.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "qalvo_sdk.h"

namespace proxy {

// Longest texts of the three text parameters (their buffers hold one byte more).
constexpr size_t kLanguageMax = 255;
constexpr size_t kDomainMax = 255;
constexpr size_t kPostProcessMax = 1023;

bool IsTextParam(int id);
// Longest text of a text parameter id; 0 for other ids.
size_t TextParamMax(int id);
// Configuration key of ids 0 to 14 ("sample_rate" ... "property_domain"); null otherwise.
const char *ParamConfigKey(int id);

// An ordered set of parameters. The ids present are the parameters the owner supports.
// Integer and list parameters hold their number; the three text parameters hold their text
// in buffers inside the set, and Value() of a text id is the address of that buffer, valid
// as long as the set lives and the id stays present. The set does not move its buffers:
// keep it where it was built.
class ParamSet {
 public:
  ParamSet() = default;
  ParamSet(const ParamSet &other) { CopyFrom(other); }
  ParamSet &operator=(const ParamSet &other) {
    if (this != &other) CopyFrom(other);
    return *this;
  }

  bool Has(int id) const { return values_.count(id) != 0; }
  // Enters an integer or list parameter (or replaces its value).
  void SetInt(int id, int value) { values_[id] = value; }
  // Enters a text parameter with a copy of `text`. False, and nothing changes, when the text
  // is null or longer than the parameter allows: a cut text would be a different value.
  bool SetText(int id, const char *text);
  // The number of an integer parameter, or the buffer address of a text parameter; 0 when
  // absent.
  intptr_t Value(int id) const;
  const char *Text(int id) const;
  int Int(int id) const;
  void Clear() { values_.clear(); }
  // Ids present, in ascending order (the value of a text id is unused).
  const std::map<int, int> &entries() const { return values_; }

 private:
  void CopyFrom(const ParamSet &other);
  char *Buffer(int id);
  const char *Buffer(int id) const { return const_cast<ParamSet *>(this)->Buffer(id); }

  std::map<int, int> values_;
  char language_[kLanguageMax + 1] = {};
  char domain_[kDomainMax + 1] = {};
  char post_process_[kPostProcessMax + 1] = {};
};

class ProxyParamsMgr {
 public:
  enum { kValid = 0, kNoRow = 1, kInvalid = 2 };
  // Checks a value against the first wire row of `id`: a list value must be one of the
  // list's numbers, a range value within its bounds, a text a non-empty text of at most the
  // parameter's length (`value` read as a text pointer). Logs refusals.
  static int CheckValue(int id, intptr_t value);
  // "wire_name=value" of one parameter, any length; empty (after logging) when the id has
  // no wire row or a list value matches none of the list's numbers.
  static std::string ToConfigText(intptr_t value, int id);
};

}  // namespace proxy

/*
 * One process-wide ServiceState, created on the first call to State().
 */
#include "service/CommonSrc/ServiceState.h"

namespace ASR {

ServiceState &State() {
  static ServiceState state;
  return state;
}

}  // namespace ASR

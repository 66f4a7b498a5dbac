/*
 * IsVista is a constant true, so PickByVista always returns its first argument.
 */
#include "chardata/uVistaFuns.h"

namespace chardata {

bool IsVista() {
  return true;
}

std::string PickByVista(const std::string &onVista, const std::string &before) {
  return IsVista() ? onVista : before;
}

}  // namespace chardata

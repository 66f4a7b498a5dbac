/*
 * Routes messages to one swappable sink held in a function-local static; ShowMessage falls back to
 * a standard-error line when none is set.
 */
#include "chardata/uPubFuns.h"

#include <cstdio>
#include <utility>

namespace chardata {
namespace {

TMessageSink &CurrentSink() {
  static TMessageSink sink;
  return sink;
}

}  // namespace

TMessageSink SetMessageSink(TMessageSink sink) {
  return std::exchange(CurrentSink(), std::move(sink));
}

void ShowMessage(TMessageKind kind, const std::string &caption, const std::string &text) {
  const TMessageSink &sink = CurrentSink();
  if (sink) {
    sink(kind, caption, text);
    return;
  }
  // Example: caption "glyphdex", kind Error, text "x" prints "glyphdex: error: x"; Information
  // leaves out "error: ".
  std::fprintf(stderr, "%s: %s%s\n", caption.c_str(), kind == TMessageKind::Error ? "error: " : "",
               text.c_str());
}

}  // namespace chardata

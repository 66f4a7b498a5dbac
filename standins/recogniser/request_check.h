// Turns the body of one request frame into a RecordedRequest and lists what is wrong with it.
#ifndef MORVIK_STANDINS_RECOGNISER_REQUEST_CHECK_H_
#define MORVIK_STANDINS_RECOGNISER_REQUEST_CHECK_H_

#include <string_view>

#include "recogniser_server.h"

namespace morvik::standin {

// Fills every field of `out` that the frame body carries and appends a problem text for each
// rule of the recognition exchange the request breaks. `out`'s sequence and connection id are
// left alone. Any thread; no shared state.
void CheckRequest(std::string_view body, RecordedRequest &out);

}  // namespace morvik::standin

#endif  // MORVIK_STANDINS_RECOGNISER_REQUEST_CHECK_H_

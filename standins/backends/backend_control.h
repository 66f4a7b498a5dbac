// Control surface of the test back ends, for tests only. A test reaches it by opening the
// same library file that the client library loaded (dlopen of the same file returns the
// same instance), then calling these through dlsym.
#ifndef STANDINS_BACKENDS_BACKEND_CONTROL_H
#define STANDINS_BACKENDS_BACKEND_CONTROL_H

extern "C" {
// Forget every recorded call and every chosen code.
typedef void (*StandinResetFn)();
// Every operation called since the last reset, one line each: the operation name, then its
// arguments as the back end saw them ("Init 1.2.3.4:80", "SessionStart asr.cloud.freetalk").
typedef const char *(*StandinCallsFn)();
// From now on, answer `op` (an operation name without prefix) with `code`.
typedef void (*StandinSetCodeFn)(const char *op, int code);
}

#define STANDIN_RESET "standin_backend_reset"
#define STANDIN_CALLS "standin_backend_calls"
#define STANDIN_SET_CODE "standin_backend_set_code"

#endif  // STANDINS_BACKENDS_BACKEND_CONTROL_H

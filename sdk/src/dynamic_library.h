// Thin layer over the dynamic loader for the back-end libraries of the client library.
#pragma once

// Opens the library at `path` with RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE; null when it cannot
// be loaded. NODELETE keeps the code mapped after the last close: a back end that registered
// protobuf descriptors aborts the process when it is unloaded and loaded again.
void *os_load_library(const char *path);
// The address of `name` in `module`, or null.
void *os_get_proc(void *module, const char *name);
// Gives up one reference taken by os_load_library. 0 on success.
int os_free_library(void *module);
// The fixed text that load failures are reported with.
const char *os_library_error();
// The dynamic loader's own message for the last failure, or "" when it has none.
const char *os_loader_message();
// How many references os_load_library has handed out and os_free_library has not taken back.
int os_library_references();

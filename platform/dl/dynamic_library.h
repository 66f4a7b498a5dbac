// Loading shared libraries at run time, in place of LoadLibrary, GetProcAddress and
// FreeLibrary: the client library binds its back end through these.
//
// Any thread. The loader's message of a failed open is kept per thread.
#pragma once

namespace platform {

// Opens the shared library at `path` with every symbol bound at once (RTLD_NOW), its
// symbols kept out of the global scope (RTLD_LOCAL) and its code kept mapped after the last
// close (RTLD_NODELETE): a back end that registered protobuf descriptors aborts the process
// when it is unloaded and loaded again. Null when it cannot be loaded; errno is then as the
// loader left it and LoaderMessage says why.
void *OpenLibrary(const char *path);
// The address of the symbol `name` in `library`, or null (also for a null library).
void *LibrarySymbol(void *library, const char *name);
// Gives up one reference taken by OpenLibrary. 0 on success; -1 for a null library.
int CloseLibrary(void *library);
// The loader's own message for this thread's last failed OpenLibrary, or "" when it has
// none.
const char *LoaderMessage();
// How many references OpenLibrary has handed out and CloseLibrary has not taken back.
int OpenLibraryReferences();

}  // namespace platform

// Loaded by the dynamic-library test: it calls a function that no library defines, so it
// loads only when its symbols are bound lazily.
extern "C" int morvik_dl_missing();

extern "C" __attribute__((visibility("default"))) int morvik_dl_unresolved() {
  return morvik_dl_missing();
}

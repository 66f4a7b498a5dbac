// Loaded by the dynamic-library test.
extern "C" __attribute__((visibility("default"))) int morvik_dl_probe() {
  return 42;
}

// A decoy library: loading it writes the marker file named at build time.
#include <cstdio>

namespace {
__attribute__((constructor)) void mark_loaded() {
  if (std::FILE* f = std::fopen(TESS_DECOY_MARKER, "w")) std::fclose(f);
}
}  // namespace

extern "C" __attribute__((visibility("default"))) int DllGetClassObject4() { return 0; }

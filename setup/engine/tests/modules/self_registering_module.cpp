// A module that registers itself, for the self-registration tests: each call is appended to the
// file named by TESS_SELFREG_LOG ("<export> <stage> <folder> <name> <quiet>"), and the result is
// TESS_SELFREG_RESULT (0 without it). Built once per export it offers.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))

using result_code = std::int32_t;

// The caller's progress object. Not in an unnamed namespace: the compiler would then know that
// no class here derives from it and turn the call into a pure-virtual trap.
class progress_sink {
 public:
  virtual void report(std::uint32_t flag, std::uint32_t first, std::uint32_t second) = 0;

 protected:
  ~progress_sink() = default;
};

namespace {

std::string ascii(const char16_t* text) {
  std::string out;
  for (; text && *text; ++text) out += *text < 128 ? char(*text) : '?';
  return out;
}

[[maybe_unused]] result_code record(const char* entry, const char16_t* folder, std::uint32_t stage,
                                    const std::string& name, int quiet) {
  if (const char* log = std::getenv("TESS_SELFREG_LOG"))
    std::ofstream(log, std::ios::app)
        << entry << ' ' << stage << ' ' << ascii(folder) << ' ' << name << ' ' << quiet << '\n';
  const char* result = std::getenv("TESS_SELFREG_RESULT");
  return result ? result_code(std::strtoll(result, nullptr, 0)) : 0;
}

}  // namespace

#if defined(SELFREG_EX3)
MODULE_EXPORT result_code AutoInstallEx3(const char16_t* folder, std::uint32_t stage, void*,
                                         const char16_t* name, std::uintptr_t, int quiet,
                                         progress_sink* progress) {
  if (progress) progress->report(1, 0, 0);
  return record("ex3", folder, stage, ascii(name), quiet);
}
#elif defined(SELFREG_EX)
MODULE_EXPORT result_code AutoInstallEx(const char16_t* folder, std::uint32_t stage, void*) {
  return record("ex", folder, stage, "-", -1);
}
#else
MODULE_EXPORT int unrelated_export() { return 0; }
#endif

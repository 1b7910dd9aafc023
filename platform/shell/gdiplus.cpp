/*
 * Checks the arguments of a GDI+ start in a fixed order and hands out a token from a process-wide
 * counter; shutdown ignores the token, as no state hangs on it.
 */
#include "platform/shell/gdiplus.hpp"

#include <atomic>

namespace Gdiplus {

namespace {
// Starts at 1, so the first token is already non-zero.
std::atomic<ULONG_PTR> next_token{1};
}  // namespace

Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input,
                      GdiplusStartupOutput* output) noexcept {
  if (token == nullptr || input == nullptr) return InvalidParameter;
  if (input->GdiplusVersion != 1) return UnsupportedGdiplusVersion;
  if (input->SuppressBackgroundThread && output == nullptr) return InvalidParameter;
  if (output != nullptr) *output = GdiplusStartupOutput{};
  *token = next_token.fetch_add(1);
  return Ok;
}

void GdiplusShutdown(ULONG_PTR) noexcept {}

}  // namespace Gdiplus

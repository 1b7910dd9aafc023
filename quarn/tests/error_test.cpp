/*
 * Runs each thrower and checks which HRESULT arrives and whether it came as operation_cancelled or
 * as another hresult_error. Win32 codes are wrapped into HRESULT form, values that already have
 * that form pass unchanged, and the cancelled code selects the cancellation type whether it is
 * thrown as a Win32 error or as an HRESULT.
 */
#include "quarn/error.hpp"

#include <gtest/gtest.h>

using namespace quarn::details;

namespace {
// Tries operation_cancelled ahead of hresult_error, so a cancellation is recognised by its type
// and not by its code. If nothing is thrown, *cancelled keeps its old value.
HRESULT thrown_hresult(void (*thrower)(), bool* cancelled) {
  try {
    thrower();
  } catch (const operation_cancelled& e) {
    *cancelled = true;
    return e.hresult();
  } catch (const hresult_error& e) {
    *cancelled = false;
    return e.hresult();
  }
  ADD_FAILURE() << "nothing thrown";
  return S_OK;
}
}  // namespace

TEST(Errors, ThrowersMapCodesToHresultsAndCancellation) {
  struct row {
    void (*thrower)();
    HRESULT want;
    bool cancelled;
  } rows[] = {
      {[] { throw_win32_error(5); }, make_hresult(0x80070005), false},
      {[] { throw_win32_error(1168); }, make_hresult(0x80070490), false},
      {[] { throw_win32_error(ERROR_CANCELLED); }, cancelled_hresult, true},
      {[] { throw_win32_error(0); }, S_OK, false},
      {[] { throw_win32_error(0x80004005u); }, E_FAIL, false},  // already an HRESULT: unchanged
      {[] { throw_hresult(make_hresult(0x800704C7)); }, cancelled_hresult, true},
      {[] { throw_hresult(S_FALSE); }, S_FALSE, false},
      {[] {
         SetLastError(ERROR_ACCESS_DENIED);
         throw_last_error();
       },
       E_ACCESSDENIED, false},
  };
  for (const auto& r : rows) {
    // Starts as the wrong answer, so the check below passes only if a catch block has written the
    // flag.
    bool cancelled = !r.cancelled;
    EXPECT_EQ(thrown_hresult(r.thrower, &cancelled), r.want);
    EXPECT_EQ(cancelled, r.cancelled) << std::hex << r.want;
  }
}

TEST(Errors, HresultErrorIsAStandardExceptionWithItsCode) {
  try {
    std::rethrow_exception(make_hresult_exception(E_INVALIDARG));
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "HRESULT 0x80070057");
  }
  EXPECT_THROW(std::rethrow_exception(make_hresult_exception(cancelled_hresult)), operation_cancelled);
}

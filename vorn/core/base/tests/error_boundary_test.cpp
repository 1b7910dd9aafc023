/*
 * Checks the two wrappers that keep exceptions from leaving a call. hresult_boundary turns what
 * its body throws into an HRESULT, while report_boundary passes the exception to a reporter and
 * returns a fallback value.
 */
#include "vorn/core/base/error_boundary.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "quarn/error.hpp"

namespace {

// Has no std::exception base, so only a catch-all handler can stop it.
struct not_an_exception {};

}  // namespace

TEST(ErrorBoundary, ErrorsBecomeTheirHresultAtTheComEdge) {
  // The lambdas that only throw spell out their return type, as it would otherwise be deduced as
  // void.
  const struct {
    const char* what;
    std::function<HRESULT()> body;
    HRESULT expected;
  } cases[] = {
      {"result passes", [] { return S_FALSE; }, S_FALSE},
      {"bad_alloc", []() -> HRESULT { throw std::bad_alloc(); }, E_OUTOFMEMORY},
      {"carried HRESULT", []() -> HRESULT { quarn::details::throw_hresult(E_ACCESSDENIED); }, E_ACCESSDENIED},
      {"cancelled", []() -> HRESULT { throw quarn::details::operation_cancelled(); },
       quarn::details::cancelled_hresult},
      {"other exception", []() -> HRESULT { throw std::runtime_error("x"); }, E_FAIL},
      {"not an exception", []() -> HRESULT { throw not_an_exception(); }, E_FAIL},
  };
  for (const auto& c : cases) EXPECT_EQ(vorn::hresult_boundary(c.body), c.expected) << c.what;

  // A body without a result counts as success.
  EXPECT_EQ(vorn::hresult_boundary([] {}), S_OK);
  // The named exception type gets the given code. Other types keep their usual mapping, so the
  // bad_alloc below still yields E_OUTOFMEMORY.
  EXPECT_EQ(
      vorn::hresult_boundary<std::invalid_argument>(E_INVALIDARG, [] { throw std::invalid_argument("x"); }),
      E_INVALIDARG);
  EXPECT_EQ(vorn::hresult_boundary<std::invalid_argument>(E_INVALIDARG, [] { throw std::bad_alloc(); }),
            E_OUTOFMEMORY);
  EXPECT_EQ(vorn::hresult_from_exception(nullptr), E_FAIL);
}

TEST(ErrorBoundary, ReportBoundaryReportsOnceAndReturnsTheFallback) {
  std::string reported;
  // Appends to one string across the calls, so a second report of the same error would show up in
  // the comparisons.
  auto report = [&](std::exception_ptr e) { reported += vorn::describe_exception(e) + ";"; };

  EXPECT_EQ(vorn::report_boundary([] { return 7; }, report, -1), 7);
  EXPECT_EQ(reported, "");
  EXPECT_EQ(vorn::report_boundary([]() -> int { throw std::runtime_error("disk full"); }, report, -1), -1);
  EXPECT_EQ(reported, "disk full;");
  vorn::report_boundary([] { throw not_an_exception(); }, report);
  EXPECT_EQ(reported, "disk full;unknown error;");

  // A reporter that fails itself does not let the error out.
  auto failing_report = [](std::exception_ptr) { throw std::runtime_error("no stderr"); };
  EXPECT_EQ(vorn::report_boundary([]() -> int { throw std::bad_alloc(); }, failing_report, 2), 2);
  // The void form has no fallback to return; it just has to swallow both the body's error and the
  // reporter's.
  EXPECT_NO_THROW(vorn::report_boundary([] { throw 1; }, failing_report));
}

#include <new>

#include "quarn/error.hpp"
#include "vorn/core/base/com/com_ptr.hpp"
#include "vorn/core/base/com/creator.hpp"

namespace vorn::com::details {

void release_interface(IUnknown* p) noexcept { p->Release(); }

HRESULT hresult_from_exception(std::exception_ptr error) noexcept {
  if (!error) return E_FAIL;
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const quarn::details::hresult_error& e) {
    return e.hresult();
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace vorn::com::details

/*
 * Drops one reference through a pointer that must not be null.
 */
#include "vorn/core/base/com/com_ptr.hpp"
#include "vorn/core/base/com/creator.hpp"

namespace vorn::com::details {

void release_interface(IUnknown* p) noexcept { p->Release(); }

}  // namespace vorn::com::details

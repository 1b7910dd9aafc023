#include "platform/window/detail/state.hpp"

namespace tess::winsys::detail {

void register_builtin_classes() {}

}  // namespace tess::winsys::detail

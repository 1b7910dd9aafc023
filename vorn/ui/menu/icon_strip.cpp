/*
 * Keeps one process-wide pointer to the renderer, which is not owned and must outlive its use.
 */
#include "vorn/ui/menu/icon_strip.hpp"

namespace vorn::ui {
namespace {
icon_strip_renderer* renderer_in_use = nullptr;
}

void set_icon_strip_renderer(icon_strip_renderer* renderer) noexcept { renderer_in_use = renderer; }
icon_strip_renderer* get_icon_strip_renderer() noexcept { return renderer_in_use; }

}  // namespace vorn::ui

// The language selector on toolbars: the control factory of "LangCombo" (a drop-down list combo
// box in the message font, filled by the owner) and the selection-change action.
#pragma once

#include "vintrop/builtins/builtin_owner.hpp"
#include "vintrop/commands/command.hpp"

namespace vorn {
class string_catalog;
}

namespace vintrop::builtins {

inline constexpr int language_combo_height = 200;

// Owns the message font shared by the combo boxes it makes; a new combo box replaces the font.
class language_combo_maker {
 public:
  explicit language_combo_maker(builtin_owner& owner) : owner_(owner) {}
  ~language_combo_maker();
  language_combo_maker(const language_combo_maker&) = delete;
  language_combo_maker& operator=(const language_combo_maker&) = delete;

  // Mode 0 makes the combo box in `window` with the given width; any other mode answers the
  // window unchanged.
  HWND operator()(HWND window, std::uint64_t width, std::int32_t mode);
  vorn::commands::control_factory factory() {
    return [this](HWND w, std::uint64_t width, std::int32_t mode) { return (*this)(w, width, mode); };
  }
  HFONT font() const noexcept { return font_; }

 private:
  builtin_owner& owner_;
  HFONT font_ = nullptr;
};

// The combo box's selection changed: the language at the selection is asked for; when the change
// is accepted, a restart is offered. A combo box without selection, or no combo box (an
// accelerator of the command), changes nothing.
void language_selection_changed(builtin_owner& owner, HWND combo, const vorn::string_catalog* catalog);

}  // namespace vintrop::builtins

// The link between the clipboard and a desktop's shared clipboard text (the X CLIPBOARD
// selection) and primary selection (PRIMARY), installed by a display backend.
#pragma once

#include <optional>
#include <string>

#include "platform/base/api.hpp"

namespace tess::winsys::detail {

class shared_clipboard {
 public:
  virtual ~shared_clipboard() = default;
  // This process now holds the desktop clipboard; `text` is what it offers (none: no text).
  virtual void publish(std::optional<std::u16string> text) = 0;
  // The text of the program that holds the desktop clipboard, or none.
  virtual std::optional<std::u16string> fetch_text() = 0;
  // The desktop's primary selection (the X PRIMARY selection): this process offers `text`.
  virtual void publish_primary(std::u16string /*text*/) {}
  // The primary selection's text, whoever holds it, or none.
  virtual std::optional<std::u16string> fetch_primary() { return std::nullopt; }
  // What this process offers on the desktop clipboard goes to the desktop's clipboard manager,
  // when one runs, so that it stays once the process has ended; returns when it has it.
  virtual void hand_to_manager() {}
};

// Installs the link (null: the clipboard stays in the process).
TESS_API void set_shared_clipboard(shared_clipboard* link) noexcept;
// Another program took the desktop clipboard: local data is dropped and listeners are told.
TESS_API void shared_clipboard_changed() noexcept;

}  // namespace tess::winsys::detail

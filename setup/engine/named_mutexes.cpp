// Named mutexes (see the header: waiting for the platform's).
#include "setup/engine/named_mutexes.hpp"

namespace setup {

bool named_mutex_exists(std::u16string_view) { return false; }

std::unique_ptr<named_mutex_holder> try_hold_named_mutex(std::u16string_view, bool& held_elsewhere) {
  held_elsewhere = false;
  return std::make_unique<named_mutex_holder>();
}

}  // namespace setup

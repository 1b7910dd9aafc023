/*
 * Evaluates command predicates and maps command names to ids and back through the local atom
 * table. The same name always yields the same id while its atom exists.
 */
#include "vintrop/commands/command.hpp"

#include "platform/window/atoms.hpp"

namespace vorn::commands {

state_value evaluate(const predicate& p, const state_table& states) {
  if (const auto* fixed = std::get_if<state_value>(&p)) return *fixed;
  const auto& fn = std::get<predicate_function>(p);
  // An empty std::function would throw if called, so it is tested first.
  return fn ? fn(states) : 0;
}

WORD make_command_id(std::u16string_view name) { return AddAtomW(std::u16string(name).c_str()); }

std::u16string command_name(WORD id) {
  char16_t buffer[256];  // atom names are at most 255 characters
  const UINT n = GetAtomNameW(id, buffer, 256);
  // A failed lookup returns length 0, which gives an empty string without reading the unset
  // buffer.
  return std::u16string(buffer, n);
}

std::u16string id_name(WORD id) { return id ? command_name(id) : std::u16string(); }

std::string command_name_utf8(WORD id) {
  // UTF-8 needs at most three bytes per UTF-16 unit, plus the terminator.
  char buffer[256 * 3 + 1];
  const UINT n = GetAtomNameA(id, buffer, int(sizeof buffer));
  return std::string(buffer, n);
}

item_not_found::item_not_found(WORD id)
    : std::runtime_error("Specified item was not found in a collection: " + command_name_utf8(id)) {}

}  // namespace vorn::commands

// IThemeSite: the application's colours for controls and extensions: the current colour table,
// the named colour schemes (save, select, delete, list), the reset to automatic colours, and the
// colours' own save and load through a settings collection.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/base/com/object.hpp"
#include "vorn/core/settings/nsm/abstract_collection.hpp"
#include "vorn/ui/host/color_table.hpp"

namespace vorn::theme {

struct IThemeSite : vorn::com::details::extends<IUnknown> {
  static constexpr IID iid = make_guid("{C8009E68-1540-4467-BA76-4D2AB568D5CA}");

  // The main-colour table of the current scheme; valid while the site lives.
  virtual details::color_table* current_colors() = 0;
  // Stores a copy of the current colours under the name (replacing a scheme of that name).
  virtual void save_scheme(std::u16string name) = 0;
  // Makes the named scheme's colours current and refreshes; false when there is no such scheme.
  virtual bool select_scheme(std::u16string_view name) = 0;
  virtual bool delete_scheme(std::u16string_view name) = 0;
  virtual std::vector<std::u16string> scheme_names() = 0;
  // Every current colour becomes automatic; the schemes stay.
  virtual void reset_colors() = 0;
  virtual void save_colors(vorn::nsm::details::collection_ptr collection) = 0;
  // False when the collection's data cannot be read (a load_exception); members read before
  // the failure keep their new values and nothing is refreshed.
  virtual bool load_colors(vorn::nsm::details::collection_ptr collection) = 0;

 protected:
  ~IThemeSite() = default;
};

}  // namespace vorn::theme

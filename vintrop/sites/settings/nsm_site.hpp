// INsmSite: how components reach the application's settings record: they place their own
// component at a '/'-separated path (for example "Settings group.User Interface/LRU"), find one,
// list the components of a folder, and the shell saves and loads the whole record through it.
#pragma once

#include <string_view>
#include <vector>

#include "vorn/core/settings/component.hpp"

namespace vorn::nsm {

using vorn::nsm::details::com_ptr;
using vorn::nsm::details::IComponent;

struct INsmSite : vorn::com::details::extends<IUnknown> {
  static constexpr IID iid = make_guid("{5993DD27-1987-4825-A966-9CC2E16006BF}");

  // Stores the component at the path, creating folders on the way; an entry of that name is
  // replaced (a replaced component is released).
  virtual void register_component(std::string_view path, com_ptr<IComponent> component) = 0;
  // Kept free; nothing calls it.
  virtual void reserved() = 0;
  // The component at the path with a reference added, or null (also for a path that ends at a
  // folder).
  virtual com_ptr<IComponent> find_component(std::string_view path) = 0;
  virtual void save_root(vorn::nsm::details::writer_context& writer) = 0;
  // False when the reader failed with load_exception; the record is then as it was before.
  virtual bool load_root(vorn::nsm::details::reader_context& reader) = 0;
  // The components of the folder at the path (with its sub-folders' when recursive), each with
  // a reference added; empty when the path names no folder.
  virtual std::vector<com_ptr<IComponent>> enumerate_components(std::string_view path, bool recursive) = 0;

 protected:
  ~INsmSite() = default;
};

}  // namespace vorn::nsm

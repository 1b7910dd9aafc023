// The main window's small site parts: help_site_impl<T> (vorn::help::IHelpSite),
// promo_site_impl<T> (IPromoSite), workspace_site_impl<T> (IWorkspaceSite) and
// vorn::toolbar::toolbar_site_impl<T> (IToolbarSite).
//
// The owner T (the main window) provides, on the context its `sites()` returns:
//   HWND site_hwnd();                                      for help_site_impl
//   std::optional<vorn::settings::promo_record>& site_promo();  the root record's "promo", for
//                                                          promo_site_impl
//   vorn::toolbar::site* site_toolbar_site();              made when the main window is
//                                                          constructed, for toolbar_site_impl
#pragma once

#include <optional>
#include <string_view>

#include "vintrop/sites/general/help_site.hpp"
#include "vintrop/sites/general/promo_site.hpp"
#include "vintrop/sites/general/toolbar_site.hpp"
#include "vintrop/sites/general/workspace_site.hpp"

namespace vintrop::sites {

// The help root name the online documentation address is built from.
inline constexpr std::u16string_view help_root_name = u"vuvurizo";

template <class T>
class help_site_impl : public vorn::com::details::intermediate<T, vorn::help::IHelpSite> {
 public:
  HWND help_owner() override { return this->self().sites().site_hwnd(); }
  std::u16string_view help_root() override { return help_root_name; }
};

template <class T>
class promo_site_impl : public vorn::com::details::intermediate<T, IPromoSite> {
 public:
  std::optional<vorn::settings::promo_record>* promo() override { return &this->self().sites().site_promo(); }
};

template <class T>
class workspace_site_impl : public vorn::com::details::intermediate<T, IWorkspaceSite> {
 public:
  void workspace_operation1() override {}
  void workspace_operation2() override {}
  void workspace_operation3() override {}
};

}  // namespace vintrop::sites

namespace vorn::toolbar {

template <class T>
class toolbar_site_impl : public vorn::com::details::intermediate<T, IToolbarSite> {
 public:
  site* toolbar_site() override { return this->self().sites().site_toolbar_site(); }
};

}  // namespace vorn::toolbar

// IPromoSite: the promotion record of the settings, filled from the stored settings or by the
// update check.
#pragma once

#include <optional>

#include "platform/base/guid.hpp"
#include "platform/base/unknown.hpp"
#include "vorn/core/base/com/object.hpp"
#include "vorn/core/settings/root_component.hpp"

struct IPromoSite : vorn::com::details::extends<IUnknown> {
  static constexpr IID iid = make_guid("{783F79BD-822E-4C5E-804A-B8FB56305F87}");
  // Empty until the settings or the update check filled it.
  virtual std::optional<vorn::settings::promo_record>* promo() = 0;

 protected:
  ~IPromoSite() = default;
};

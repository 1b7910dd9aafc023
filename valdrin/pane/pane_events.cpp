// The extension's side of the Devices pane: creating it for the docking site and handing it
// the device tree's reports on the UI thread.
#include "quarn/future.hpp"
#include "valdrin/device_properties.hpp"
#include "valdrin/extension.hpp"
#include "valdrin/module.hpp"
#include "valdrin/pane/device_pane.hpp"
#include "valdrin/pane/device_port_name.hpp"
#include "valdrin/sessions/ui_thread.hpp"
#include "valdrin/strings.hpp"
#include "vintrop/sites/general/dockable_site.hpp"

namespace valdrin {

void extension_t::create_pane(IDockableSite* site) {
  // The ports go into the device tree (after the class images have loaded); the pane's window
  // makes the first refresh and becomes the rows' adder.
  try {
    create_device_enumeration();
    devices().set_row_adder([this](const device_enumerator::node_ptr& node) {
      try {
        pane_->add_row(node);
      } catch (...) {
      }
    });
    pane_->set_refresh([this] { devices().refresh(); });
  } catch (...) {
  }
  pane_->set_port_name_reader(&read_device_port_name);
  pane_->set_icon_reader([](tree::device_tree_node& node) {
    auto property = node.get_property(properties::ids::raster_icon);
    auto* icon = properties::as<device_properties::RasterIcon>(property);
    return icon ? raster_icon_ref{icon->icon(), std::move(property)} : raster_icon_ref{};
  });
  std::u16string title = u"Devices";
  try {
    title = text_of(module_catalog(), text_ids::pane_title);
  } catch (...) {
  }
  const HWND window = pane_->create(site, site ? site->main_hwnd() : nullptr, std::move(title));
  set_pane_window(window);
}

void extension_t::OnTreeChanged(tree::device_tree_node* node, std::uint32_t kind, std::uint32_t flags,
                                properties::property_id property) {
  try {
    if (!node || node->ignore(kind, flags)) return;
    const tree_event event = classify_tree_event(kind, flags, property);
    if (event.action == tree_event_action::none) return;
    // The pane is the UI thread's: reports of other threads are moved there. The node is only
    // compared there unless it is one of the pane's rows, which keep their nodes alive.
    com_ptr<extension_t> self(this);
    run_on_ui_thread([self, node, event] {
      if (is_live_extension(self.get())) self->apply_tree_event(node, event);
    });
  } catch (...) {
  }
}

void extension_t::apply_tree_event(tree::device_tree_node* node, tree_event event) {
  if (event.action == tree_event_action::remove_row)
    pane_->remove_row(node);
  else if (event.action == tree_event_action::update_row)
    pane_->update_row(node, event.removed);
}

}  // namespace valdrin

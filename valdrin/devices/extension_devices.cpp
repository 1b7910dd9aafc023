// The extension's side of the device enumeration: the class image list loaded on the thread
// pool, and the enumerator's creation with the category "Serial".
#include "platform/devices/device_source.hpp"
#include "quarn/error.hpp"
#include "quarn/thread_pool.hpp"
#include "valdrin/devices/hardware_notifier_object.hpp"
#include "valdrin/extension.hpp"
#include "valdrin/module.hpp"
#include "valdrin/strings.hpp"
#include "vintrop/components/activator.hpp"
#include "vintrop/services/async_context.hpp"
#include "vintrop/sites/general/site.hpp"

namespace valdrin {
namespace {

constexpr std::uint32_t next_connected_text = 0x72F20FFFu;
constexpr std::uint32_t hot_plug_text = 0x43B549B0u;

// A text that cannot be fetched from the catalog falls back to the given one, so enumeration
// starts regardless.
std::u16string text_or(std::uint32_t id, std::u16string fallback) {
  try {
    return text_of(module_catalog(), id);
  } catch (...) {
    return fallback;
  }
}

// Null when there is no activator or it offers no ISiteUI; callers must allow for that.
vorn::windows::impl::async_context_base* async_context() {
  vorn::com::details::com_ptr<ISiteUI> ui;
  if (vorn::IActivator* activator = host_activator()) activator->QueryInterface(ISiteUI::iid, ui.put_void());
  return ui ? ui->get_async_context() : nullptr;
}

}  // namespace

// The result points at the member class_images_, which a pool thread fills, so the future must
// have finished before anyone reads or destroys that member.
quarn::details::future<const SP_CLASSIMAGELIST_DATA*> extension_t::load_class_images() {
  if (auto* context = async_context(); context && context->cancellation.is_cancelled())
    throw quarn::details::operation_cancelled();
  co_await quarn::details::resume_on_thread_pool{};
  class_images_.cbSize = sizeof(SP_CLASSIMAGELIST_DATA);
  SetupDiGetClassImageList(&class_images_);
  co_return &class_images_;
}

// Blocks until the load ends. A load that was not started or that failed gives null, and class
// nodes then go without icons.
const SP_CLASSIMAGELIST_DATA* extension_t::wait_class_images() {
  if (!class_images_loaded_) return nullptr;
  quarn::details::wait_for_future(*class_images_loaded_);
  try {
    return class_images_loaded_->peek();
  } catch (...) {
    return nullptr;
  }
}

void extension_t::start_hardware_notifier() {
  hardware_notifier_ =
      make_hardware_notifier(tess::devices::current_source(), deliver_on_ui_thread(async_context()));
  class_images_loaded_.emplace(load_class_images());
}

// Waits for the image list, since the enumerator keeps the pointer and reads it at later
// refreshes.
void extension_t::create_device_enumeration() {
  vorn::services::IServices* services = host_services();
  if (!services) return;
  devices_.create(wait_class_images(), 0, u"Serial", u"Serial", *services,
                  {text_or(next_connected_text, u"Next connected"), text_or(hot_plug_text, u"Hot Plug")});
}

// The order matters: the enumerator unsubscribes while the notifier exists and stops using the
// image list, then the load is waited for, so that the list is not destroyed while the pool thread
// still writes it.
void extension_t::stop_device_enumeration() {
  devices_.close();
  hardware_notifier_ = nullptr;
  if (class_images_loaded_) {
    quarn::details::wait_for_future(*class_images_loaded_);
    class_images_loaded_.reset();
  }
  SetupDiDestroyClassImageList(&class_images_);
}

}  // namespace valdrin

/*
 * Remembers line settings as text entries in a settings component, looked up by port name. Load
 * and save both fetch the component afresh and work on its record directly under one lock.
 * Settings pass through their record text in both directions, so what cannot be read back becomes
 * the defaults.
 */
#include "vuvurizo/sessions/port_settings_store.hpp"

#include <algorithm>
#include <mutex>

#include "platform/base/utf.hpp"
#include "vuvurizo/sessions/ports_component.hpp"

namespace vuvurizo {
namespace {

using vorn::com::details::com_ptr;
using vorn::nsm::details::IComponent;

class component_store final : public port_settings_store {
 public:
  explicit component_store(std::function<com_ptr<IComponent>()> find) : find_(std::move(find)) {}

  port_settings load(std::u16string_view port_name) override {
    std::lock_guard lock(lock_);
    const ports_record* ports = record();
    if (ports == nullptr) return {};
    const auto it = std::find_if(ports->ports.begin(), ports->ports.end(),
                                 [&](const ports_record::entry& e) { return e.name == port_name; });
    if (it == ports->ports.end()) return {};
    // A text such as "115200,9,N,1,none" has data bits outside 5..8, so it does not parse and the
    // defaults are returned.
    return parse_settings_record(tess::utf16_to_utf8(it->settings)).value_or(port_settings{});
  }

  void save(std::u16string_view port_name, const port_settings& settings) override {
    std::lock_guard lock(lock_);
    ports_record* ports = record();
    if (ports == nullptr) return;
    const std::u16string text = tess::utf8_to_utf16(settings_record(settings));
    auto it = std::find_if(ports->ports.begin(), ports->ports.end(),
                           [&](const ports_record::entry& e) { return e.name == port_name; });
    // A known name is overwritten in place, so saving twice leaves one entry.
    if (it == ports->ports.end())
      ports->ports.push_back({std::u16string(port_name), text});
    else
      it->settings = text;
  }

 private:
  // The held record, checked to be of our type before it is used as one.
  ports_record* record() {
    // The member keeps the component alive while the caller uses the returned pointer. The next
    // call may replace it, so callers hold lock_ throughout.
    component_ = find_ ? find_() : nullptr;
    if (!component_ || component_->get_id() != ports_record::type_id) return nullptr;
    return &vorn::nsm::details::record_of<ports_record>(*component_);
  }

  std::mutex lock_;
  std::function<com_ptr<IComponent>()> find_;
  com_ptr<IComponent> component_;
};

}  // namespace

std::shared_ptr<port_settings_store> component_port_settings_store(
    std::function<com_ptr<IComponent>()> find) {
  return std::make_shared<component_store>(std::move(find));
}

}  // namespace vuvurizo

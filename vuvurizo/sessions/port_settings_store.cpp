#include "vuvurizo/sessions/port_settings_store.hpp"

#include "platform/registry/registry.hpp"

namespace vuvurizo {
namespace {

constexpr const char16_t* ports_key = u"Software\\Tessaline\\Vuvurizo\\Ports";

class registry_store final : public port_settings_store {
 public:
  port_settings load(std::u16string_view port_name) override {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, ports_key, 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    std::u16string name(port_name);
    char16_t buffer[128] = {};
    DWORD type = 0, size = sizeof buffer - sizeof(char16_t);
    LSTATUS status =
        RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ) return {};
    std::string record;
    for (size_t i = 0; i < size / sizeof(char16_t) && buffer[i]; ++i)
      record += buffer[i] < 0x80 ? static_cast<char>(buffer[i]) : '?';
    return parse_settings_record(record).value_or(port_settings{});
  }

  void save(std::u16string_view port_name, const port_settings& settings) override {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, ports_key, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
      return;
    std::string record = settings_record(settings);
    std::u16string text(record.begin(), record.end());
    std::u16string name(port_name);
    RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
  }
};

}  // namespace

std::shared_ptr<port_settings_store> registry_port_settings_store() {
  return std::make_shared<registry_store>();
}

}  // namespace vuvurizo

#include "vintrop/sites/settings/settings_site_impl.hpp"

namespace vorn::settings {

std::atomic<bool>& settings_dialog_running() noexcept {
  static std::atomic<bool> running{false};
  return running;
}

namespace detail {

namespace {

// Keeps the field of the first property whose key is the wanted one and whose field is a T.
template <class T>
class field_finder final : public IPropsEnumerator {
 public:
  explicit field_finder(std::string_view key) : key_(key) {}
  T* found() const noexcept { return found_; }

  void add_bool(std::string_view key, bool* field, bool) override {
    if constexpr (std::is_same_v<T, bool>) keep(key, field);
  }
  void add_int(std::string_view key, std::int32_t* field, std::int32_t, std::optional<range>) override {
    if constexpr (std::is_same_v<T, std::int32_t>) keep(key, field);
  }
  // An enumeration is another kind, though its field is 32 bits too: neither finder keeps it.
  void add_enum(std::string_view, std::int32_t*, std::int32_t, std::int32_t) override {}

 private:
  void keep(std::string_view key, T* field) {
    if (!found_ && key == key_) found_ = field;
  }
  std::string_view key_;
  T* found_ = nullptr;
};

template <class T>
T* find_field(vorn::nsm::INsmSite& site, std::string_view group, std::string_view key,
              std::string_view path) {
  for (const auto& component : site.enumerate_components(path, true)) {
    auto props = component.query<IPropsComponent>();
    if (!props || props->group_name() != group) continue;
    field_finder<T> finder(key);
    props->enumerate(finder);
    if (finder.found()) return finder.found();
  }
  return nullptr;
}

}  // namespace

bool* find_bool_field(vorn::nsm::INsmSite& site, std::string_view group, std::string_view key,
                      std::string_view path) {
  return find_field<bool>(site, group, key, path);
}

std::int32_t* find_int_field(vorn::nsm::INsmSite& site, std::string_view group, std::string_view key,
                             std::string_view path) {
  return find_field<std::int32_t>(site, group, key, path);
}

}  // namespace detail

}  // namespace vorn::settings

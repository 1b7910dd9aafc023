// The settings environment of a program without a main window (the host tool, tests and
// benchmarks): a service registry when the process has none, the program's built-in English
// string table, a settings record with the foundation components and its INsmSite, and the page
// factory registered for as long as the object lives.
#pragma once

#include <memory>

#include "vintrop/settings_ui/settings_pages.hpp"
#include "vorn/core/text/string_catalog.hpp"

namespace vorn::nsm {
struct INsmSite;
}

namespace vorn::settings {

class standalone_settings {
 public:
  standalone_settings();
  ~standalone_settings();
  standalone_settings(const standalone_settings&) = delete;
  standalone_settings& operator=(const standalone_settings&) = delete;

  vorn::string_catalog& catalog() noexcept { return catalog_; }
  vorn::nsm::INsmSite& settings() noexcept;
  settings_pages_context pages_context() noexcept { return {&catalog_, &settings()}; }

 private:
  struct parts;
  vorn::string_catalog catalog_;
  std::unique_ptr<parts> parts_;
};

}  // namespace vorn::settings

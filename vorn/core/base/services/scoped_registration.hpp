// An owner of one service registration for a limited time (a dialog's handlers, say): its
// destructor unregisters the handle from the registry it came from.
//
//   vorn::services::scoped_registration reg(*services, id, [](void*, void*) { return true; });
#pragma once

#include <memory>
#include <utility>

#include "vorn/core/base/services/services.hpp"

namespace vorn::services {

class scoped_registration {
 public:
  scoped_registration() noexcept = default;
  scoped_registration(IServices& services, service_id id, service_callback callback)
      : services_(&services), handle_(services.register_service(id, std::move(callback), true)) {}
  scoped_registration(scoped_registration&& other) noexcept
      : services_(std::exchange(other.services_, nullptr)), handle_(std::move(other.handle_)) {}
  scoped_registration& operator=(scoped_registration&& other) noexcept {
    if (this != &other) {
      reset();
      services_ = std::exchange(other.services_, nullptr);
      handle_ = std::move(other.handle_);
    }
    return *this;
  }
  ~scoped_registration() { reset(); }

  void reset() {
    if (services_ != nullptr) services_->unregister_service(handle_);
    services_ = nullptr;
  }

 private:
  IServices* services_ = nullptr;
  std::shared_ptr<IServices::handle> handle_;
};

}  // namespace vorn::services

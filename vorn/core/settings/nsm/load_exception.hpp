// vorn::nsm::details::load_exception: the one error of settings reading, with a message and the
// reader's location at the time of the error.
#pragma once

#include <stdexcept>
#include <string>

namespace vorn::nsm::details {

class load_exception : public std::runtime_error {
 public:
  load_exception(std::u16string message, std::u16string location)
      : std::runtime_error(""), message_(std::move(message)), location_(std::move(location)) {}
  const std::u16string& message() const noexcept { return message_; }
  const std::u16string& location() const noexcept { return location_; }

 private:
  std::u16string message_;
  std::u16string location_;
};

}  // namespace vorn::nsm::details

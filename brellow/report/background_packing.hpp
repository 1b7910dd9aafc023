// A dump packed into a cabinet on a thread of its own while the reporter asks the user. The
// packing can be cancelled; a cabinet that was not finished (cancelled or failed) is removed, so
// that only a complete cabinet is ever uploaded.
#pragma once

#include <filesystem>
#include <future>
#include <memory>
#include <thread>

#include "brellow/cabinet/cabinet_writer.hpp"

namespace brellow::report {

class background_packing {
 public:
  // Starts packing `dump` under its bare name into `cabinet`.
  background_packing(std::filesystem::path dump, std::filesystem::path cabinet);
  ~background_packing();  // cancels and waits
  background_packing(const background_packing&) = delete;
  background_packing& operator=(const background_packing&) = delete;

  // Stops the packing at its next frame.
  void cancel() noexcept;
  // Waits for the end of the packing: true when the cabinet is complete.
  bool wait();

 private:
  std::unique_ptr<cabinet::cabinet_writer> writer_;
  std::future<bool> packed_;
  std::thread thread_;
  bool result_ = false;
  bool waited_ = false;
};

}  // namespace brellow::report

/*
 * Packs one dump into a cabinet on a separate thread and returns the outcome through a future.
 * cancel() only raises the writer's abort flag; wait() joins the thread and keeps the result. The
 * task holds a bare pointer to the writer, so the thread must end before the writer is destroyed,
 * which the destructor sees to.
 */
#include "brellow/report/background_packing.hpp"

#include <system_error>

#include "platform/base/thread_start.hpp"

namespace brellow::report {

background_packing::background_packing(std::filesystem::path dump, std::filesystem::path cabinet)
    : writer_(std::make_unique<cabinet::cabinet_writer>()) {
  std::packaged_task<bool()> pack(
      [writer = writer_.get(), dump = std::move(dump), cabinet = std::move(cabinet)] {
        if (writer->abort_flag().load()) return false;
        if (!writer->open(cabinet)) return false;
        const bool added = writer->add(dump, dump.filename().string());
        // close() removes a cabinet that was not completed.
        const bool closed = writer->close();
        // The cabinet counts only when both steps succeeded; one that closed without its file is
        // removed below.
        if (added && closed) return true;
        std::error_code ignored;
        std::filesystem::remove(cabinet, ignored);
        return false;
      });
  packed_ = pack.get_future();
  thread_ = tess::start_thread(std::move(pack));
}

background_packing::~background_packing() {
  if (!waited_) {
    cancel();
    wait();
  }
}

void background_packing::cancel() noexcept { writer_->abort_flag().store(true); }

bool background_packing::wait() {
  if (!waited_) {
    if (thread_.joinable()) thread_.join();
    // A future gives its value once, so waited_ guards this call and later calls return result_.
    result_ = packed_.get();
    waited_ = true;
  }
  return result_;
}

}  // namespace brellow::report

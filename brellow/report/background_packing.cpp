#include "brellow/report/background_packing.hpp"

#include <system_error>

namespace brellow::report {

background_packing::background_packing(std::filesystem::path dump, std::filesystem::path cabinet)
    : writer_(std::make_unique<cabinet::cabinet_writer>()) {
  packed_ = std::async(std::launch::async,
                       [writer = writer_.get(), dump = std::move(dump), cabinet = std::move(cabinet)] {
                         if (writer->abort_flag().load()) return false;
                         if (!writer->open(cabinet)) return false;
                         const bool added = writer->add(dump, dump.filename().string());
                         // close() removes a cabinet that was not completed.
                         const bool closed = writer->close();
                         if (added && closed) return true;
                         std::error_code ignored;
                         std::filesystem::remove(cabinet, ignored);
                         return false;
                       });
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
    result_ = packed_.get();
    waited_ = true;
  }
  return result_;
}

}  // namespace brellow::report

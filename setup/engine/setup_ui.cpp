// The silent UI.
#include "setup/engine/setup_ui.hpp"

#include <filesystem>
#include <memory>

#include "platform/base/utf.hpp"
#include "quarn/error.hpp"
#include "setup/engine/files_in_use.hpp"

namespace setup {

// Collects the files in use under a lock and hands them to a resolver as one batch; a matching
// function restarts the applications afterwards. Without a resolver both come from one shared
// session, which also replaces a restart function given alone.
null_ui::null_ui(resolver resolve, std::function<void()> restart)
    : resolve_(std::move(resolve)), restart_(std::move(restart)) {
  if (resolve_) return;
  // Without a window: the holders of the files are ended at once and started again afterwards.
  auto session = std::make_shared<forced_restart_session>();
  // Both lambdas own the session, so the restart works on what the resolver ended.
  resolve_ = [session](const std::vector<std::u16string>& files) {
    std::vector<std::filesystem::path> paths;
    for (const auto& f : files) paths.emplace_back(tess::utf16_to_utf8(f));
    return session->resolve(paths);
  };
  restart_ = [session] { session->restart(); };
}

bool null_ui::add_file_in_use(std::u16string_view path) {
  std::lock_guard lock(mutex_);
  files_.emplace_back(path);
  return true;
}

bool null_ui::resolve_files_in_use() {
  std::vector<std::u16string> files;
  {
    std::lock_guard lock(mutex_);
    // Swapping empties the list for the next round and lets the resolver run without the lock.
    files.swap(files_);
  }
  return resolve_ ? resolve_(files) : false;
}

void null_ui::restart_applications() {
  if (restart_) restart_();
}

quarn::details::future<string_pair_list> null_ui::get_properties() {
  quarn::details::throw_hresult(E_NOTIMPL);
  // Never reached, but it makes this a coroutine, so the error surfaces at get().
  co_return string_pair_list{};
}

}  // namespace setup

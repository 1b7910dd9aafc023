/*
 * Gives OLE and clipboard work a thread of its own with a message loop. start waits until that
 * thread has a queue and then registers the services; requests travel as two registered thread
 * messages, one carrying a data object, the other a call whose sender blocks until it is answered.
 * lock_ ties the accepting mark to the act of posting, so a request that was taken is either
 * handled by the loop or answered after it. stop ends the loop and joins the thread.
 */
#include "vintrop/services/ole_thread.hpp"

#include <chrono>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/base/global_memory.hpp"
#include "platform/base/thread.hpp"
#include "platform/base/thread_start.hpp"
#include "platform/window/clipboard.hpp"
#include "platform/window/messages.hpp"

namespace vintrop {

// A "QVXWM_OLE_2" call: lives in the caller's frame until `done`.
struct ole_thread::call_record {
  std::function<void()> call;
  bool done = false;  // guarded by ole_thread::lock_
  // Stays false when the call threw or was answered without running.
  bool ran = false;
  std::exception_ptr error;
};

ole_thread::~ole_thread() {
  if (running()) stop();
}

DWORD ole_thread::thread_id() const noexcept {
  std::lock_guard lock(lock_);
  return queue_id_;
}

void ole_thread::start(vorn::services::IServices& services) {
  // ole_message_ keeps its value after stop, so an object can be started only once.
  if (running() || ole_message_ != 0) throw std::logic_error("the OLE thread was started before");
  ole_message_ = RegisterWindowMessageW(u"QVXWM_OLE");
  ole_call_message_ = RegisterWindowMessageW(u"QVXWM_OLE_2");
  worker_ = tess::start_thread([this] { thread_main(); });
  {
    std::unique_lock lock(lock_);
    wake_.wait(lock, [this] { return queue_id_ != 0; });
  }
  // Each service answers whether the thread took the request.
  auto answer = [&services](vorn::services::service_id id, auto operation) {
    // The handlers capture `this`, so this object must outlive their use. After the loop has ended
    // they report false, because posting is refused.
    services.register_service(
        id,
        [operation](void* request, void* out) {
          const bool taken = operation(request);
          if (out != nullptr) *static_cast<bool*>(out) = taken;
          return false;
        },
        false);
  };
  // Null is let through here, unlike in the two services below: OleSetClipboard(nullptr) empties
  // the clipboard.
  answer(set_clipboard_object_id,
         [this](void* request) { return set_clipboard_object(static_cast<IDataObject*>(request)); });
  answer(run_on_ole_thread_id, [this](void* request) {
    return request != nullptr && run(*static_cast<std::function<void()>*>(request));
  });
  answer(set_clipboard_text_id, [this](void* request) {
    return request != nullptr && set_clipboard_text(*static_cast<std::u16string_view*>(request));
  });
}

// Not for the OLE thread itself, which would wait here for its own loop to end.
void ole_thread::stop() {
  if (!running()) return;
  {
    std::lock_guard lock(lock_);
    if (accepting_) PostThreadMessageW(queue_id_, WM_QUIT, 0, 0);
  }
  // While it waits, this thread answers messages sent to its windows: the thread's own message
  // retrieval routes input and hit-tests the window under the pointer with a sent message, which
  // would otherwise wait for this thread forever.
  while (!finished_.load()) {
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  worker_.join();
}

bool ole_thread::post(UINT message, WPARAM wParam) {
  // Checking and posting under one lock means that a message is either refused or already queued
  // when answer_leftovers turns accepting_ off.
  std::lock_guard lock(lock_);
  return accepting_ && PostThreadMessageW(queue_id_, message, wParam, 0);
}

bool ole_thread::set_clipboard_object(IDataObject* data) {
  // The reference is taken before posting because the thread may release it before post even
  // returns. A refused post gives it back.
  if (data != nullptr) data->AddRef();  // carried to the thread with the message
  if (post(ole_message_, reinterpret_cast<WPARAM>(data))) return true;
  if (data != nullptr) data->Release();
  return false;
}

// The record stays in this frame, so the wait must last until `done`. Calling this on the OLE
// thread would block it waiting for its own message. An exception of the call is rethrown here;
// false means that the call was not run.
bool ole_thread::run(std::function<void()> call) {
  call_record record;
  record.call = std::move(call);
  std::unique_lock lock(lock_);
  if (!accepting_ || !PostThreadMessageW(queue_id_, ole_call_message_, reinterpret_cast<WPARAM>(&record), 0))
    return false;
  wake_.wait(lock, [&] { return record.done; });
  lock.unlock();
  if (record.error) std::rethrow_exception(record.error);
  return record.ran;
}

bool ole_thread::set_clipboard_text(std::u16string_view text) {
  // The view need not be terminated, while the clipboard text needs its zero. The result of run
  // tells that the lambda ran, not that the clipboard took the text.
  std::u16string copy(text);
  return run([copy = std::move(copy)] {
    if (!OpenClipboard(nullptr)) return;
    if (EmptyClipboard()) {
      // Two characters give (2 + 1) * 2 = 6 bytes, terminator included.
      const SIZE_T bytes = (copy.size() + 1) * sizeof(char16_t);
      if (HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
        if (void* target = GlobalLock(block)) {
          std::memcpy(target, copy.c_str(), bytes);
          GlobalUnlock(block);
          // On success the system owns the block; it is freed here only when refused.
          if (SetClipboardData(CF_UNICODETEXT, block) == nullptr) GlobalFree(block);
        } else {
          GlobalFree(block);
        }
      }
    }
    CloseClipboard();
  });
}

void ole_thread::thread_main() {
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // makes the queue
  {
    std::lock_guard lock(lock_);
    // Published only after the queue exists: PostThreadMessageW fails for a thread without one.
    // start wakes on the non-zero id.
    queue_id_ = GetCurrentThreadId();
    accepting_ = true;
  }
  wake_.notify_all();
  const HRESULT ole = OleInitialize(nullptr);
  for (;;) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0 || got == -1) break;
    if (msg.message == ole_message_) {
      auto* data = reinterpret_cast<IDataObject*>(msg.wParam);
      OleSetClipboard(data);
      if (data != nullptr) data->Release();
    } else if (msg.message == ole_call_message_) {
      auto* record = reinterpret_cast<call_record*>(msg.wParam);
      try {
        record->call();
        record->ran = true;
      } catch (...) {
        record->error = std::current_exception();
      }
      std::lock_guard lock(lock_);
      // Set last, after `ran` and `error`: once the lock is released the caller may return and the
      // record is gone.
      record->done = true;
      wake_.notify_all();
    } else {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  answer_leftovers();
  // Renders the data object's formats onto the clipboard so that they remain after this thread
  // ends; it must come before OleUninitialize.
  OleFlushClipboard();
  if (SUCCEEDED(ole)) OleUninitialize();
  // Last, so that stop keeps answering sent messages during the OLE shutdown above.
  finished_ = true;
}

// After the loop: no more posts are taken; what was posted before is answered without running.
void ole_thread::answer_leftovers() {
  {
    std::lock_guard lock(lock_);
    accepting_ = false;
  }
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == ole_message_) {
      // Drops the reference that set_clipboard_object took for the message.
      if (auto* data = reinterpret_cast<IDataObject*>(msg.wParam)) data->Release();
    } else if (msg.message == ole_call_message_) {
      std::lock_guard lock(lock_);
      // `ran` is still false, so the blocked run returns false instead of waiting for a loop that
      // has ended.
      reinterpret_cast<call_record*>(msg.wParam)->done = true;
      wake_.notify_all();
    }
  }
}

}  // namespace vintrop

// The OLE thread: one thread with an OLE apartment and a message loop that owns what the program
// puts on the OLE clipboard, and the three services through which other code reaches it
// ("QVXWM_OLE" sets a data object, "QVXWM_OLE_2" runs a call and wakes its caller). A member
// object of the main window: build_ui calls start(), the destroy work stop().
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>

#include "platform/base/types.hpp"
#include "platform/shell/ole.hpp"
#include "vorn/core/base/services/services.hpp"

namespace vintrop {

// Service ids and what they take. Each service writes whether the thread took the request into
// `out` (a bool*, may be null).
inline constexpr vorn::services::service_id set_clipboard_object_id = 0x13E27F9C;  // request: IDataObject*
inline constexpr vorn::services::service_id run_on_ole_thread_id =
    0xF4C5706A;  // request: std::function<void()>*
inline constexpr vorn::services::service_id set_clipboard_text_id =
    0x60B0A85B;  // request: std::u16string_view*

class ole_thread {
 public:
  ole_thread() = default;
  ~ole_thread();  // stops a thread still running
  ole_thread(const ole_thread&) = delete;
  ole_thread& operator=(const ole_thread&) = delete;

  // Registers "QVXWM_OLE" and "QVXWM_OLE_2", starts the thread, waits until its queue exists,
  // then registers the three services with `services`. Throws std::system_error when the thread
  // cannot be made; std::logic_error when already started.
  void start(vorn::services::IServices& services);
  // Posts WM_QUIT to the thread and joins it, answering messages sent to the caller meanwhile. Requests
  // posted before are answered (calls not run are reported as not taken); later ones are refused at once.
  void stop();
  bool running() const noexcept { return worker_.joinable(); }
  DWORD thread_id() const noexcept;

  // The services' operations, callable directly. False: the thread did not take the request.
  // A null object empties the OLE clipboard.
  bool set_clipboard_object(IDataObject* data);
  // Blocks until `call` has run on the OLE thread; rethrows what it threw (an empty call is
  // std::bad_function_call).
  bool run(std::function<void()> call);
  // Puts the text on the clipboard as CF_UNICODETEXT, from the OLE thread.
  bool set_clipboard_text(std::u16string_view text);

 private:
  struct call_record;
  void thread_main();
  bool post(UINT message, WPARAM wParam);
  void answer_leftovers();

  std::thread worker_;
  UINT ole_message_ = 0;
  UINT ole_call_message_ = 0;
  mutable std::mutex lock_;
  std::condition_variable wake_;  // the queue exists; a call is done
  DWORD queue_id_ = 0;            // written by the thread once its queue exists
  bool accepting_ = false;
  std::atomic<bool> finished_{false};  // the thread's function has returned
};

}  // namespace vintrop

// One terminal session: a serial port shown in a terminal view. Reference counted; answers
// IVuvurizoSession, IAggregator (objects added there extend its QueryInterface) and
// ISessionWindow. Used on the UI thread, except that the port's thread hands received bytes to
// the view's inbox.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "valdrin/outside/interfaces.hpp"
#include "vintrop/shell/aggregator.hpp"
#include "vuvurizo/serial/serial_port.hpp"

namespace vuvurizo {

class terminal_inbox;

class session final : public IVuvurizoSession {
 public:
  session(std::u16string port_name, std::string device_path, HWND window);

  // IUnknown
  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  // IVuvurizoSession
  void stop_request() override { stop(); }
  std::u16string port_name() override { return port_name_; }
  // IAggregator
  void Add(IUnknown* object);
  void Remove(IUnknown* object);
  // ISessionWindow
  HWND document_window() { return window_; }

  const std::string& device_path() const { return device_path_; }
  HWND window() const { return window_; }
  void forget_window() { window_ = nullptr; }
  // Opens the port with `settings`, its bytes going to the view (the port stops reading while
  // the view is behind); the open error otherwise.
  std::optional<open_error> open(const port_settings& settings);
  // Bytes for the device; false when the port is too far behind to take them.
  bool send(std::span<const uint8_t> bytes);
  // Closes the port (waits for its thread); the document stays.
  void stop();
  // Closes the port of a device that went away; the document stays and says so.
  void stop_removed();
  bool running() const { return port_ && port_->connected(); }
  serial_port* port() { return port_.get(); }
  // "COM3 – 115200 8N1"
  std::u16string title() const;
  port_settings settings() const { return settings_; }
  void set_settings(const port_settings& settings) { settings_ = settings; }

 private:
  ~session();
  void stop_port();

  // The other interfaces, as parts that share the session's identity and count.
  struct aggregator_part final : IAggregator {
    session* outer;
    HRESULT QueryInterface(REFIID riid, void** object) override {
      return outer->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return outer->AddRef(); }
    ULONG Release() override { return outer->Release(); }
    void Add(IUnknown* object) override { outer->Add(object); }
    void Remove(IUnknown* object) override { outer->Remove(object); }
  };
  struct window_part final : ISessionWindow {
    session* outer;
    HRESULT QueryInterface(REFIID riid, void** object) override {
      return outer->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return outer->AddRef(); }
    ULONG Release() override { return outer->Release(); }
    HWND document_window() override { return outer->document_window(); }
  };

  std::atomic<ULONG> references_{1};
  aggregator_part aggregator_;
  window_part window_part_;
  std::u16string port_name_;
  std::string device_path_;
  HWND window_;
  port_settings settings_;
  std::shared_ptr<terminal_inbox> inbox_;  // the view's, while the port feeds it
  std::unique_ptr<serial_port> port_;
  mutable std::mutex aggregated_mutex_;
  std::vector<vorn::com::details::com_ptr<IUnknown>> aggregated_;  // guarded by aggregated_mutex_
};

}  // namespace vuvurizo

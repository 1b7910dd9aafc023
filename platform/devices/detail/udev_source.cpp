// The machine's serial ports through libudev: the ttys of the "tty" class that are not virtual,
// read with libudev, and a monitor thread waiting in epoll on the udev monitor and an eventfd
// that stops it.
#include <dirent.h>
#include <libudev.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/base/thread_start.hpp"
#include "platform/devices/device_source.hpp"

namespace tess::devices {
namespace {

std::string text(const char* s) { return s ? s : ""; }

std::uint16_t hex16(const char* s) {
  if (!s) return 0;
  return static_cast<std::uint16_t>(std::strtoul(s, nullptr, 16));
}

// The port, or nothing for ttys without a physical parent and empty serial-core slots.
std::optional<serial_device> read_port(udev_device* tty, bool udev_running) {
  const std::string syspath = text(udev_device_get_syspath(tty));
  if (syspath.starts_with("/sys/devices/virtual/")) return std::nullopt;
  udev_device* parent = udev_device_get_parent(tty);
  if (!parent) return std::nullopt;
  if (const char* type = udev_device_get_sysattr_value(tty, "type"); type && std::strcmp(type, "0") == 0)
    return std::nullopt;  // PORT_UNKNOWN: a serial-core slot with no hardware behind it
  serial_device d;
  d.kernel_name = text(udev_device_get_sysname(tty));
  d.syspath = syspath;
  d.device_node = text(udev_device_get_devnode(tty));
  if (d.device_node.empty()) d.device_node = "/dev/" + d.kernel_name;
  d.parent_syspath = text(udev_device_get_syspath(parent));
  d.parent_name = text(udev_device_get_sysname(parent));
  d.driver = text(udev_device_get_driver(parent));
  // Only udevd's database has these names.
  if (udev_running) {
    d.id_path = text(udev_device_get_property_value(tty, "ID_PATH"));
    d.model_from_database = text(udev_device_get_property_value(tty, "ID_MODEL_FROM_DATABASE"));
    d.vendor_from_database = text(udev_device_get_property_value(tty, "ID_VENDOR_FROM_DATABASE"));
  }
  if (udev_device* usb = udev_device_get_parent_with_subsystem_devtype(tty, "usb", "usb_device")) {
    usb_parent u;
    u.vendor = hex16(udev_device_get_sysattr_value(usb, "idVendor"));
    u.product = hex16(udev_device_get_sysattr_value(usb, "idProduct"));
    u.revision = hex16(udev_device_get_sysattr_value(usb, "bcdDevice"));
    u.product_name = text(udev_device_get_sysattr_value(usb, "product"));
    u.manufacturer = text(udev_device_get_sysattr_value(usb, "manufacturer"));
    u.serial = text(udev_device_get_sysattr_value(usb, "serial"));
    u.port_path = text(udev_device_get_sysname(usb));
    if (udev_device* intf = udev_device_get_parent_with_subsystem_devtype(tty, "usb", "usb_interface")) {
      if (const char* n = udev_device_get_sysattr_value(intf, "bInterfaceNumber"))
        u.interface_number = static_cast<int>(std::strtol(n, nullptr, 16));
    }
    d.usb = std::move(u);
  } else if (udev_device* pnp = udev_device_get_parent_with_subsystem_devtype(tty, "pnp", nullptr)) {
    d.pnp_id = text(udev_device_get_sysattr_value(pnp, "id"));
  } else if (udev_device* pci = udev_device_get_parent_with_subsystem_devtype(tty, "pci", nullptr)) {
    d.pci = pci_parent{hex16(udev_device_get_sysattr_value(pci, "vendor")),
                       hex16(udev_device_get_sysattr_value(pci, "device"))};
  }
  return d;
}

class udev_source : public device_source {
 public:
  ~udev_source() override { stop_watching(); }

  std::optional<std::vector<serial_device>> enumerate() override {
    // The class folder lists every tty; most are virtual (consoles, ptys) and are left out by
    // their link alone, so libudev only reads the devices that can be ports.
    DIR* folder = opendir("/sys/class/tty");
    if (!folder) return std::nullopt;
    std::vector<std::string> candidates;
    while (const dirent* e = readdir(folder)) {
      if (e->d_name[0] == '.') continue;
      std::error_code ec;
      const auto target = std::filesystem::canonical(std::filesystem::path("/sys/class/tty") / e->d_name, ec);
      if (ec || target.string().starts_with("/sys/devices/virtual/")) continue;
      candidates.push_back(target.string());
    }
    closedir(folder);
    std::sort(candidates.begin(), candidates.end());
    const bool udev_running = std::filesystem::exists("/run/udev/control");
    udev* u = udev_new();
    if (!u) return std::nullopt;
    std::vector<serial_device> result;
    for (const auto& syspath : candidates) {
      udev_device* tty = udev_device_new_from_syspath(u, syspath.c_str());
      if (!tty) continue;  // gone since the listing
      if (auto port = read_port(tty, udev_running)) result.push_back(std::move(*port));
      udev_device_unref(tty);
    }
    udev_unref(u);
    return result;
  }

  bool watch(change_callback callback) override {
    stop_watching();
    udev* u = udev_new();
    if (!u) return false;
    const char* source = std::filesystem::exists("/run/udev/control") ? "udev" : "kernel";
    udev_monitor* monitor = udev_monitor_new_from_netlink(u, source);
    if (!monitor || udev_monitor_filter_add_match_subsystem_devtype(monitor, "tty", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor) < 0) {
      if (monitor) udev_monitor_unref(monitor);
      udev_unref(u);
      return false;
    }
    stop_fd_ = eventfd(0, EFD_CLOEXEC);
    thread_ = tess::start_thread([this, u, monitor, callback = std::move(callback)] {
      run(monitor, callback);
      udev_monitor_unref(monitor);
      udev_unref(u);
    });
    return true;
  }

  void stop_watching() override {
    if (!thread_.joinable()) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = write(stop_fd_, &one, sizeof one);
    thread_.join();
    close(stop_fd_);
    stop_fd_ = -1;
  }

 private:
  void run(udev_monitor* monitor, const change_callback& callback) {
    const int epoll = epoll_create1(EPOLL_CLOEXEC);
    const int monitor_fd = udev_monitor_get_fd(monitor);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = monitor_fd;
    epoll_ctl(epoll, EPOLL_CTL_ADD, monitor_fd, &ev);
    ev.data.fd = stop_fd_;
    epoll_ctl(epoll, EPOLL_CTL_ADD, stop_fd_, &ev);
    for (;;) {
      epoll_event ready[2];
      const int n = epoll_wait(epoll, ready, 2, -1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      bool stop = false;
      for (int i = 0; i < n; ++i) stop |= ready[i].data.fd == stop_fd_;
      if (stop) break;
      while (udev_device* tty = udev_monitor_receive_device(monitor)) {
        const std::string action = text(udev_device_get_action(tty));
        if (action == "add" || action == "remove") {
          serial_device d;
          if (auto port = read_port(tty, true))
            d = std::move(*port);
          else if (action == "add") {
            udev_device_unref(tty);
            continue;  // not a port we list
          } else {
            d.kernel_name = text(udev_device_get_sysname(tty));
            d.syspath = text(udev_device_get_syspath(tty));
            d.device_node = text(udev_device_get_devnode(tty));
          }
          callback(action == "add" ? device_change::arrival : device_change::removal, d);
        }
        udev_device_unref(tty);
      }
    }
    close(epoll);
  }

  std::thread thread_;
  int stop_fd_ = -1;
};

std::mutex source_mutex;
std::shared_ptr<device_source> installed;

}  // namespace

std::unique_ptr<device_source> make_udev_source() { return std::make_unique<udev_source>(); }

device_source& current_source() {
  std::lock_guard lock(source_mutex);
  if (!installed) installed = make_udev_source();
  return *installed;
}

void install_source(std::shared_ptr<device_source> source) {
  std::lock_guard lock(source_mutex);
  installed = std::move(source);
}

}  // namespace tess::devices

// The machine's serial ports: the ttys of the "tty" class that are not virtual, read straight
// from sysfs (udevd's database, when udevd runs, through libudev), and a monitor thread waiting in
// epoll on the udev monitor and an eventfd that stops it.
#include <dirent.h>
#include <fcntl.h>
#include <libudev.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/base/thread_start.hpp"
#include "platform/base/unique_fd.hpp"
#include "platform/devices/device_source.hpp"

namespace tess::devices {
namespace {

constexpr std::string_view devices_root = "/sys/devices";

std::string text(const char* s) { return s ? s : ""; }

std::uint16_t hex16(const std::optional<std::string>& s) {
  return s ? static_cast<std::uint16_t>(std::strtoul(s->c_str(), nullptr, 16)) : 0;
}

// A sysfs attribute without its line end; nothing when it cannot be read.
std::optional<std::string> attribute(const std::string& path) {
  const tess::unique_fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd) return std::nullopt;
  std::string value;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    value.append(buffer, static_cast<std::size_t>(n));
    if (static_cast<std::size_t>(n) < sizeof buffer) break;  // an attribute comes in one read
  }
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
  return value;
}

// The value of KEY in a uevent file's "KEY=value" lines, "" when it is not there.
std::string uevent_value(const std::optional<std::string>& uevent, std::string_view key) {
  if (!uevent) return {};
  std::string_view rest = *uevent;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    const std::string_view line = rest.substr(0, end);
    if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=')
      return std::string(line.substr(key.size() + 1));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return {};
}

std::string_view last_part(std::string_view path) { return path.substr(path.rfind('/') + 1); }

// The last part of where a sysfs link points ("usb" for subsystem -> ../../bus/usb).
std::string link_name(const std::string& path) {
  char target[4096];
  const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) return {};
  return std::string(last_part(std::string_view(target, static_cast<std::size_t>(n))));
}

// The devices above a tty, nearest first, found one at a time: the folders that have a uevent
// file, as libudev finds a device's parents.
class ancestors {
 public:
  explicit ancestors(std::string syspath) : path_(std::move(syspath)) {}

  struct device {
    std::string syspath;
    std::string subsystem;
  };

  // The next one up; nothing at the top of the tree.
  std::optional<device> next() {
    for (;;) {
      const std::size_t slash = path_.rfind('/');
      if (slash == std::string::npos || slash <= devices_root.size()) return std::nullopt;
      path_.resize(slash);
      if (::access((path_ + "/uevent").c_str(), F_OK) == 0)
        return device{path_, link_name(path_ + "/subsystem")};
    }
  }

 private:
  std::string path_;
};

std::string devtype(const std::string& syspath) {
  return uevent_value(attribute(syspath + "/uevent"), "DEVTYPE");
}

// The port at `syspath`, or nothing for ttys without a physical parent and empty serial-core
// slots. `properties` is the device as udevd knows it (its database or its event), or null.
std::optional<serial_device> read_port(const std::string& syspath, udev_device* properties) {
  if (!syspath.starts_with(devices_root) || syspath.starts_with("/sys/devices/virtual/")) return std::nullopt;
  const auto uevent = attribute(syspath + "/uevent");
  if (!uevent) return std::nullopt;  // gone since it was listed
  ancestors up(syspath);
  auto parent = up.next();
  if (!parent) return std::nullopt;
  if (attribute(syspath + "/type") == "0") return std::nullopt;  // PORT_UNKNOWN: no hardware behind it
  serial_device d;
  d.kernel_name = std::string(last_part(syspath));
  d.syspath = syspath;
  const std::string name = uevent_value(uevent, "DEVNAME");
  d.device_node = name.empty() ? "/dev/" + d.kernel_name : name.starts_with("/dev/") ? name : "/dev/" + name;
  d.parent_syspath = parent->syspath;
  d.parent_name = std::string(last_part(parent->syspath));
  d.driver = link_name(parent->syspath + "/driver");
  // Only udevd's database has these names.
  if (properties) {
    d.id_path = text(udev_device_get_property_value(properties, "ID_PATH"));
    d.model_from_database = text(udev_device_get_property_value(properties, "ID_MODEL_FROM_DATABASE"));
    d.vendor_from_database = text(udev_device_get_property_value(properties, "ID_VENDOR_FROM_DATABASE"));
  }
  // The nearest USB device above wins over a pnp or PCI one, each the nearest of its kind.
  std::string interface, pnp, pci;
  for (auto device = std::move(parent); device; device = up.next()) {
    if (device->subsystem == "usb") {
      const std::string type = devtype(device->syspath);
      if (type == "usb_interface" && interface.empty()) {
        interface = device->syspath;
      } else if (type == "usb_device") {
        const std::string& usb = device->syspath;
        usb_parent u;
        u.vendor = hex16(attribute(usb + "/idVendor"));
        u.product = hex16(attribute(usb + "/idProduct"));
        u.revision = hex16(attribute(usb + "/bcdDevice"));
        u.product_name = attribute(usb + "/product").value_or("");
        u.manufacturer = attribute(usb + "/manufacturer").value_or("");
        u.serial = attribute(usb + "/serial").value_or("");
        u.port_path = std::string(last_part(usb));
        if (!interface.empty()) {
          if (const auto n = attribute(interface + "/bInterfaceNumber"))
            u.interface_number = static_cast<int>(std::strtol(n->c_str(), nullptr, 16));
        }
        d.usb = std::move(u);
        return d;
      }
    } else if (device->subsystem == "pnp" && pnp.empty()) {
      pnp = device->syspath;
    } else if (device->subsystem == "pci" && pci.empty()) {
      pci = device->syspath;
    }
  }
  if (!pnp.empty())
    d.pnp_id = attribute(pnp + "/id").value_or("");
  else if (!pci.empty())
    d.pci = pci_parent{hex16(attribute(pci + "/vendor")), hex16(attribute(pci + "/device"))};
  return d;
}

class udev_source : public device_source {
 public:
  ~udev_source() override { stop_watching(); }

  std::optional<std::vector<serial_device>> enumerate() override {
    // The class folder lists every tty; most are virtual (consoles, ptys) and are left out by
    // their link alone.
    constexpr const char* class_folder = "/sys/class/tty";
    DIR* folder = opendir(class_folder);
    if (!folder) return std::nullopt;
    std::vector<std::string> candidates;
    while (const dirent* e = readdir(folder)) {
      if (e->d_name[0] == '.') continue;
      char target[4096];
      const ssize_t n =
          ::readlink((std::string(class_folder) + "/" + e->d_name).c_str(), target, sizeof target);
      if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) continue;
      // "../../devices/..." from the class folder.
      const std::string syspath =
          (std::filesystem::path(class_folder) / std::string_view(target, static_cast<std::size_t>(n)))
              .lexically_normal()
              .string();
      if (syspath.starts_with(devices_root) && !syspath.starts_with("/sys/devices/virtual/"))
        candidates.push_back(syspath);
    }
    closedir(folder);
    std::sort(candidates.begin(), candidates.end());
    udev* u = std::filesystem::exists("/run/udev/control") ? udev_new() : nullptr;
    std::vector<serial_device> result;
    for (const auto& syspath : candidates) {
      udev_device* properties = u ? udev_device_new_from_syspath(u, syspath.c_str()) : nullptr;
      if (auto port = read_port(syspath, properties)) result.push_back(std::move(*port));
      if (properties) udev_device_unref(properties);
    }
    if (u) udev_unref(u);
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
    stop_fd_.reset(eventfd(0, EFD_CLOEXEC));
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
    [[maybe_unused]] auto written = write(stop_fd_.get(), &one, sizeof one);
    thread_.join();
    stop_fd_.reset();
  }

 private:
  void run(udev_monitor* monitor, const change_callback& callback) {
    const tess::unique_fd epoll(epoll_create1(EPOLL_CLOEXEC));
    const int monitor_fd = udev_monitor_get_fd(monitor);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = monitor_fd;
    epoll_ctl(epoll.get(), EPOLL_CTL_ADD, monitor_fd, &ev);
    ev.data.fd = stop_fd_.get();
    epoll_ctl(epoll.get(), EPOLL_CTL_ADD, stop_fd_.get(), &ev);
    for (;;) {
      epoll_event ready[2];
      const int n = epoll_wait(epoll.get(), ready, 2, -1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      bool stop = false;
      for (int i = 0; i < n; ++i) stop |= ready[i].data.fd == stop_fd_.get();
      if (stop) break;
      while (udev_device* tty = udev_monitor_receive_device(monitor)) {
        const std::string action = text(udev_device_get_action(tty));
        if (action == "add" || action == "remove") {
          serial_device d;
          if (auto port = read_port(text(udev_device_get_syspath(tty)), tty))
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
  }

  std::thread thread_;
  tess::unique_fd stop_fd_;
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

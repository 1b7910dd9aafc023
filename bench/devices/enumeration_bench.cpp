// The 64 ports of a umockdev testbed (USB adapters with strings): our device calls listing them
// with every property the enumeration reads (names, manufacturer, location, hardware ids, class,
// interface path, the hardware key's PortName) beside a plain reader of the same sysfs files and
// libserialport listing them with descriptions and USB ids (without umockdev-wrapper: the
// machine's ports). Then a burst of 1000 uevents
// against the extension's notifier: the count of calls it makes (one expected) and the time from the last
// uevent to the call.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <libserialport.h>
#include <stdlib.h>
#include <umockdev.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/unique_fd.hpp"
#include "platform/devices/com_arbiter.hpp"
#include "platform/devices/device_broadcast.hpp"
#include "platform/devices/device_source.hpp"
#include "platform/devices/setup_api.hpp"
#include "platform/registry/registry.hpp"
#include "valdrin/devices/hardware_notifier_object.hpp"

namespace {

constexpr int port_count = 64;

struct testbed {
  testbed() {
    // The arbiter keeps its numbers in a registry of the run.
    std::string folder = (std::filesystem::temp_directory_path() / "bench-devices-XXXXXX").string();
    config = mkdtemp(folder.data());
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    bed = umockdev_testbed_new();
    // Outside umockdev-wrapper the listings see the machine's own ports instead.
    for (int i = 0; i < port_count && umockdev_in_mock_environment(); ++i) {
      const std::string bus = "1-" + std::to_string(i + 1);
      const std::string serial = "S" + std::to_string(1000 + i);
      gchar* usb = umockdev_testbed_add_device(bed, "usb", bus.c_str(), nullptr, "idVendor", "0403",
                                               "idProduct", "6001", "bcdDevice", "0600", "product",
                                               "FT232R USB UART", "manufacturer", "FTDI", "serial",
                                               serial.c_str(), nullptr, "DEVTYPE", "usb_device", nullptr);
      gchar* intf = umockdev_testbed_add_device(bed, "usb", (bus + ":1.0").c_str(), usb, "bInterfaceNumber",
                                                "00", nullptr, "DEVTYPE", "usb_interface", nullptr);
      const std::string tty = "ttyUSB" + std::to_string(i);
      gchar* port = umockdev_testbed_add_device(bed, "tty", tty.c_str(), intf, nullptr, "DEVNAME",
                                                ("/dev/" + tty).c_str(), nullptr);
      if (i == 0) first_port = port;
      g_free(usb);
      g_free(intf);
      g_free(port);
    }
  }
  ~testbed() {
    g_object_unref(bed);
    std::filesystem::remove_all(config);
  }
  UMockdevTestbed* bed = nullptr;
  std::string config;
  std::string first_port;
};

testbed& shared_testbed() {
  static testbed t;
  return t;
}

ULONG text_size(DEVINST device, ULONG property) {
  WCHAR buffer[256];
  ULONG length = sizeof buffer;
  return CM_Get_DevNode_Registry_PropertyW(device, property, nullptr, buffer, &length, 0) == CR_SUCCESS
             ? length
             : 0;
}

void device_calls_list_every_property(benchmark::State& state) {
  shared_testbed();
  std::size_t listed = 0;
  for (auto _ : state) {
    HDEVINFO set = SetupDiGetClassDevsExW(&GUID_DEVINTERFACE_COMPORT, nullptr, nullptr,
                                          DIGCF_PRESENT | DIGCF_DEVICEINTERFACE, nullptr, nullptr, nullptr);
    listed = 0;
    SP_DEVINFO_DATA device{sizeof device, {}, 0, 0};
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
      ULONG bytes = 0;
      for (ULONG p : {CM_DRP_FRIENDLYNAME, CM_DRP_DEVICEDESC, CM_DRP_CLASSGUID, CM_DRP_LOCATION_INFORMATION,
                      CM_DRP_MFG})
        bytes += text_size(device.DevInst, p);
      WCHAR ids[256];
      ULONG length = sizeof ids;
      CM_Get_DevNode_Registry_PropertyW(device.DevInst, CM_DRP_HARDWAREID, nullptr, ids, &length, 0);
      SP_DEVICE_INTERFACE_DATA interface_data{sizeof interface_data, {}, 0, 0};
      SetupDiEnumDeviceInterfaces(set, &device, &GUID_DEVINTERFACE_COMPORT, 0, &interface_data);
      std::uint64_t storage[32];
      auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage);
      detail->cbSize = sizeof *detail;
      SetupDiGetDeviceInterfaceDetailW(set, &interface_data, detail, sizeof storage, nullptr, nullptr);
      HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
      WCHAR name[16];
      DWORD size = sizeof name;
      RegQueryValueExW(key, u"PortName", nullptr, nullptr, reinterpret_cast<BYTE*>(name), &size);
      RegCloseKey(key);
      benchmark::DoNotOptimize(bytes);
      ++listed;
    }
    SetupDiDestroyDeviceInfoList(set);
  }
  state.counters["ports"] = static_cast<double>(listed);
}
BENCHMARK(device_calls_list_every_property)->Unit(benchmark::kMillisecond)->UseRealTime();

// The parts of the listing: the udev source alone, and the arbiter over its result.
void udev_source_listing(benchmark::State& state) {
  shared_testbed();
  for (auto _ : state) benchmark::DoNotOptimize(tess::devices::current_source().enumerate());
}
BENCHMARK(udev_source_listing)->Unit(benchmark::kMillisecond)->UseRealTime();

void com_arbiter_numbers(benchmark::State& state) {
  shared_testbed();
  const auto ports = tess::devices::current_source().enumerate();
  for (auto _ : state) benchmark::DoNotOptimize(tess::devices::com_arbiter{}.assign(*ports));
}
BENCHMARK(com_arbiter_numbers)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same sysfs files the udev source reads, read plainly: each class link, the tty's uevent
// and type, the folders above it up to the first USB device (uevent present, subsystem link,
// DEVTYPE of the USB ones), the parent's driver link, the USB ids, strings and interface number.
bool slurp(const std::string& path, std::string& out) {
  const tess::unique_fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return false;
  char buffer[4096];
  const ssize_t n = read(fd.get(), buffer, sizeof buffer);
  out.assign(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
  return n >= 0;
}

std::string link_of(const std::string& path) {
  char buffer[4096];
  const ssize_t n = readlink(path.c_str(), buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

std::size_t plain_sysfs_listing() {
  std::size_t ports = 0;
  DIR* dir = opendir("/sys/class/tty");
  if (!dir) return 0;
  std::vector<std::string> ttys;
  while (const dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::string link = link_of(std::string("/sys/class/tty/") + e->d_name);
    if (!link.starts_with("../../devices/") || link.starts_with("../../devices/virtual/")) continue;
    ttys.push_back("/sys/" + link.substr(6));
  }
  closedir(dir);
  std::string uevent, value, fields;
  for (const std::string& tty : ttys) {
    if (!slurp(tty + "/uevent", uevent)) continue;
    std::string up = tty, parent, interface;
    bool usb_found = false;
    while (!usb_found) {
      up.resize(up.rfind('/'));
      if (up.size() <= std::strlen("/sys/devices")) break;
      if (access((up + "/uevent").c_str(), F_OK) != 0) continue;
      if (parent.empty()) parent = up;
      if (!link_of(up + "/subsystem").ends_with("/usb")) continue;
      slurp(up + "/uevent", value);
      if (value.find("DEVTYPE=usb_interface") != std::string::npos) interface = up;
      usb_found = value.find("DEVTYPE=usb_device") != std::string::npos;
    }
    if (parent.empty()) continue;
    slurp(tty + "/type", value);
    fields = link_of(parent + "/driver");
    if (usb_found) {
      for (const char* name :
           {"/idVendor", "/idProduct", "/bcdDevice", "/product", "/manufacturer", "/serial"})
        if (slurp(up + name, value)) fields += value;
      if (!interface.empty() && slurp(interface + "/bInterfaceNumber", value)) fields += value;
    }
    benchmark::DoNotOptimize(fields);
    ++ports;
  }
  return ports;
}

void plain_sysfs_reader_same_files(benchmark::State& state) {
  shared_testbed();
  std::size_t listed = 0;
  for (auto _ : state) listed = plain_sysfs_listing();
  state.counters["ports"] = static_cast<double>(listed);
}
BENCHMARK(plain_sysfs_reader_same_files)->Unit(benchmark::kMillisecond)->UseRealTime();

void libserialport_list_with_descriptions(benchmark::State& state) {
  shared_testbed();
  std::size_t listed = 0;
  for (auto _ : state) {
    sp_port** ports = nullptr;
    if (sp_list_ports(&ports) != SP_OK) {
      state.SkipWithError("sp_list_ports failed");
      break;
    }
    listed = 0;
    for (sp_port** p = ports; *p; ++p) {
      int vid = 0, pid = 0;
      benchmark::DoNotOptimize(sp_get_port_name(*p));
      benchmark::DoNotOptimize(sp_get_port_description(*p));
      benchmark::DoNotOptimize(sp_get_port_transport(*p));
      sp_get_port_usb_vid_pid(*p, &vid, &pid);
      benchmark::DoNotOptimize(sp_get_port_usb_manufacturer(*p));
      benchmark::DoNotOptimize(sp_get_port_usb_product(*p));
      benchmark::DoNotOptimize(sp_get_port_usb_serial(*p));
      ++listed;
    }
    sp_free_port_list(ports);
  }
  state.counters["ports"] = static_cast<double>(listed);
}
BENCHMARK(libserialport_list_with_descriptions)->Unit(benchmark::kMillisecond)->UseRealTime();

// 1000 uevents a few milliseconds apart (umockdev's sender stalls when the receiving socket's
// queue is full); the notifier is to call once, a second after the last.
void notifier_burst_of_1000_uevents(benchmark::State& state) {
  testbed& bed = shared_testbed();
  if (!umockdev_in_mock_environment()) {
    state.SkipWithError("needs umockdev-wrapper");
    return;
  }
  std::atomic<int> calls{0};
  std::atomic<std::int64_t> called_at{0};
  const auto notifier = valdrin::make_hardware_notifier(tess::devices::current_source(),
                                                        valdrin::deliver_on_ui_thread(nullptr));
  const HDEVNOTIFY subscription = notifier->Subscribe(&GUID_DEVINTERFACE_COMPORT, [&] {
    called_at = std::chrono::steady_clock::now().time_since_epoch().count();
    ++calls;
  });
  for (auto _ : state) {
    calls = 0;
    for (int i = 0; i < 500; ++i) {
      umockdev_testbed_uevent(bed.bed, bed.first_port.c_str(), "remove");
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
      umockdev_testbed_uevent(bed.bed, bed.first_port.c_str(), "add");
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    const auto last = std::chrono::steady_clock::now().time_since_epoch().count();
    while (calls == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::seconds(2));  // any second call would come by now
    state.SetIterationTime(2.0);
    state.counters["calls"] = calls.load();
    state.counters["ms_after_last_uevent"] = static_cast<double>(called_at - last) / 1e6;
  }
  notifier->Unsubscribe(subscription);
}
BENCHMARK(notifier_burst_of_1000_uevents)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

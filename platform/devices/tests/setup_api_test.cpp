/*
 * Runs the SetupDi and CM_ calls for serial ports against a fake_device_table, from listing ports
 * to reading their properties, interface path, hardware key and class data. The fixture installs
 * the table as the device source before each test and withdraws it afterwards, so a test shapes
 * what the calls see through arrive and remove. Most tests plug ports in, list them to get their
 * DEVINSTs, and then query one. The COM numbers inside expected names follow from which ports were
 * listed and in what order.
 */
#include "platform/devices/setup_api.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/base/utf.hpp"
#include "platform/devices/device_broadcast.hpp"
#include "platform/devices/fake_device_table.hpp"
#include "platform/gfx/icon.hpp"
#include "platform/registry/registry.hpp"
#include "platform/registry/tests/registry_fixture.hpp"

namespace tess::devices {
using namespace std::string_literals;
namespace {

serial_device adapter(const std::string& kernel_name, const std::string& serial) {
  serial_device d;
  d.kernel_name = kernel_name;
  // Holds both the serial and the name, so ttyUSB0 with serial B2 is another device than ttyUSB0
  // with serial A1.
  d.syspath = "/sys/devices/usb/" + serial + "/tty/" + kernel_name;
  d.device_node = "/dev/" + kernel_name;
  d.parent_syspath = "/sys/devices/usb/" + serial;
  // id_path stays empty, so this name is what the location property reports.
  d.parent_name = "1-1:1.0";
  d.usb = usb_parent{0x0403, 0x6001, 0x0600, "FT232R USB UART", "FTDI", serial, 0, ""};
  return d;
}

serial_device builtin_port() {
  serial_device d;
  d.kernel_name = "ttyS0";
  d.syspath = "/sys/devices/pnp0/00:01/tty/ttyS0";
  d.device_node = "/dev/ttyS0";
  d.parent_syspath = "/sys/devices/pnp0/00:01";
  d.parent_name = "00:01";
  d.pnp_id = "PNP0501";
  return d;
}

class DeviceCalls : public registry_test {
 protected:
  void SetUp() override {
    // The registry fixture is set up first and torn down last, so it is in place for as long as
    // the source is installed.
    registry_test::SetUp();
    install_source(table_);
  }
  void TearDown() override {
    // Without this the next user of the calls would still see this test's table.
    install_source(nullptr);
    registry_test::TearDown();
  }

  // The DEVINSTs of a fresh listing, in order.
  std::vector<DEVINST> list() {
    HDEVINFO set = SetupDiGetClassDevsExW(&GUID_DEVINTERFACE_COMPORT, nullptr, nullptr,
                                          DIGCF_PRESENT | DIGCF_DEVICEINTERFACE, nullptr, nullptr, nullptr);
    EXPECT_NE(set, reinterpret_cast<HDEVINFO>(INVALID_HANDLE_VALUE));
    std::vector<DEVINST> found;
    // The leading size must be filled in before the call, as SetupDi structures require.
    SP_DEVINFO_DATA data{sizeof data, {}, 0, 0};
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &data); ++i) {
      EXPECT_EQ(data.ClassGuid, GUID_DEVCLASS_PORTS);
      found.push_back(data.DevInst);
    }
    // Tells the end of the list from a real failure. It is read before the set is destroyed,
    // because that call may change the last error.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
    SetupDiDestroyDeviceInfoList(set);
    return found;
  }

  static std::u16string text_property(DEVINST device, ULONG property) {
    WCHAR buffer[256];
    // Counted in bytes, 512 here, not in characters.
    ULONG length = sizeof buffer;
    if (CM_Get_DevNode_Registry_PropertyW(device, property, nullptr, buffer, &length, 0) != CR_SUCCESS)
      return u"<none>";
    return std::u16string(buffer);
  }

  // Shared with the installed source, so a change made through this pointer shows in the next
  // listing.
  std::shared_ptr<fake_device_table> table_ = std::make_shared<fake_device_table>();
};

TEST_F(DeviceCalls, PortsKeepTheirDevinstWhileOthersComeAndGo) {
  table_->arrive(builtin_port());
  table_->arrive(adapter("ttyUSB0", "A1"));
  const auto first = list();
  // Stops the test before the indexing below could run past the end.
  ASSERT_EQ(first.size(), 2u);
  EXPECT_NE(first[0], 0u);
  EXPECT_NE(first[0], first[1]);
  table_->remove(builtin_port().syspath);
  table_->arrive(adapter("ttyUSB1", "B2"));
  const auto second = list();
  ASSERT_EQ(second.size(), 2u);
  // The removal moved the adapter from second to first place, but its DEVINST stayed the same.
  EXPECT_EQ(second[0], first[1]);
  EXPECT_NE(second[1], first[0]);  // a new port never gets a DEVINST given before
  // The port that went away is no device node any more.
  ULONG length = 0;
  EXPECT_EQ(CM_Get_Device_ID_Size(&length, first[0], 0), CR_NO_SUCH_DEVNODE);
}

TEST_F(DeviceCalls, RegistryPropertiesDescribeThePort) {
  table_->arrive(adapter("ttyUSB0", "A1"));
  table_->arrive(builtin_port());
  const auto devices = list();
  ASSERT_EQ(devices.size(), 2u);
  struct expectation {
    ULONG property;
    std::u16string usb, builtin;
  };
  // The adapter arrived first and is devices[0], yet the built-in port has the lower number: ttyS0
  // is fixed at COM1, while adapters start at COM3.
  const expectation table[] = {
      {CM_DRP_FRIENDLYNAME, u"FT232R USB UART (COM3)", u"Communications Port (COM1)"},
      {CM_DRP_DEVICEDESC, u"FT232R USB UART", u"Communications Port"},
      {CM_DRP_MFG, u"FTDI", u"(Standard port types)"},
      {CM_DRP_LOCATION_INFORMATION, u"1-1:1.0", u"00:01"},
      {CM_DRP_CLASSGUID, u"{4D36E978-E325-11CE-BFC1-08002BE10318}",
       u"{4D36E978-E325-11CE-BFC1-08002BE10318}"},
      {0x10, u"<none>", u"<none>"},  // a property ports do not have
  };
  for (const auto& e : table) {
    EXPECT_EQ(text_property(devices[0], e.property), e.usb) << e.property;
    EXPECT_EQ(text_property(devices[1], e.property), e.builtin) << e.property;
  }
}

TEST_F(DeviceCalls, ShortBuffersReportTheSizeNeeded) {
  table_->arrive(adapter("ttyUSB0", "A1"));
  const DEVINST device = list().at(0);
  ULONG length = 0;
  ULONG type = 0;
  // A null buffer of length 0 asks for the size alone; the call fails but fills in length.
  ASSERT_EQ(CM_Get_DevNode_Registry_PropertyW(device, CM_DRP_HARDWAREID, &type, nullptr, &length, 0),
            CR_BUFFER_SMALL);
  // The s suffix keeps the embedded zeros, where a plain literal would end at the first. 30
  // characters and a zero, 21 and a zero, and the closing zero make 54.
  const std::u16string expected = u"USB\\VID_0403&PID_6001&REV_0600\0USB\\VID_0403&PID_6001\0\0"s;
  // The length is in bytes: 54 characters are 108.
  EXPECT_EQ(length, expected.size() * 2);
  std::vector<WCHAR> ids(length / 2);
  ASSERT_EQ(CM_Get_DevNode_Registry_PropertyW(device, CM_DRP_HARDWAREID, &type, ids.data(), &length, 0),
            CR_SUCCESS);
  EXPECT_EQ(type, REG_MULTI_SZ);
  EXPECT_EQ(std::u16string(ids.begin(), ids.end()), expected);

  ASSERT_EQ(CM_Get_Device_ID_Size(&length, device, 0), CR_SUCCESS);
  EXPECT_EQ(length, 11u);  // "TTY\ttyUSB0", without the terminator
  WCHAR id[11];
  // Unlike the property call, this one counts characters. Ten is one short; eleven fits exactly
  // and leaves no room for a terminator, so the result is compared as a view of known length.
  EXPECT_EQ(CM_Get_Device_IDW(device, id, 10, 0), CR_BUFFER_SMALL);
  ASSERT_EQ(CM_Get_Device_IDW(device, id, 11, 0), CR_SUCCESS);
  EXPECT_EQ(std::u16string_view(id, 11), u"TTY\\ttyUSB0");
}

TEST_F(DeviceCalls, TheInterfacePathIsTheDeviceNode) {
  table_->arrive(adapter("ttyUSB0", "A1"));
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_COMPORT, nullptr, nullptr,
                                      DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  SP_DEVINFO_DATA device{sizeof device, {}, 0, 0};
  ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &device));
  SP_DEVICE_INTERFACE_DATA interface_data{sizeof interface_data, {}, 0, 0};
  ASSERT_TRUE(SetupDiEnumDeviceInterfaces(set, &device, &GUID_DEVINTERFACE_COMPORT, 0, &interface_data));
  // A port has a single interface, so index 1 is already past the end.
  EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, &device, &GUID_DEVINTERFACE_COMPORT, 1, &interface_data));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);

  DWORD required = 0;
  EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(set, &interface_data, nullptr, 0, &required, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // Four bytes for cbSize and 13 characters of two bytes, terminator included: 30 in all.
  EXPECT_EQ(required, 4u + sizeof(u"/dev/ttyUSB0"));
  // Rounded up to whole 64-bit words, 30 bytes to four words, which also aligns the buffer for the
  // structure.
  std::vector<std::uint64_t> storage((required + 7) / 8);
  auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
  detail->cbSize = 6;  // the fixed part's size is checked
  EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(set, &interface_data, detail, required, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_USER_BUFFER);
  detail->cbSize = sizeof *detail;
  ASSERT_TRUE(SetupDiGetDeviceInterfaceDetailW(set, &interface_data, detail, required, nullptr, nullptr));
  EXPECT_EQ(std::u16string(detail->DevicePath), u"/dev/ttyUSB0");
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
  // A destroyed set must be recognised as such, so that a second call fails cleanly with
  // ERROR_INVALID_HANDLE.
  EXPECT_FALSE(SetupDiDestroyDeviceInfoList(set));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(DeviceCalls, AFailedListingIsAnInvalidSet) {
  table_->arrive(adapter("ttyUSB0", "A1"));
  // A listing that works comes first, so the failing one below cannot pass by answering from the
  // ports already known.
  ASSERT_EQ(list().size(), 1u);
  table_->fail_enumeration(true);
  EXPECT_EQ(SetupDiGetClassDevsW(&GUID_DEVINTERFACE_COMPORT, nullptr, nullptr,
                                 DIGCF_PRESENT | DIGCF_DEVICEINTERFACE),
            reinterpret_cast<HDEVINFO>(INVALID_HANDLE_VALUE));
  // Other interface classes list nothing without asking the source.
  const GUID other = {0x1, 0x2, 0x3, {}};
  HDEVINFO empty = SetupDiGetClassDevsW(&other, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  SP_DEVINFO_DATA device{sizeof device, {}, 0, 0};
  // The source is still set to fail, yet this set is a valid, empty one and not
  // INVALID_HANDLE_VALUE.
  EXPECT_FALSE(SetupDiEnumDeviceInfo(empty, 0, &device));
  SetupDiDestroyDeviceInfoList(empty);
}

TEST_F(DeviceCalls, TheHardwareKeyNamesTheComPort) {
  table_->arrive(adapter("ttyUSB0", "A1"));
  table_->arrive(adapter("ttyUSB1", "B2"));
  ASSERT_EQ(list().size(), 2u);
  // Starts empty; the port is then added by its instance id instead of by listing a class.
  HDEVINFO set = SetupDiCreateDeviceInfoList(nullptr, nullptr);
  SP_DEVINFO_DATA device{sizeof device, {}, 0, 0};
  EXPECT_FALSE(SetupDiOpenDeviceInfoW(set, u"TTY\\ttyUSB7", nullptr, 0, &device));
  EXPECT_EQ(GetLastError(), ERROR_NO_SUCH_DEVINST);
  // A1 arrived first and holds COM3, so this port is the one with COM4.
  ASSERT_TRUE(SetupDiOpenDeviceInfoW(set, u"TTY\\ttyUSB1", nullptr, 0, &device));
  HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
  ASSERT_NE(key, reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE));
  WCHAR name[16];
  DWORD size = sizeof name;
  DWORD type = 0;
  ASSERT_EQ(RegQueryValueExW(key, u"PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(std::u16string(name), u"COM4");
  // The key is for reading only.
  EXPECT_NE(RegSetValueExW(key, u"PortName", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"COM9"), 10),
            ERROR_SUCCESS);
  RegCloseKey(key);
  // Asking for write access is refused at the open itself, not just at the first write.
  EXPECT_EQ(SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_ALL_ACCESS),
            reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE));
  SetupDiDestroyDeviceInfoList(set);
}

TEST_F(DeviceCalls, TheHardwareKeyFollowsTheNumberOfWhatIsPluggedInNow) {
  // ttyUSB0 is first one adapter, then another with its own number; the key of TTY\ttyUSB0,
  // written at the first open, must not keep the first adapter's name.
  const auto port_name = [] {
    HDEVINFO set = SetupDiCreateDeviceInfoList(nullptr, nullptr);
    SP_DEVINFO_DATA device{sizeof device, {}, 0, 0};
    EXPECT_TRUE(SetupDiOpenDeviceInfoW(set, u"TTY\\ttyUSB0", nullptr, 0, &device));
    HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    WCHAR name[16] = {};
    // Holds back one character of the zeroed buffer, so the name is terminated whatever is read; a
    // failed read gives an empty string.
    DWORD size = sizeof name - sizeof(WCHAR);
    RegQueryValueExW(key, u"PortName", nullptr, nullptr, reinterpret_cast<BYTE*>(name), &size);
    RegCloseKey(key);
    SetupDiDestroyDeviceInfoList(set);
    return std::u16string(name);
  };
  table_->arrive(adapter("ttyUSB0", "A1"));
  table_->arrive(adapter("ttyUSB1", "B2"));
  ASSERT_EQ(list().size(), 2u);
  EXPECT_EQ(port_name(), u"COM3");
  // Read twice because the first open writes the key and the second finds it there.
  EXPECT_EQ(port_name(), u"COM3");
  ASSERT_TRUE(table_->remove(adapter("ttyUSB0", "A1").syspath));
  ASSERT_TRUE(table_->remove(adapter("ttyUSB1", "B2").syspath));
  // B2 comes back under the tty name A1 had. Its remembered number is 4, so the same instance id
  // must now lead to COM4.
  table_->arrive(adapter("ttyUSB0", "B2"));
  ASSERT_EQ(list().size(), 1u);
  EXPECT_EQ(port_name(), u"COM4");
}

TEST_F(DeviceCalls, ClassNamesDescriptionsAndImages) {
  WCHAR buffer[64];
  DWORD required = 0;
  // Five characters are too few, but the size needed is still reported, in characters and not
  // bytes.
  EXPECT_FALSE(SetupDiGetClassDescriptionW(&GUID_DEVCLASS_PORTS, buffer, 5, &required));
  EXPECT_EQ(required, 18u);  // "Ports (COM & LPT)" and its terminator
  ASSERT_TRUE(SetupDiGetClassDescriptionW(&GUID_DEVCLASS_PORTS, buffer, 64, &required));
  EXPECT_EQ(std::u16string(buffer), u"Ports (COM & LPT)");
  ASSERT_TRUE(SetupDiClassNameFromGuidW(&GUID_DEVCLASS_PORTS, buffer, 32, nullptr));
  EXPECT_EQ(std::u16string(buffer), u"Ports");
  EXPECT_FALSE(SetupDiClassNameFromGuidW(&GUID_NULL, buffer, 32, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_CLASS);

  SP_CLASSIMAGELIST_DATA images{sizeof images, nullptr, 0};
  ASSERT_TRUE(SetupDiGetClassImageList(&images));
  EXPECT_EQ(ImageList_GetImageCount(images.ImageList), 3);
  // Start at -1 so that the comparison below shows each index was really written.
  int ports = -1, modem = -1, unknown = -1;
  EXPECT_TRUE(SetupDiGetClassImageIndex(&images, &GUID_DEVCLASS_PORTS, &ports));
  EXPECT_TRUE(SetupDiGetClassImageIndex(&images, &GUID_DEVCLASS_MODEM, &modem));
  // The call reports failure for an unknown class but still stores the index of the image for
  // unknown devices, 2.
  EXPECT_FALSE(SetupDiGetClassImageIndex(&images, &GUID_NULL, &unknown));
  EXPECT_EQ(std::vector<int>({ports, modem, unknown}), std::vector<int>({0, 1, 2}));
  const HICON icon = ImageList_GetIcon(images.ImageList, ports, ILD_TRANSPARENT);
  EXPECT_NE(icon, nullptr);
  // ImageList_GetIcon makes a new icon that belongs to the caller; destroying the list does not
  // free it.
  DestroyIcon(icon);
  EXPECT_TRUE(SetupDiDestroyClassImageList(&images));
}

}  // namespace
}  // namespace tess::devices

#include "valdrin/devices/device_enumerator.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/base/utf.hpp"
#include "platform/devices/fake_device_table.hpp"
#include "platform/registry/tests/registry_fixture.hpp"
#include "valdrin/device_properties.hpp"
#include "valdrin/devices/detail/device_listing.hpp"
#include "valdrin/tests/stand_ins.hpp"
#include "vorn/core/base/com/creator.hpp"
#include "vorn/core/base/services/services_impl.hpp"

namespace valdrin {
namespace {

using namespace device_properties;
using vorn::com::details::com_ptr;
using vorn::com::details::make_value;

// Every path is built from the two arguments, so a second call with the same arguments describes
// the same device: ("ttyUSB0", "A1") gives "/sys/devices/usb/A1/tty/ttyUSB0" both times. Tests use
// this to unplug an adapter without keeping the first object.
tess::devices::serial_device adapter(const std::string& kernel_name, const std::string& serial) {
  tess::devices::serial_device d;
  d.kernel_name = kernel_name;
  d.syspath = "/sys/devices/usb/" + serial + "/tty/" + kernel_name;
  d.device_node = "/dev/" + kernel_name;
  d.parent_syspath = "/sys/devices/usb/" + serial;
  d.parent_name = "1-1:1.0";
  // These values come back in the assertions: the ids and revision as
  // "vid_0403&pid_6001&rev_0600", the product string as the friendly name, and the manufacturer in
  // the description.
  d.usb = tess::devices::usb_parent{0x0403, 0x6001, 0x0600, "FT232R USB UART", "FTDI", serial, 0, ""};
  return d;
}

// A notifier that keeps the subscription for the test to fire.
class stub_notifier : public vorn::com::details::object<stub_notifier, IServiceHardwareNotifier> {
 public:
  // The GUID is copied because only a pointer to it arrives, and the callback is kept so that a
  // test can play the hardware event itself.
  HDEVNOTIFY Subscribe(const GUID* interface_class, std::function<void()> callback) override {
    interface_class_ = *interface_class;
    callback_ = std::move(callback);
    return reinterpret_cast<HDEVNOTIFY>(7);
  }
  void Unsubscribe(HDEVNOTIFY handle) override {
    // Only the handle given out by Subscribe drops the callback. An enumerator that closed with
    // another value would leave `callback_` set, and the test of `close()` would fail.
    if (handle == reinterpret_cast<HDEVNOTIFY>(7)) callback_ = nullptr;
  }
  void* OnDeviceChange(std::uint32_t, DEV_BROADCAST_HDR*) override { return nullptr; }
  GUID interface_class_{};
  std::function<void()> callback_;
};

// Hears the nodes the tree removes.
class removal_listener : public vorn::com::details::object<removal_listener, tree::IDeviceTreeListener> {
 public:
  void OnNodeCreated(tree::device_tree_node*, tree::device_tree_node*) override {}
  void OnTreeClearing() override {}
  void OnTreeChanged(tree::device_tree_node* node, std::uint32_t kind, std::uint32_t,
                     properties::property_id) override {
    if (kind == tree::change_node_removed)
      removed.push_back(static_cast<valdrin_test::stand_in_node*>(node)->name());
  }
  void OnTreeLoaded() override {}
  std::vector<std::u16string> removed;
};

// U+FFFF separates the levels of a node name. A \x escape takes in as many hex digits as follow
// it, so it ends properly here because S and P are none; a level starting with A to F would need a
// split literal.
const std::u16string category = u"My Computer\xFFFFSerial";
const std::u16string ports_class = category + u"\xFFFFPorts";

class DeviceEnumerator : public registry_test {
 protected:
  void SetUp() override {
    registry_test::SetUp();
    tess::devices::install_source(table_);
    // `out` is untyped, so it has to point to a com_ptr of exactly this interface; the cast cannot
    // check it.
    services_->register_service(
        tree::device_tree_service,
        [this](void*, void* out) {
          *static_cast<com_ptr<tree::IDeviceTree>*>(out) = com_ptr<tree::IDeviceTree>(tree_.get());
          return false;
        },
        false);
    services_->register_service(
        hardware_notifier_service,
        [this](void*, void* out) {
          *static_cast<com_ptr<IServiceHardwareNotifier>*>(out) =
              com_ptr<IServiceHardwareNotifier>(notifier_.get());
          return false;
        },
        false);
    tree_->add_listener(listener_.get());
    // A failure here returns before `create()`, and gtest then skips the test body but still runs
    // TearDown.
    ASSERT_TRUE(SetupDiGetClassImageList(&images_));
    // Set before `create()`, so that no node announced from then on is missed. The adder only
    // appends: `rows_` keeps the nodes of removed devices too.
    enumerator_.set_row_adder([this](const device_enumerator::node_ptr& node) { rows_.push_back(node); });
    enumerator_.create(&images_, 0, u"Serial", u"Serial", *services_);
  }
  void TearDown() override {
    // Closed first, while the image list and the device source it was created with still exist.
    // One test has already closed it by then, so a second `close()` must be harmless.
    enumerator_.close();
    SetupDiDestroyClassImageList(&images_);
    tess::devices::install_source(nullptr);
    registry_test::TearDown();
  }

  std::shared_ptr<tree::device_tree_node> node(const std::u16string& name) { return tree_->find(name); }
  // Gives null when the node is missing. The pointer is borrowed: the local reference to the node
  // ends on return, so it stays valid only while the tree keeps the node and the node keeps the
  // property.
  template <class P>
  P* property(const std::u16string& name) {
    auto n = node(name);
    return n ? properties::as<P>(n->get_property(P::static_id)) : nullptr;
  }

  std::shared_ptr<tess::devices::fake_device_table> table_ =
      std::make_shared<tess::devices::fake_device_table>();
  com_ptr<vorn::com::details::value<vorn::services::ServicesImpl>> services_ =
      make_value<vorn::services::ServicesImpl>();
  com_ptr<vorn::com::details::value<valdrin_test::stand_in_tree>> tree_ =
      make_value<valdrin_test::stand_in_tree>();
  com_ptr<vorn::com::details::value<stub_notifier>> notifier_ = make_value<stub_notifier>();
  com_ptr<vorn::com::details::value<removal_listener>> listener_ = make_value<removal_listener>();
  // The size field has to be filled in before SetupDiGetClassImageList is called.
  SP_CLASSIMAGELIST_DATA images_{sizeof(SP_CLASSIMAGELIST_DATA), nullptr, 0};
  device_enumerator enumerator_;
  std::vector<device_enumerator::node_ptr> rows_;
};

TEST_F(DeviceEnumerator, CreateBuildsTheCategoryAndThePlaceholderGetsAVirtualNode) {
  // The category and the subscription are checked before any refresh, so `create()` has to provide
  // both by itself.
  auto* filter = property<CategoryFilter>(category);
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(filter->name, u"Serial");
  EXPECT_TRUE(filter->enabled);
  EXPECT_EQ(filter->kind, 2u);
  EXPECT_EQ(property<FriendlyName>(category)->name, u"Serial");
  EXPECT_EQ(notifier_->interface_class_, GUID_DEVINTERFACE_COMPORT);

  enumerator_.refresh();
  EXPECT_EQ(property<FriendlyName>(category + u"\xFFFF")->name, u"Hot Plug");
  ASSERT_NE(node(u""), nullptr);
  EXPECT_NE(property<VirtualDevice>(u""), nullptr);
  EXPECT_EQ(property<FriendlyName>(u"")->name, u"Next connected");
  // No device instance stands behind the placeholder, so this lookup gives null where a real port
  // has an object.
  EXPECT_EQ(property<DevInst>(u""), nullptr);
  ASSERT_EQ(rows_.size(), 1u);  // the pane leaves virtual devices out
  EXPECT_TRUE(enumerator_.self_check());
}

TEST_F(DeviceEnumerator, PortsOfOneClassShareTheClassNodeAndItsIcon) {
  table_->arrive(adapter("ttyUSB0", "A1"));
  enumerator_.refresh();
  auto* description = property<FriendlyName>(ports_class);
  ASSERT_NE(description, nullptr);
  EXPECT_EQ(description->name, u"Ports (COM & LPT)");
  auto* class_icon = property<RasterIcon>(ports_class);
  ASSERT_NE(class_icon, nullptr);
  EXPECT_NE(class_icon->icon(), nullptr);

  table_->arrive(adapter("ttyUSB1", "B2"));
  enumerator_.refresh();
  // Class properties are written once, when the class node is made.
  EXPECT_EQ(property<FriendlyName>(ports_class), description);
  EXPECT_EQ(property<RasterIcon>(ports_class), class_icon);
  for (const std::u16string path : {u"/dev/ttyUSB0", u"/dev/ttyUSB1"}) {
    ASSERT_NE(node(path), nullptr) << tess::utf16_to_utf8(path);
    // Compared by icon handle, not by property object: a port may hold a property of its own, but
    // it has to show the picture of its class.
    EXPECT_EQ(property<RasterIcon>(path)->icon(), class_icon->icon());
    EXPECT_EQ(property<properties::DevicePath>(path)->path, tess::utf16_to_utf8(path));
    EXPECT_NE(property<DevInst>(path), nullptr);
  }
  auto* name = property<FriendlyName>(u"/dev/ttyUSB1");
  // The friendly name joins the product string and the port name in brackets; the description
  // joins manufacturer and parent name with a line break.
  EXPECT_EQ(name->name, u"FT232R USB UART (COM4)");
  EXPECT_EQ(name->description, u"FTDI\n1-1:1.0");
  // The order counts in this comparison: the id without the revision comes first. Hex digits are
  // padded to four, so 0x0403 becomes 0403.
  EXPECT_EQ(property<HardwareIds>(u"/dev/ttyUSB1")->ids,
            (std::vector<std::u16string>{u"usb\\vid_0403&pid_6001", u"usb\\vid_0403&pid_6001&rev_0600"}));
  EXPECT_EQ(property<DataSource>(u"/dev/ttyUSB1")->value, (std::array<std::uint64_t, 2>{0, 0}));
  ASSERT_EQ(rows_.size(), 3u);  // placeholder, then the ports as they came
  EXPECT_EQ(rows_[2], node(u"/dev/ttyUSB1"));
}

TEST_F(DeviceEnumerator, AnUnpluggedPortLosesItsNodeAndComesBackAtTheEnd) {
  table_->arrive(adapter("ttyUSB0", "A1"));
  table_->arrive(adapter("ttyUSB1", "B2"));
  enumerator_.refresh();
  // Holding this reference keeps the removed node's memory in use, so the later comparison by
  // address cannot be misled by a new node placed at the same spot.
  const auto first = node(u"/dev/ttyUSB0");
  table_->remove(adapter("ttyUSB0", "A1").syspath);
  enumerator_.refresh();
  EXPECT_EQ(listener_->removed, std::vector<std::u16string>{u"/dev/ttyUSB0"});
  EXPECT_EQ(node(u"/dev/ttyUSB0"), nullptr);
  // The placeholder and ttyUSB1 remain.
  EXPECT_EQ(enumerator_.records().size(), 2u);

  table_->arrive(adapter("ttyUSB0", "A1"));
  enumerator_.refresh();
  ASSERT_NE(node(u"/dev/ttyUSB0"), nullptr);
  EXPECT_NE(node(u"/dev/ttyUSB0"), first);
  // Four entries by now: placeholder, ttyUSB0, ttyUSB1, and the new node of ttyUSB0 at the end
  // rather than in its former place.
  EXPECT_EQ(rows_.back(), node(u"/dev/ttyUSB0"));
  EXPECT_EQ(property<FriendlyName>(u"/dev/ttyUSB0")->name, u"FT232R USB UART (COM3)");
  EXPECT_NE(node(u""), nullptr);  // the placeholder stays
  EXPECT_TRUE(enumerator_.self_check());
}

TEST_F(DeviceEnumerator, AFailedListingKeepsEveryNode) {
  table_->arrive(adapter("ttyUSB0", "A1"));
  enumerator_.refresh();
  // A listing that fails must not be read as one without devices, or each port would lose its node
  // over a passing error.
  table_->fail_enumeration(true);
  enumerator_.refresh();
  EXPECT_TRUE(listener_->removed.empty());
  EXPECT_NE(node(u"/dev/ttyUSB0"), nullptr);
  EXPECT_EQ(enumerator_.records().size(), 2u);
  // Once the listing works again, the record is still the same device.
  table_->fail_enumeration(false);
  enumerator_.refresh();
  // Placeholder and port. A third entry would mean that the port had been taken for a new arrival.
  EXPECT_EQ(rows_.size(), 2u);
}

TEST_F(DeviceEnumerator, APortWithoutDevicePathGetsNoNode) {
  auto nameless = adapter("ttyUSB0", "A1");
  nameless.device_node.clear();
  table_->arrive(nameless);
  enumerator_.refresh();
  // This is the placeholder's record: the port without a path is left out of the records as well,
  // not just out of the tree.
  EXPECT_EQ(enumerator_.records().size(), 1u);
  EXPECT_NE(property<VirtualDevice>(u""), nullptr);  // the empty name stays the placeholder's
  EXPECT_EQ(rows_.size(), 1u);
}

TEST_F(DeviceEnumerator, InterfacePathsReplaceOnlyTheFirstWin32Prefix) {
  const struct {
    std::string node;
    std::u16string stored;
  } cases[] = {
      {"/dev/ttyACM0", u"/dev/ttyACM0"},
      {"\\\\?\\port", u"\\??\\port"},
      {"x\\\\?\\y\\\\?\\", u"x\\??\\y\\\\?\\"},
  };
  // The counter gives each case its own kernel name and serial, hence its own syspath, so the
  // three entries count as different devices.
  int n = 0;
  for (const auto& c : cases) {
    auto d = adapter("ttyACM" + std::to_string(n), "S" + std::to_string(n));
    d.device_node = c.node;
    table_->arrive(d);
    ++n;
  }
  enumerator_.refresh();
  for (const auto& c : cases) EXPECT_NE(node(c.stored), nullptr) << c.node;
}

TEST_F(DeviceEnumerator, TheNotifiersCallRefreshesAndCloseEndsTheSubscription) {
  // An assertion, since calling an empty std::function below would throw.
  ASSERT_TRUE(notifier_->callback_);
  table_->arrive(adapter("ttyUSB0", "A1"));
  notifier_->callback_();
  EXPECT_NE(node(u"/dev/ttyUSB0"), nullptr);
  enumerator_.close();
  EXPECT_FALSE(notifier_->callback_);
}

TEST(DeviceListing, OnlyTheEndOfTheListMakesItComplete) {
  const struct {
    DWORD error;
    bool complete;
  } cases[] = {{ERROR_NO_MORE_ITEMS, true}, {ERROR_INVALID_HANDLE, false}, {ERROR_NOT_ENOUGH_MEMORY, false}};
  for (const auto& c : cases) {
    // Plays the enumeration call: indexes 0 and 1 succeed with instances 10 and 11, index 2 fails
    // with the error of the case. The two devices already read are kept whatever the error; the
    // error decides only whether the listing counts as complete.
    const auto listing = detail::read_device_listing([&](DWORD index, SP_DEVINFO_DATA& device) {
      if (index == 2) {
        SetLastError(c.error);
        return FALSE;
      }
      device.DevInst = 10 + index;
      return TRUE;
    });
    ASSERT_EQ(listing.devices.size(), 2u) << c.error;
    EXPECT_EQ(listing.devices[1].DevInst, 11u);
    EXPECT_EQ(listing.complete, c.complete) << c.error;
  }
}

}  // namespace
}  // namespace valdrin

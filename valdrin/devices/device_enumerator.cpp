/*
 * Mirrors the machine's present COM ports into the device tree through a table of records with two
 * orders, by device instance and by class GUID. A change flows from the notifier's callback to
 * refresh, which has enumerate bring the table up to date from a fresh device information set and
 * then builds nodes for the records that have none. A record without a node is thus the mark of
 * work still to do, and a failed attempt is taken up again at the next refresh. create comes first
 * and makes no port nodes itself; close ends the subscription, whose callback holds a bare this.
 */
#include "valdrin/devices/device_enumerator.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "platform/base/utf.hpp"
#include "platform/devices/device_broadcast.hpp"
#include "valdrin/device_properties.hpp"
#include "valdrin/devices/detail/device_listing.hpp"

namespace valdrin {
namespace {

using namespace device_properties;
using vorn::com::details::com_ptr;

// SetupDiGetClassDevsExW reports failure with INVALID_HANDLE_VALUE, not null, so set_ is tested
// against this value everywhere.
HDEVINFO invalid_set() { return reinterpret_cast<HDEVINFO>(INVALID_HANDLE_VALUE); }

// Runs from the highest byte down, so byte 0 ends up lowest in its half: bytes 01 02 followed by
// six zeros give h[0] = 0x0201.
std::array<std::uint64_t, 2> halves(const GUID& g) noexcept {
  const auto bytes = guid_bytes(g);
  std::array<std::uint64_t, 2> h{};
  for (int i = 7; i >= 0; --i) {
    h[0] = (h[0] << 8) | bytes[i];
    h[1] = (h[1] << 8) | bytes[8 + i];
  }
  return h;
}

// A text property of the device; nullopt when it cannot be read.
std::optional<std::u16string> text_property(DEVINST device, ULONG property, ULONG buffer_bytes) {
  // The size is given in bytes and halved for the buffer: 512 bytes hold 256 units. A value that
  // does not fit makes the call fail and counts as unreadable.
  std::vector<WCHAR> buffer(buffer_bytes / sizeof(WCHAR), 0);
  ULONG length = buffer_bytes;
  if (CM_Get_DevNode_Registry_PropertyW(device, property, nullptr, buffer.data(), &length, 0) != CR_SUCCESS)
    return std::nullopt;
  // The returned length is in bytes too. The text ends at the first zero within it, or at the
  // length itself when the value has no terminator.
  const auto end = std::find(buffer.begin(), buffer.begin() + std::min<ULONG>(length / 2, buffer.size()), 0);
  return std::u16string(buffer.begin(), end);
}

// Asks twice: the call without a buffer must fail with CR_BUFFER_SMALL to yield the size, and the
// second one reads the list. A device without hardware ids gives an empty list, which does not
// keep it out of the records.
std::vector<std::u16string> hardware_ids(DEVINST device) {
  ULONG length = 0;
  if (CM_Get_DevNode_Registry_PropertyW(device, CM_DRP_HARDWAREID, nullptr, nullptr, &length, 0) !=
      CR_BUFFER_SMALL)
    return {};
  // The extra zero unit ends the last string even if the stored value lacks its terminator. A
  // 10-byte value "A", 0, "B", 0, 0 gets 6 units and yields A and B.
  std::vector<WCHAR> buffer(length / sizeof(WCHAR) + 1, 0);
  if (CM_Get_DevNode_Registry_PropertyW(device, CM_DRP_HARDWAREID, nullptr, buffer.data(), &length, 0) !=
      CR_SUCCESS)
    return {};
  // A double-zero list: stop at the first empty string.
  std::vector<std::u16string> ids;
  for (const WCHAR* p = buffer.data(); *p && p < buffer.data() + buffer.size();) {
    std::u16string id(p);
    p += id.size() + 1;
    ids.push_back(std::move(id));
  }
  return ids;
}

// The device path of the device's first COM-port interface; empty when it cannot be read.
std::u16string interface_path(HDEVINFO set, const SP_DEVINFO_DATA& device) {
  SP_DEVINFO_DATA data = device;
  SP_DEVICE_INTERFACE_DATA interface_data{sizeof(SP_DEVICE_INTERFACE_DATA), {}, 0, 0};
  if (!SetupDiEnumDeviceInterfaces(set, &data, &GUID_DEVINTERFACE_COMPORT, 0, &interface_data)) return {};
  DWORD required = 0;
  // The sizing call is expected to fail with ERROR_INSUFFICIENT_BUFFER; success or another error
  // means there is no usable size.
  if (SetupDiGetDeviceInterfaceDetailW(set, &interface_data, nullptr, 0, &required, nullptr) ||
      GetLastError() != ERROR_INSUFFICIENT_BUFFER || required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W))
    return {};
  // Eight-byte elements align the storage for the structure, and the size is rounded up with one
  // element to spare: 100 bytes required give 14 elements, 112 bytes.
  std::vector<std::uint64_t> storage((required + 7) / 8 + 1, 0);
  auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
  // cbSize is the size of the fixed structure, not of the buffer with the path; the API rejects
  // other values.
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
  if (!SetupDiGetDeviceInterfaceDetailW(set, &interface_data, detail, required, nullptr, nullptr)) return {};
  std::u16string path(detail->DevicePath);
  if (const auto at = path.find(u"\\\\?\\"); at != std::u16string::npos) path.replace(at, 4, u"\\??\\");
  return path;
}

// The zeroed array gives an empty name if the lookup writes nothing.
std::u16string class_name(const GUID& guid) {
  WCHAR name[32] = {};
  SetupDiClassNameFromGuidW(&guid, name, 32, nullptr);
  return std::u16string(name);
}

std::u16string class_description(const GUID& guid) {
  std::vector<WCHAR> text(1024, 0);
  DWORD size = 0;
  if (!SetupDiGetClassDescriptionW(&guid, text.data(), 1024, &size) || size == 0) return {};
  // The size counts the terminator, so 6 stands for a text of 5 units; the bound keeps the text
  // inside the buffer.
  return std::u16string(text.data(), std::min<DWORD>(size - 1, 1023));
}

// Files a new property under its own type's id, so the id and the type stored there cannot
// disagree.
template <class P, class... Args>
void set(tree::device_tree_node& node, Args&&... args) {
  node.set_property(P::static_id, std::make_shared<P>(std::forward<Args>(args)...));
}

}  // namespace

// The all-zero GUID becomes {0, 0}, the smallest key, which puts the placeholder at the front of
// the class order; self_check relies on it.
bool class_guid_less::operator()(const GUID& a, const GUID& b) const noexcept {
  return halves(a) < halves(b);
}

device_enumerator::device_enumerator() = default;

device_enumerator::~device_enumerator() { close(); }

void device_enumerator::create(const SP_CLASSIMAGELIST_DATA* class_images, std::uint32_t icon,
                               std::u16string_view category_name, std::u16string category_text,
                               vorn::services::IServices& services, device_enumerator_texts strings) {
  category_path_ = std::u16string(u"My Computer") + tree::path_separator + std::u16string(category_name);
  class_images_ = class_images;
  texts_ = std::move(strings);
  com_ptr<tree::IDeviceTree> tree;
  services.query_service(tree::device_tree_service, nullptr, &tree);
  tree_ = std::move(tree);
  com_ptr<IServiceHardwareNotifier> notifier;
  services.query_service(hardware_notifier_service, nullptr, &notifier);
  // The handle belongs to the notifier that issued it, so it is given back before notifier_ is
  // replaced on a repeated create.
  if (notifier_ && subscription_) notifier_->Unsubscribe(subscription_);
  subscription_ = nullptr;
  notifier_ = std::move(notifier);

  if (tree_) {
    if (auto category = tree_->get_or_create(category_path_, true).first) {
      set<FriendlyName>(*category, category_text);
      set<CategoryFilter>(*category, std::u16string(category_name), category_text, true, 2u);
      set<VectorIcon>(*category, icon);
    }
  }
  // The callback captures this, so the subscription must end before the enumerator does; the
  // destructor sees to that through close.
  if (notifier_) subscription_ = notifier_->Subscribe(&GUID_DEVINTERFACE_COMPORT, [this] { refresh(); });
  insert_placeholder();
}

// Instance 0 is the placeholder's key in a unique index, so a second create leaves the existing
// placeholder, and its text, in place.
void device_enumerator::insert_placeholder() {
  device_record placeholder;
  placeholder.name = texts_.next_connected;
  records_.insert(std::move(placeholder));
}

void device_enumerator::enumerate() {
  HDEVINFO set = SetupDiGetClassDevsExW(&GUID_DEVINTERFACE_COMPORT, nullptr, nullptr,
                                        DIGCF_DEVICEINTERFACE | DIGCF_PRESENT, nullptr, nullptr, nullptr);
  // The old set goes even when the new one failed. The current one stays open in set_ because
  // add_device reads interface paths from it.
  if (set_ != invalid_set()) SetupDiDestroyDeviceInfoList(set_);
  set_ = set;
  if (set_ == invalid_set()) return;  // a failed listing removes nothing
  const auto listing = detail::read_device_listing(
      [this](DWORD index, SP_DEVINFO_DATA& device) { return SetupDiEnumDeviceInfo(set_, index, &device); });
  std::vector<std::uint32_t> present;
  for (const auto& device : listing.devices) {
    add_device(device);
    // Devices that add_device already knew or turned down are listed as well: being present is
    // what keeps a record, not being newly added.
    present.push_back(device.DevInst);
  }
  // A listing that stopped part-way says nothing of the devices it did not reach.
  if (listing.complete) remove_vanished(present);
}

// A device needs a name, a class GUID and an interface path to get a record; location and
// manufacturer may be empty. One turned down here is tried again at the next enumeration, while a
// known one keeps the data first read.
void device_enumerator::add_device(const SP_DEVINFO_DATA& device) {
  auto& by_inst = records_.get<by_instance>();
  if (by_inst.find(device.DevInst) != by_inst.end()) return;
  device_record record;
  record.dev_inst = device.DevInst;
  auto name = text_property(device.DevInst, CM_DRP_FRIENDLYNAME, 512);
  if (!name) name = text_property(device.DevInst, CM_DRP_DEVICEDESC, 512);
  if (!name) return;
  record.name = std::move(*name);
  // 78 bytes are 39 units: the 38 characters of a GUID in braces and the terminator.
  const auto class_text = text_property(device.DevInst, CM_DRP_CLASSGUID, 78);
  const auto guid = class_text ? parse_guid(*class_text) : std::nullopt;
  if (!guid) return;
  record.class_guid = *guid;
  record.location = text_property(device.DevInst, CM_DRP_LOCATION_INFORMATION, 256).value_or(u"");
  record.manufacturer = text_property(device.DevInst, CM_DRP_MFG, 256).value_or(u"");
  record.hardware_ids = hardware_ids(device.DevInst);
  record.interface_path = interface_path(set_, device);
  // Without a path the node could not be told from the placeholder's, nor removed by name.
  if (record.interface_path.empty()) return;
  records_.insert(std::move(record));
}

void device_enumerator::remove_vanished(const std::vector<std::uint32_t>& present) {
  auto& by_inst = records_.get<by_instance>();
  for (auto it = by_inst.begin(); it != by_inst.end();) {
    // The placeholder stands for no device and so is kept without looking it up.
    if (it->dev_inst == 0 || std::find(present.begin(), present.end(), it->dev_inst) != present.end()) {
      ++it;
      continue;
    }
    // Copied first, since erasing destroys the record. The table is already up to date when the
    // tree announces the removal.
    const std::u16string path = it->interface_path;
    const bool had_node = it->node != nullptr;
    it = by_inst.erase(it);
    // The tree tells the removal to its listeners (the pane drops the row).
    if (had_node && tree_) tree_->remove(path);
  }
}

void device_enumerator::refresh() {
  enumerate();
  if (!tree_) return;
  auto& by_guid = records_.get<by_class>();
  // Records of one class are neighbours in this order, so remembering the last GUID is enough to
  // set up a class node once per run. Of two new ports in a new class, the first sets the icon and
  // name and the second finds them done.
  std::optional<GUID> remembered;
  for (auto it = by_guid.begin(); it != by_guid.end(); ++it) {
    if (it->node) continue;
    try {
      const bool placeholder = it->dev_inst == 0;
      // The placeholder's class node has an empty name, so its path ends in the separator.
      const std::u16string class_path = category_path_ + tree::path_separator +
                                        (placeholder ? std::u16string() : class_name(it->class_guid));
      const auto [class_node, created] = tree_->get_or_create(class_path, true);
      if (!class_node) continue;
      if (!remembered || *remembered != it->class_guid) {
        remembered = it->class_guid;
        // A class node left from an earlier refresh keeps the properties it has.
        if (created) {
          int index = -1;
          // ImageList_GetIcon makes a new icon, which the property takes over and destroys with
          // its last holder.
          if (class_images_ && SetupDiGetClassImageIndex(class_images_, &it->class_guid, &index))
            set<RasterIcon>(*class_node, ImageList_GetIcon(class_images_->ImageList, index, ILD_TRANSPARENT));
          set<FriendlyName>(
              *class_node, it->class_guid == GUID_NULL ? texts_.hot_plug : class_description(it->class_guid));
        }
      }
      node_ptr node = tree_->create_child(it->interface_path, class_node.get()).lock();
      // Leaves for the outer handler; the record still has no node and is tried again at the next
      // refresh.
      if (!node) throw std::bad_weak_ptr();
      std::u16string second;
      // The line break stays when one part is missing: manufacturer M and location L give "M\nL",
      // L alone gives "\nL".
      if (!it->manufacturer.empty() || !it->location.empty())
        second = it->manufacturer + u"\n" + it->location;
      set<FriendlyName>(*node, it->name, std::move(second));
      set<HardwareIds>(*node, it->hardware_ids);
      set<DataSource>(*node, 0u, 0u);
      // The class node's icon, shared; a class without one gives an empty icon.
      RasterIcon::holder_type icon;
      if (auto* class_icon = properties::as<RasterIcon>(class_node->get_property(RasterIcon::static_id)))
        icon = class_icon->holder;
      set<RasterIcon>(*node, std::move(icon));
      if (placeholder) {
        set<VirtualDevice>(*node);
      } else {
        set<DevInst>(*node, it->dev_inst);
        set<properties::DevicePath>(*node, tess::utf16_to_utf8(it->interface_path));
      }
      // Elements of the container are const, so the node is set through a copy. Both keys stay the
      // same, so the iterator and the order hold. This precedes the adder: if that throws, the
      // record has its node and is not handed over again.
      device_record with_node = *it;
      with_node.node = node;
      by_guid.replace(it, std::move(with_node));
      if (add_row_) {
        try {
          add_row_(node);
        } catch (...) {
        }
      }
    } catch (const std::exception&) {
      // The next record still gets its node.
    }
  }
}

// Unsubscribes while the notifier is still held, then lets go of everything. Each member is reset,
// so the destructor may follow an explicit close. The records stay readable, and their nodes are
// not taken out of the tree.
void device_enumerator::close() {
  if (notifier_ && subscription_) notifier_->Unsubscribe(subscription_);
  subscription_ = nullptr;
  notifier_ = nullptr;
  tree_ = nullptr;
  if (set_ != invalid_set()) SetupDiDestroyDeviceInfoList(set_);
  set_ = invalid_set();
}

std::vector<device_record> device_enumerator::records() const {
  const auto& by_inst = records_.get<by_instance>();
  return {by_inst.begin(), by_inst.end()};
}

// Duplicate instances need no test, as the unique index refuses them. The placeholder must come
// first in both orders, with 0 the lowest instance and the zero GUID the lowest class.
bool device_enumerator::self_check() const {
  const auto& by_inst = records_.get<by_instance>();
  if (records_.empty()) return true;  // before create
  const auto first = by_inst.begin();
  if (first->dev_inst != 0 || first->class_guid != GUID_NULL) return false;
  for (const auto& r : by_inst)
    if (r.dev_inst != 0 && r.interface_path.empty()) return false;
  return records_.get<by_class>().begin()->dev_inst == 0;
}

}  // namespace valdrin

// Keeps the machine's present serial ports in the device tree: one node per port under a node
// of its device class under the category "My Computer" U+FFFF <category>, with the common
// properties, and a placeholder for devices yet to come. It lists the ports again whenever the
// hardware notifier reports a change of COM-port devices, adds nodes for new ports (handing
// each to the row adder) and removes the nodes of ports that went away. UI thread only.
#pragma once

#include <boost/multi_index/member.hpp>
#include <boost/multi_index/ordered_index.hpp>
#include <boost/multi_index_container.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/devices/setup_api.hpp"
#include "valdrin/hardware_notifier.hpp"
#include "valdrin/outside/interfaces.hpp"
#include "vorn/core/base/com/com_ptr.hpp"
#include "vorn/core/base/services/services.hpp"

namespace valdrin {

// One present port, or the placeholder (device instance 0, class all zero).
struct device_record {
  GUID class_guid{};
  std::u16string name;
  std::u16string location;
  std::u16string manufacturer;
  std::u16string interface_path;
  std::vector<std::u16string> hardware_ids;
  std::uint32_t dev_inst = 0;
  std::shared_ptr<tree::device_tree_node> node;
};

// Class GUIDs ordered as two little-endian 64-bit halves, first 8 bytes first.
struct class_guid_less {
  bool operator()(const GUID& a, const GUID& b) const noexcept;
};

// The text of the placeholder node and of its class node.
struct device_enumerator_texts {
  std::u16string next_connected = u"Next connected";
  std::u16string hot_plug = u"Hot Plug";
};

class device_enumerator {
 public:
  using node_ptr = std::shared_ptr<tree::device_tree_node>;
  using row_adder = std::function<void(const node_ptr& node)>;
  device_enumerator();
  virtual ~device_enumerator();
  device_enumerator(const device_enumerator&) = delete;
  device_enumerator& operator=(const device_enumerator&) = delete;

  // Builds the category node, subscribes to the notifier of `services` and inserts the
  // placeholder. `class_images` stays the caller's and must outlive the enumerator.
  void create(const SP_CLASSIMAGELIST_DATA* class_images, std::uint32_t icon,
              std::u16string_view category_name, std::u16string category_text,
              vorn::services::IServices& services, device_enumerator_texts strings = {});
  // Each new device node is handed to `adder` (the Devices pane's add_row); what it throws is
  // dropped.
  void set_row_adder(row_adder adder) { add_row_ = std::move(adder); }
  // Brings the records up to date with the present ports.
  virtual void enumerate();
  // Enumerates, then creates the nodes of records without one and hands them to the adder.
  void refresh();
  // Leaves the notifier (the subscription ends) and the tree.
  void close();

  // The records in device-instance order (placeholder first).
  std::vector<device_record> records() const;
  const std::u16string& category_path() const noexcept { return category_path_; }
  // Checks the containers' invariants: the placeholder present once, no duplicate instance.
  bool self_check() const;

 private:
  struct by_instance {};
  struct by_class {};
  using records_type = boost::multi_index_container<
      device_record,
      boost::multi_index::indexed_by<
          boost::multi_index::ordered_unique<
              boost::multi_index::tag<by_instance>,
              boost::multi_index::member<device_record, std::uint32_t, &device_record::dev_inst>>,
          boost::multi_index::ordered_non_unique<
              boost::multi_index::tag<by_class>,
              boost::multi_index::member<device_record, GUID, &device_record::class_guid>, class_guid_less>>>;

  void add_device(const SP_DEVINFO_DATA& device);
  void insert_placeholder();
  void remove_vanished(const std::vector<std::uint32_t>& present);

  records_type records_;
  vorn::com::details::com_ptr<tree::IDeviceTree> tree_;
  vorn::com::details::com_ptr<IServiceHardwareNotifier> notifier_;
  HDEVINFO set_ = reinterpret_cast<HDEVINFO>(INVALID_HANDLE_VALUE);
  HDEVNOTIFY subscription_ = nullptr;
  std::u16string category_path_;
  const SP_CLASSIMAGELIST_DATA* class_images_ = nullptr;
  device_enumerator_texts texts_;
  row_adder add_row_;
};

}  // namespace valdrin

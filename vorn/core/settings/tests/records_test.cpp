/*
 * Checks the components that carry settings records: their interfaces, their creation from a type
 * id, and their JSON, icon block and layout file forms. A component is handled through IComponent,
 * while record_of reaches the typed record inside it. Loading a nested component relies on its
 * type id being known, so tests call the create functions of the types they need first. Some state
 * is shared by the whole process: general_settings, the process services and the component
 * activator; the process_registry fixture sets up and clears the last two around its test.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/unique_fd.hpp"
#include "vorn/core/base/com/value.hpp"
#include "vorn/core/base/services/process_services.hpp"
#include "vorn/core/base/services/services_impl.hpp"
#include "vorn/core/settings/general_props.hpp"
#include "vorn/core/settings/lru_component.hpp"
#include "vorn/core/settings/tests/settings_fixture.hpp"
#include "vorn/core/settings/ui_configuration.hpp"

using namespace settings_test;
using namespace vorn::settings;

namespace {

// Turns each enumerated member into one string, so that order, ranges and enum sizes can be
// compared as a list: an integer limited to 0 through 16 becomes "documentsToRemember[0,16]", an
// enum with a count of 3 "themingMode/3". Value pointers and defaults are ignored.
struct recording_enumerator : IPropsEnumerator {
  std::vector<std::string> keys;
  void add_bool(std::string_view key, bool*, bool) override { keys.emplace_back(key); }
  void add_int(std::string_view key, std::int32_t*, std::int32_t, std::optional<range> r) override {
    std::string entry(key);
    if (r) {
      entry += '[';
      entry += std::to_string(r->minimum);
      entry += ',';
      entry += std::to_string(r->maximum);
      entry += ']';
    }
    keys.push_back(std::move(entry));
  }
  void add_enum(std::string_view key, std::int32_t*, std::int32_t, std::int32_t n) override {
    keys.emplace_back(std::string(key) + "/" + std::to_string(n));
  }
};

}  // namespace

TEST(props_component, interfaces_clone_assign_reset_and_enumerate) {
  auto general = create_general_props();
  // general_settings points into the component just created, so the writes through it below change
  // what `general` clones, assigns and resets.
  ASSERT_EQ(general_settings, &record_of<general_props>(*general));
  auto props = general.query<IPropsComponent>();
  ASSERT_TRUE(props);
  EXPECT_EQ(props->group_name(), "General");
  recording_enumerator e;
  props->enumerate(e);
  EXPECT_EQ(e.keys, (std::vector<std::string>{"restoreWindowPosition", "documentsToRemember[0,16]",
                                              "themingMode/3", "cfuMode/3"}));
  general_settings->cfuMode = 0;
  general_settings->documentsToRemember = 3;
  general->assign(general->data());  // itself: nothing changes
  EXPECT_EQ(general_settings->documentsToRemember, 3);
  auto copy = general->clone();
  EXPECT_EQ(copy->get_id(), general_props::type_id);
  EXPECT_EQ(copy.query<IPropsComponent>()->group_name(), "General");
  EXPECT_EQ(record_of<general_props>(*copy).documentsToRemember, 3);
  general->reset();
  // Also shows that cloning left general_settings on the original's record: the clone still holds
  // the changed values.
  EXPECT_EQ(*general_settings, general_props{});

  // A plain component answers IComponent only; a leaf keeps no child.
  auto lru = create_lru_component();
  // Starts as a non-null value so that the check below proves a failed query clears it.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(lru->QueryInterface(IPropsComponent::iid, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  auto child = create_lru_component();
  lru->set_child("x", child);
  EXPECT_FALSE(lru->get_child());
  // AddRef returns the new count; had the leaf kept the child, it would be 3.
  EXPECT_EQ(child->AddRef(), 2u);  // only our reference is left (plus this one)
  child->Release();
}

TEST(settings_components, registered_types_are_created_from_their_id_and_nothing_else) {
  // The returned components are dropped at once; the calls are there so that both types can be
  // found by id.
  create_lru_component();
  create_ui_configuration();
  auto made = vorn::nsm::details::create_component(lru_component::type_id);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->get_id(), lru_component::type_id);
  // Props records are not registered, nor is any other class id.
  EXPECT_FALSE(vorn::nsm::details::create_component(general_props::type_id));
  EXPECT_FALSE(vorn::nsm::details::create_component(IUnknown::iid));
}

namespace {

// A component of a type that another module of the process registered.
struct foreign_component : vorn::com::details::object<foreign_component, component_wrapper_base> {
  // Only the type id matters here. The other methods are empty stubs, and data() is null, so there
  // is no record to read from it.
  explicit foreign_component(const GUID& type) : type(type) {}
  GUID get_id() const override { return type; }
  com_ptr<IComponent> clone() const override { return {}; }
  void save(writer_context&, std::string_view, std::uint32_t) const override {}
  void load(reader_context&) override {}
  void assign(const void*) override {}
  void* data() override { return nullptr; }
  void reset() override {}
  GUID type;
};

com_ptr<IComponent> make_foreign(const GUID& type) {
  return com_ptr<IComponent>(vorn::com::details::make_value<foreign_component>(type).get());
}

// Puts a service container owned by the fixture in place as the process-wide one. The destructor
// body runs before the members are destroyed, so the global pointer is cleared while `services`
// still exists. The activator must be cleared too, because the test sets one that captures its
// local variables by reference.
struct process_registry : ::testing::Test {
  vorn::com::details::value_on_stack<vorn::services::ServicesImpl> services;
  process_registry() { vorn::services::process_services = &services; }
  ~process_registry() override {
    vorn::services::process_services = nullptr;
    vorn::nsm::details::set_component_activator({});
  }
};

}  // namespace

TEST_F(process_registry, components_are_created_by_the_module_that_registered_their_type) {
  using vorn::nsm::details::component_type_known_service;
  using vorn::nsm::details::create_component;
  using vorn::services::service_id_of;
  constexpr GUID extension_type = make_guid("{3A0C95E1-62B4-4C1E-9D0B-7F1A2E5C8D41}");
  constexpr GUID crafted_type = make_guid("{9B7E4C22-0D5A-4F63-8E19-C4A7B3D2E6F0}");
  constexpr GUID activated_type = make_guid("{5D2F8A17-B3C9-4E04-A61D-09E7C5B4F832}");

  // Another module's type: it confirms the type and answers under the type's service id.
  services.register_service(
      component_type_known_service,
      [&](void* request, void* out) {
        // A handler returns true to leave a request unanswered and false once it has answered.
        // Here the request is the type id being asked about and the answer is a bool.
        if (*static_cast<const GUID*>(request) != extension_type) return true;
        *static_cast<bool*>(out) = true;
        return false;
      },
      false);
  services.register_service(
      service_id_of(extension_type),
      [&](void*, void* out) {
        *static_cast<com_ptr<IComponent>*>(out) = make_foreign(extension_type);
        return false;
      },
      false);
  // A service that happens to sit under the crafted type's id must never be asked.
  bool foreign_service_called = false;
  // The assignment yields true and the negation makes it false, so this handler would record the
  // call and claim to have answered. Nothing confirms the crafted type as known, which is why it
  // must not be reached.
  services.register_service(
      service_id_of(crafted_type), [&](void*, void*) { return !(foreign_service_called = true); }, false);
  vorn::nsm::details::set_component_activator([&](REFCLSID clsid, IUnknown*, REFIID iid, void** out) {
    // Types that are found nowhere else end up here, so the refusal is what makes the crafted,
    // props and IUnknown rows fail. On success detach hands the reference over to the caller.
    if (clsid != activated_type || iid != IComponent::iid) return REGDB_E_CLASSNOTREG;
    *out = make_foreign(activated_type).detach();
    return S_OK;
  });
  create_lru_component();

  struct row {
    GUID type;
    bool created;
  } rows[] = {
      {extension_type, true}, {lru_component::type_id, true},  {activated_type, true},
      {crafted_type, false},  {general_props::type_id, false}, {IUnknown::iid, false},
  };
  for (const auto& r : rows) {
    auto made = create_component(r.type);
    EXPECT_EQ(bool(made), r.created) << format_guid(r.type);
    if (made) {
      EXPECT_EQ(made->get_id(), r.type);
    }
  }
  EXPECT_FALSE(foreign_service_called);
}

TEST(lru_component, json_form_and_icon_block) {
  lru_component lru;
  EXPECT_EQ(to_json(lru), "");
  // The empty second string is left out of the text, while the flags are written even when 0.
  lru.recentFiles = {{u"C:\\a.txt", u"", 0}};
  EXPECT_EQ(to_json(lru), R"({"recentFiles":[{"path":"C:\\a.txt","flags":0}]})");
  std::vector<std::uint8_t> stream(5000);
  for (std::size_t i = 0; i < stream.size(); ++i) stream[i] = std::uint8_t(i % 7);
  lru.icons = encode_icon_block(stream);
  lru_component back;
  from_json(to_json(lru), back);
  EXPECT_EQ(back, lru);
  EXPECT_EQ(decode_icon_block(back.icons), stream);

  auto damaged = lru.icons;
  damaged.resize(damaged.size() / 2);
  EXPECT_FALSE(decode_icon_block(damaged));
  auto huge = lru.icons;
  // Byte 3 is the top byte of a length stored low byte first, so 0x7F there states at least
  // 0x7F000000, about 2.13 billion bytes. The decoder must refuse that, as it does the block cut
  // in half and the one of just four bytes.
  huge[3] = 0x7F;  // states a stream of about 2 GB
  EXPECT_FALSE(decode_icon_block(huge));
  EXPECT_FALSE(decode_icon_block({1, 2, 3, 4}));
}

TEST(ui_configuration, layouts_maps_and_empty_keys) {
  ui_configuration ui;
  ui.current.commands = create_lru_component();  // any registered component stands in
  record_of<lru_component>(*ui.current.commands).icons = {9};
  ui.user_schemes[""].docframe = create_lru_component();
  record_of<lru_component>(*ui.user_schemes[""].docframe).icons = {9};
  const std::string text = to_json(ui);
  // The key carries the type id so that loading can create the right component where the target
  // has none, as in `back` below.
  EXPECT_NE(text.find("\"commands@{AB336EFF-9CCB-4F4F-8A7F-819663DBADAF}\""), std::string::npos);
  // An empty map key is written as a marker and turned back into "" on loading.
  EXPECT_NE(text.find("\"$${empty-value}$$\":{\"docframe@"), std::string::npos);
  EXPECT_EQ(text.find("docframe@{AB336EFF-9CCB-4F4F-8A7F-819663DBADAF}\":{}"), std::string::npos);

  ui_configuration back;
  back.user_schemes["mine"] = {};
  from_json(text, back);
  EXPECT_EQ(back.user_schemes.count("mine"), 1u);  // merge keeps what the text does not name
  // Indexing would add a missing entry, but its docframe would be null, so this still fails if the
  // empty key was not read back.
  ASSERT_TRUE(back.user_schemes[""].docframe);
  EXPECT_EQ(record_of<lru_component>(*back.user_schemes[""].docframe).icons, std::vector<std::uint8_t>{9});
  ui_configuration replaced;
  replaced.user_schemes["mine"] = {};
  from_json(text, replaced, load_replace);
  EXPECT_EQ(replaced.user_schemes.count("mine"), 0u);

  // The single byte 9 is 00001001; its base64 groups 000010 and 010000 are C and Q, followed by
  // two padding signs.
  EXPECT_EQ(save_layout_to_json(ui.current),
            R"({"commands@{AB336EFF-9CCB-4F4F-8A7F-819663DBADAF}":{"icons":"CQ=="}})");
}

TEST(ui_configuration, layout_files_report_bad_text_and_unreadable_handles) {
  char path[] = "/tmp/tess-layout-XXXXXX";
  const tess::unique_fd file(mkstemp(path));
  ASSERT_TRUE(file);
  const int fd = file.get();
  layout l;
  // An array is readable JSON, but a layout must be an object.
  ASSERT_EQ(write(fd, "[1,2]", 5), 5);
  EXPECT_EQ(load_layout_file(fd, l), E_INVALIDARG);
  ASSERT_EQ(ftruncate(fd, 0), 0);
  auto commands = create_lru_component();
  record_of<lru_component>(*commands).icons = {4};
  const std::string text = save_layout_to_json(layout{commands, {}});
  // Written at offset 0 explicitly, because truncating does not move the descriptor's position,
  // which the first write advanced by 5. The load that follows therefore succeeds only if it reads
  // from the start of the file, whatever the position.
  ASSERT_EQ(pwrite(fd, text.data(), text.size(), 0), ssize_t(text.size()));
  EXPECT_EQ(load_layout_file(fd, l), S_OK);
  ASSERT_TRUE(l.commands);
  EXPECT_EQ(record_of<lru_component>(*l.commands).icons, std::vector<std::uint8_t>{4});
  // A file claiming more than a layout can hold is refused before anything is allocated.
  ASSERT_EQ(ftruncate(fd, off_t(1) << 40), 0);
  // The file now claims 1 TiB, mostly a hole that takes no disk space. Its beginning is still the
  // layout that just loaded, so the size is what gets it refused.
  EXPECT_EQ(load_layout_file(fd, l), E_INVALIDARG);
  // Frees the name for the FIFO below; `file` stays open until the test ends.
  unlink(path);
  EXPECT_EQ(HRESULT_FACILITY(load_layout_file(-1, l)), FACILITY_WIN32);
  // What is no regular file (a FIFO nobody writes to) is refused without waiting.
  ASSERT_EQ(mkfifo(path, 0600), 0);
  // Without O_NONBLOCK this open would itself wait for a writer.
  const tess::unique_fd fifo(open(path, O_RDONLY | O_NONBLOCK));
  ASSERT_TRUE(fifo);
  EXPECT_EQ(load_layout_file(fifo.get(), l), E_INVALIDARG);
  unlink(path);
}

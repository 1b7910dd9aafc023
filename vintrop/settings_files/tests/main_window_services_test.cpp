/*
 * Checks the main window's service handlers from the outside: each test registers them with the
 * fixture as the owner, sends queries through the registry and compares what arrived. Calls to the
 * fake owner show up as strings in journal_, in call order, and the journal is cleared between
 * steps so that an expectation covers just its own step. Records and catalog lookups are compared
 * directly where the journal can't show the result.
 */
#include "vintrop/settings_files/main_window_services.hpp"

#include "vintrop/settings_files/settings_files.hpp"
#include "vintrop/settings_files/tests/owner_fake.hpp"
#include "vorn/core/base/services/scoped_registration.hpp"
#include "vorn/core/settings/general_props.hpp"
#include "vorn/core/text/tests/block_builder.hpp"

namespace settings_files_test {
namespace {

using vorn::services::IServices;
using vorn::services::service_id;

// Passes everything on to a registry and remembers the ids registered, in order.
class recording_services : public vorn::com::details::object<recording_services, IServices> {
 public:
  // Holds only a reference, so the wrapped registry must outlive this object.
  explicit recording_services(IServices& inner) : inner_(inner) {}
  std::shared_ptr<handle> register_service(service_id id, vorn::services::service_callback callback,
                                           bool want_handle) override {
    // Noted before forwarding, so the list shows the order of the calls and keeps repeated ids.
    ids.push_back(id);
    return inner_.register_service(id, std::move(callback), want_handle);
  }
  void query_service(service_id id, void* request, void* out) override {
    inner_.query_service(id, request, out);
  }
  void unregister_service(std::shared_ptr<handle>& h) override { inner_.unregister_service(h); }
  void clear() override { inner_.clear(); }

  std::vector<service_id> ids;

 private:
  IServices& inner_;
};

// The fixture is itself the owner, which is why the tests pass *this to the code under test.
class services_test : public fake_owner {
 protected:
  void ask(service_id id, void* request = nullptr, void* out = nullptr) {
    services_.query_service(id, request, out);
  }
  // Whether a registration after the main window's hears `id` too.
  bool walk_goes_on(service_id id, void* request = nullptr, void* out = nullptr) {
    // Relies on the registry asking handlers in the order of registration: the probe added last is
    // reached only if the earlier ones let the query go on. The query really runs those handlers,
    // so their journal entries appear too. The probe ends with this call and can't disturb the
    // next one.
    bool heard = false;
    vorn::services::scoped_registration later(services_, id, [&](void*, void*) {
      heard = true;
      return true;
    });
    ask(id, request, out);
    return heard;
  }
};

TEST_F(services_test, handlers_are_registered_in_order_and_last_as_long_as_their_owner) {
  vorn::com::details::value_on_stack<recording_services> recorder(services_);
  // Must be set before the handlers are registered, because their constructor asks the owner for
  // the services once and keeps the reference. The queries below go directly to services_ and
  // still arrive, as the recorder passes registrations on to it.
  services_in_use_ = &recorder;
  {
    main_window_services registered(*this);
    // Literal numbers make the test fail if an id changes as well as if the order does. The fourth
    // is registered by register_http_client_factory and not by the local add helper.
    EXPECT_EQ(recorder.ids, (std::vector<service_id>{0x61E600A4, 0x4663BB51, 0x2DF5DEA5, 0x94FB032D,
                                                     0x35FA5AD1, 0x0C14CA43, 0xA488C01A}));
    std::uint8_t forced = 1, plain = 0;
    ask(close_main_window_service, &forced);
    ask(close_main_window_service, &plain);
    EXPECT_EQ(journal_, (std::vector<std::string>{"close forced", "close"}));
  }
  journal_.clear();
  std::uint8_t forced = 1;
  ask(close_main_window_service, &forced);
  // The inner scope has ended and with it the registrations, so the same request finds no handler.
  EXPECT_TRUE(journal_.empty());
}

TEST_F(services_test, apply_and_collect_move_the_records_between_window_and_settings) {
  main_window_services registered(*this);
  // Both lines reach the same record, created on first use if needed. No shortcuts are stored, so
  // the journal's "load_shortcuts none" shows that null is passed through.
  current_layout(*this).commands = toolbars_named(u"Stored");
  current_layout(*this).docframe = docking_with(4);
  EXPECT_TRUE(walk_goes_on(apply_settings_to_ui_service));
  EXPECT_EQ(journal_,
            (std::vector<std::string>{"refresh_dpi_and_theme", "load_shortcuts none", "load_toolbars Stored",
                                      "load_docking_layout 4", "load_recent_documents", "relayout"}));

  journal_.clear();
  // The live values differ from the stored ones, "Now" against "Stored" and 6 against 4, so a
  // collect that left the old record in place would be noticed.
  live_toolbar_ = u"Now";
  live_frames_ = 6;
  // Collecting skips the theming mode without general settings, so the check of the mode below
  // depends on them.
  ASSERT_NE(vorn::settings::general_settings, nullptr);
  vorn::settings::general_settings->themingMode = 2;
  EXPECT_TRUE(walk_goes_on(collect_ui_settings_service));
  EXPECT_EQ(journal_, (std::vector<std::string>{"save_shortcuts", "save_toolbars", "save_docking_layout",
                                                "save_recent_documents"}));
  EXPECT_NE(store_.root().shortcuts.get(), nullptr);
  EXPECT_EQ(store_.root().themingMode, 2);
  EXPECT_EQ(toolbar_name(current_layout(*this).commands.get()), u"Now");
  EXPECT_EQ(docking_frames(current_layout(*this).docframe.get()), 6);
}

TEST_F(services_test, toolbar_reset_languages_and_web_client_requests_reach_their_parts) {
  main_window_services registered(*this);
  vorn::settings::root_component initial;
  // Supplies the component at ui_configuration_path, which the next statement dereferences without
  // a check.
  vorn::settings::add_foundation_components(initial);
  record_of<vorn::settings::ui_configuration>(*initial.find_item(ui_configuration_path)).current.commands =
      toolbars_named(u"Initial");
  // Written after the registration on purpose of the test's order: the handler reads the file at
  // each request, so it need only exist before the query.
  ASSERT_EQ(vorn::settings::save_settings_file(program_ / initial_settings_file_name, initial), S_OK);

  EXPECT_TRUE(walk_goes_on(reset_toolbars_service));
  EXPECT_TRUE(walk_goes_on(languages_changed_service));
  EXPECT_EQ(journal_, (std::vector<std::string>{"load_toolbars Initial", "fill_language_combo"}));

  journal_.clear();
  std::u16string base = u"https://example.invalid/api/";
  vorn::com::details::com_ptr<vorn::IHttpClient> client;
  // The factory answers the request and ends the walk, so the probe is not reached.
  EXPECT_FALSE(walk_goes_on(vorn::http_client_factory_service, &base, &client));  // answered
  EXPECT_NE(client.get(), nullptr);
  // The journal was cleared after the registration, so this entry comes from the activator being
  // used for the request, not from its being fetched in the constructor.
  EXPECT_EQ(journal_, (std::vector<std::string>{"activator"}));
}

TEST_F(services_test, an_offered_catalog_is_linked_below_the_own_tables_once) {
  using text_test::make_block;
  // Id 1 is in both blocks and id 2 only in the offered one, which shows that the own text wins
  // and that the offer fills the gaps.
  const auto own_block = make_block({{1, 0, u"Own"}}, true);
  const auto offered_block = make_block({{1, 0, u"Offered"}, {2, 0, u"Only offered"}}, true);
  vorn::install_string_table(catalog_, own_block, true);
  vorn::string_catalog offered;
  vorn::install_string_table(offered, offered_block, true);
  main_window_services registered(*this);

  // The request is the address of a catalog pointer, so the pointer needs a variable of its own.
  string_catalog_offer offer = &offered;
  EXPECT_TRUE(walk_goes_on(string_catalog_offer_service, &offer));
  EXPECT_EQ(vorn::get_string(catalog_, 1).text, u"Own");
  EXPECT_EQ(vorn::get_string(catalog_, 2).text, u"Only offered");

  // Offered again, or the main catalog itself: nothing more is linked, so no cycle.
  ask(string_catalog_offer_service, &offer);
  string_catalog_offer own = &catalog_;
  ask(string_catalog_offer_service, &own);
  // Id 3 is in neither block, so the lookup has to go through the whole chain. The exception shows
  // that the chain ends; in a cycle the search would not.
  EXPECT_THROW(vorn::get_string(catalog_, 3), vorn::no_string_exception);
}

}  // namespace
}  // namespace settings_files_test

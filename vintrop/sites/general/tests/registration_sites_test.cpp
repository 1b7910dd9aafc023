#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/gfx/icon.hpp"
#include "vintrop/sites/general/document_site_impl.hpp"
#include "vintrop/sites/general/message_sites_impl.hpp"
#include "vintrop/sites/general/small_sites_impl.hpp"
#include "vorn/core/base/com/value.hpp"

using namespace vintrop::sites;

namespace {

class owner_impl
    : public vorn::com::details::object<
          owner_impl, document_site_impl<owner_impl>, message_site_impl<owner_impl>,
          message_handler_site_impl<owner_impl>, help_site_impl<owner_impl>, promo_site_impl<owner_impl>,
          workspace_site_impl<owner_impl>, vorn::toolbar::toolbar_site_impl<owner_impl>> {
 public:
  owner_impl& sites() { return *this; }  // its own site context
  void site_add_recent_document(std::u16string path, std::uint32_t key, owned_icon& icon,
                                std::u16string text) {
    recent.push_back(path + u"|" + std::u16string(1, char16_t(u'0' + key)) + u"|" + text);
    if (take_icon) taken.push_back(icon.release());
  }
  void site_documents_changed() {}
  const vorn::string_catalog* site_catalog() { return nullptr; }
  bool site_pre_translate(MSG* message) { return message->message == WM_USER; }
  HWND site_hwnd() { return reinterpret_cast<HWND>(0x1234); }
  std::optional<vorn::settings::promo_record>& site_promo() { return promo_record; }
  vorn::toolbar::site* site_toolbar_site() { return toolbars.get(); }

  std::vector<std::u16string> recent;
  bool take_icon = false;
  std::vector<HICON> taken;
  std::optional<vorn::settings::promo_record> promo_record;
  std::shared_ptr<vorn::toolbar::site> toolbars = vorn::toolbar::make_site();
};
using owner = vorn::com::details::value_on_stack<owner_impl>;

class document_impl : public vorn::com::details::object<document_impl, IDocumentObject> {
 public:
  explicit document_impl(std::vector<file_type> t = {}) : types(std::move(t)) {}
  bool open_document(IDocumentSite*, std::u16string_view, std::int32_t) override { return false; }
  void add_file_types(std::vector<file_type>& out) override {
    out.insert(out.end(), types.begin(), types.end());
  }
  std::vector<file_type> types;
};
using document = vorn::com::details::value<document_impl>;

class handler_impl : public vorn::com::details::object<handler_impl, IMessageHandler> {
 public:
  handler_impl(UINT consumed, std::vector<int>* log, int id) : consumed_(consumed), log_(log), id_(id) {}
  bool pre_translate(MSG* message) override {
    log_->push_back(id_);
    return message->message == consumed_;
  }

 private:
  UINT consumed_;
  std::vector<int>* log_;
  int id_;
};
using handler = vorn::com::details::value<handler_impl>;

template <class T, class... Args>
tess::com_ptr<T> make(Args&&... args) {
  return tess::com_ptr<T>(new T(std::forward<Args>(args)...));
}

}  // namespace

TEST(document_site_test, registrations_hold_one_reference_each_and_remove_the_first) {
  owner site;
  IDocumentSite& docs = site;
  auto a = make<document>();
  auto b = make<document>();
  docs.add_document(a.get());
  docs.add_document(a.get());
  docs.add_document(b.get());
  EXPECT_EQ(a->use_count(), 3u);
  docs.remove_document(a.get());
  EXPECT_EQ(a->use_count(), 2u);
  auto never = make<document>();
  docs.remove_document(never.get());  // never added: nothing released
  EXPECT_EQ(never->use_count(), 1u);
  ASSERT_EQ(site.documents().size(), 2u);
  EXPECT_EQ(site.documents()[0].get(), a.get());
  EXPECT_EQ(site.documents()[1].get(), b.get());
  site.release_documents();
  EXPECT_EQ(a->use_count(), 1u);
  EXPECT_EQ(b->use_count(), 1u);
}

TEST(document_site_test, file_types_put_all_supported_first) {
  owner site;
  auto text = make<document>(std::vector<file_type>{{u"Text", u"*.txt"}, {u"Logs", u"*.log;*.out"}});
  auto none = make<document>();
  auto bin = make<document>(std::vector<file_type>{{u"Binary", u"*.bin"}});
  for (auto* d : {text.get(), none.get(), bin.get()}) site.add_document(d);
  const struct {
    IDocumentObject* asked;
    std::vector<file_type> expected;
  } cases[] = {
      {nullptr,
       {{u"All Supported", u"*.txt;*.log;*.out;*.bin"},
        {u"Text", u"*.txt"},
        {u"Logs", u"*.log;*.out"},
        {u"Binary", u"*.bin"}}},
      {bin.get(), {{u"All Supported", u"*.bin"}, {u"Binary", u"*.bin"}}},
      {none.get(), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(site.file_type_list(c.asked), c.expected) << &c - cases;
  site.collect_file_types(nullptr);  // asks, hands nothing back
}

TEST(document_site_test, recent_document_icon_left_over_is_destroyed) {
  owner site;
  IDocumentSite& docs = site;
  const std::uint32_t pixel[1] = {0xFF00FF00u};
  HICON kept = tess::gfx::create_icon(1, 1, pixel);
  docs.add_to_recent_documents(u"/tmp/a.txt", 1, owned_icon(kept));
  EXPECT_EQ(tess::gfx::icon_surface(kept), nullptr);

  site.take_icon = true;
  HICON taken = tess::gfx::create_icon(1, 1, pixel);
  docs.add_to_recent_documents(u"/tmp/b.txt", 2, owned_icon(taken));
  EXPECT_NE(tess::gfx::icon_surface(taken), nullptr);
  DestroyIcon(taken);
  EXPECT_EQ(site.recent, (std::vector<std::u16string>{u"/tmp/a.txt|1|", u"/tmp/b.txt|2|"}));
}

TEST(message_sites_test, handlers_are_asked_in_order_until_one_consumes) {
  owner site;
  IMessageHandlerSite& handlers = site;
  std::vector<int> log;
  auto first = make<handler>(WM_KEYDOWN, &log, 1);
  auto second = make<handler>(WM_CHAR, &log, 2);
  handlers.add_message_handler(first.get());
  handlers.add_message_handler(second.get());
  const struct {
    UINT message;
    bool consumed;
    std::vector<int> asked;
  } cases[] = {{WM_KEYDOWN, true, {1}}, {WM_CHAR, true, {1, 2}}, {WM_KEYUP, false, {1, 2}}};
  for (const auto& c : cases) {
    log.clear();
    MSG msg{};
    msg.message = c.message;
    EXPECT_EQ(site.offer_to_handlers(&msg), c.consumed);
    EXPECT_EQ(log, c.asked);
  }
  handlers.remove_message_handler(first.get());
  log.clear();
  MSG msg{};
  msg.message = WM_KEYDOWN;
  EXPECT_FALSE(site.offer_to_handlers(&msg));
  EXPECT_EQ(log, std::vector<int>{2});
  EXPECT_EQ(first->use_count(), 1u);

  IMessageSite& pre = site;
  msg.message = WM_USER;
  EXPECT_TRUE(pre.pre_translate(&msg));
}

TEST(small_sites_test, help_promo_workspace_and_toolbar_answer_from_the_owner) {
  owner site;
  vorn::help::IHelpSite& help = site;
  EXPECT_EQ(help.help_owner(), reinterpret_cast<HWND>(0x1234));
  EXPECT_EQ(help.help_root(), u"vuvurizo");

  IPromoSite& promo = site;
  EXPECT_FALSE(promo.promo()->has_value());
  site.promo_record = vorn::settings::promo_record{u"Title", u"https://example.invalid", 20000};
  EXPECT_EQ((*promo.promo())->title, u"Title");

  IWorkspaceSite& workspace = site;
  workspace.workspace_operation1();
  workspace.workspace_operation2();
  workspace.workspace_operation3();

  vorn::toolbar::IToolbarSite& toolbar = site;
  EXPECT_EQ(toolbar.toolbar_site(), site.toolbars.get());
}

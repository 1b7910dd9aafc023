// Feeds arbitrary text to the layout reader and applies what it reads to a live docking host:
// reading fails cleanly, a layout that fails validation changes nothing, and after any load the
// tree and the clients keep their invariants.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/window/headless.hpp"
#include "vorn/core/settings/nsm/json.hpp"
#include "vorn/docframe/site_impl.hpp"

namespace {

using namespace vorn::docframe;
using namespace vorn::docframe::impl;
using namespace vorn::nsm::details;

struct live_host {
  HWND parent = nullptr;
  vorn::com::details::com_ptr<ISite> host;
  live_host() {
    tess::headless::reset();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"tess.fuzz.docframe";
    RegisterClassExW(&wc);
    parent = CreateWindowExW(0, u"tess.fuzz.docframe", u"", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr,
                             nullptr, nullptr, nullptr);
    host = create_site(parent);
    const char16_t* names[] = {u"a", u"b", u"c", u"d"};
    for (int i = 0; i < 4; ++i) {
      HWND w = CreateWindowExW(0, u"tess.fuzz.docframe", u"", WS_CHILD, 0, 0, 5, 5, host->get_hwnd(), nullptr,
                               nullptr, nullptr);
      client_base* c =
          host->create_client(names[i], names[i], u"", w, icon_source::from_hash(1), i % 2, true);
      host->find_frame(i % 2 ? u"default" : u"main")->add_client(c, -1);
    }
  }
};

void check(site& s) {
  node_frame_t* root = s.root();
  if (!root || !root->left || !root->right) std::abort();
#ifndef NDEBUG
  s.self_check();
#endif
  for (client_base* c : s.get_clients()) {
    auto* client = static_cast<client_t*>(c);
    if (!client->frame) std::abort();  // every client is placed somewhere
  }
  if (!s.find_frame(u"main") || !s.find_frame(u"default")) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static live_host live;
  auto& s = *static_cast<site*>(live.host.get());
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto layout = make_frame_component();
  try {
    reader_context ctx(std::make_shared<json::json>(text), load_replace);
    const member_header top = ctx->next_member(true);
    if (!(top.kind & kind_object)) return 0;
    layout->load(ctx);
  } catch (const load_exception&) {
    return 0;
  }
  s.load_layout(layout.get());
  check(s);
  return 0;
}

// Shared pieces of the docking tests: a frame context with a fixed-width tab measurer, plain
// child windows for clients, and a headless parent window.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/window/geometry.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/windows.hpp"
#include "vorn/docframe/frame_tree.hpp"

namespace docframe_test {

using namespace vorn::docframe;
using namespace vorn::docframe::impl;

// Tab titles measure as `natural` DIPs (keyed by the client's title length when unset).
inline text_extent fixed_measure(client_t& c, float box) {
  const float natural = float(c.title.size()) * 7.0f;
  return {std::min(natural, box), 12.0f};
}

struct tree_fixture : ::testing::Test {
  tess::headless::driven_clock clock;
  frame_context context;
  HWND host = nullptr;
  std::vector<std::unique_ptr<client_t>> clients;
  std::uint32_t document_frames = 1;

  void SetUp() override {
    tess::headless::reset();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"tess.test.docframe.window";
    RegisterClassExW(&wc);
    host = CreateWindowExW(0, u"tess.test.docframe.window", u"", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600,
                           nullptr, nullptr, nullptr, nullptr);
    context.host_window = host;
    context.measure_text = fixed_measure;
    context.document_frame_count = [this] { return document_frames; };
  }
  void TearDown() override {
    clients.clear();
    DestroyWindow(host);
  }

  client_t* make_client(std::u16string name, bool visible = true, int kind = 1) {
    HWND w = CreateWindowExW(0, u"tess.test.docframe.window", u"", WS_CHILD, 0, 0, 10, 10, host, nullptr,
                             nullptr, nullptr);
    auto c = std::make_unique<client_t>(&context, name, name, u"", w, icon_source{}, kind);
    c->visible = visible;
    clients.push_back(std::move(c));
    return clients.back().get();
  }
};

inline RECT window_rect(HWND w) {
  RECT r{};
  GetWindowRect(w, &r);
  return r;
}

}  // namespace docframe_test

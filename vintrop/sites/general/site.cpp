/*
 * Holds the process-wide site provider pointer and the helpers that need no site object at hand. A
 * message box request goes through the provider's ISiteUI, and text lookup falls back to English.
 */
#include "vintrop/sites/general/site.hpp"

#include <algorithm>

#include "platform/base/com_ptr.hpp"
#include "platform/gfx/icon.hpp"
#include "platform/window/messages.hpp"
#include "platform/window/windows.hpp"
#include "vintrop/sites/general/document_site.hpp"
#include "vintrop/sites/general/show_message_box.hpp"
#include "vintrop/sites/general/site_ui_impl.hpp"
#include "vorn/core/text/language_pack.hpp"

// The combined entry goes first and joins the patterns in list order: "*.txt" and "*.md" give
// "*.txt;*.md". An empty list stays empty.
std::vector<file_type> build_file_type_list(std::vector<file_type> types, std::u16string_view all_supported) {
  if (types.empty()) return types;
  file_type all{std::u16string(all_supported), {}};
  for (const file_type& t : types) {
    if (!all.pattern.empty()) all.pattern += u';';
    all.pattern += t.pattern;
  }
  types.insert(types.begin(), std::move(all));
  return types;
}

namespace vintrop::sites {

IUnknown* site_provider = nullptr;

std::int32_t show_message_box(HWND parent, std::u16string_view text,
                              const vorn::ui::message_box_options& options) {
  if (!site_provider) return -1;
  tess::com_ptr<ISiteUI> site;
  if (FAILED(site_provider->QueryInterface(ISiteUI::iid, reinterpret_cast<void**>(site.put()))) || !site)
    return -1;
  return site->message_box(parent, text, options);
}

std::u16string catalog_text(const vorn::string_catalog* catalog, std::uint32_t id,
                            std::u16string_view english) {
  // An id without a string is reported by exception, which here only selects the fallback; other
  // exceptions reach the caller.
  if (catalog) {
    try {
      return std::u16string(vorn::get_string(*catalog, id).text);
    } catch (const vorn::no_string_exception&) {
    }
  }
  return std::u16string(english);
}

void apply_big_icon(HWND window, HICON icon, HICON held) {
  auto returned =
      reinterpret_cast<HICON>(SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon)));
  // WM_SETICON returns the icon it replaced. set_big_icon still owns `held` and destroys it on
  // return, so destroying it here would free it twice.
  if (returned && returned != held && returned != icon) DestroyIcon(returned);
}

}  // namespace vintrop::sites

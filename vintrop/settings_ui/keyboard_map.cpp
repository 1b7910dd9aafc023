/*
 * Lists the commands that have shortcuts in a modal dialog and can copy or print that list.
 * keyboard_map_rows gathers and sorts the rows, create_list keeps them in rows_ and fills the list
 * view from them, and copying and printing read rows_ rather than the control's texts. List item n
 * must therefore stay row n. Printing takes its font and column widths from the list view and
 * scales them to the printer, so it needs the dialog window to exist.
 */
#include "vintrop/settings_ui/keyboard_map.hpp"

#include <algorithm>
#include <cmath>

#include "platform/comctl/list_view.hpp"
#include "platform/gdi/font.hpp"
#include "platform/gdi/printing.hpp"
#include "platform/gdi/text.hpp"
#include "platform/shell/print_dialog.hpp"
#include "platform/window/device_caps.hpp"
#include "platform/window/messages.hpp"
#include "platform/window/monitors.hpp"
#include "vintrop/services/ole_thread.hpp"
#include "vintrop/settings_ui/command_texts.hpp"
#include "vintrop/settings_ui/detail/page_support.hpp"
#include "vintrop/sites/vector/vector_site.hpp"
#include "vorn/core/base/services/process_services.hpp"
#include "vorn/core/base/window_messages.hpp"
#include "vorn/core/text/string_catalog.hpp"
#include "vorn/ui/dialogs/localize_dialog.hpp"

namespace vorn::settings {

namespace {

constexpr std::uint32_t column_titles_id = 0xD3DB5BAF;
constexpr std::uint32_t document_name_id = 0x4AA845F4;
constexpr std::uint32_t map_icon = 0x1C44CD63;
// In printer pixels and not scaled by resolution: a third of an inch at 600 dpi, two thirds at 300
// dpi.
constexpr int print_margin = 200;

std::u16string column_title(const vorn::string_catalog* catalog, int form) {
  static constexpr std::u16string_view english[] = {u"Command", u"Shortcuts", u"Description"};
  return detail::catalog_text(catalog, column_titles_id, english[form], form);
}

}  // namespace

// Collects the offered commands first and asks for their shortcuts after the enumeration has
// returned; offered and ids run in parallel, so entry i of both belongs to one command. A command
// without shortcuts is left out, and several shortcuts are joined, as in "Ctrl+C, Ctrl+Ins".
std::vector<keyboard_map_row> keyboard_map_rows(vorn::commands::ICommandSiteCustomize& site) {
  std::vector<keyboard_map_row> rows;
  std::vector<keyboard_map_row> offered;
  std::vector<WORD> ids;
  site.EnumCommands(
      u"",
      [&](const vorn::commands::command& c) {
        offered.push_back({command_display_text(c), {}, c.description, c.icon});
        ids.push_back(c.id);
      },
      false);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const auto texts = site.GetShortcutTexts(ids[i]);
    if (texts.empty()) continue;
    for (const auto& t : texts) {
      if (!offered[i].shortcuts.empty()) offered[i].shortcuts += u", ";
      offered[i].shortcuts += t;
    }
    rows.push_back(std::move(offered[i]));
  }
  // Plain code unit order, not the order of the user's language: "Zoom" comes before "copy". Rows
  // with equal names may come out in any order, since std::sort is not stable.
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return rows;
}

// Tabs part the three fields and CR LF ends each line, the last one too. No rows give an empty
// string.
std::u16string keyboard_map_text(std::span<const keyboard_map_row> rows) {
  std::u16string text;
  for (const auto& row : rows) text += row.name + u'\t' + row.shortcuts + u'\t' + row.description + u"\r\n";
  return text;
}

// A null `site` is looked up through site_interface. The code that uses the site or the icon
// source checks for null, so without them the dialog still opens, with an empty list or without
// icons.
keyboard_map_dlg::keyboard_map_dlg(vorn::commands::ICommandSiteCustomize* site, vorn::string_catalog* catalog)
    : site_(site), catalog_(catalog) {
  if (!site_) site_ = detail::site_interface<vorn::commands::ICommandSiteCustomize>();
  icons_ = detail::site_interface<vorn::IVectorSite>();
  install_layout_messages();
  add_message_table({
      {WM_INITDIALOG,
       [this](vorn::windows::impl::message_record& m) {
         initialise();
         m.result = TRUE;
         return true;
       }},
      {WM_COMMAND,
       [this](vorn::windows::impl::message_record& m) {
         switch (LOWORD(m.wparam)) {
           case IDCANCEL:
             EndDialog(hwnd, IDCANCEL);
             return true;
           case IDC_MAP_COPY:
             copy();
             return true;
           case IDC_MAP_PRINT:
             print();
             return true;
           default:
             return false;
         }
       }},
  });
  const UINT process_command = vorn::QVX_WM_PROCESSCOMMAND;
  add_message_table({{process_command, [this](vorn::windows::impl::message_record& m) {
                        const WORD id = LOWORD(m.wparam);
                        if (id == IDCANCEL)
                          EndDialog(hwnd, IDCANCEL);
                        else if (id == IDC_MAP_COPY)
                          copy();
                        else if (id == IDC_MAP_PRINT)
                          print();
                        else
                          return false;
                        m.result = 1;
                        return true;
                      }}});
}

keyboard_map_dlg::~keyboard_map_dlg() {
  if (images_ != nullptr) ImageList_Destroy(images_);
  if (small_icon_ != nullptr) DestroyIcon(small_icon_);
}

// The order counts: captions are localized before the buttons are measured, and the columns exist
// before create_list writes their texts and fits their widths.
void keyboard_map_dlg::initialise() {
  list_ = GetDlgItem(hwnd, IDC_MAP_LIST);
  if (catalog_ != nullptr) vorn::ui::localize_dialog(hwnd, *catalog_);
  if (icons_) {
    small_icon_ =
        icons_->render_hicon(map_icon, GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0);
    if (small_icon_ != nullptr) {
      auto old = reinterpret_cast<HICON>(
          SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small_icon_)));
      if (old != nullptr && old != small_icon_) DestroyIcon(old);
    }
  }
  SendMessageW(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  const int widths[] = {150, 150, 250};
  for (int i = 0; i < 3; ++i) {
    std::u16string title = column_title(catalog_, i);
    LVCOLUMNW column;
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    column.fmt = LVCFMT_LEFT;
    column.cx = widths[i];
    column.pszText = title.data();
    column.iSubItem = i;
    SendMessageW(list_, LVM_INSERTCOLUMNW, WPARAM(i), reinterpret_cast<LPARAM>(&column));
  }
  create_list();

  using namespace vorn::layout;
  constexpr unsigned list = IDC_MAP_LIST, print_button = IDC_MAP_PRINT, copy_button = IDC_MAP_COPY,
                     close_button = IDCANCEL;
  const int natural = measure_controls({IDC_MAP_PRINT, IDC_MAP_COPY, IDCANCEL});
  const scaled_value width =
      logical_length(std::max<LONG>(layout_control_size(print_button).cx, natural), scale_pointer());
  // The list is tied to the dialog at the left, top and right and to the close button below, so it
  // takes up extra room. The close button follows the lower right corner, and copy and print line
  // up to its left.
  add(layout_expr_combine(span(left_edge(list), left_edge(parent_id), dlu7_x),
                          span(top_edge(list), top_edge(parent_id), dlu7_y),
                          span(top_edge(close_button), bottom_edge(list), dlu7_y),
                          span(right_edge(parent_id), right_edge(list), dlu7_x),
                          span(right_edge(parent_id), right_edge(close_button), dlu7_x),
                          span(bottom_edge(parent_id), bottom_edge(close_button), dlu7_y),
                          layout_control_item::heights(*this, {print_button, copy_button, close_button}),
                          span(right_edge(print_button), left_edge(print_button), width),
                          span(right_edge(copy_button), left_edge(copy_button), width),
                          span(right_edge(close_button), left_edge(close_button), width),
                          span(top_edge(close_button), top_edge(copy_button), 0),
                          span(left_edge(close_button), right_edge(copy_button), dlu7_x),
                          span(top_edge(copy_button), top_edge(print_button), 0),
                          span(left_edge(copy_button), right_edge(print_button), dlu7_x)));
  update_layout(true);
}

void keyboard_map_dlg::create_list() {
  if (list_ == nullptr) return;
  SendMessageW(list_, LVM_DELETEALLITEMS, 0, 0);
  // The control has to let go of the old image list before that list is destroyed below.
  SendMessageW(list_, LVM_SETIMAGELIST, LVSIL_SMALL, 0);
  if (images_ != nullptr) ImageList_Destroy(images_);
  const int size = int(vorn::windows::small_icon_size_for_dpi(vorn::windows::dpi_for_window(hwnd)));
  images_ = ImageList_Create(size, size, ILC_COLOR32, 0, 1);
  SendMessageW(list_, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images_));
  rows_ = site_ ? keyboard_map_rows(*site_) : std::vector<keyboard_map_row>{};
  for (const auto& row : rows_) {
    int image = I_IMAGENONE;
    if (row.icon != 0 && icons_ && images_ != nullptr) {
      if (HICON icon = icons_->render_hicon(row.icon, size, size, 0)) {
        image = ImageList_ReplaceIcon(images_, -1, icon);
        if (image < 0) image = I_IMAGENONE;
        DestroyIcon(icon);
      }
    }
    // Appending at the current count keeps item indexes equal to rows_ indexes, which copy_text
    // relies on.
    const int at = detail::insert_list_row(list_, detail::list_count(list_), row.name, image, 0);
    detail::set_list_text(list_, at, 1, row.shortcuts);
    detail::set_list_text(list_, at, 2, row.description);
  }
  // Autosizing measures the texts, so it has to follow the filling. On the last column
  // LVSCW_AUTOSIZE_USEHEADER also stretches it over the remaining width.
  SendMessageW(list_, LVM_SETCOLUMNWIDTH, 0, LVSCW_AUTOSIZE);
  SendMessageW(list_, LVM_SETCOLUMNWIDTH, 1, LVSCW_AUTOSIZE);
  SendMessageW(list_, LVM_SETCOLUMNWIDTH, 2, LVSCW_AUTOSIZE_USEHEADER);
}

std::u16string keyboard_map_dlg::copy_text() const {
  std::vector<keyboard_map_row> chosen;
  // -1 starts the search before the first item, and each later call goes on after the row just
  // found. With rows 1 and 4 selected the loop takes 1, then 4, then gets -1 and stops.
  for (int row = int(SendMessageW(list_, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED));
       row >= 0 && std::size_t(row) < rows_.size();
       row = int(SendMessageW(list_, LVM_GETNEXTITEM, WPARAM(row), LVNI_SELECTED)))
    chosen.push_back(rows_[std::size_t(row)]);
  return keyboard_map_text(chosen.empty() ? std::span<const keyboard_map_row>(rows_)
                                          : std::span<const keyboard_map_row>(chosen));
}

void keyboard_map_dlg::copy() {
  const std::u16string text = copy_text();
  // The service receives a pointer to this view, which refers to `text`, so both have to live
  // until the call returns.
  std::u16string_view view = text;
  if (auto* services = vorn::services::process_services)
    services->query_service(vintrop::set_clipboard_text_id, &view, nullptr);
}

void keyboard_map_dlg::print() {
  PRINTDLGEXW request;
  request.hwndOwner = hwnd;
  // print_to prints all rows, so the dialog offers no page range, selection or current page. The
  // last flag leaves copies and collation to the printer driver, so the document is drawn once.
  request.Flags =
      PD_RETURNDC | PD_NOPAGENUMS | PD_NOSELECTION | PD_NOCURRENTPAGE | PD_USEDEVMODECOPIESANDCOLLATE;
  request.nStartPage = START_PAGE_GENERAL;
  if (FAILED(PrintDlgExW(&request)) || request.hDC == nullptr) return;
  // Success alone does not mean printing: leaving the dialog by Cancel also succeeds, and a
  // returned device context has to be deleted either way.
  if (request.dwResultAction == PD_RESULT_PRINT) print_to(request.hDC);
  DeleteDC(request.hDC);
}

// Metrics, in printer pixels: margin, gap, icon width and height, row height, row gap, the three
// column widths and the page width.
enum metric { m_gap, m_icon_w, m_icon_h, m_row_h, m_row_gap, m_c0, m_c1, m_c2, m_page_w, m_count };

// Draws one line at `y`; a null `row` means the header, which has no icon. The icon takes its room
// from the first column, and the third column is cut at the right margin.
void keyboard_map_dlg::draw_row(HDC printer, int y, const keyboard_map_row* row, const std::u16string* texts,
                                const int* m) {
  const int left = print_margin;
  if (row != nullptr && row->icon != 0 && icons_) {
    HIMAGELIST one = ImageList_Create(m[m_icon_w], m[m_icon_h], ILC_COLOR32, 1, 1);
    HICON icon = one != nullptr ? icons_->render_hicon(row->icon, m[m_icon_w], m[m_icon_h], 0) : nullptr;
    if (icon != nullptr) {
      const int image = ImageList_ReplaceIcon(one, -1, icon);
      if (image >= 0) ImageList_Draw(one, image, printer, left + m[m_gap], y, ILD_NORMAL);
      DestroyIcon(icon);
    }
    if (one != nullptr) ImageList_Destroy(one);
  }
  const int top = y + m[m_row_gap], bottom = y + m[m_row_gap] + m[m_row_h];
  // With left 200, icon width 100, gap 13 and a first column of 937, this text runs from 326 to
  // 1138, where the second column begins.
  RECT r0{left + m[m_icon_w] + 2 * m[m_gap], top, left + m[m_c0] + 1, bottom};
  RECT r1{left + m[m_c0] + 1, top, left + m[m_c0] + 1 + m[m_c1], bottom};
  RECT r2{left + m[m_c0] + 1 + m[m_c1], top,
          std::min(left + m[m_c0] + 1 + m[m_c1] + m[m_c2], m[m_page_w] - print_margin), bottom};
  RECT* rects[] = {&r0, &r1, &r2};
  for (int i = 0; i < 3; ++i)
    DrawTextW(printer, texts[i].c_str(), int(texts[i].size()), rects[i], DT_END_ELLIPSIS);
}

// Returns false when the document cannot be started, before any font is created, or when EndDoc
// fails. The caller keeps ownership of the printer context.
bool keyboard_map_dlg::print_to(HDC printer) {
  const std::u16string name = detail::catalog_text(catalog_, document_name_id, u"Keyboard");
  DOCINFOW info;
  info.lpszDocName = name.c_str();
  if (StartDocW(printer, &info) <= 0) return false;
  HDC screen = GetDC(hwnd);
  // Printer pixels per screen pixel: 600 dpi against 96 gives 6.25. The lower bound of 1 prevents
  // a division by zero.
  const double sx =
      double(GetDeviceCaps(printer, LOGPIXELSX)) / std::max(1, GetDeviceCaps(screen, LOGPIXELSX));
  const double sy =
      double(GetDeviceCaps(printer, LOGPIXELSY)) / std::max(1, GetDeviceCaps(screen, LOGPIXELSY));
  LOGFONTW logfont{};
  auto list_font = reinterpret_cast<HFONT>(SendMessageW(list_, WM_GETFONT, 0, 0));
  if (list_font == nullptr || !font_logfont(list_font, logfont)) {
    logfont = {};
    logfont.lfHeight = -12;
  }
  // Scaling keeps the sign, so a negative height still means character height: -12 at 6.25 becomes
  // -75.
  logfont.lfHeight = LONG(double(logfont.lfHeight) * sy);
  HFONT regular = CreateFontIndirectW(&logfont);
  logfont.lfWeight = 700;
  HFONT bold = CreateFontIndirectW(&logfont);
  HGDIOBJ old_font = SelectObject(printer, bold);
  TEXTMETRICW tm{};
  GetTextMetricsW(printer, &tm);
  int m[m_count];
  m[m_gap] = int(std::ceil(2.0 * sx));
  m[m_icon_w] = int(GetSystemMetrics(SM_CXSMICON) * sx);
  m[m_icon_h] = int(GetSystemMetrics(SM_CYSMICON) * sy);
  const int text_h = tm.tmHeight;
  m[m_row_h] = std::max(m[m_icon_h], text_h);
  // Half the spare height centres the text on the icon: row height 100 and text height 80 give 10.
  // The same value is the space between rows, so it is kept at 4 or more.
  m[m_row_gap] = std::max((m[m_row_h] - text_h) / 2, 4);
  // Relies on m_c0, m_c1 and m_c2 being consecutive in the enum. The widths are the current ones,
  // so columns resized in the dialog print resized.
  for (int i = 0; i < 3; ++i)
    m[m_c0 + i] = int(double(SendMessageW(list_, LVM_GETCOLUMNWIDTH, WPARAM(i), 0)) * sx);
  m[m_page_w] = GetDeviceCaps(printer, HORZRES);
  const int page_h = GetDeviceCaps(printer, VERTRES);

  // Sets colours, background mode and font for each page, so that no page depends on what the
  // device context kept from the one before.
  auto start_page = [&](HGDIOBJ font) {
    StartPage(printer);
    SetBkColor(printer, RGB(255, 255, 255));
    SetTextColor(printer, RGB(0, 0, 0));
    SetBkMode(printer, TRANSPARENT);
    SelectObject(printer, font);
  };
  start_page(bold);
  int y = print_margin;
  const std::u16string header[] = {column_title(catalog_, 0), column_title(catalog_, 1),
                                   column_title(catalog_, 2)};
  draw_row(printer, y, nullptr, header, m);
  y += m[m_row_h] + m[m_row_gap];
  SelectObject(printer, regular);
  // The rule under the header, from the left margin across the three columns.
  const int line = std::max(1, int(2.0 * sy));
  const int line_top = print_margin + m[m_row_h] - line;
  RECT rule{print_margin, line_top, print_margin + m[m_c0] + m[m_c1] + m[m_c2], line_top + line};
  HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
  FillRect(printer, &rule, black);
  DeleteObject(black);
  for (const auto& row : rows_) {
    // Tested before a row is drawn, so a further page begins only when a row is left for it. The
    // header is not repeated; rows start at the top margin there.
    if (y > page_h - print_margin) {
      EndPage(printer);
      start_page(regular);
      y = print_margin;
    }
    const std::u16string texts[] = {row.name, row.shortcuts, row.description};
    draw_row(printer, y, &row, texts, m);
    y += m[m_row_gap] + m[m_row_h];
  }
  // Closes the last page, which holds just the header when there are no rows.
  EndPage(printer);
  const bool written = EndDoc(printer) > 0;
  // A font must not be deleted while it is selected into a device context, so the former one goes
  // back first.
  SelectObject(printer, old_font);
  DeleteObject(regular);
  DeleteObject(bold);
  ReleaseDC(hwnd, screen);
  return written;
}

void show_keyboard_map(HWND parent, vorn::string_catalog* catalog) {
  keyboard_map_dlg dialog(nullptr, catalog);
  dialog.run_modal(parent);
}

}  // namespace vorn::settings

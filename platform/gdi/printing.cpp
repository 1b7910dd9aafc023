/*
 * Turns drawing on a printer DC into a PDF held in memory until the document ends. The DC's
 * printer_document carries the state between calls: cairo sends the PDF through collect into its
 * bytes, while started and page_open decide which calls are accepted. open_surface gives the DC an
 * empty document when it is made, at StartDocW, and again after EndDoc or AbortDoc. Only EndDoc
 * writes to the output path.
 */
#include "platform/gdi/printing.hpp"

#include <cairo-pdf.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <string_view>

#include "platform/base/atomic_file.hpp"
#include "platform/base/environment.hpp"
#include "platform/base/utf.hpp"
#include "platform/gdi/detail/printer_document.hpp"

namespace tess {
namespace {

constexpr int horzres = 8, vertres = 10, logpixelsx = 88, logpixelsy = 90;
constexpr int physicalwidth = 110, physicalheight = 111, physicaloffsetx = 112, physicaloffsety = 113;

// The paper in millimetres.
struct paper_mm {
  double width, height;
};
paper_mm size_of(paper p) { return p == paper::letter ? paper_mm{215.9, 279.4} : paper_mm{210.0, 297.0}; }

// Cairo calls this from C code, so an exception must not leave it; the error status returned
// instead ends up on the surface, where EndDoc finds it.
cairo_status_t collect(void* closure, const unsigned char* data, unsigned int length) {
  auto* document = static_cast<printer_document*>(closure);
  try {
    document->bytes.append(reinterpret_cast<const char*>(data), length);
  } catch (...) {
    return CAIRO_STATUS_NO_MEMORY;
  }
  return CAIRO_STATUS_SUCCESS;
}

// A fresh PDF surface and context for a document; the DC draws in device pixels.
bool open_surface(HDC dc) {
  printer_document& d = *dc->printer;
  if (d.surface != nullptr) {
    // Finishing can still send PDF data through collect, so the bytes are cleared only afterwards;
    // otherwise the old document's tail would begin the new one.
    cairo_surface_finish(d.surface);
    cairo_surface_destroy(d.surface);
  }
  d.bytes.clear();
  // Cairo sizes PDF surfaces in points, 72 to the inch. At 600 dpi a pixel is 0.12 points, so A4's
  // 4961 pixels of width become 595.32 points.
  const double points_per_pixel = 72.0 / d.page.dpi;
  d.surface = cairo_pdf_surface_create_for_stream(collect, &d, d.width * points_per_pixel,
                                                  d.height * points_per_pixel);
  if (cairo_surface_status(d.surface) != CAIRO_STATUS_SUCCESS) return false;
  if (dc->cr != nullptr) cairo_destroy(dc->cr);
  dc->cr = cairo_create(d.surface);
  dc->target = d.surface;
  cairo_scale(dc->cr, points_per_pixel, points_per_pixel);
  return true;
}

printer_document* document_of(HDC dc) { return dc != nullptr ? dc->printer : nullptr; }

}  // namespace

HDC create_printer_dc(const printer_page& page) noexcept {
  if (page.dpi <= 0) return nullptr;
  try {
    auto* document = new printer_document;
    document->page = page;
    const paper_mm mm = size_of(page.size);
    document->width = static_cast<int>(std::lround(mm.width / 25.4 * page.dpi));
    document->height = static_cast<int>(std::lround(mm.height / 25.4 * page.dpi));
    document->output = page.output;
    HDC dc = new HDC__;
    dc->printer = document;
    if (!open_surface(dc)) {
      DeleteDC(dc);
      return nullptr;
    }
    return dc;
  } catch (...) {
    return nullptr;
  }
}

paper locale_paper() noexcept {
  // LC_PAPER names the paper through the locale's territory.
  std::string name = get_environment_variable("LC_ALL").value_or("");
  // The first variable that isn't empty decides alone: LC_ALL=de_DE.UTF-8 gives A4 even when
  // LC_PAPER is en_US.UTF-8.
  if (name.empty()) name = get_environment_variable("LC_PAPER").value_or("");
  if (name.empty()) name = get_environment_variable("LANG").value_or("");
  for (std::string_view letter_territory : {"_US", "_CA", "_MX", "_CL", "_CO", "_VE", "_PH"}) {
    if (name.find(letter_territory) != std::string::npos) return paper::letter;
  }
  return paper::a4;
}

bool printer_device_caps(HDC dc, int index, int& value) noexcept {
  const printer_document* d = document_of(dc);
  if (d == nullptr) return false;
  switch (index) {
    case horzres:
    case physicalwidth:
      value = d->width;
      return true;
    case vertres:
    case physicalheight:
      value = d->height;
      return true;
    case logpixelsx:
    case logpixelsy:
      value = d->page.dpi;
      return true;
    case physicaloffsetx:
    case physicaloffsety:
      // The page has no unprintable margin, which is why the physical size above equals the
      // drawable one.
      value = 0;
      return true;
    default:
      return false;
  }
}

namespace detail {
void drop_printer_document(printer_document* document) noexcept {
  if (document->surface != nullptr) {
    // The surface's closure is this document, and finishing may still append to its bytes, so the
    // delete has to come last.
    cairo_surface_finish(document->surface);
    cairo_surface_destroy(document->surface);
  }
  delete document;
}
}  // namespace detail

}  // namespace tess

using tess::printer_document;

int StartDocW(HDC dc, const DOCINFOW* info) noexcept {
  printer_document* d = tess::document_of(dc);
  if (d == nullptr || info == nullptr || info->cbSize != sizeof(DOCINFOW) || d->started) return SP_ERROR;
  try {
    d->output = info->lpszOutput != nullptr ? std::filesystem::path(tess::utf16_to_utf8(info->lpszOutput))
                                            : d->page.output;
    // Reopening discards whatever was drawn on the DC before the document started. It also has to
    // precede the title, which belongs to the new surface.
    if (d->output.empty() || !tess::open_surface(dc)) return SP_ERROR;
    if (info->lpszDocName != nullptr) {
      cairo_pdf_surface_set_metadata(d->surface, CAIRO_PDF_METADATA_TITLE,
                                     tess::utf16_to_utf8(info->lpszDocName).c_str());
    }
  } catch (...) {
    return SP_ERROR;
  }
  d->started = true;
  d->failed = false;
  static int next_job = 1;
  return next_job++;
}

int StartPage(HDC dc) noexcept {
  printer_document* d = tess::document_of(dc);
  if (d == nullptr || !d->started || d->page_open) return SP_ERROR;
  d->page_open = true;
  return 1;
}

int EndPage(HDC dc) noexcept {
  printer_document* d = tess::document_of(dc);
  if (d == nullptr || !d->started || !d->page_open) return SP_ERROR;
  // Emits the page and leaves a blank one, while the context keeps its transform and clip for the
  // next page.
  cairo_show_page(dc->cr);
  d->page_open = false;
  return 1;
}

int EndDoc(HDC dc) noexcept {
  printer_document* d = tess::document_of(dc);
  if (d == nullptr || !d->started) return SP_ERROR;
  if (d->page_open) EndPage(dc);
  d->started = false;
  // The order matters: finishing delivers the rest of the PDF, the status then covers that output
  // too, and the bytes must be moved out before open_surface clears them.
  cairo_surface_finish(d->surface);
  const bool drawn = cairo_surface_status(d->surface) == CAIRO_STATUS_SUCCESS;
  const std::string bytes = std::move(d->bytes);
  tess::open_surface(dc);  // the DC can start the next document
  // A true result from the write means an error. The document has ended by now even on failure, so
  // a retry starts again at StartDocW.
  if (!drawn || tess::write_file_atomically(d->output, bytes)) return SP_ERROR;
  return 1;
}

int AbortDoc(HDC dc) noexcept {
  printer_document* d = tess::document_of(dc);
  if (d == nullptr || !d->started) return SP_ERROR;
  d->started = d->page_open = false;
  // Replacing the surface is what drops the pages drawn so far; nothing reaches the output path.
  tess::open_surface(dc);
  return 1;
}

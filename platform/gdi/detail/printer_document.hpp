// The document behind a printer DC: its PDF surface, the bytes written so far, the page and
// the output path.
#pragma once

#include <cairo.h>

#include <filesystem>
#include <string>

#include "platform/gdi/printing.hpp"

namespace tess {

struct printer_document {
  printer_page page;
  int width = 0, height = 0;  // the page in device pixels
  cairo_surface_t* surface = nullptr;
  std::string bytes;  // the PDF as cairo writes it
  std::filesystem::path output;
  bool started = false;
  bool page_open = false;
  bool failed = false;
};

namespace detail {
// Frees the document of a DC that is being deleted.
void drop_printer_document(printer_document* document) noexcept;
}  // namespace detail

}  // namespace tess

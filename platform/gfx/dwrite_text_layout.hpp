// Text layouts: a text laid out in a box with per-range fonts, decorations, drawing effects and
// inline objects; metrics, hit tests and drawing through a text renderer. Positions and lengths
// are UTF-16 code units.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/base/api.hpp"
#include "platform/gfx/dwrite_text_format.hpp"

// Internal: declared before the exported part, so that it stays hidden.
namespace tess::gfx::detail {
struct layout_engine;
}

TESS_API_BEGIN

class IDWriteFontFace;

class IDWriteTextLayout : public IDWriteTextFormat {
 public:
  using base_type = IDWriteTextFormat;
  static constexpr IID iid = make_guid("{53737037-6D14-410B-9BFE-0B182BB70961}");

  IDWriteTextLayout(std::u16string text, const IDWriteTextFormat& format, FLOAT max_width, FLOAT max_height);
  ~IDWriteTextLayout() override;

  HRESULT SetMaxWidth(FLOAT w);
  HRESULT SetMaxHeight(FLOAT h);
  FLOAT GetMaxWidth() const { return max_width_; }
  FLOAT GetMaxHeight() const { return max_height_; }

  // Per-range properties; a range reaching beyond the text is cut at its end.
  HRESULT SetFontCollection(IDWriteFontCollection* collection, DWRITE_TEXT_RANGE range);
  HRESULT SetFontFamilyName(const WCHAR* name, DWRITE_TEXT_RANGE range);
  HRESULT SetFontWeight(DWRITE_FONT_WEIGHT weight, DWRITE_TEXT_RANGE range);
  HRESULT SetFontStyle(DWRITE_FONT_STYLE style, DWRITE_TEXT_RANGE range);
  HRESULT SetFontStretch(DWRITE_FONT_STRETCH stretch, DWRITE_TEXT_RANGE range);
  HRESULT SetFontSize(FLOAT size, DWRITE_TEXT_RANGE range);
  HRESULT SetUnderline(BOOL underline, DWRITE_TEXT_RANGE range);
  HRESULT SetStrikethrough(BOOL strikethrough, DWRITE_TEXT_RANGE range);
  HRESULT SetDrawingEffect(IUnknown* effect, DWRITE_TEXT_RANGE range);
  HRESULT SetInlineObject(IDWriteInlineObject* object, DWRITE_TEXT_RANGE range);
  HRESULT SetLocaleName(const WCHAR* locale, DWRITE_TEXT_RANGE range);

  using IDWriteTextFormat::GetFontSize;
  using IDWriteTextFormat::GetFontWeight;
  // The property at `position` and, when asked, the range over which it is the same.
  HRESULT GetFontSize(UINT32 position, FLOAT* size, DWRITE_TEXT_RANGE* range = nullptr) const;
  HRESULT GetFontWeight(UINT32 position, DWRITE_FONT_WEIGHT* weight,
                        DWRITE_TEXT_RANGE* range = nullptr) const;
  HRESULT GetUnderline(UINT32 position, BOOL* underline, DWRITE_TEXT_RANGE* range = nullptr) const;
  HRESULT GetDrawingEffect(UINT32 position, IUnknown** effect, DWRITE_TEXT_RANGE* range = nullptr) const;
  HRESULT GetInlineObject(UINT32 position, IDWriteInlineObject** object,
                          DWRITE_TEXT_RANGE* range = nullptr) const;

  // Drawing: glyph runs, decorations and inline objects go to `renderer`, at the layout's
  // top-left corner (origin_x, origin_y).
  HRESULT Draw(void* context, IDWriteTextRenderer* renderer, FLOAT origin_x, FLOAT origin_y);

  HRESULT GetMetrics(DWRITE_TEXT_METRICS* metrics);
  // With too small a buffer: E_NOT_SUFFICIENT_BUFFER and the count needed.
  HRESULT GetLineMetrics(DWRITE_LINE_METRICS* metrics, UINT32 max_count, UINT32* actual_count);
  HRESULT GetClusterMetrics(DWRITE_CLUSTER_METRICS* metrics, UINT32 max_count, UINT32* actual_count);
  HRESULT DetermineMinWidth(FLOAT* min_width);
  HRESULT HitTestPoint(FLOAT x, FLOAT y, BOOL* is_trailing_hit, BOOL* is_inside,
                       DWRITE_HIT_TEST_METRICS* metrics);
  HRESULT HitTestTextPosition(UINT32 position, BOOL is_trailing_hit, FLOAT* x, FLOAT* y,
                              DWRITE_HIT_TEST_METRICS* metrics);
  HRESULT HitTestTextRange(UINT32 position, UINT32 length, FLOAT origin_x, FLOAT origin_y,
                           DWRITE_HIT_TEST_METRICS* metrics, UINT32 max_count, UINT32* actual_count);

  const std::u16string& text() const { return text_; }

  // Per-unit properties (an implementation detail of the layout, checked by self_check).
  struct unit_props {
    UINT16 family = 0;      // index into families_
    UINT16 collection = 0;  // index into collections_
    UINT16 effect = 0;      // index into effects_, 0: none
    UINT16 object = 0;      // index into objects_, 0: none
    UINT16 locale = 0;      // index into locales_
    DWRITE_FONT_WEIGHT weight;
    DWRITE_FONT_STYLE style;
    DWRITE_FONT_STRETCH stretch;
    FLOAT size;
    bool underline = false;
    bool strikethrough = false;
    bool object_start = false;  // first unit of a SetInlineObject range
    friend bool operator==(const unit_props&, const unit_props&) = default;
  };
  // Checks the invariants of the per-unit tables; true when they hold.
  bool self_check() const;

 private:
  friend struct tess::gfx::detail::layout_engine;
  void changed() override;
  template <class F>
  HRESULT set_range(DWRITE_TEXT_RANGE range, F&& f);
  template <class T>
  static UINT16 intern(std::vector<T>& table, const T& value);
  DWRITE_TEXT_RANGE same_range(UINT32 position, bool (*same)(const unit_props&, const unit_props&)) const;

  std::u16string text_;
  FLOAT max_width_, max_height_;
  std::vector<unit_props> props_;
  std::vector<std::u16string> families_;
  std::vector<tess::com_ptr<IDWriteFontCollection>> collections_;
  std::vector<tess::com_ptr<IUnknown>> effects_;
  std::vector<tess::com_ptr<IDWriteInlineObject>> objects_;
  std::vector<std::u16string> locales_;
  std::unique_ptr<tess::gfx::detail::layout_engine> engine_;
};

TESS_API_END

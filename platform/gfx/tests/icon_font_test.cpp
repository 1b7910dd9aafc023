/*
 * Checks that text set in an icon font gets its glyphs from a font collection held by the program
 * instead of the installed fonts. The collection is built in three ways: from the bytes of a file,
 * through loaders that serve an embedded resource, and straight from that resource. The drawing
 * tests lay out a string, draw it into a recording renderer and compare the family and glyph noted
 * for each character. In the loader test the factory calls back into the test's own objects, so
 * both loader roles must be registered before a collection is requested.
 */
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/base/resource.hpp"
#include "platform/gfx/dwrite_font_face.hpp"
#include "platform/gfx/tests/text_fixture.hpp"

using namespace tess::gfx::test;
using tess::com_ptr;

namespace {
// A file that cannot be opened gives an empty vector and no error, so a wrong path only shows in
// what the caller does with the bytes.
std::vector<std::uint8_t> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Family of the font behind each glyph run of a layout.
struct family_recorder final : public IDWriteTextRenderer {
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // The recorder lives on the test's stack, so the counts are fixed and Release never deletes.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT IsPixelSnappingDisabled(void*, BOOL*) override { return S_OK; }
  HRESULT GetCurrentTransform(void*, DWRITE_MATRIX*) override { return S_OK; }
  HRESULT GetPixelsPerDip(void*, FLOAT*) override { return S_OK; }
  // Notes one family and one glyph per text position, not per glyph, so the entry counts can be
  // compared with the string length. Runs append in the order they are drawn.
  HRESULT DrawGlyphRun(void*, FLOAT, FLOAT, DWRITE_MEASURING_MODE, const DWRITE_GLYPH_RUN* run,
                       const DWRITE_GLYPH_RUN_DESCRIPTION* d, IUnknown*) override {
    PangoFontDescription* desc = pango_font_describe(run->fontFace->font());
    for (UINT32 i = 0; i < d->stringLength; ++i) {
      families.push_back(pango_font_description_get_family(desc));
      // The cluster map turns a position in the run's text into the index of its first glyph. Two
      // characters joined into one glyph would both record that same glyph.
      glyphs.push_back(run->glyphIndices[d->clusterMap[i]]);
    }
    pango_font_description_free(desc);
    return S_OK;
  }
  HRESULT DrawUnderline(void*, FLOAT, FLOAT, const DWRITE_UNDERLINE*, IUnknown*) override { return S_OK; }
  HRESULT DrawStrikethrough(void*, FLOAT, FLOAT, const DWRITE_STRIKETHROUGH*, IUnknown*) override {
    return S_OK;
  }
  HRESULT DrawInlineObject(void*, FLOAT, FLOAT, IDWriteInlineObject*, BOOL, BOOL, IUnknown*) override {
    return S_OK;
  }
  // Grows in step with glyphs: entry i of both describes the same character.
  std::vector<std::string> families;
  std::vector<UINT16> glyphs;
};

com_ptr<IDWriteFontCollection> icon_collection() {
  // Read on the first call and kept until the program ends, so the bytes outlive the collections
  // made from them.
  static const auto bytes = read_file(TESS_ICON_FONT_PATH);
  com_ptr<IDWriteFontCollection> c;
  // ASSERT_EQ needs a function returning void, so a failure is only recorded here and the pointer
  // is still returned. Callers that depend on it check it themselves.
  EXPECT_EQ(tess::gfx::create_font_collection_from_memory(bytes, c.put()), S_OK);
  return c;
}
}  // namespace

TEST(IconFont, GlyphsResolveThroughThePrivateCollectionOnly) {
  auto collection = icon_collection();
  ASSERT_TRUE(collection);
  UINT32 index = 0;
  BOOL exists = FALSE;
  // The lower-case spelling must find the family that is reported as "Fluent", so the lookup
  // ignores case.
  collection->FindFamilyName(u"fluent", &index, &exists);
  EXPECT_TRUE(exists);

  auto icons = format(u"Fluent", 16, DWRITE_FONT_WEIGHT_NORMAL, collection.get());
  // Fourteen consecutive characters, U+0030 to U+003D, followed by one letter that the icon font
  // lacks. That makes the 15 entries expected below.
  auto l = layout(u"0123456789:;<=a", icons.get());
  family_recorder r;
  l->Draw(nullptr, &r, 0, 0);
  ASSERT_EQ(r.families.size(), 15u);
  for (size_t i = 0; i < 14; ++i) {
    EXPECT_EQ(r.families[i], "Fluent") << i;
    // The glyphs follow the characters in order: "0" at i = 0 is glyph 3 and "=" at i = 13 is
    // glyph 16.
    EXPECT_EQ(r.glyphs[i], UINT16(3 + i)) << i;  // after .notdef, .null and the carriage return
  }
  EXPECT_NE(r.families[14], "Fluent");  // "a" has no glyph in the icon font

  // Without the collection the family is unknown and the UI font stands in.
  auto plain = format(u"Fluent", 16);
  auto p = layout(u"3", plain.get());
  family_recorder pr;
  p->Draw(nullptr, &pr, 0, 0);
  ASSERT_EQ(pr.families.size(), 1u);
  EXPECT_EQ(pr.families[0], "DejaVu Sans");
}

TEST(IconFont, ARangeCanTakeTheFamilyFromThePrivateCollection) {
  // The list view's sort marker: one icon glyph in front of a title in the UI font.
  auto plain = format(u"Segoe UI", 12);
  auto l = layout(u"3 Name", plain.get());
  // The range is start 0 and length 1, so it covers the "3" and leaves the rest of the title in
  // the format's font.
  l->SetFontFamilyName(u"Fluent", {0, 1});
  family_recorder before;
  l->Draw(nullptr, &before, 0, 0);
  EXPECT_EQ(before.families[0], "DejaVu Sans");  // not without the collection
  // The temporary pointer is gone after this statement, so the layout must hold its own reference
  // for the Draw below. The family name set earlier on the same range now resolves without being
  // set again.
  l->SetFontCollection(icon_collection().get(), {0, 1});
  family_recorder after;
  l->Draw(nullptr, &after, 0, 0);
  // One entry for each of the six characters of "3 Name". Entry 2 is the "N", the first letter
  // outside the range.
  ASSERT_EQ(after.families.size(), 6u);
  EXPECT_EQ(after.families[0], "Fluent");
  EXPECT_EQ(after.families[2], "DejaVu Sans");
}

TEST(IconFont, GlyphBoxesAreSquareIcons) {
  auto icons = format(u"Fluent", 20, DWRITE_FONT_WEIGHT_NORMAL, icon_collection().get());
  // The 500 x 200 box is much larger than the glyph, so a result of 20 x 20 shows that the metrics
  // measure the text and not the box.
  auto l = layout(u"2", icons.get(), 500, 200);
  DWRITE_TEXT_METRICS m;
  l->GetMetrics(&m);
  EXPECT_NEAR(m.width, 20, 0.01);   // one em
  EXPECT_NEAR(m.height, 20, 0.01);  // ascent + descent = one em
}

namespace {
// The loaders a program uses to read its icon font from its own resources.
struct resource_stream final : IDWriteFontFileStream {
  // Points into the loaded resource and is not owned; the stream never frees it.
  const std::uint8_t* data;
  UINT64 size;
  // Starts at one, so a new stream already carries the reference handed to whoever receives it.
  ULONG refs = 1;
  resource_stream(const void* d, UINT64 s) : data(static_cast<const std::uint8_t*>(d)), size(s) {}
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ++refs; }
  // The last release deletes the object, so a stream has to be created with new.
  ULONG Release() override {
    if (--refs == 0) {
      delete this;
      return 0;
    }
    return refs;
  }
  HRESULT ReadFileFragment(const void** start, UINT64 offset, UINT64 n, void** ctx) override {
    // The offset is tested first so that size - offset cannot wrap around. With size 100 and
    // offset 90, n = 10 passes and n = 20 is refused; offset 100 with n = 0 is still valid.
    if (offset > size || n > size - offset) return E_INVALIDARG;
    *start = data + offset;
    *ctx = nullptr;
    return S_OK;
  }
  // A fragment is a plain pointer into the resource with a null context, so there is nothing to
  // give back.
  void ReleaseFileFragment(void*) override {}
  HRESULT GetFileSize(UINT64* s) override {
    *s = size;
    return S_OK;
  }
  HRESULT GetLastWriteTime(UINT64*) override { return E_NOTIMPL; }
};

// One object plays three parts: it opens the collection, lists its single file and supplies that
// file's bytes. The factory calls CreateEnumeratorFromKey first, then MoveNext and
// GetCurrentFontFile, and reaches CreateStreamFromKey through the file reference.
struct resource_loader final : IDWriteFontFileLoader, IDWriteFontCollectionLoader, IDWriteFontFileEnumerator {
  // Borrowed without taking a reference. It is null until CreateEnumeratorFromKey stores it, and
  // GetCurrentFontFile depends on it.
  IDWriteFactory* factory = nullptr;
  // True until the first MoveNext. Nothing sets it back, so one loader object lists its file once.
  bool pending = true;
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateStreamFromKey(const void* key, UINT32 size, IDWriteFontFileStream** out) override {
    // The key is a resource id in a WORD, so any length other than two bytes is refused before the
    // key is read.
    if (size != sizeof(WORD)) return E_INVALIDARG;
    WORD id;
    // The key arrives as untyped bytes, so it is copied out instead of being read through a cast
    // that would assume alignment.
    std::memcpy(&id, key, sizeof id);
    HRSRC r = FindResourceW(nullptr, MAKEINTRESOURCEW(id), RT_FONT);
    if (!r) return DWRITE_E_FILENOTFOUND;
    *out = new resource_stream(LockResource(LoadResource(nullptr, r)), SizeofResource(nullptr, r));
    return S_OK;
  }
  HRESULT CreateEnumeratorFromKey(IDWriteFactory* f, const void*, UINT32 size,
                                  IDWriteFontFileEnumerator** out) override {
    if (size != sizeof(WORD)) return E_INVALIDARG;
    factory = f;
    *out = this;
    return S_OK;
  }
  // Reports one file on the first call and the end of the list on the second.
  HRESULT MoveNext(BOOL* has) override {
    *has = pending;
    pending = false;
    return S_OK;
  }
  HRESULT GetCurrentFontFile(IDWriteFontFile** file) override {
    const WORD id = 134;
    // The bytes of this id become the key that CreateStreamFromKey receives, which is why both
    // sides use a WORD.
    return factory->CreateCustomFontFileReference(&id, sizeof id, static_cast<IDWriteFontFileLoader*>(this),
                                                  file);
  }
};
}  // namespace

TEST(IconFont, LoadsFromTheEmbeddedFontResourceThroughLoaders) {
  HRSRC r = FindResourceW(nullptr, MAKEINTRESOURCEW(134), RT_FONT);
  ASSERT_TRUE(r);
  EXPECT_EQ(SizeofResource(nullptr, r), read_file(TESS_ICON_FONT_PATH).size());

  resource_loader loader, stranger;  // outlive the factory that holds them
  com_ptr<IUnknown> unknown;
  ASSERT_EQ(DWriteCreateFactory(DWRITE_FACTORY_TYPE_ISOLATED, IDWriteFactory::iid, unknown.put()), S_OK);
  auto factory = tess::query<IDWriteFactory>(unknown.get());
  ASSERT_EQ(factory->RegisterFontCollectionLoader(&loader), S_OK);
  // Both registrations are needed: the collection loader lists the file and the file loader opens
  // it.
  ASSERT_EQ(factory->RegisterFontFileLoader(&loader), S_OK);
  const WORD key = 134;
  com_ptr<IDWriteFontCollection> collection;
  // A collection loader that was not registered is refused.
  EXPECT_EQ(factory->CreateCustomFontCollection(&stranger, &key, sizeof key, collection.put()), E_INVALIDARG);
  ASSERT_EQ(factory->CreateCustomFontCollection(&loader, &key, sizeof key, collection.put()), S_OK);
  EXPECT_EQ(collection->GetFontFamilyCount(), 1u);
  EXPECT_EQ(collection->family_name(0), u"Fluent");
  // The wrong key size fails in the loader and the failure is passed on.
  com_ptr<IDWriteFontCollection> none;
  // One byte instead of two makes CreateEnumeratorFromKey return E_INVALIDARG, before the
  // enumerator state is touched.
  EXPECT_EQ(factory->CreateCustomFontCollection(&loader, &key, 1, none.put()), E_INVALIDARG);
}

TEST(IconFont, CollectionFromTheFontResource) {
  com_ptr<IDWriteFontCollection> c;
  ASSERT_EQ(tess::gfx::create_font_collection_from_resource(nullptr, MAKEINTRESOURCEW(134), c.put()), S_OK);
  EXPECT_EQ(c->family_name(0), u"Fluent");
  com_ptr<IDWriteFontCollection> missing;
  // The neighbouring id has no font resource, and that is reported as a missing file, not as a bad
  // format.
  EXPECT_EQ(tess::gfx::create_font_collection_from_resource(nullptr, MAKEINTRESOURCEW(135), missing.put()),
            DWRITE_E_FILENOTFOUND);
}

TEST(IconFont, GarbageIsNotAFont) {
  const std::uint8_t junk[64] = {1, 2, 3};
  com_ptr<IDWriteFontCollection> c;
  EXPECT_EQ(tess::gfx::create_font_collection_from_memory(junk, c.put()), DWRITE_E_FILEFORMAT);
  // A failed call must leave the output pointer empty.
  EXPECT_FALSE(c);
}

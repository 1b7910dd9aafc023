/*
 * Pins down how device properties are stored in a stream and read back. Most tests fill a
 * property, save it through saved(), compare the bytes with a hand-written list, and load them
 * into a second object that often holds old content, so that leftovers would show. Other tests
 * feed load() short or damaged bytes and look at the HRESULT. The last two cover icons, whose
 * handle is shared between properties through a holder.
 */
#include "valdrin/device_properties.hpp"

#include <gtest/gtest.h>

#include "valdrin/memory_stream.hpp"

namespace valdrin::device_properties {
namespace {

using bytes = std::vector<std::uint8_t>;

// Uses EXPECT_EQ because gtest's ASSERT_ macros return without a value and so cannot stand in a
// function that returns one.
bytes saved(properties::base& property) {
  growing_stream stream;
  EXPECT_EQ(property.save(&stream), S_OK);
  return stream.bytes();
}

// Hands the HRESULT back unchecked, so that callers can test refusals as well as successes.
template <class P>
HRESULT load(P& property, const bytes& data) {
  memstream stream(data.data(), data.size());
  return property.load(&stream);
}

// A length counts UTF-16 units, low byte first. 65534 still fits two bytes as FE FF; 65535 is
// written as the mark FF FF followed by four bytes, FF FF 00 00.
TEST(DeviceProperties, StringLengthsSwitchToFourBytesAt65535Units) {
  const std::pair<std::size_t, bytes> cases[] = {
      {0, {0x00, 0x00}},
      {1, {0x01, 0x00}},
      {65534, {0xFE, 0xFF}},
      {65535, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}},
  };
  for (const auto& [length, header] : cases) {
    CaptureFilter filter;
    filter.first = std::u16string(length, u'x');
    const bytes data = saved(filter);
    // For 65535 units this is 6 + 131070 + 2 = 131078 bytes. It must stop the test on failure,
    // since std::equal below reads header.size() bytes from data without a bound of its own.
    ASSERT_EQ(data.size(), header.size() + 2 * length + 2) << length;
    EXPECT_TRUE(std::equal(header.begin(), header.end(), data.begin())) << length;
    CaptureFilter back;
    ASSERT_EQ(load(back, data), S_OK);
    EXPECT_EQ(back.first, filter.first);
    EXPECT_EQ(saved(back), data);
  }
}

TEST(DeviceProperties, PersistentClassesStreamByteForByte) {
  FriendlyName name(u"Ab", u"c");
  EXPECT_EQ(saved(name), (bytes{2, 0, 'A', 0, 'b', 0, 1, 0, 'c', 0, 0, 0}));
  CategoryFilter category(u"S", u"Serial", true, 2);
  // One byte for the flag and four for the kind follow the name directly, with no padding.
  EXPECT_EQ(saved(category), (bytes{1, 0, 'S', 0, 1, 2, 0, 0, 0}));
  DataSource source(1, 0x0102);
  // The second value starts at byte 8, low byte first, so 0x0102 shows as 2, 1.
  EXPECT_EQ(saved(source), (bytes{1, 0, 0, 0, 0, 0, 0, 0, 2, 1, 0, 0, 0, 0, 0, 0}));

  CategoryFilter back;
  back.text = u"stale";
  ASSERT_EQ(load(back, saved(category)), S_OK);
  EXPECT_EQ(back.name, u"S");
  EXPECT_EQ(back.text, u"");  // the text is not stored
  EXPECT_TRUE(back.enabled);
  EXPECT_EQ(back.kind, 2u);
}

TEST(DeviceProperties, HardwareIdsAreLowerCasedAndSortedWhenGivenAndLoadedAsStored) {
  HardwareIds given({u"USB\\VID_0403&PID_6001", u"FTDIBUS\\COMPORT&VID_0403"});
  EXPECT_EQ(given.ids,
            (std::vector<std::u16string>{u"ftdibus\\comport&vid_0403", u"usb\\vid_0403&pid_6001"}));
  const bytes data = saved(given);
  HardwareIds back;
  // Three old entries against two stored ones: load must replace the list, not append to it or
  // overwrite part of it.
  back.ids = {u"a", u"b", u"c"};
  ASSERT_EQ(load(back, data), S_OK);
  EXPECT_EQ(back.ids, given.ids);

  HardwareIds stored;
  // A count of 1 in four bytes, then a one-unit string. The capital Z survives because only the
  // constructor lowers the case.
  ASSERT_EQ(load(stored, bytes{1, 0, 0, 0, 1, 0, 'Z', 0}), S_OK);
  EXPECT_EQ(stored.ids, std::vector<std::u16string>{u"Z"});
}

TEST(DeviceProperties, LengthsBeyondTheStreamFailWithoutAllocating) {
  HardwareIds ids;
  EXPECT_EQ(load(ids, bytes{0xFF, 0xFF, 0xFF, 0xFF}), stream_too_short);
  FriendlyName name;
  // The FF FF mark announces a four-byte length, here 0x7FFFFFFF units, with nothing behind it.
  EXPECT_EQ(load(name, bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}), stream_too_short);
  EXPECT_EQ(load(name, bytes{0x02, 0x00, 'a', 0}), stream_too_short);
  DataSource source;
  // One byte less than the 16 that a DataSource takes.
  EXPECT_EQ(load(source, bytes(15, 0)), stream_too_short);
  CategoryFilter category;
  // An empty name and the flag are there, but the four bytes of the kind are missing.
  EXPECT_EQ(load(category, bytes{0, 0, 1}), stream_too_short);
}

TEST(DeviceProperties, NonPersistentClassesDoNotStream) {
  growing_stream stream;
  DevInst inst(7);
  VectorIcon icon(1);
  VirtualDevice virtual_device;
  properties::PortNumber port;
  for (properties::base* p : std::initializer_list<properties::base*>{&inst, &icon, &virtual_device, &port}) {
    EXPECT_EQ(p->persistent(), 0);
    EXPECT_EQ(p->save(&stream), E_NOTIMPL);
    EXPECT_EQ(p->load(&stream), E_NOTIMPL);
  }
}

TEST(Memstream, ReadsWhatIsLeftAndSeeksWithSigned32BitOffsets) {
  const std::uint8_t data[] = {1, 2, 3};
  memstream stream(data, 3);
  std::uint8_t buffer[8] = {};
  // Starts at a value that neither read can give, so a count left unwritten is noticed.
  ULONG read = 9;
  ASSERT_EQ(stream.Read(buffer, 8, &read), S_OK);
  EXPECT_EQ(read, 3u);
  ASSERT_EQ(stream.Read(buffer, 8, &read), S_OK);
  EXPECT_EQ(read, 0u);
  ULARGE_INTEGER position{};
  LARGE_INTEGER back{};
  // The low half is 0xFFFFFFFF, so seeking from the end of three bytes lands on 3 - 1 = 2. Taken
  // as 64 bits it would lie far beyond the data.
  back.QuadPart = 0x1FFFFFFFFll;  // -1 as 32 bits
  ASSERT_EQ(stream.Seek(back, STREAM_SEEK_END, &position), S_OK);
  EXPECT_EQ(position.QuadPart, 2u);
  EXPECT_EQ(stream.Write(data, 1, nullptr), E_NOTIMPL);
  STATSTG stat{};
  ASSERT_EQ(stream.Stat(&stat, 0), S_OK);
  EXPECT_EQ(stat.type, static_cast<DWORD>(STGTY_LOCKBYTES));
  EXPECT_EQ(stat.cbSize.QuadPart, 3u);
}

}  // namespace
}  // namespace valdrin::device_properties

namespace valdrin::device_properties {
namespace {

TEST(RasterIconProperty, RoundTripsTheIconsPixelsAndAnEmptyIcon) {
  std::vector<std::uint32_t> pixels(24 * 24, 0xFF204080u);
  pixels[5] = 0x80402010u;
  RasterIcon icon(tess::gfx::create_icon(24, 24, pixels));
  const bytes data = saved(icon);
  RasterIcon back;
  ASSERT_EQ(load(back, data), S_OK);
  ASSERT_NE(back.icon(), nullptr);
  cairo_surface_t* image = tess::gfx::icon_surface(back.icon());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(cairo_image_surface_get_width(image), 24);
  EXPECT_EQ(saved(back), data);

  RasterIcon empty;
  // Starts with an icon, so that loading an empty one has something to remove.
  RasterIcon empty_back(tess::gfx::create_icon(24, 24, pixels));
  ASSERT_EQ(load(empty_back, saved(empty)), S_OK);
  EXPECT_EQ(empty_back.icon(), nullptr);
  // A stream cut short is refused without an icon.
  RasterIcon cut;
  EXPECT_TRUE(FAILED(load(cut, bytes(data.begin(), data.begin() + data.size() / 2))));
  EXPECT_EQ(cut.icon(), nullptr);
}

TEST(RasterIconProperty, SharingKeepsTheIconUntilTheLastHolder) {
  std::vector<std::uint32_t> pixels(16 * 16, 0xFF000000u);
  auto first = std::make_unique<RasterIcon>(tess::gfx::create_icon(16, 16, pixels));
  // Shares the holder of the first property, so both give the same handle and destroying the first
  // must not free it.
  RasterIcon second(first->holder);
  const HICON icon = first->icon();
  first.reset();
  EXPECT_EQ(second.icon(), icon);
  EXPECT_NE(tess::gfx::icon_surface(icon), nullptr);
}

}  // namespace
}  // namespace valdrin::device_properties

/*
 * Checks the in-memory IStream in both its forms: the heap one, which grows, and the static one,
 * which is bound to a caller's buffer. The tests write a known byte pattern, move the position and
 * compare what is read back along with size, position and capacity. Refused calls are checked for
 * leaving the state as it was.
 */
#include "vorn/core/base/util/memory_stream.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "vorn/core/base/com/creator.hpp"

using vorn::CMemoryStream;
using vorn::CStaticMemoryStream;
using vorn::com::details::make_value;

namespace {

LARGE_INTEGER li(LONGLONG v) {
  LARGE_INTEGER r;
  r.QuadPart = v;
  return r;
}
ULARGE_INTEGER uli(ULONGLONG v) {
  ULARGE_INTEGER r;
  r.QuadPart = v;
  return r;
}

// Byte i holds i + 1, wrapping to 0 at index 255, so a value read back tells its offset: 96 comes
// from offset 95.
std::vector<std::uint8_t> counting_bytes(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  std::iota(v.begin(), v.end(), std::uint8_t(1));
  return v;
}

}  // namespace

TEST(MemoryStream, HeapStreamGrowsInStepsAndZeroFillsGaps) {
  auto s = make_value<CMemoryStream>();
  EXPECT_EQ(s->capacity(), 65536u);
  EXPECT_EQ(s->use_count(), 1u);  // the final-construction guard was lowered again

  auto data = counting_bytes(65536);
  ULONG written = 0;
  ASSERT_EQ(s->Write(data.data(), 65536, &written), S_OK);
  EXPECT_EQ(written, 65536u);
  EXPECT_EQ(s->capacity(), 131072u);  // grown before the copy: the test is "greater or equal"

  auto fresh = make_value<CMemoryStream>();
  ULARGE_INTEGER pos;
  // Seeking past the end is allowed on a heap stream; the write that follows makes the gap part of
  // the stream.
  ASSERT_EQ(fresh->Seek(li(200000), STREAM_SEEK_SET, &pos), S_OK);
  EXPECT_EQ(pos.QuadPart, 200000u);
  const std::uint8_t one = 0xAB;
  ASSERT_EQ(fresh->Write(&one, 1, nullptr), S_OK);
  EXPECT_EQ(fresh->size(), 200001u);
  EXPECT_EQ(fresh->data()[200000], 0xAB);
  // Samples every 997th byte of the gap, and stops at the first one that is not zero.
  for (std::uint32_t i = 0; i < 200000; i += 997) ASSERT_EQ(fresh->data()[i], 0) << i;
}

TEST(MemoryStream, SeekReadAndSetSize) {
  auto s = make_value<CMemoryStream>();
  auto data = counting_bytes(100);
  s->Write(data.data(), 100, nullptr);

  // The rows share one stream, so each starts where the last one left the position: 100 - 10 = 90,
  // then 90 + 5 = 95. The refused rows must all leave it at 95; the largest offset added to 95
  // would overflow a signed 64-bit sum.
  struct row {
    LONGLONG offset;
    DWORD origin;
    HRESULT hr;
    ULONGLONG position;  // after the call
  } rows[] = {
      {-10, STREAM_SEEK_END, S_OK, 90},
      {5, STREAM_SEEK_CUR, S_OK, 95},
      {-96, STREAM_SEEK_CUR, STG_E_INVALIDFUNCTION, 95},  // before 0: refused, not wrapped
      {-101, STREAM_SEEK_END, STG_E_INVALIDFUNCTION, 95},
      {-1, STREAM_SEEK_SET, STG_E_INVALIDFUNCTION, 95},
      {LONGLONG(1) << 32, STREAM_SEEK_SET, STG_E_INVALIDFUNCTION, 95},  // beyond 32 bits
      {0x7FFFFFFFFFFFFFFF, STREAM_SEEK_CUR, STG_E_INVALIDFUNCTION, 95},
      {0, 7, STG_E_INVALIDFUNCTION, 95},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(s->Seek(li(r.offset), r.origin, nullptr), r.hr) << r.offset;
    EXPECT_EQ(s->position(), r.position) << r.offset;
  }
  EXPECT_EQ(s->size(), 100u);

  std::uint8_t buf[10] = {};
  ULONG read = 0;
  EXPECT_EQ(s->Read(buf, 10, &read), S_OK);  // short read at 95 of 100
  EXPECT_EQ(read, 5u);
  EXPECT_EQ(buf[0], 96);
  // Reading at the end is no error: the call succeeds with a count of 0.
  EXPECT_EQ(s->Read(buf, 10, &read), S_OK);
  EXPECT_EQ(read, 0u);

  EXPECT_EQ(s->SetSize(uli(40)), S_OK);  // shrinks; the position moves to the new size
  EXPECT_EQ(s->size(), 40u);
  EXPECT_EQ(s->position(), 40u);
  STATSTG stat;
  EXPECT_EQ(s->Stat(&stat, 0), S_OK);
  EXPECT_EQ(stat.cbSize.QuadPart, 40u);
  // The stream has no name, so the caller gets no string to free.
  EXPECT_EQ(stat.pwcsName, nullptr);
}

TEST(MemoryStream, StaticStreamReadsItsBufferAndNeverGoesBeyondIt) {
  auto data = counting_bytes(16);
  auto s = make_value<CStaticMemoryStream>(data.data(), 16u);
  std::uint8_t buf[32] = {};
  ULONG read = 0;
  EXPECT_EQ(s->Read(buf, 32, &read), S_OK);
  EXPECT_EQ(read, 16u);
  EXPECT_EQ(buf[15], 16);

  // The position may reach the end, 16, but not pass it.
  EXPECT_EQ(s->Seek(li(17), STREAM_SEEK_SET, nullptr), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(s->Seek(li(12), STREAM_SEEK_SET, nullptr), S_OK);
  // Preset so that the 0 below is known to come from the call.
  ULONG written = 99;
  // 12 + 8 = 20 exceeds 16, and the write is refused whole: no partial copy is made, so data[12]
  // keeps its 13.
  EXPECT_EQ(s->Write(buf, 8, &written), STG_E_MEDIUMFULL);  // would pass the end of the buffer
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(data[12], 13);
  EXPECT_EQ(s->Write(buf, 4, &written), S_OK);  // fits exactly
  EXPECT_EQ(s->size(), 16u);
}

// From position 20 of 50 only 30 bytes remain, so asking for 1000 copies 30 and both counts say
// so. The target's first byte is 21, the value at offset 20.
TEST(MemoryStream, CopyToWritesTheRemainderIntoTheTarget) {
  auto source = make_value<CMemoryStream>();
  auto data = counting_bytes(50);
  source->Write(data.data(), 50, nullptr);
  source->Seek(li(20), STREAM_SEEK_SET, nullptr);
  auto target = make_value<CMemoryStream>();
  ULARGE_INTEGER read, written;
  EXPECT_EQ(source->CopyTo(target.get(), uli(1000), &read, &written), S_OK);
  EXPECT_EQ(read.QuadPart, 30u);
  EXPECT_EQ(written.QuadPart, 30u);
  EXPECT_EQ(source->position(), 50u);
  EXPECT_EQ(target->size(), 30u);
  EXPECT_EQ(target->data()[0], 21);
  EXPECT_EQ(source->CopyTo(nullptr, uli(1), nullptr, nullptr), STG_E_INVALIDPOINTER);
}

TEST(MemoryStream, AnswersOnlyIUnknownAndIStream) {
  auto s = make_value<CMemoryStream>();
  EXPECT_TRUE(s.query<IStream>());
  void* out = reinterpret_cast<void*>(1);
  // Refused although it is IStream's base interface in COM, so callers have to ask for IStream.
  EXPECT_EQ(s->QueryInterface(ISequentialStream::iid, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  // Starts non-null to show that the failing Clone clears it.
  IStream* clone = reinterpret_cast<IStream*>(1);
  EXPECT_EQ(s->Clone(&clone), E_NOTIMPL);
  EXPECT_EQ(clone, nullptr);
  IStream* created = nullptr;
  EXPECT_EQ(vorn::com::details::create_instance<CMemoryStream>(nullptr, IStream::iid,
                                                               reinterpret_cast<void**>(&created)),
            S_OK);
  // Gives back the only reference, which create_instance handed out through the raw pointer.
  created->Release();
}

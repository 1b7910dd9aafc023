// Reads back the streams of a minidump in the tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

namespace brellow::testing {

// Keeps the whole dump in memory and reads its stream directory once, in the constructor. Later
// lookups give file offsets, which the tests add field offsets to. Reads are checked against the
// size, so a dump cut short throws instead of reading past the end.
class dump_reader {
 public:
  explicit dump_reader(std::string bytes) : bytes_(std::move(bytes)) {
    if (u32(0) != 0x504D444D) throw std::runtime_error("not a minidump");
    const std::uint32_t count = u32(8), directory = u32(12);
    for (std::uint32_t i = 0; i < count; ++i) {
      // An entry holds type, size and rva, four bytes apiece, and the map stores the rva first. If
      // a type came twice, the later entry would win.
      const std::uint32_t at = directory + i * 12;
      streams_[u32(at)] = {u32(at + 8), u32(at + 4)};
    }
  }
  template <class T>
  T get(std::uint64_t at) const {
    // The first test keeps the subtraction from wrapping; adding sizeof(T) to a huge offset could
    // wrap and pass.
    if (at > bytes_.size() || bytes_.size() - at < sizeof(T)) throw std::out_of_range("beyond the dump");
    T value;
    std::memcpy(&value, bytes_.data() + at, sizeof value);
    return value;
  }
  std::uint32_t u32(std::uint64_t at) const { return get<std::uint32_t>(at); }
  std::uint64_t u64(std::uint64_t at) const { return get<std::uint64_t>(at); }
  bool has(std::uint32_t type) const { return streams_.count(type) != 0; }
  // The stream's offset; throws when missing.
  std::uint32_t stream(std::uint32_t type) const { return streams_.at(type).first; }
  std::uint32_t stream_size(std::uint32_t type) const { return streams_.at(type).second; }
  std::string_view bytes(std::uint64_t at, std::uint64_t size) const {
    if (at > bytes_.size() || bytes_.size() - at < size) throw std::out_of_range("beyond the dump");
    return std::string_view(bytes_).substr(at, size);
  }
  std::u16string string_at(std::uint32_t rva) const {
    // The prefix counts bytes, not characters: 18 means nine UTF-16 units.
    const std::uint32_t size = u32(rva);
    std::u16string text(size / 2, u'\0');
    std::memcpy(text.data(), bytes(rva + 4, size).data(), size);
    return text;
  }
  std::uint64_t flags() const { return u64(24); }
  std::size_t size() const { return bytes_.size(); }

 private:
  std::string bytes_;
  std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> streams_;  // type → rva, size
};

}  // namespace brellow::testing

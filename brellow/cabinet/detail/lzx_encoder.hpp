// The LZX compressor of the cabinet writer: window 2^21, one block per 32 KiB frame (verbatim or
// aligned-offset, or uncompressed where that is smaller), each frame's bits ending on a 16-bit
// boundary so that every frame is one cabinet data block.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace brellow::cabinet::detail {

inline constexpr std::size_t lzx_frame_size = 32768;
inline constexpr int lzx_window_bits = 21;

class lzx_encoder {
 public:
  lzx_encoder();
  ~lzx_encoder();
  lzx_encoder(const lzx_encoder&) = delete;
  lzx_encoder& operator=(const lzx_encoder&) = delete;

  // Compresses the next frame: `frame` follows the bytes of every earlier call (at most
  // lzx_frame_size of them; only the last frame may be shorter). `history` is the whole input
  // so far including `frame`, whose last `frame.size()` bytes are the frame. Appends the
  // frame's compressed bytes to `out`.
  void compress_frame(std::span<const std::uint8_t> history, std::size_t frame_size,
                      std::vector<std::uint8_t>& out);

 private:
  struct state;
  std::unique_ptr<state> state_;
};

}  // namespace brellow::cabinet::detail

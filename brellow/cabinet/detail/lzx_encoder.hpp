// The LZX compressor of the cabinet writer: window 2^21, blocks (verbatim or aligned-offset) of
// whole 32 KiB frames, split where the data's statistics change, and a frame that does not
// compress stored alone in an uncompressed block. Each frame's bits end on a 16-bit boundary so
// that every frame is one cabinet data block.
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

// One frame's compressed bytes.
struct lzx_frame {
  std::vector<std::uint8_t> bytes;
  std::size_t size = 0;  // uncompressed
};

class lzx_encoder {
 public:
  lzx_encoder();
  ~lzx_encoder();
  lzx_encoder(const lzx_encoder&) = delete;
  lzx_encoder& operator=(const lzx_encoder&) = delete;

  // Takes the next frame: `history` is the whole input so far, whose last `frame_size` bytes
  // are the frame (at most lzx_frame_size; only the last frame may be shorter). Appends to
  // `out` the frames whose block is complete, in order; the frame itself may wait for later
  // ones of its block.
  void add_frame(std::span<const std::uint8_t> history, std::size_t frame_size, std::vector<lzx_frame>& out);
  // Appends the frames still waiting.
  void finish(std::vector<lzx_frame>& out);

 private:
  struct state;
  struct pending_block;
  // Writes the frames of the block taken so far (if any) and starts the next block.
  void write_block(std::vector<lzx_frame>& out);
  // Adds the frame just tokenised to the block taken so far, or writes that block and starts one.
  void add_to_block(std::size_t frame_size, double frame_bits, std::vector<lzx_frame>& out);

  std::unique_ptr<state> state_;
};

}  // namespace brellow::cabinet::detail

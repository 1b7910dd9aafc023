// A compiled vector document: an element tree decoded from the binary form of an icon
// collection, written back byte for byte, and rendered into pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "vorn/ui/svg/color_mode.hpp"
#include "vorn/ui/svg/model.hpp"
#include "vorn/ui/svg/surface.hpp"

namespace svg {

// A cursor over bytes that never reads past their end.
class reader {
 public:
  explicit reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::size_t position() const noexcept { return pos_; }
  std::size_t remaining() const noexcept { return bytes_.size() - pos_; }
  bool read(void* out, std::size_t n) noexcept;
  template <class T>
  bool read(T& out) noexcept {
    return read(&out, sizeof(T));
  }

  // The reference table of the document being decoded.
  std::vector<element*> references;

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

class document {
 public:
  explicit document(imagehash_t key = 0);
  virtual ~document();

  virtual void set_large_variant(std::unique_ptr<document> variant, std::int32_t threshold);
  virtual std::pair<double, double> intrinsic_size(double dpi) const;
  virtual surface_t render(std::int32_t width, std::int32_t height, const color_mode& mode, double dpi) const;
  virtual void serialize(std::vector<std::uint8_t>& out) const;
  virtual imagehash_t hash() const { return key_; }

  // Decodes a document from the reader. Returns false (leaving the document unusable) when
  // the bytes are not a well-formed document within the limits below.
  bool decode(reader& in);

  element& root() noexcept { return *root_; }
  const element& root() const noexcept { return *root_; }
  const document* large_variant() const noexcept { return variant_.get(); }
  std::int32_t variant_threshold() const noexcept { return threshold_; }

  // Limits that keep hostile data from exhausting the stack or memory.
  static constexpr int max_depth = 64;
  static constexpr int max_variant_depth = 4;

 private:
  imagehash_t key_;
  std::unique_ptr<element> root_;
  std::unique_ptr<document> variant_;
  std::int32_t threshold_ = 0;

  bool decode(reader& in, int variant_depth);
};

}  // namespace svg

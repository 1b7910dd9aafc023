// Typed holders of node arrays: key and child-pointer arrays are paged out as bit-packed pages,
// value arrays of alternating bools shrink to their first value.
#pragma once

#include <bit>
#include <cstdint>
#include <stdexcept>
#include <system_error>
#include <type_traits>

#include "vorn/listview/selection/key_bit_codec.hpp"
#include "vorn/listview/selection/node_store.hpp"

namespace vorn {

// How elements of type T become the 64-bit words of a page.
template <class T>
struct PMCompressor {
  static constexpr bool is_signed = std::is_signed_v<T>;
  static std::uint64_t to_bits(T v) noexcept {
    if constexpr (std::is_pointer_v<T>)
      return reinterpret_cast<std::uintptr_t>(v);
    else
      return static_cast<std::uint64_t>(v);
  }
  static T from_bits(std::uint64_t b) noexcept {
    if constexpr (std::is_pointer_v<T>)
      return reinterpret_cast<T>(static_cast<std::uintptr_t>(b));
    else
      return static_cast<T>(b);
  }
};

template <class T, std::size_t N>
struct NodeCompressorBase : NodeBase {
  static constexpr std::size_t capacity = N;
  static constexpr std::size_t array_bytes = N * sizeof(T);

  T* data() const noexcept { return static_cast<T*>(array); }
  std::size_t array_bytes_of() const noexcept override { return array_bytes; }
  void create(node_store&) override { array = heap->allocate(array_bytes); }
  void free_array() noexcept override {
    if (array && heap) heap->deallocate(array, array_bytes);
    array = nullptr;
  }
};

// Key and child-pointer arrays: written to the page file when dropped.
template <class T, std::size_t N, template <class> class Compressor = PMCompressor>
struct NodeCompressor : NodeCompressorBase<T, N> {
  using base = NodeCompressorBase<T, N>;
  using codec = Compressor<T>;

  // First and last element of a dropped array (save_count > 0): lookups that fall outside
  // them need not read the page.
  T first_dropped() const noexcept { return codec::from_bits(first_bits_); }
  T last_dropped() const noexcept { return codec::from_bits(last_bits_); }

  void decompress(node_store& store) override {
    if (void* kept = store.take_decoded(*this)) {
      this->array = kept;
      return;
    }
    this->array = this->heap->allocate(base::array_bytes);
    if (this->save_count == 0) return;
    try {
      if (!this->page) throw std::logic_error("dropped array without a page");
      std::uint8_t* buf = store.scratch(this->page->length);
      store.page_file().read(*this->page, buf);
      std::uint64_t words[N];
      if (!key_bit_codec::decode(buf, this->page->length, words, this->save_count))
        throw std::system_error(std::make_error_code(std::errc::io_error), "short page");
      T* out = this->data();
      for (std::size_t i = 0; i < this->save_count; ++i) out[i] = codec::from_bits(words[i]);
    } catch (...) {
      this->free_array();
      throw;
    }
  }

  compress_result compress(node_store& store) override {
    const bool needs_page = (this->state & NodeBase::changed) || !this->page;
    if (needs_page && this->save_count > 0) {
      if (!store.page_file().is_open()) return compress_result::write_failed;
      std::uint64_t words[N];
      const T* in = this->data();
      for (std::size_t i = 0; i < this->save_count; ++i) words[i] = codec::to_bits(in[i]);
      std::uint8_t* buf = store.scratch(key_bit_codec::max_page_bytes(N));
      const std::size_t length = key_bit_codec::encode(buf, words, this->save_count, codec::is_signed);
      page_record* r = store.page_file().write(buf, static_cast<std::uint32_t>(length));
      if (!r) return compress_result::write_failed;
      if (this->page) store.page_file().free(this->page);
      this->page = r;
    }
    if (this->save_count > 0) {
      first_bits_ = codec::to_bits(this->data()[0]);
      last_bits_ = codec::to_bits(this->data()[this->save_count - 1]);
    }
    if (!store.keep_decoded(*this)) this->free_array();
    return compress_result::dropped;
  }

 private:
  std::uint64_t first_bits_ = 0;
  std::uint64_t last_bits_ = 0;
};

// Value arrays: the values alternate, so the first one rebuilds the array.
template <std::size_t N, template <class> class Compressor>
struct NodeCompressor<bool, N, Compressor> : NodeCompressorBase<bool, N> {
  bool first_value = false;

  void decompress(node_store&) override {
    this->array = this->heap->allocate(this->array_bytes);
    bool v = first_value;
    bool* out = this->data();
    for (std::size_t i = 0; i < this->save_count; ++i, v = !v) out[i] = v;
  }

  compress_result compress(node_store&) override {
    const bool* in = this->data();
    // Values that do not alternate cannot be rebuilt from the first one: keep them.
    for (std::size_t i = 1; i < this->save_count; ++i)
      if (in[i] == in[i - 1]) return compress_result::kept;
    if (this->save_count > 0) first_value = in[0];
    this->free_array();
    return compress_result::dropped;
  }
};

}  // namespace vorn

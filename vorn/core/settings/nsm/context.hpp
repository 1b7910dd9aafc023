// Writer and reader contexts: an opened writer or reader together with its collection's
// capability flags, as every component's save and load routine receives them.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "vorn/core/settings/nsm/abstract_collection.hpp"
#include "vorn/core/settings/nsm/load_exception.hpp"

namespace vorn::nsm::details {

struct capability_flags {
  bool binary = false;         // bit 0
  bool binary_alt = false;     // bit 1
  bool raw = false;            // bit 2
  bool omit_defaults = false;  // bit 3
  bool sorted = false;         // bit 4

  static capability_flags from(std::uint32_t bits) noexcept {
    return {bool(bits & cap_binary), bool(bits & cap_binary_alt), bool(bits & cap_raw),
            bool(bits & cap_omit_defaults), bool(bits & cap_sorted)};
  }
  bool stores_binary() const noexcept { return binary || binary_alt; }
};

class writer_context {
 public:
  explicit writer_context(collection_ptr collection)
      : collection_(std::move(collection)),
        writer_(collection_->open_writer()),
        sequential_(collection_->is_sequential()),
        caps_(capability_flags::from(collection_->capabilities())) {}

  writer_base* operator->() const noexcept { return writer_.get(); }
  writer_base& writer() const noexcept { return *writer_; }
  const capability_flags& caps() const noexcept { return caps_; }
  bool is_sequential() const noexcept { return sequential_; }

  // The closing calls that struct and array writers make on every exit path.
  void end_object() { writer_->end_object(); }
  void end_array() { writer_->end_array(); }

 private:
  collection_ptr collection_;
  std::unique_ptr<writer_base> writer_;
  bool sequential_;
  capability_flags caps_;
};

class reader_context {
 public:
  reader_context(collection_ptr collection, std::uint32_t load_flags)
      : collection_(std::move(collection)),
        reader_(collection_->open_reader()),
        sequential_(collection_->is_sequential()),
        caps_(capability_flags::from(collection_->capabilities())),
        load_flags_(load_flags) {}

  reader_base* operator->() const noexcept { return reader_.get(); }
  reader_base& reader() const noexcept { return *reader_; }
  const capability_flags& caps() const noexcept { return caps_; }
  bool is_sequential() const noexcept { return sequential_; }
  bool replace() const noexcept { return load_flags_ & load_replace; }
  bool lenient() const noexcept { return load_flags_ & load_lenient; }

  // The first member a lenient load skipped, why and where.
  void note_skipped(const load_exception& e) {
    if (!first_skipped_) first_skipped_ = e;
  }
  const std::optional<load_exception>& first_skipped() const noexcept { return first_skipped_; }

  // An object header already read by the caller (a component member), used instead of
  // beginning the object again.
  void set_pending(const object_header& h) noexcept {
    pending_ = h;
    has_pending_ = true;
  }
  bool take_pending(object_header& out) noexcept {
    if (!has_pending_) return false;
    out = pending_;
    has_pending_ = false;
    return true;
  }
  void clear_pending() noexcept { has_pending_ = false; }

 private:
  collection_ptr collection_;
  std::unique_ptr<reader_base> reader_;
  object_header pending_{};
  bool has_pending_ = false;
  bool sequential_;
  capability_flags caps_;
  std::uint32_t load_flags_;
  std::optional<load_exception> first_skipped_;
};

// Throws load_exception with `message` and the reader's location.
[[noreturn]] void raise_load_exception(reader_context& ctx, std::u16string_view message);

// Ends the object (or array) begun on a writer when the scope ends, also on an exception.
class object_scope {
 public:
  object_scope(writer_context& ctx, std::string_view name, std::uint32_t tag, std::int32_t count,
               std::uint32_t version = 0)
      : ctx_(ctx) {
    ctx_->begin_object(name, tag, count, version);
  }
  ~object_scope() { ctx_.end_object(); }
  object_scope(const object_scope&) = delete;
  object_scope& operator=(const object_scope&) = delete;

 private:
  writer_context& ctx_;
};

class array_scope {
 public:
  array_scope(writer_context& ctx, std::string_view name, std::uint32_t tag, std::int32_t count) : ctx_(ctx) {
    ctx_->begin_array(name, tag, count);
  }
  ~array_scope() { ctx_.end_array(); }
  array_scope(const array_scope&) = delete;
  array_scope& operator=(const array_scope&) = delete;

 private:
  writer_context& ctx_;
};

}  // namespace vorn::nsm::details

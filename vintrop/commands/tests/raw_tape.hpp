// A collection in raw mode that keeps what is written as a tape of events and reads it back in
// order: objects, arrays and raw byte blocks only.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "vorn/core/settings/nsm/abstract_collection.hpp"
#include "vorn/core/settings/nsm/reader_base.hpp"
#include "vorn/core/settings/nsm/writer_base.hpp"

namespace commands_test {

using namespace vorn::nsm::details;

// The name is filled for begin and raw events and empty for end events; bytes are used by raw
// events alone. Nesting is given purely by the order of events.
struct tape_event {
  enum { begin_object, end_object, begin_array, end_array, raw } what;
  std::string name;
  std::vector<std::uint8_t> bytes;
};

// Writer and reader refer to the same events vector, so the tape must outlive both, and a test may
// edit events between writing and reading. A writer appends to what is already there, while a new
// reader starts at the first event. Calls for single values, such as strings or numbers, throw
// std::logic_error, so a test fails loudly when the code under test leaves the raw form.
class raw_tape : public abstract_collection, public std::enable_shared_from_this<raw_tape> {
 public:
  std::vector<tape_event> events;

  std::uint32_t capabilities() const override { return cap_raw; }
  bool is_sequential() const override { return true; }
  std::unique_ptr<reader_base> open_reader() override { return std::make_unique<reader>(events); }
  std::unique_ptr<writer_base> open_writer() override { return std::make_unique<writer>(events); }

 private:
  // Being [[noreturn]], it lets functions with a result, such as find_member or binary_size,
  // consist of this call alone without a return statement.
  [[noreturn]] static void unexpected() { throw std::logic_error("not on a raw tape"); }

  class writer : public writer_base {
   public:
    explicit writer(std::vector<tape_event>& e) : e_(e) {}
    void write_time(std::string_view, std::uint32_t, time_point) override { unexpected(); }
    void write_string(std::string_view, std::uint32_t, std::u16string_view) override { unexpected(); }
    void write_guid(std::string_view, std::uint32_t, const GUID&) override { unexpected(); }
    void write_uint64(std::string_view, std::uint32_t, std::uint64_t) override { unexpected(); }
    void write_int64(std::string_view, std::uint32_t, std::int64_t) override { unexpected(); }
    void write_double(std::string_view, std::uint32_t, double) override { unexpected(); }
    void write_float(std::string_view, std::uint32_t, float) override { unexpected(); }
    void write_bool(std::string_view, std::uint32_t, bool) override { unexpected(); }
    void write_null(std::string_view, std::uint32_t) override { unexpected(); }
    // The two numbers are not recorded, so the length of an array can be learned only by reading
    // up to its end event.
    void begin_array(std::string_view name, std::uint32_t, std::int32_t) override {
      e_.push_back({tape_event::begin_array, std::string(name), {}});
    }
    void end_array() override { e_.push_back({tape_event::end_array, {}, {}}); }
    void begin_object(std::string_view name, std::uint32_t, std::int32_t, std::uint32_t) override {
      e_.push_back({tape_event::begin_object, std::string(name), {}});
    }
    void end_object() override { e_.push_back({tape_event::end_object, {}, {}}); }
    void write_raw(std::string_view name, std::uint32_t, std::span<const std::uint8_t> bytes) override {
      // The bytes are copied because the span points into memory of the caller, which may be gone
      // when the tape is read.
      e_.push_back({tape_event::raw, std::string(name), {bytes.begin(), bytes.end()}});
    }
    void write_binary(std::string_view, std::uint32_t, std::span<const std::uint8_t>) override {
      unexpected();
    }
    // Accepted and dropped instead of refused, so code that announces a type id can still write to
    // the tape.
    void set_type_id(const GUID&) override {}

   private:
    std::vector<tape_event>& e_;
  };

  class reader : public reader_base {
   public:
    explicit reader(const std::vector<tape_event>& e) : e_(e) {}
    member_header find_member(std::string_view) override { unexpected(); }
    // Looks at the current event without moving on, so repeated calls return the same header; the
    // matching begin, end or read_raw call does the step. Past the last event, at() throws
    // std::out_of_range.
    member_header next_member(bool) override {
      const auto& e = e_.at(at_);
      switch (e.what) {
        case tape_event::begin_object:
          return {e.name, kind_present | kind_object};
        case tape_event::begin_array:
          return {e.name, kind_present | kind_array};
        // A raw block is announced as an object because it stands where an object would. The
        // caller must then use read_raw; begin_object would throw on this event.
        case tape_event::raw:
          return {e.name, kind_present | kind_object};
        // Just the two end events arrive here. The caller learns that the container is finished,
        // but the event stays on the tape until end_object or end_array takes it.
        default:
          return {{}, kind_end};
      }
    }
    void read_time(time_point&) override { unexpected(); }
    void read_guid(GUID&) override { unexpected(); }
    void read_string(std::u16string&) override { unexpected(); }
    void read_uint64(std::uint64_t&) override { unexpected(); }
    void read_int64(std::int64_t&) override { unexpected(); }
    void read_double(double&) override { unexpected(); }
    void read_float(float&) override { unexpected(); }
    void read_bool(bool&) override { unexpected(); }
    // The comma operator first checks and passes the event, then yields -1, since the tape keeps
    // no element count.
    std::int32_t begin_array() override { return take(tape_event::begin_array), -1; }
    void end_array() override { take(tape_event::end_array); }
    std::size_t binary_size() override { unexpected(); }
    object_header begin_object() override { return take(tape_event::begin_object), object_header{}; }
    void end_object() override { take(tape_event::end_object); }
    void read_raw(std::span<std::uint8_t> bytes) override {
      const auto& e = e_.at(at_);
      // The sizes must be equal before the copy, because std::copy writes all recorded bytes
      // without knowing how long the target is.
      if (e.what != tape_event::raw || e.bytes.size() != bytes.size()) unexpected();
      std::copy(e.bytes.begin(), e.bytes.end(), bytes.begin());
      ++at_;
    }
    void read_binary(std::span<std::uint8_t>) override { unexpected(); }
    void skip_unknown() override { unexpected(); }
    std::u16string location() override { return u"tape"; }

   private:
    // Compares before it steps, so after a mismatch the position still points at the unexpected
    // event.
    void take(decltype(tape_event::what) what) {
      if (e_.at(at_).what != what) unexpected();
      ++at_;
    }
    const std::vector<tape_event>& e_;
    std::size_t at_ = 0;
  };
};

}  // namespace commands_test

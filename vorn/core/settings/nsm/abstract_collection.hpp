// vorn::nsm::details::abstract_collection: one storage place (a JSON text, a registry key) that
// hands out structured readers and writers and says what it can store.
#pragma once

#include <cstdint>
#include <memory>

#include "vorn/core/settings/nsm/reader_base.hpp"
#include "vorn/core/settings/nsm/writer_base.hpp"

namespace vorn::nsm::details {

class abstract_collection {
 public:
  virtual ~abstract_collection() = default;
  virtual std::uint32_t capabilities() const = 0;
  virtual bool is_sequential() const = 0;
  virtual std::unique_ptr<reader_base> open_reader() = 0;
  virtual std::unique_ptr<writer_base> open_writer() = 0;
};

using collection_ptr = std::shared_ptr<abstract_collection>;

}  // namespace vorn::nsm::details

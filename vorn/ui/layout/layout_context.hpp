// The solver state of one layout host: user variables, the map from control ids to matrix
// columns, the stored expressions, and the least-squares system with its cached factorisation.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/base/types.hpp"
#include "vorn/ui/layout/detail/variable_map.hpp"
#include "vorn/ui/layout/layout_expression.hpp"
#include "vorn/ui/layout/scaled_value.hpp"

namespace vorn::layout {

namespace detail {
class least_squares_system;
}

class layout_context {
 public:
  explicit layout_context(std::uint32_t variable_count);
  ~layout_context();
  layout_context(const layout_context&) = delete;
  layout_context& operator=(const layout_context&) = delete;

  // The host's dpi / 96; 0 until the host sets it. Scaled values point here.
  void set_scale(float scale) noexcept { scale_ = scale; }
  float scale() const noexcept { return scale_; }
  const float* scale_pointer() const noexcept { return &scale_; }

  // User variable i (matrix column i), in logical units; its row reads value times scale.
  std::uint32_t variable_count() const noexcept { return variable_count_; }
  void set_user_variable(std::uint32_t i, float logical_value) {
    user_variables_.at(i).value = logical_value;
  }
  scaled_value user_variable_value(std::uint32_t i) const { return user_variables_.at(i); }

  // First column of a control (4 * position + variable_count), registering it when new.
  std::uint32_t variable_index(std::uint32_t control);
  std::uint32_t control_count() const noexcept { return controls_.size(); }
  std::uint32_t control_at(std::uint32_t position) const { return controls_.control_at(position); }

  // Stores the expression (or, with immediate, binds and writes it at once and drops it).
  // Stored expressions write their rows at the next solve.
  void add(layout_expression expression, layout_add_options options = {});
  std::size_t item_count() const noexcept { return items_.size(); }

  // The system M x = b.
  std::int32_t row_count() const noexcept;
  std::int32_t column_count() const noexcept;
  // Keeps existing coefficients, fills new cells with 0; the first allocation puts 1 on the
  // diagonal of every user variable's row.
  void resize_system(std::int32_t rows, std::int32_t columns);
  void add_coefficient(std::int32_t row, std::int32_t column, float value);
  void add_rhs(std::int32_t row, float value);
  float coefficient(std::int32_t row, std::int32_t column) const;
  float rhs(std::int32_t row) const;
  // How many times the matrix has been factorised (it is factorised again only when it changed).
  std::uint64_t factorisation_count() const noexcept;

  void check_invariants() const;

 protected:
  // Drops all rows and columns and unbinds the stored expressions; the next solve writes them again.
  void reset_system();
  // Writes pending rows, the host rows and the right-hand side for `client`, then solves.
  // False when the system has no rows.
  bool solve_system(const RECT& client, bool fitted_to_content);
  float solution(std::uint32_t column) const;

 private:
  class layout_item;

  void write_pending_items();
  void write_host_rows(bool fitted_to_content);

  std::uint32_t variable_count_;
  std::vector<scaled_value> user_variables_;
  detail::variable_map controls_;
  std::vector<std::unique_ptr<layout_item>> items_;
  std::size_t written_items_ = 0;
  std::unique_ptr<detail::least_squares_system> system_;
  bool base_rows_pending_ = true;
  float scale_ = 0.0f;
};

}  // namespace vorn::layout

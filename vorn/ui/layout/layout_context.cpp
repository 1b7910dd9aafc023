/*
 * Turns layout expressions into rows of one system M x = b and solves it for a client rectangle.
 * add() checks an expression and stores it; solve_system() writes what is pending, then the rows
 * that pin the host's edges, refreshes the right-hand side and solves. The user variables own the
 * first rows, the host's edges the next four, and appended expressions follow. Writing adds to
 * cells, so a stored expression is written once, until reset_system() clears the system for
 * another round.
 */
#include "vorn/ui/layout/layout_context.hpp"

#include <algorithm>
#include <cassert>
#include <stdexcept>

#include "vorn/ui/layout/detail/least_squares_system.hpp"

namespace vorn::layout {

// An added expression with its options; run with pass 0 to bind and write, 1 to unbind.
class layout_context::layout_item {
 public:
  layout_item(layout_context& context, layout_expression expression, layout_add_options options)
      : context_(context), expression_(std::move(expression)), options_(options) {}

  void operator()(std::uint8_t pass) {
    if (pass != 0) {
      expression_.restore();
      return;
    }
    // Binding comes first because it registers new controls, and the column count below depends on
    // them. The resize must precede the write, which needs its cells to exist.
    expression_.bind(context_);
    const std::int32_t n = expression_.row_count();
    // On an empty system the rows of the user variables and the host are reserved: with no
    // variables, a first expression of two rows goes to rows 4 and 5 and the system gets six.
    const std::int32_t base_rows =
        context_.row_count() == 0 ? std::int32_t(context_.variable_count_) + 4 : context_.row_count();
    const std::int32_t start = options_.start_row < 0 ? base_rows : options_.start_row;
    // Without grow the rows must already exist; they are added when missing so that a write
    // never lands outside the matrix.
    std::int32_t rows = options_.grow ? base_rows + n : context_.row_count();
    // With six rows present, start_row 10 and one constraint, grow gives 7 rows and this raises
    // them to 11; the rows skipped over stay zero.
    if (rows < start + n) rows = start + n;
    const auto columns = std::max(context_.column_count(),
                                  std::int32_t(4 * context_.control_count() + context_.variable_count_));
    if (rows != context_.row_count() || columns != context_.column_count())
      context_.resize_system(rows, columns);
    expression_.write(context_, start);
  }

 private:
  layout_context& context_;
  layout_expression expression_;
  layout_add_options options_;
};

layout_context::layout_context(std::uint32_t variable_count)
    : variable_count_(variable_count),
      user_variables_(variable_count, scaled_value{0.0f, &scale_}),
      system_(std::make_unique<detail::least_squares_system>()) {}

layout_context::~layout_context() = default;

std::uint32_t layout_context::variable_index(std::uint32_t control) {
  return 4 * controls_.position_of(control) + variable_count_;
}

void layout_context::add(layout_expression expression, layout_add_options options) {
  if (options.start_row < -1) throw std::invalid_argument("layout start row below -1");
  // A reference with neither a control id nor a spare id names a user variable, whose column is
  // already final and must lie below variable_count_. Checking before the item is made means a
  // throw leaves items and system unchanged.
  for (const auto& node : expression.constraints()) {
    for (std::uint8_t i = 0; i < node.ref_count; ++i) {
      const edge_ref& r = node.refs[i];
      const bool variable = r.control_id == edge_ref::no_control && r.spare_id == -1;
      if (variable && (r.column < 0 || std::uint32_t(r.column) >= variable_count_)) {
        throw std::invalid_argument("layout expression names a user variable the manager does not have");
      }
    }
  }
  auto item = std::make_unique<layout_item>(*this, std::move(expression), options);
  // An immediate expression is not kept, so its rows do not come back after reset_system().
  if (options.immediate) {
    (*item)(0);
    return;
  }
  items_.push_back(std::move(item));
}

std::int32_t layout_context::row_count() const noexcept { return system_->rows(); }
std::int32_t layout_context::column_count() const noexcept { return system_->columns(); }

void layout_context::resize_system(std::int32_t rows, std::int32_t columns) {
  if (rows < 0 || columns < 0) throw std::invalid_argument("negative layout system size");
  system_->resize(rows, columns, std::int32_t(variable_count_));
}

void layout_context::add_coefficient(std::int32_t row, std::int32_t column, float value) {
  assert(row >= 0 && row < row_count() && column >= 0 && column < column_count());
  system_->add(row, column, value);
}

void layout_context::add_rhs(std::int32_t row, float value) {
  assert(row >= 0 && row < row_count());
  system_->rhs(row) += value;
}

float layout_context::coefficient(std::int32_t row, std::int32_t column) const {
  return system_->coefficient(row, column);
}
float layout_context::rhs(std::int32_t row) const { return system_->rhs(row); }
std::uint64_t layout_context::factorisation_count() const noexcept { return system_->factorisations(); }

void layout_context::reset_system() {
  controls_.reset();
  system_->clear();
  // Columns taken from the old control map no longer hold, so the expressions go back to control
  // ids and bind afresh at the next solve.
  for (auto& item : items_) (*item)(1);
  written_items_ = 0;
  base_rows_pending_ = true;
}

void layout_context::write_pending_items() {
  // Usually every item at the first solve after construction or a rebuild; an item added later
  // is written at the solve that follows it.
  for (; written_items_ < items_.size(); ++written_items_) (*items_[written_items_])(0);
}

void layout_context::write_host_rows(bool fitted_to_content) {
  const auto first = std::int32_t(variable_count_);
  const std::uint32_t parent_column = variable_index(parent_id);
  if (row_count() < first + 4)
    resize_system(first + 4, std::max(column_count(), std::int32_t(parent_column + 4)));
  // Coefficients are added, not assigned, so the parent's cells are cleared first; each host row
  // then holds a single 1 among them.
  for (std::int32_t r = first; r < first + 4; ++r) {
    for (std::int32_t c = 0; c < 4; ++c) system_->set(r, std::int32_t(parent_column) + c, 0.0f);
    system_->rhs(r) = 0.0f;
  }
  layout_expression host_rows =
      layout_expr_combine(absolute(left_edge(parent_id), 0), absolute(top_edge(parent_id), 0));
  // A host fitted to its content gets no equations for right and bottom, which leaves those two
  // edges to the other constraints.
  if (!fitted_to_content) {
    host_rows = layout_expr_combine(host_rows, absolute(right_edge(parent_id), 0),
                                    absolute(bottom_edge(parent_id), 0));
  }
  add(std::move(host_rows), layout_add_options{first, false, true});
}

bool layout_context::solve_system(const RECT& client, bool fitted_to_content) {
  write_pending_items();
  if (row_count() == 0) return false;
  if (base_rows_pending_) {
    base_rows_pending_ = false;
    write_host_rows(fitted_to_content);
  }
  // From here on only the right-hand side changes, so a new client size or variable value alone
  // does not call for a new factorisation. The values are assigned, since adding would pile up
  // over repeated solves.
  for (std::uint32_t i = 0; i < variable_count_; ++i)
    system_->rhs(std::int32_t(i)) = user_variables_[i].pixels();
  const auto first = std::int32_t(variable_count_);
  system_->rhs(first) = float(client.left);
  system_->rhs(first + 1) = float(client.top);
  if (!fitted_to_content) {
    system_->rhs(first + 2) = float(client.right);
    system_->rhs(first + 3) = float(client.bottom);
  }
  system_->solve();
#ifndef NDEBUG
  check_invariants();
#endif
  return true;
}

float layout_context::solution(std::uint32_t column) const { return system_->solution(std::int32_t(column)); }

void layout_context::check_invariants() const {
  controls_.check_invariants();
  if (!system_->consistent())
    throw std::logic_error("layout system: matrix and right-hand side differ in rows");
  if (user_variables_.size() != variable_count_) throw std::logic_error("layout system: user variable count");
  if (row_count() > 0 && column_count() < std::int32_t(4 * control_count() + variable_count_)) {
    throw std::logic_error("layout system: a registered control has no columns");
  }
}

}  // namespace vorn::layout

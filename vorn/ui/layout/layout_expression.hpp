// Layout declarations: linear constraints between edges, each writing one row of the least-squares
// system, and expressions that hold them in declaration order.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "vorn/ui/layout/edge_ref.hpp"
#include "vorn/ui/layout/scaled_value.hpp"

namespace vorn::layout {

class layout_context;

// The forms a constraint may take, with the equation its row states.
enum class constraint_form : std::uint8_t {
  span,                // a - b = k
  absolute,            // a = k
  equal_spans,         // (a - b) - (c - d) = 0
  span_equals_column,  // a - b - c = 0
  centres_aligned,     // f (a + b) - g (c + d) = 0
  edge_at_midpoint,    // a - g (b + c) = 0
  proportional_spans,  // (a - b) - g (c - d) = 0
};

// f (a + b): one side of a centre constraint.
struct centre_term {
  edge_ref a;
  edge_ref b;
  double factor = 0.5;
};

// (a, b): the operands of a span a - b, for equal-spans constraints.
struct edge_pair {
  edge_ref first;
  edge_ref second;
};

struct layout_constraint_node {
  constraint_form form = constraint_form::span;
  std::uint8_t ref_count = 0;
  std::array<edge_ref, 4> refs{};
  layout_constant constant;  // span and absolute
  double f = 0.0;            // centres_aligned
  double g = 0.0;            // centres_aligned, edge_at_midpoint, proportional_spans

  void bind(layout_context& context);
  void restore() noexcept;
  void write(layout_context& context, std::int32_t row) const;
};

layout_constraint_node span(edge_ref a, edge_ref b, layout_constant k);
layout_constraint_node absolute(edge_ref a, layout_constant k);
layout_constraint_node equal_spans(edge_pair first, edge_pair second);
layout_constraint_node span_equals_column(edge_ref a, edge_ref b, edge_ref c);
layout_constraint_node centres_aligned(centre_term left, centre_term right);
layout_constraint_node edge_at_midpoint(edge_ref a, centre_term middle);
// The first span is `ratio` times the second (a width of 0.7 of another, a height three times
// another's).
layout_constraint_node proportional_spans(edge_pair first, edge_pair second, double ratio);

// An ordered list of constraints (blocks are flattened depth first); its row count is its size.
class layout_expression {
 public:
  layout_expression() = default;
  layout_expression(layout_constraint_node node) { nodes_.push_back(node); }

  std::int32_t row_count() const noexcept { return std::int32_t(nodes_.size()); }
  const std::vector<layout_constraint_node>& constraints() const noexcept { return nodes_; }

  void append(const layout_expression& other) {
    nodes_.insert(nodes_.end(), other.nodes_.begin(), other.nodes_.end());
  }

  // Binds every edge reference in declaration order (registering new controls).
  void bind(layout_context& context);
  void restore() noexcept;
  // Writes row_count() rows from `start_row` on.
  void write(layout_context& context, std::int32_t start_row) const;

 private:
  std::vector<layout_constraint_node> nodes_;
};

// Copies of the parts, left to right, as one expression.
template <class... Parts>
layout_expression layout_expr_combine(const Parts&... parts) {
  layout_expression result;
  (result.append(layout_expression(parts)), ...);
  return result;
}

// How an expression is added to a manager.
struct layout_add_options {
  std::int32_t start_row = -1;  // -1: after the rows already written
  bool grow = true;             // enlarge the system by the expression's rows first
  bool immediate = false;       // write once now and do not keep the expression
};

}  // namespace vorn::layout

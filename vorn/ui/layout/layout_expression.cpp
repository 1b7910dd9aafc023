/*
 * Builds constraints and writes each one as a matrix row. A factory function fixes the form and
 * the order of the edges, bind() replaces control ids by matrix columns, and write() adds the
 * form's coefficients at those columns. Binding must therefore come before writing, and restore()
 * before binding to a new column numbering.
 */
#include "vorn/ui/layout/layout_expression.hpp"

#include "vorn/ui/layout/layout_context.hpp"

namespace vorn::layout {

void edge_ref::bind(layout_context& context) {
  if (control_id == no_control) return;
  // Until now the column is the edge's offset within its control: a right edge, offset 2, of a
  // control whose columns start at 4 becomes 6. Emptying control_id makes a second bind do
  // nothing, and spare_id keeps the id for restore().
  column += std::int32_t(context.variable_index(control_id));
  spare_id = std::int32_t(control_id);
  control_id = no_control;
}

namespace {

layout_constraint_node make_node(constraint_form form, std::initializer_list<edge_ref> refs) {
  layout_constraint_node node;
  node.form = form;
  // There is room for four references, and their order matters: write() gives each position its
  // own sign and factor.
  for (const edge_ref& r : refs) node.refs[node.ref_count++] = r;
  return node;
}

}  // namespace

layout_constraint_node span(edge_ref a, edge_ref b, layout_constant k) {
  auto node = make_node(constraint_form::span, {a, b});
  node.constant = k;
  return node;
}

layout_constraint_node absolute(edge_ref a, layout_constant k) {
  auto node = make_node(constraint_form::absolute, {a});
  node.constant = k;
  return node;
}

layout_constraint_node equal_spans(edge_pair first, edge_pair second) {
  return make_node(constraint_form::equal_spans, {first.first, first.second, second.first, second.second});
}

layout_constraint_node span_equals_column(edge_ref a, edge_ref b, edge_ref c) {
  return make_node(constraint_form::span_equals_column, {a, b, c});
}

layout_constraint_node centres_aligned(centre_term left, centre_term right) {
  auto node = make_node(constraint_form::centres_aligned, {left.a, left.b, right.a, right.b});
  node.f = left.factor;
  node.g = right.factor;
  return node;
}

layout_constraint_node edge_at_midpoint(edge_ref a, centre_term middle) {
  auto node = make_node(constraint_form::edge_at_midpoint, {a, middle.a, middle.b});
  node.g = middle.factor;
  return node;
}

layout_constraint_node proportional_spans(edge_pair first, edge_pair second, double ratio) {
  auto node = make_node(constraint_form::proportional_spans,
                        {first.first, first.second, second.first, second.second});
  node.g = ratio;
  return node;
}

void layout_constraint_node::bind(layout_context& context) {
  for (std::uint8_t i = 0; i < ref_count; ++i) refs[i].bind(context);
}

void layout_constraint_node::restore() noexcept {
  for (std::uint8_t i = 0; i < ref_count; ++i) refs[i].restore();
}

void layout_constraint_node::write(layout_context& context, std::int32_t row) const {
  // Coefficients add up, so an edge named twice gets the sum: equal_spans with the same second and
  // third edge leaves -2 in that column.
  auto add = [&](int i, float value) { context.add_coefficient(row, refs[i].column, value); };
  switch (form) {
    case constraint_form::span:
      add(0, 1.0f);
      add(1, -1.0f);
      // The scale is read at this moment: -2 pixels plus 3.5 units at scale 2 give 5. A later
      // scale change shows only once the row is written again.
      context.add_rhs(row, constant.value());
      break;
    case constraint_form::absolute:
      add(0, 1.0f);
      context.add_rhs(row, constant.value());
      break;
    case constraint_form::equal_spans:
      add(0, 1.0f);
      add(1, -1.0f);
      add(2, -1.0f);
      add(3, 1.0f);
      break;
    case constraint_form::span_equals_column:
      add(0, 1.0f);
      add(1, -1.0f);
      add(2, -1.0f);
      break;
    case constraint_form::centres_aligned:
      add(0, float(f));
      add(1, float(f));
      add(2, -float(g));
      add(3, -float(g));
      break;
    // With g = 0.5 and the edges b and c at 10 and 30, a comes to 0.5 * 40 = 20.
    case constraint_form::edge_at_midpoint:
      add(0, 1.0f);
      add(1, -float(g));
      add(2, -float(g));
      break;
    // With g = 3 and a second span of 20, the first span comes to 60.
    case constraint_form::proportional_spans:
      add(0, 1.0f);
      add(1, -1.0f);
      add(2, -float(g));
      add(3, float(g));
      break;
  }
}

void layout_expression::bind(layout_context& context) {
  for (auto& node : nodes_) node.bind(context);
}

void layout_expression::restore() noexcept {
  for (auto& node : nodes_) node.restore();
}

void layout_expression::write(layout_context& context, std::int32_t start_row) const {
  for (std::size_t i = 0; i < nodes_.size(); ++i) nodes_[i].write(context, start_row + std::int32_t(i));
}

}  // namespace vorn::layout

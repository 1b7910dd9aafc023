// The float system M x = b of a layout, with its column-pivoting Householder QR kept until the
// matrix changes.
#pragma once

#include <Eigen/Dense>
#include <cstdint>

namespace vorn::layout::detail {

class least_squares_system {
 public:
  using matrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
  using vector = Eigen::VectorXf;

  std::int32_t rows() const noexcept { return std::int32_t(m_.rows()); }
  std::int32_t columns() const noexcept { return std::int32_t(m_.cols()); }

  // Keeps the coefficients, fills new cells with 0; the first allocation puts 1 at (i, i) for
  // the first `identity_rows` rows.
  void resize(std::int32_t rows, std::int32_t columns, std::int32_t identity_rows) {
    const bool first = m_.size() == 0 && b_.size() == 0;
    m_.conservativeResizeLike(matrix::Zero(rows, columns));
    b_.conservativeResizeLike(vector::Zero(rows));
    if (first) {
      for (std::int32_t i = 0; i < identity_rows && i < rows && i < columns; ++i) m_(i, i) = 1.0f;
    }
    changed_ = true;
  }

  void clear() {
    m_.resize(0, 0);
    b_.resize(0);
    x_.resize(0);
    factorised_rows_ = 0;
    changed_ = true;
  }

  void add(std::int32_t row, std::int32_t column, float value) {
    m_(row, column) += value;
    changed_ = true;
  }
  void set(std::int32_t row, std::int32_t column, float value) {
    m_(row, column) = value;
    changed_ = true;
  }
  float coefficient(std::int32_t row, std::int32_t column) const { return m_(row, column); }
  float& rhs(std::int32_t row) { return b_(row); }
  float rhs(std::int32_t row) const { return b_(row); }

  // x = least-squares solution; unknowns beyond the numerical rank are 0.
  void solve() {
    if (changed_ || factorised_rows_ != rows()) {
      qr_.compute(m_);
      factorised_rows_ = rows();
      changed_ = false;
      ++factorisations_;
    }
    x_ = qr_.solve(b_);
  }
  float solution(std::int32_t column) const { return column < x_.size() ? x_(column) : 0.0f; }

  std::uint64_t factorisations() const noexcept { return factorisations_; }
  bool consistent() const noexcept { return m_.rows() == b_.size(); }

 private:
  matrix m_;
  vector b_;
  vector x_;
  Eigen::ColPivHouseholderQR<matrix> qr_;
  std::int32_t factorised_rows_ = 0;
  bool changed_ = true;
  std::uint64_t factorisations_ = 0;
};

}  // namespace vorn::layout::detail

// SquareMatrix<N, Derived>: what the 3x3 and 4x4 float matrices share,
// element access, element-wise arithmetic, products and transposes, with the
// OpenGL storage: column by column, element (row r, column c) at index N c + r,
// vectors are columns multiplied from the right. A new matrix is the identity.
// Plain value type; one thread at a time per object.
#ifndef LIBQELD_MATH_SQUARE_MATRIX_H_
#define LIBQELD_MATH_SQUARE_MATRIX_H_

namespace libqeld {
namespace math {

template <int N, class Derived>
class SquareMatrix {
 public:
  static constexpr int kSize = N * N;

  SquareMatrix() { SetIdentity(); }

  float& operator[](int index) { return m_[index]; }
  float operator[](int index) const { return m_[index]; }
  float& operator()(int row, int column) { return m_[N * column + row]; }
  float operator()(int row, int column) const { return m_[N * column + row]; }
  const float* Data() const { return m_; }
  float* Data() { return m_; }

  void Fill(float value) {
    for (float& element : m_) element = value;
  }
  void SetZero() { Fill(0.0f); }
  void SetIdentity() {
    for (int i = 0; i < kSize; ++i) m_[i] = (i % (N + 1) == 0) ? 1.0f : 0.0f;
  }
  static Derived Zero() {
    Derived zero;
    zero.SetZero();
    return zero;
  }

  bool operator==(const Derived& other) const {
    for (int i = 0; i < kSize; ++i) {
      if (m_[i] != other.m_[i]) return false;
    }
    return true;
  }
  bool operator!=(const Derived& other) const { return !(*this == other); }

  Derived operator+(const Derived& other) const {
    Derived result(Self());
    return result += other;
  }
  Derived operator-(const Derived& other) const {
    Derived result(Self());
    return result -= other;
  }
  Derived operator*(float scalar) const {
    Derived result(Self());
    return result *= scalar;
  }
  Derived& operator+=(const Derived& other) {
    for (int i = 0; i < kSize; ++i) m_[i] += other.m_[i];
    return Self();
  }
  Derived& operator-=(const Derived& other) {
    for (int i = 0; i < kSize; ++i) m_[i] -= other.m_[i];
    return Self();
  }
  Derived& operator*=(float scalar) {
    for (float& element : m_) element *= scalar;
    return Self();
  }

  // This matrix becomes a . b (either may be this matrix).
  void Multiply(const Derived& a, const Derived& b) {
    float product[kSize];
    for (int c = 0; c < N; ++c) {
      for (int r = 0; r < N; ++r) {
        float sum = 0.0f;
        for (int k = 0; k < N; ++k) sum += a(r, k) * b(k, c);
        product[N * c + r] = sum;
      }
    }
    for (int i = 0; i < kSize; ++i) m_[i] = product[i];
  }
  // this = this . other
  Derived& operator*=(const Derived& other) {
    Multiply(Self(), other);
    return Self();
  }
  Derived operator*(const Derived& other) const {
    Derived result;
    result.Multiply(Self(), other);
    return result;
  }

  // This matrix becomes the transpose of `other` (which may be this matrix).
  void Transposed(const Derived& other) {
    float transposed[kSize];
    for (int c = 0; c < N; ++c) {
      for (int r = 0; r < N; ++r) transposed[N * r + c] = other(r, c);
    }
    for (int i = 0; i < kSize; ++i) m_[i] = transposed[i];
  }

  bool IsIdentity() const { return Self() == Derived(); }
  // M . M^T is the identity, exactly.
  bool IsOrthogonal() const {
    Derived transpose;
    transpose.Transposed(Self());
    Derived product;
    product.Multiply(Self(), transpose);
    return product.IsIdentity();
  }
  bool IsNotZero() const {
    for (float element : m_) {
      if (element != 0.0f) return true;
    }
    return false;
  }

 protected:
  float m_[kSize];

 private:
  Derived& Self() { return static_cast<Derived&>(*this); }
  const Derived& Self() const { return static_cast<const Derived&>(*this); }
};

}  // namespace math
}  // namespace libqeld

#endif  // LIBQELD_MATH_SQUARE_MATRIX_H_

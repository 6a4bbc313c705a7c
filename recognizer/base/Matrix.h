#pragma once

#include <cstddef>
#include <cstdint>

// What Resize does with the contents.
enum class MatrixResizeMode : int32_t {
    ZeroFill = 0,      // contents become zero
    Uninitialized = 1, // contents undefined
    KeepData = 2,      // top-left overlap kept, the rest zero when growing
};

// One row of a matrix: its first element and num_cols elements.
struct MatrixRow
{
    float* data = nullptr;
    int32_t length = 0;

    float& operator[](int32_t c) const { return data[c]; }
};

// A block of another matrix's storage; owns nothing and lives no longer than
// the matrix it was taken from.
struct MatrixView
{
    float* data = nullptr;
    int32_t num_cols = 0;
    int32_t num_rows = 0;
    int32_t stride = 0;

    float& operator()(int32_t r, int32_t c) const { return data[static_cast<size_t>(r) * stride + c]; }
};

// Row-major single-precision matrix. Every row starts on a 16-byte boundary:
// the storage is 16-byte aligned and the stride is num_cols rounded up to a
// multiple of 4. The padding after num_cols in a row is never read or
// written. An empty matrix has no storage and all four fields 0.
class Matrix
{
public:
    Matrix() = default;
    Matrix(int32_t rows, int32_t cols, MatrixResizeMode mode = MatrixResizeMode::ZeroFill);
    Matrix(const Matrix& other);
    Matrix(Matrix&& other) noexcept;
    Matrix& operator=(const Matrix& other);
    Matrix& operator=(Matrix&& other) noexcept;
    ~Matrix();

    // Storage for rows x cols with undefined contents (none when either is 0).
    // Throws std::bad_alloc when the storage cannot be had; the matrix is then
    // empty. Negative sizes are an error.
    void Allocate(int32_t rows, int32_t cols);
    void Free();
    // Keeps the storage when the shape is unchanged (ZeroFill/Uninitialized).
    // KeepData preserves the overlap; if its allocation fails the matrix is
    // left as it was.
    void Resize(int32_t rows, int32_t cols, MatrixResizeMode mode = MatrixResizeMode::ZeroFill);
    // Copies source (or its transpose) into this matrix, whose shape must
    // already match: rows x cols, or cols x rows when transposed.
    void CopyFrom(const Matrix& source, bool transposed = false);
    MatrixView SubMatrix(int32_t row_offset, int32_t rows, int32_t col_offset, int32_t cols) const;
    MatrixRow RowView(int32_t r) const;
    void Zero();

    float* Data() const { return m_data; }
    int32_t NumRows() const { return m_num_rows; }
    int32_t NumCols() const { return m_num_cols; }
    int32_t Stride() const { return m_stride; }

    float& operator()(int32_t r, int32_t c) { return m_data[static_cast<size_t>(r) * m_stride + c]; }
    float operator()(int32_t r, int32_t c) const { return m_data[static_cast<size_t>(r) * m_stride + c]; }

    void Swap(Matrix& other) noexcept;

private:
    float* m_data = nullptr;
    int32_t m_num_cols = 0;
    int32_t m_num_rows = 0;
    int32_t m_stride = 0;
};

/*
 * Stores floats row by row in one aligned block that the matrix owns. Each row takes m_stride
 * floats, the column count rounded up to a multiple of 4, so element (r, c) lies at r * m_stride +
 * c. Allocate and Free are the only places that obtain and release storage; copying, moving and
 * resizing are built on them and on Swap. A matrix without elements has null data and zero for all
 * its sizes.
 */
#include "base/Matrix.h"

#include "base/Logging.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace {
// In bytes, equal to the 4 floats the stride is rounded to. Both must agree for every row to start
// aligned.
constexpr size_t kAlignment = 16;
} // namespace

Matrix::Matrix(int32_t rows, int32_t cols, MatrixResizeMode mode)
{
    Resize(rows, cols, mode);
}

Matrix::Matrix(const Matrix& other)
{
    if (other.m_data != nullptr) {
        Allocate(other.m_num_rows, other.m_num_cols);
        CopyFrom(other);
    }
}

Matrix::Matrix(Matrix&& other) noexcept
{
    Swap(other);
}

// The copy is made before anything changes, so a failed allocation leaves this matrix as it was.
Matrix& Matrix::operator=(const Matrix& other)
{
    if (this != &other) {
        Matrix copy(other);
        Swap(copy);
    }
    return *this;
}

Matrix& Matrix::operator=(Matrix&& other) noexcept
{
    if (this != &other) {
        Free();
        Swap(other);
    }
    return *this;
}

Matrix::~Matrix()
{
    Free();
}

void Matrix::Swap(Matrix& other) noexcept
{
    std::swap(m_data, other.m_data);
    std::swap(m_num_cols, other.m_num_cols);
    std::swap(m_num_rows, other.m_num_rows);
    std::swap(m_stride, other.m_stride);
}

void Matrix::Allocate(int32_t rows, int32_t cols)
{
    if (rows < 0 || cols < 0)
        EESEN_ERR("Matrix::Allocate") << "Invalid matrix size " << rows << " x " << cols;
    Free();
    // A request for 0 x 5 therefore ends as 0 x 0, not as a matrix that remembers its 5 columns.
    if (static_cast<int64_t>(rows) * cols == 0)
        return;
    // Computed in 64 bits: the rounded stride of a huge column count does not
    // fit in 32, and rows * stride * 4 must not wrap.
    const int64_t stride = (static_cast<int64_t>(cols) + 3) / 4 * 4;
    // 5 columns give a stride of 8. 2147483647 columns would give 2147483648, one more than
    // m_stride can hold.
    if (stride > std::numeric_limits<int32_t>::max())
        throw std::bad_alloc();
    const size_t elements = static_cast<size_t>(rows) * static_cast<size_t>(stride);
    if (elements > std::numeric_limits<size_t>::max() / sizeof(float))
        throw std::bad_alloc();
    void* storage = nullptr;
    if (posix_memalign(&storage, kAlignment, elements * sizeof(float)) != 0 || storage == nullptr)
        throw std::bad_alloc();
    m_data = static_cast<float*>(storage);
    m_num_rows = rows;
    m_num_cols = cols;
    m_stride = static_cast<int32_t>(stride);
}

void Matrix::Free()
{
    std::free(m_data);
    m_data = nullptr;
    m_num_cols = 0;
    m_num_rows = 0;
    m_stride = 0;
}

void Matrix::Resize(int32_t rows, int32_t cols, MatrixResizeMode mode)
{
    // Checked here although Allocate checks too, because Free() below runs first and a bad size
    // would already have cost the data.
    if (rows < 0 || cols < 0)
        EESEN_ERR("Matrix::Resize") << "Invalid matrix size " << rows << " x " << cols;
    if (mode == MatrixResizeMode::KeepData) {
        if (m_data == nullptr || rows == 0) {
            mode = MatrixResizeMode::ZeroFill;
        } else {
            if (rows == m_num_rows && cols == m_num_cols)
                return;
            // When neither side grows, the copy below fills every element and zeroing would be
            // wasted. Going from 2 x 3 to 4 x 2 is not a shrink: two rows of two values are
            // copied, and the last two rows stay zero.
            const bool shrinks = rows <= m_num_rows && cols <= m_num_cols;
            Matrix grown(rows, cols, shrinks ? MatrixResizeMode::Uninitialized : MatrixResizeMode::ZeroFill);
            const int32_t keepRows = std::min(rows, m_num_rows);
            const int32_t keepCols = std::min(cols, m_num_cols);
            for (int32_t r = 0; keepCols > 0 && r < keepRows; ++r)
                std::memcpy(grown.RowView(r).data, RowView(r).data, sizeof(float) * keepCols);
            // The old storage is released when grown goes out of scope.
            Swap(grown);
            return;
        }
    }
    if (m_data == nullptr) {
        Allocate(rows, cols);
    } else if (rows != m_num_rows || cols != m_num_cols) {
        Free();
        Allocate(rows, cols);
    }
    if (mode == MatrixResizeMode::ZeroFill)
        Zero();
}

// Does not resize: the target must already have the right shape. A transposed copy into 2 x 3
// needs a 3 x 2 source.
void Matrix::CopyFrom(const Matrix& source, bool transposed)
{
    if (&source == this)
        return;
    if (!transposed) {
        if (source.m_num_rows != m_num_rows || source.m_num_cols != m_num_cols)
            EESEN_ERR("Matrix::CopyFrom") << "Matrix shapes differ: " << m_num_rows << " x " << m_num_cols
                                          << " from " << source.m_num_rows << " x " << source.m_num_cols;
        for (int32_t r = 0; r < m_num_rows; ++r) {
            float* to = RowView(r).data;
            const float* from = source.RowView(r).data;
            if (to != from)
                std::memcpy(to, from, sizeof(float) * m_num_cols);
        }
    } else {
        if (source.m_num_rows != m_num_cols || source.m_num_cols != m_num_rows)
            EESEN_ERR("Matrix::CopyFrom")
                << "Matrix shapes differ: " << m_num_rows << " x " << m_num_cols << " from transposed "
                << source.m_num_rows << " x " << source.m_num_cols;
        for (int32_t i = 0; i < m_num_rows; ++i)
            for (int32_t j = 0; j < m_num_cols; ++j)
                (*this)(i, j) = source(j, i);
    }
}

// The view borrows this matrix's storage and dangles once that is freed, for example by a Resize
// to another shape.
MatrixView Matrix::SubMatrix(int32_t row_offset, int32_t rows, int32_t col_offset, int32_t cols) const
{
    // Summed in 64 bits so that a large offset plus a large count cannot overflow and pass the
    // test.
    if (row_offset < 0 || rows < 0 || col_offset < 0 || cols < 0
        || static_cast<int64_t>(row_offset) + rows > m_num_rows
        || static_cast<int64_t>(col_offset) + cols > m_num_cols)
        EESEN_ERR("Matrix::SubMatrix") << "Sub-matrix outside the matrix";
    MatrixView view;
    view.data =
        m_data == nullptr ? nullptr : m_data + static_cast<size_t>(row_offset) * m_stride + col_offset;
    view.num_rows = rows;
    view.num_cols = cols;
    view.stride = m_stride;
    return view;
}

// The row index is not checked; the caller must keep it from 0 to m_num_rows - 1.
MatrixRow Matrix::RowView(int32_t r) const
{
    MatrixRow row;
    row.data = m_data + static_cast<size_t>(r) * m_stride;
    row.length = m_num_cols;
    return row;
}

void Matrix::Zero()
{
    if (m_data == nullptr)
        return;
    // Without padding the rows are contiguous and one call clears them all. Otherwise the padding
    // is left untouched, so its contents must not be relied on.
    if (m_stride == m_num_cols) {
        std::memset(m_data, 0, sizeof(float) * static_cast<size_t>(m_num_rows) * m_num_cols);
    } else {
        for (int32_t r = 0; r < m_num_rows; ++r)
            std::memset(RowView(r).data, 0, sizeof(float) * m_num_cols);
    }
}

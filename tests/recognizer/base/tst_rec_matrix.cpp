/*
 * Checks the recognizer's float matrix: allocation, resizing, copying, views and zeroing. The
 * resize and view cases fill the matrix with numbers that encode their own position, so an element
 * that lands in the wrong place shows up as a wrong value. Where a slot has a partner ending in
 * _data, Qt Test calls that one first to fill a table and then runs the test once for each row.
 * Each test builds its own matrices, so nothing passes from one to the next.
 */
#include "base/Matrix.h"

#include <QTest>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

// Fills (r, c) with a value that names its position.
void FillByPosition(Matrix &m)
{
    // Element (2, 4) gets 100 * 3 + 4 + 1 = 305. The values are distinct up to 100 columns and
    // none is 0, so a kept element cannot be mistaken for a zero-filled one.
    for (int32_t r = 0; r < m.NumRows(); ++r)
        for (int32_t c = 0; c < m.NumCols(); ++c)
            m(r, c) = static_cast<float>(100 * (r + 1) + c + 1);
}

} // namespace

class TestRecognizerMatrix : public QObject
{
    Q_OBJECT

private slots:
    void allocate_data();
    void allocate();
    void negativeSizeIsAnError();
    void resize_data();
    void resize();
    void resizeToSameShapeKeepsStorage();
    void copyFromMatchesNaiveReference_data();
    void copyFromMatchesNaiveReference();
    void copyFromRefusesOtherShapes_data();
    void copyFromRefusesOtherShapes();
    void subMatrixAndRowViewShareStorage();
    void zeroLeavesPadding();
};

void TestRecognizerMatrix::allocate_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("cols");
    QTest::addColumn<int>("stride");
    // The stride is the column count rounded up to a multiple of 4: 5 becomes 8 and 1 becomes 4,
    // while 8 and 48 stay.
    QTest::newRow("3 x 5 -> stride 8") << 3 << 5 << 8;
    QTest::newRow("3 x 8 -> stride 8") << 3 << 8 << 8;
    QTest::newRow("1 x 1 -> stride 4") << 1 << 1 << 4;
    QTest::newRow("7 x 48 -> stride 48") << 7 << 48 << 48;
    // One zero dimension empties the whole matrix, so the other count must read 0 as well,
    // although 5 was asked for.
    QTest::newRow("0 x 5 empty") << 0 << 5 << 0;
    QTest::newRow("5 x 0 empty") << 5 << 0 << 0;
}

void TestRecognizerMatrix::allocate()
{
    QFETCH(int, rows);
    QFETCH(int, cols);
    QFETCH(int, stride);
    Matrix m;
    m.Allocate(rows, cols);
    QCOMPARE(m.Stride(), stride);
    if (stride == 0) {
        QVERIFY(m.Data() == nullptr);
        QCOMPARE(m.NumRows(), 0);
        QCOMPARE(m.NumCols(), 0);
        return;
    }
    QCOMPARE(m.NumRows(), rows);
    QCOMPARE(m.NumCols(), cols);
    // Every row is checked, not just the first: an aligned start carries over to the next row only
    // if the stride is a multiple of 4 floats, which is 16 bytes.
    for (int32_t r = 0; r < rows; ++r)
        QCOMPARE(reinterpret_cast<uintptr_t>(m.RowView(r).data) % 16, uintptr_t(0));
    m.Free();
    QVERIFY(m.Data() == nullptr);
    // One sum covers all three: as none is negative, it is 0 only if each of them is 0.
    QCOMPARE(m.NumRows() + m.NumCols() + m.Stride(), 0);
}

void TestRecognizerMatrix::negativeSizeIsAnError()
{
    Matrix m;
    QVERIFY_EXCEPTION_THROWN(m.Allocate(-1, 3), std::runtime_error);
    QVERIFY_EXCEPTION_THROWN(m.Resize(2, -3), std::runtime_error);
    // Neither refused call may leave storage behind in the matrix, which was empty before.
    QVERIFY(m.Data() == nullptr);
}

void TestRecognizerMatrix::resize_data()
{
    QTest::addColumn<int>("fromRows");
    QTest::addColumn<int>("fromCols");
    QTest::addColumn<int>("toRows");
    QTest::addColumn<int>("toCols");
    // The mode travels as an int, a type the data table knows, and resize() casts it back.
    QTest::addColumn<int>("mode");
    QTest::newRow("keep: 2x2 grows to 3x3") << 2 << 2 << 3 << 3 << int(MatrixResizeMode::KeepData);
    QTest::newRow("keep: 3x3 shrinks to 2x2") << 3 << 3 << 2 << 2 << int(MatrixResizeMode::KeepData);
    // Rows grow while columns shrink. With rounded strides the rows lie 8 floats apart before and
    // 4 after, so the kept part cannot survive as one unmoved block.
    QTest::newRow("keep: 3x5 to 4x2") << 3 << 5 << 4 << 2 << int(MatrixResizeMode::KeepData);
    QTest::newRow("keep: 4x9 to 2x13") << 4 << 9 << 2 << 13 << int(MatrixResizeMode::KeepData);
    QTest::newRow("keep from empty zero-fills") << 0 << 0 << 3 << 3 << int(MatrixResizeMode::KeepData);
    QTest::newRow("keep to zero rows empties") << 3 << 3 << 0 << 3 << int(MatrixResizeMode::KeepData);
    QTest::newRow("zero fill: other shape") << 3 << 3 << 5 << 7 << int(MatrixResizeMode::ZeroFill);
    QTest::newRow("zero fill: same shape") << 3 << 3 << 3 << 3 << int(MatrixResizeMode::ZeroFill);
}

// Checks every element against what the mode promises: the old value inside
// the kept overlap, zero elsewhere (or everywhere for ZeroFill).
void TestRecognizerMatrix::resize()
{
    QFETCH(int, fromRows);
    QFETCH(int, fromCols);
    QFETCH(int, toRows);
    QFETCH(int, toCols);
    QFETCH(int, mode);
    Matrix m(fromRows, fromCols);
    FillByPosition(m);
    // Taken before Resize changes the matrix. Starting from 0 x 0 there is nothing to keep, so
    // even KeepData must then give zeros throughout.
    const bool hadData = m.Data() != nullptr;
    m.Resize(toRows, toCols, static_cast<MatrixResizeMode>(mode));
    if (toRows * toCols == 0) {
        QVERIFY(m.Data() == nullptr);
        return;
    }
    QCOMPARE(m.NumRows(), toRows);
    QCOMPARE(m.NumCols(), toCols);
    const bool keep = mode == int(MatrixResizeMode::KeepData) && hadData;
    for (int r = 0; r < toRows; ++r) {
        for (int c = 0; c < toCols; ++c) {
            // From 3x5 to 4x2 the overlap is 3x2: (2, 1) must still hold 302, while row 3 is new
            // and must be 0.
            const bool inOld = keep && r < fromRows && c < fromCols;
            const float expected = inOld ? static_cast<float>(100 * (r + 1) + c + 1) : 0.0f;
            QCOMPARE(m(r, c), expected);
        }
    }
}

void TestRecognizerMatrix::resizeToSameShapeKeepsStorage()
{
    Matrix m(3, 5);
    FillByPosition(m);
    float *storage = m.Data();
    // The storage must stay the same in each mode when the shape does not change. ZeroFill comes
    // last because it wipes the values that the two earlier checks read.
    m.Resize(3, 5, MatrixResizeMode::Uninitialized);
    QCOMPARE(m.Data(), storage);
    QCOMPARE(m(2, 4), 305.0f);
    m.Resize(3, 5, MatrixResizeMode::KeepData);
    QCOMPARE(m.Data(), storage);
    QCOMPARE(m(2, 4), 305.0f);
    m.Resize(3, 5, MatrixResizeMode::ZeroFill);
    QCOMPARE(m.Data(), storage);
    QCOMPARE(m(2, 4), 0.0f);
}

void TestRecognizerMatrix::copyFromMatchesNaiveReference_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("cols");
    QTest::addColumn<bool>("transposed");
    QTest::newRow("3x5 straight") << 3 << 5 << false;
    QTest::newRow("3x5 transposed") << 3 << 5 << true;
    QTest::newRow("17x4 transposed") << 17 << 4 << true;
    QTest::newRow("1x1 straight") << 1 << 1 << false;
}

void TestRecognizerMatrix::copyFromMatchesNaiveReference()
{
    QFETCH(int, rows);
    QFETCH(int, cols);
    QFETCH(bool, transposed);
    // The seed depends on the shape alone (3x5 gives 98), so a failing row fails again with the
    // same numbers.
    std::mt19937 rng(rows * 31 + cols);
    std::uniform_real_distribution<float> value(-5.0f, 5.0f);
    Matrix source(rows, cols);
    // Holds the same values without stride or padding, as a record independent of the matrix's own
    // indexing.
    std::vector<std::vector<float>> reference(rows, std::vector<float>(cols));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            source(r, c) = reference[r][c] = value(rng);
    // CopyFrom does not reshape its target, so the target is built in the final shape: 5x3 for a
    // transposed 3x5.
    Matrix target(transposed ? cols : rows, transposed ? rows : cols);
    target.CopyFrom(source, transposed);
    for (int i = 0; i < target.NumRows(); ++i)
        for (int j = 0; j < target.NumCols(); ++j)
            QCOMPARE(target(i, j), transposed ? reference[j][i] : reference[i][j]);
    // Keeps the values from before the self-copy, which must change nothing; target alone could
    // not show a difference.
    Matrix copy(target);
    target.CopyFrom(target, false);
    for (int i = 0; i < target.NumRows(); ++i)
        for (int j = 0; j < target.NumCols(); ++j)
            QCOMPARE(copy(i, j), target(i, j));
}

void TestRecognizerMatrix::copyFromRefusesOtherShapes_data()
{
    QTest::addColumn<int>("targetRows");
    QTest::addColumn<int>("targetCols");
    QTest::addColumn<bool>("transposed");
    // The source is 3x5 in each case. The third target has just that shape and would suit a
    // straight copy; the last shows that an empty target is refused, not grown.
    QTest::newRow("more rows") << 4 << 5 << false;
    QTest::newRow("fewer columns") << 3 << 4 << false;
    QTest::newRow("transposed needs 5x3") << 3 << 5 << true;
    QTest::newRow("empty target") << 0 << 0 << false;
}

void TestRecognizerMatrix::copyFromRefusesOtherShapes()
{
    QFETCH(int, targetRows);
    QFETCH(int, targetCols);
    QFETCH(bool, transposed);
    Matrix source(3, 5);
    Matrix target(targetRows, targetCols);
    QVERIFY_EXCEPTION_THROWN(target.CopyFrom(source, transposed), std::runtime_error);
}

void TestRecognizerMatrix::subMatrixAndRowViewShareStorage()
{
    Matrix m(4, 6);
    FillByPosition(m);
    // The arguments are first row, row count, first column and column count: rows 1 and 2, columns
    // 3 to 5.
    const MatrixView view = m.SubMatrix(1, 2, 3, 3);
    QCOMPARE(view.num_rows, 2);
    QCOMPARE(view.num_cols, 3);
    // The next row of a view lies a full parent row further on, so it keeps the parent's stride
    // and not its own width of 3.
    QCOMPARE(view.stride, m.Stride());
    QCOMPARE(view(0, 0), m(1, 3));
    QCOMPARE(view(1, 2), m(2, 5));
    // The view being const does not protect the elements. Its (1, 1) is (1 + 1, 3 + 1) = (2, 4) in
    // the parent.
    view(1, 1) = -1.0f;
    QCOMPARE(m(2, 4), -1.0f);
    const MatrixRow row = m.RowView(3);
    // The length counts the 6 columns, not the 8 floats of the stride.
    QCOMPARE(row.length, 6);
    QCOMPARE(row[5], 406.0f);
    // Rows 3 and 4 are asked for, but the last row is 3.
    QVERIFY_EXCEPTION_THROWN(m.SubMatrix(3, 2, 0, 1), std::runtime_error);
}

void TestRecognizerMatrix::zeroLeavesPadding()
{
    Matrix m(2, 5);
    // Writes through the raw pointer to reach the padding too: 5 columns in a stride of 8 leave 3
    // such floats a row.
    for (int i = 0; i < 2 * m.Stride(); ++i)
        m.Data()[i] = 9.0f;
    m.Zero();
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 5; ++c)
            QCOMPARE(m(r, c), 0.0f);
        // Zero clears the elements only, so the 9s behind them must survive.
        for (int c = 5; c < m.Stride(); ++c)
            QCOMPARE(m.Data()[r * m.Stride() + c], 9.0f);
    }
}

QTEST_APPLESS_MAIN(TestRecognizerMatrix)
#include "tst_rec_matrix.moc"

// Network kernels against naive double-precision references over random
// inputs. A float dot product of n terms accumulated over eight lanes has a
// rounding error below (n/8 + 8) * 2^-23 * sum|a_i b_i| (each lane sums n/8
// terms, the lane tree adds three more roundings, the tail up to seven), which
// is the tolerance used throughout.

#include "nnet/Kernels.h"
#include "nnet/RowProducts.h"

#include <QtTest>

#include <cmath>
#include <random>

namespace {

// The seed fixes the values, and callers give each array its own seed so that inputs and weights
// are not copies of one another. A count of 0 gives an empty vector.
std::vector<float> Random(std::size_t n, std::uint32_t seed, float scale = 1.0f)
{
    std::mt19937 engine(seed);
    std::uniform_real_distribution<float> uniform(-scale, scale);
    std::vector<float> v(n);
    for (float &x : v)
        x = uniform(engine);
    return v;
}

// For n = 320 and absSum = 80 this gives (40 + 8) * 2^-23 * 80, about 4.6e-4. The added 1e-30
// keeps the tolerance above zero when there are no terms.
double Bound(int n, double absSum)
{
    return (n / 8.0 + 8.0) * std::ldexp(1.0, -23) * absSum + 1e-30;
}

// Reference of out[t][j] = bias + sum in[t][k] W[j][k] with its error bound.
struct Reference {
    // Parallel arrays in the order of the kernel's output: element t * outputs + j belongs to row
    // t and output j.
    std::vector<double> value, bound;
};

// A null bias means none is added. The weights hold one row of inputs values per output, so
// W[j][k] is w[j * inputs + k].
Reference NaiveRows(const std::vector<float> &in, int rows, int inputs, const std::vector<float> &w, int outputs,
                    const float *bias)
{
    Reference r;
    for (int t = 0; t < rows; ++t)
        for (int j = 0; j < outputs; ++j) {
            double sum = bias ? bias[j] : 0.0, absSum = bias ? std::fabs(bias[j]) : 0.0;
            for (int k = 0; k < inputs; ++k) {
                // The product of two floats fits into a double without rounding, so only the
                // additions round, far below the float tolerance.
                sum += double(in[t * inputs + k]) * w[j * inputs + k];
                absSum += std::fabs(double(in[t * inputs + k]) * w[j * inputs + k]);
            }
            r.value.push_back(sum);
            // The bias counts as one more term; without a bias the bound is merely a little wider.
            r.bound.push_back(Bound(inputs + 1, absSum));
        }
    return r;
}

void CheckAgainst(const std::vector<float> &got, const Reference &reference)
{
    // The sizes must match before the loop indexes both arrays. A failed check returns from this
    // helper only, so the calling slot runs on with the failure already recorded.
    QCOMPARE(got.size(), reference.value.size());
    // A NaN from the kernel fails as well, because its comparison with the bound is false.
    for (std::size_t i = 0; i < got.size(); ++i)
        QVERIFY2(std::fabs(got[i] - reference.value[i]) <= reference.bound[i],
                 qPrintable(QString("element %1: %2 vs %3").arg(i).arg(got[i]).arg(reference.value[i])));
}

} // namespace

// Kernels that form weighted sums are compared with a double-precision reference within a
// tolerance. Copying and selecting kernels have expected values that can be written down directly.
class TestKernels : public QObject {
    Q_OBJECT

private slots:
    void dotProduct_data()
    {
        QTest::addColumn<int>("n");
        // The lengths sit around multiples of eight: 7 is all tail, 8 has no tail, 9 has one value
        // left over, and 1875 is 234 * 8 + 3. With 0 the result must be 0.
        for (int n : {0, 1, 7, 8, 9, 15, 16, 17, 320, 1875})
            QTest::newRow(qPrintable(QString::number(n))) << n;
    }

    void dotProduct()
    {
        QFETCH(int, n);
        const std::vector<float> a = Random(n, 1), b = Random(n, 2);
        // A dot product is the case of one row and one output, so the same reference serves.
        const Reference r = NaiveRows(a, 1, n, b, 1, nullptr);
        CheckAgainst({DotProduct(a.data(), b.data(), n)}, r);
    }

    // Dense kernels over several shapes; both row-product builds where the
    // processor has the faster one.
    void denseKernels_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("inputs");
        QTest::addColumn<int>("outputs");
        QTest::newRow("1x1x1") << 1 << 1 << 1;
        // 13 inputs are one group of eight and a tail of five, and neither the row count nor the
        // output count is even.
        QTest::newRow("odd everything") << 5 << 13 << 7;
        QTest::newRow("spliced english input") << 9 << 39 << 625;
        QTest::newRow("wide") << 4 << 1875 << 9;
    }

    void denseKernels()
    {
        QFETCH(int, rows);
        QFETCH(int, inputs);
        QFETCH(int, outputs);
        const std::vector<float> in = Random(rows * inputs, 3), w = Random(outputs * inputs, 4, 0.1f),
                                 bias = Random(outputs, 5);
        std::vector<float> out(rows * outputs);
        ProjectRows(in.data(), rows, inputs, outputs, out.data(), w.data());
        CheckAgainst(out, NaiveRows(in, rows, inputs, w, outputs, nullptr));
        DenseLayer(in.data(), rows, inputs, outputs, out.data(), w.data(), bias.data());
        CheckAgainst(out, NaiveRows(in, rows, inputs, w, outputs, bias.data()));
        DenseLayerBiasFirst(in.data(), rows, inputs, outputs, out.data(), w.data(), bias.data());
        // Adding the bias first or last changes only the roundings, so the reference and its bound
        // stay the same.
        CheckAgainst(out, NaiveRows(in, rows, inputs, w, outputs, bias.data()));

        // Called directly so that the portable build is tested whichever one the public kernels
        // use on this processor.
        std::vector<float> generic(rows * outputs);
        row_products_detail::Generic(in.data(), rows, inputs, inputs, w.data(), outputs, bias.data(),
                                     BiasMode::Last, generic.data(), outputs);
        CheckAgainst(generic, NaiveRows(in, rows, inputs, w, outputs, bias.data()));
        // Running AVX2 instructions on a processor without them would end the process, so the
        // check must come before the call.
        if (row_products_detail::HaveAvx2()) {
            std::vector<float> avx(rows * outputs);
            row_products_detail::Avx2(in.data(), rows, inputs, inputs, w.data(), outputs, bias.data(),
                                      BiasMode::Last, avx.data(), outputs);
            CheckAgainst(avx, NaiveRows(in, rows, inputs, w, outputs, bias.data()));
        }
    }

    // A row's result does not depend on which other rows share the call.
    void rowsAreIndependentOfTheirBatch()
    {
        const int rows = 7, inputs = 61, outputs = 11;
        const std::vector<float> in = Random(rows * inputs, 6), w = Random(outputs * inputs, 7), b = Random(outputs, 8);
        std::vector<float> all(rows * outputs), one(outputs);
        DenseLayer(in.data(), rows, inputs, outputs, all.data(), w.data(), b.data());
        for (int t = 0; t < rows; ++t) {
            DenseLayer(in.data() + t * inputs, 1, inputs, outputs, one.data(), w.data(), b.data());
            // QCOMPARE on floats allows a small relative difference, about 1e-5, so this is not a
            // bitwise comparison.
            for (int j = 0; j < outputs; ++j)
                QCOMPARE(all[t * outputs + j], one[j]);
        }
    }

    void temporalConvolution_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("rows");
        // The widths cover both window positions, and a single row makes wider windows reach past
        // the ends of the input.
        for (int width : {1, 2, 3, 4})
            for (int rows : {1, 2, 5})
                QTest::newRow(qPrintable(QString("width %1, %2 rows").arg(width).arg(rows))) << width << rows;
    }

    void temporalConvolution()
    {
        QFETCH(int, width);
        QFETCH(int, rows);
        const int inputs = 10, outputs = 6;
        const std::vector<float> in = Random(rows * inputs, 9), w = Random(outputs * width * inputs, 10),
                                 b = Random(outputs, 11);
        std::vector<float> out(rows * outputs);
        TemporalConvolution(width, in.data(), rows, inputs, outputs, out.data(), w.data(), b.data());
        // Rows t - first ... t - first + width - 1, zero outside.
        const int first = width <= 2 ? 0 : 1;
        // Lays each window out as one long row, which turns the convolution into a dense layer
        // with width * inputs inputs. Values not filled below stay zero and act as the padding.
        std::vector<float> spliced(rows * width * inputs, 0.0f);
        for (int t = 0; t < rows; ++t)
            for (int s = 0; s < width; ++s) {
                // With width 4 and t = 0 the sources are -1, 0, 1 and 2. Row -1 stays zero, and
                // with two rows so does row 2.
                const int source = t - first + s;
                if (source >= 0 && source < rows)
                    for (int k = 0; k < inputs; ++k)
                        spliced[(t * width + s) * inputs + k] = in[source * inputs + k];
            }
        CheckAgainst(out, NaiveRows(spliced, rows, width * inputs, w, outputs, b.data()));
    }

    void convTanhAndMaxPool()
    {
        const int groups = 2, positions = 6, dim = 5, filters = 4, width = 3;
        const std::vector<float> in = Random(groups * positions * dim, 12), w = Random(filters * width * dim, 13),
                                 b = Random(filters, 14);
        // Six positions and a window of three give four output rows per group. Windows do not
        // cross from one group into the next.
        const int outRows = positions - width + 1;
        std::vector<float> out(groups * outRows * filters);
        ConvTanhLayer(in.data(), groups, positions, dim, filters, width, out.data(), w.data(), b.data());
        for (int g = 0; g < groups; ++g)
            for (int p = 0; p < outRows; ++p)
                for (int f = 0; f < filters; ++f) {
                    double sum = b[f];
                    // Rows of a group are adjacent in memory, so a window is one run of width *
                    // dim = 15 values.
                    for (int k = 0; k < width * dim; ++k)
                        sum += double(in[(g * positions + p) * dim + k]) * w[f * width * dim + k];
                    // A fixed tolerance is enough because tanh stays within -1 and 1 and its slope
                    // is at most 1, so it does not enlarge the error of the sum.
                    QVERIFY(std::fabs(out[(g * outRows + p) * filters + f] - std::tanh(sum)) < 1e-6);
                }

        std::vector<float> pooled(groups * filters);
        MaxPoolRows(out.data(), groups, outRows, filters, pooled.data());
        for (int g = 0; g < groups; ++g)
            for (int f = 0; f < filters; ++f) {
                // Starts from the first window and not from 0, since all tanh values of a filter
                // may be negative.
                float best = out[g * outRows * filters + f];
                for (int p = 1; p < outRows; ++p)
                    best = std::max(best, out[(g * outRows + p) * filters + f]);
                QCOMPARE(pooled[g * filters + f], best);
            }
    }

    void copiesAndElementWise()
    {
        const std::vector<float> table = Random(5 * 3, 15);
        // Uses the last and the first table row, and repeats an id to show that rows may be looked
        // up more than once.
        const int ids[] = {4, 0, 4};
        std::vector<float> embedded(9);
        EmbeddingLookup(ids, 3, embedded.data(), 3, table.data());
        for (int i = 0; i < 3; ++i)
            for (int d = 0; d < 3; ++d)
                QCOMPARE(embedded[i * 3 + d], table[ids[i] * 3 + d]);

        const std::vector<float> a = {1, 2, 3, 4}, b = {5, 6, 7, 8, 9, 10};
        std::vector<float> joined(10);
        // Both sources have two rows, of two and three values. Output row 0 is 1, 2 from a and
        // then 5, 6, 7 from b.
        ConcatRows({{a.data(), 2}, {b.data(), 3}}, joined.data(), 2);
        QCOMPARE(joined, (std::vector<float>{1, 2, 5, 6, 7, 3, 4, 8, 9, 10}));

        // NaN must come out as 0; if it stayed, the comparison would fail because NaN equals
        // nothing. The sign of a zero is not checked, as -0 == 0.
        std::vector<float> v = {-1.0f, 0.0f, -0.0f, 2.5f, std::nanf("")};
        ReluInPlace(v.data(), long(v.size()));
        QCOMPARE(v, (std::vector<float>{0, 0, 0, 2.5f, 0}));

        std::vector<float> x = {1, 2, 3, 4};
        const std::vector<float> scale = {2, -1}, shift = {0.5f, 1};
        // Scale is applied before shift, per column: 1 * 2 + 0.5 = 2.5 and 2 * -1 + 1 = -1, then
        // 6.5 and -3 for the second row.
        ScaleShiftRows(x.data(), 2, 2, TensorList{nullptr, scale.data(), shift.data()}, 1);
        QCOMPARE(x, (std::vector<float>{2.5f, -1, 6.5f, -3}));
    }

    void softmaxRows_data()
    {
        QTest::addColumn<QVector<float>>("row");
        QTest::newRow("random") << QVector<float>{0.5f, -2.0f, 3.0f, 1.0f, 0.0f};
        QTest::newRow("equal values") << QVector<float>{7.0f, 7.0f, 7.0f, 7.0f};
        // The shift stays at -100000, so the exponents are -1, -3 and -10, and dividing by their
        // sum still gives the ordinary softmax.
        QTest::newRow("maximum below the floor") << QVector<float>{-100001.0f, -100003.0f, -100010.0f};
        // exp(100) overflows a float. After subtracting the maximum the exponents are -20, 0 and
        // -1.
        QTest::newRow("large values") << QVector<float>{80.0f, 100.0f, 99.0f};
    }

    void softmaxRows()
    {
        QFETCH(QVector<float>, row);
        const int classes = row.size();
        std::vector<float> out(classes);
        SoftmaxRows(row.data(), 1, classes, out.data());
        // Relative to the exact softmax: a few single-precision roundings.
        double m = -100000.0;
        // The same shift appears in numerator and denominator and cancels out, so its value
        // affects only the range of the exponents.
        for (float v : row)
            m = std::max(m, double(v));
        double sum = 0;
        for (float v : row)
            sum += std::exp(v - m);
        for (int c = 0; c < classes; ++c) {
            const double expected = std::exp(row[c] - m) / sum;
            QVERIFY2(std::fabs(out[c] - expected) <= 1e-6 * expected + 1e-30,
                     qPrintable(QString("%1 vs %2").arg(out[c]).arg(expected)));
        }
    }

    // Below the floor the row is shifted by -100000, not by its own maximum:
    // exp(-1) for -100001, not 1.
    void softmaxShiftIsFloored()
    {
        const float row[] = {-100001.0f};
        float out = 0;
        SoftmaxRows(row, 1, 1, &out);
        QCOMPARE(out, 1.0f);
        // Two equal values share the result: exp(-1) / (2 * exp(-1)) = 0.5.
        const float two[] = {-100001.0f, -100001.0f};
        float outTwo[2];
        SoftmaxRows(two, 1, 2, outTwo);
        QCOMPARE(outTwo[0], 0.5f);
    }

    void softmaxWritesNothingWhileBusy()
    {
        const std::vector<float> in = Random(3 * 4, 16);
        // A softmax output is never above 1, so 42 can only be a value that was not written.
        std::vector<float> out(12, 42.0f);
        std::atomic<bool> busy(true);
        SoftmaxRows(in.data(), 3, 4, out.data(), &busy);
        QCOMPARE(out, std::vector<float>(12, 42.0f));
        // The same call with the flag cleared must write, which shows that the flag and not the
        // input held it back.
        busy = false;
        SoftmaxRows(in.data(), 3, 4, out.data(), &busy);
        QVERIFY(out != std::vector<float>(12, 42.0f));
    }

    void argMax_data()
    {
        QTest::addColumn<QVector<float>>("values");
        QTest::addColumn<int>("index");
        // The maximum 3 stands at 1 and 2, and the lower index is returned.
        QTest::newRow("first of a tie") << QVector<float>{1, 3, 3} << 1;
        QTest::newRow("empty") << QVector<float>{} << -1;
        // A lone negative value must still give index 0, so a search that starts from a best value
        // of 0 would fail here.
        QTest::newRow("single") << QVector<float>{-5} << 0;
        QTest::newRow("last") << QVector<float>{-1, -2, 0} << 2;
    }

    void argMax()
    {
        QFETCH(QVector<float>, values);
        QFETCH(int, index);
        QCOMPARE(ArgMax(std::vector<float>(values.begin(), values.end())), index);
    }
};

// Creates a QCoreApplication without any GUI, so the test needs no display.
QTEST_GUILESS_MAIN(TestKernels)
#include "tst_kernels.moc"

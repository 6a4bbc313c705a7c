/*
 * Checks RingBuffer by running short operation scripts against it and a std::deque side by side.
 * Each data row is a script plus the capacity and size expected at its end; content, size and the
 * free-space rule are checked along the way. Two further tests call the ring directly for cases
 * the scripts do not express: a null source and requests whose sizes overflow 32 bits. Exact
 * capacities are compared, so a change to the growth rule means changing the rows too.
 */
#include "RingBuffer.h"

#include <QTest>

#include <deque>

using ZRASR::RingBuffer;

// Operations are written as a list: "W15" writes 15 bytes, "R10" reads up to
// 10, "G4" grows by 2 * 4, "Z1000" resets with capacity 1000, "C" clears.
// Every byte written is the next value of a counter, and every read is
// checked against a reference FIFO, so order and completeness are checked at
// each step.
class TestRingBuffer : public QObject
{
    Q_OBJECT

private slots:
    void operations_data();
    void operations();
    void writeOfNothingOnAnEmptyRingDoesNothing();
    void growthBeyond32BitsIsRefused();
};

void TestRingBuffer::operations_data()
{
    QTest::addColumn<QStringList>("ops");
    QTest::addColumn<quint32>("capacity");
    QTest::addColumn<quint32>("size");

    // One byte always stays free: a ring of 16 holds at most 15.
    QTest::newRow("fits: C - 1 bytes in a ring of 16") << QStringList{"Z16", "W15"} << 16u << 15u;
    // The new capacity is the larger of twice the old one and the old one plus 2 * n: here max(32,
    // 18) = 32.
    QTest::newRow("one byte more doubles the capacity") << QStringList{"Z16", "W15", "W1"} << 32u << 16u;
    // For a write of 20 the other term wins: max(32, 16 + 40) = 56.
    QTest::newRow("a write larger than the ring grows by 2 * n") << QStringList{"Z16", "W15", "W20"} << 56u << 35u;
    // 16, 36, 72, 144, 288: each growth at least doubles.
    QTest::newRow("many small writes grow geometrically")
        << QStringList{"Z16", "W10", "W10", "W10", "W10", "W10", "W10", "W10", "W10", "W10", "W10", "W10", "W10",
                       "W10", "W10", "W10", "W10", "W10", "W10", "W10", "W10", "R200"}
        << 288u << 0u;
    // The second write starts at offset 10, so 6 bytes go to the end of the storage and 4 to its
    // start.
    QTest::newRow("write wraps, read keeps order")
        << QStringList{"Z16", "W10", "R10", "W10", "R10"} << 16u << 0u;
    QTest::newRow("write ends exactly at the end")
        << QStringList{"Z16", "W10", "R10", "W6", "W4", "R10"} << 16u << 0u;
    // The third write needs room for 20 bytes while the stored 10 are in two pieces. Growing to 16
    // + 2 * 10 = 36 has to put them back in order.
    QTest::newRow("grow while wrapped keeps order")
        << QStringList{"Z16", "W10", "R10", "W10", "W10", "R20"} << 36u << 0u;
    // 12 - 8 + 8 = 12 bytes are stored when the ring grows to 16 + 2 * 4 = 24; 7 more make 19,
    // which fits without another growth.
    QTest::newRow("explicit grow of wrapped contents")
        << QStringList{"Z16", "W12", "R8", "W8", "G4", "W7", "R19"} << 24u << 0u;
    QTest::newRow("read on an empty ring") << QStringList{"Z16", "R5"} << 16u << 0u;
    QTest::newRow("read more than stored") << QStringList{"Z16", "W3", "R10"} << 16u << 0u;
    QTest::newRow("zero-byte read") << QStringList{"Z16", "W3", "R0"} << 16u << 3u;
    // Starting from capacity 0, the write of 5 gives 0 + 2 * 5 = 10.
    QTest::newRow("never reset: first write grows") << QStringList{"W5", "R2"} << 10u << 3u;
    QTest::newRow("Reset(0) gives 262144") << QStringList{"W5", "Z0"} << 262144u << 0u;
    QTest::newRow("Reset(0) gives a larger storage back, contents gone")
        << QStringList{"Z1000000", "W500", "Z0", "W3", "R3"} << 262144u << 0u;
    // The write first grows the ring to 262144 + 2 * 300000 = 862144, so the last step really has
    // to shrink it.
    QTest::newRow("Reset(0) after growth gives it back")
        << QStringList{"Z0", "W300000", "Z0"} << 262144u << 0u;
    QTest::newRow("clear keeps the storage") << QStringList{"Z16", "W9", "C", "W4", "R4"} << 16u << 0u;
    // 4 bytes remain before the large write, which makes the capacity 16 + 2 * 100000 = 200016 and
    // leaves 100004 bytes to read.
    QTest::newRow("large write into a small ring")
        << QStringList{"Z16", "W7", "R3", "W100000", "R100004"} << 200016u << 0u;
}

void TestRingBuffer::operations()
{
    QFETCH(QStringList, ops);
    QFETCH(quint32, capacity);
    QFETCH(quint32, size);

    RingBuffer ring;
    std::deque<char> reference;
    // Runs on across all operations of a row, so bytes from different writes can be told apart
    // too.
    quint32 counter = 0;
    for (const QString& op : ops) {
        const quint32 n = op.mid(1).toUInt();
        switch (op.at(0).toLatin1()) {
        case 'W': {
            QByteArray bytes(int(n), Qt::Uninitialized);
            for (char& c : bytes) {
                // 7 and 256 share no factor, so the pattern (3, 10, 17, ...) repeats only after
                // 256 bytes, and a shift by fewer is noticed.
                c = char(counter++ * 7 + 3);
                reference.push_back(c);
            }
            QCOMPARE(ring.Write(bytes.constData(), n), n);
            break;
        }
        case 'R': {
            QByteArray bytes(int(n), '\0');
            // A read beyond the contents is cut short, not refused: "W3", "R10" returns 3.
            const quint32 expected = std::min<quint32>(n, quint32(reference.size()));
            QCOMPARE(ring.Read(bytes.data(), n), expected);
            for (quint32 i = 0; i < expected; ++i) {
                QCOMPARE(bytes.at(int(i)), reference.front());
                reference.pop_front();
            }
            break;
        }
        case 'G':
            QVERIFY(ring.Grow(n));
            break;
        case 'Z':
            ring.Reset(n);
            // Reset drops the contents even when the capacity stays the same, so the reference is
            // emptied as well.
            reference.clear();
            break;
        case 'C':
            ring.Clear();
            reference.clear();
            break;
        }
        QCOMPARE(ring.Size(), quint32(reference.size()));
        // Once there is storage, the size must stay below the capacity after every step. Capacity
        // 0 is the state before the first Reset or write.
        QVERIFY2(ring.Capacity() == 0 || ring.Size() < ring.Capacity(), qPrintable(op));
    }
    QCOMPARE(ring.Capacity(), capacity);
    QCOMPARE(ring.Size(), size);
}

void TestRingBuffer::writeOfNothingOnAnEmptyRingDoesNothing()
{
    RingBuffer ring;
    QCOMPARE(ring.Write(nullptr, 0), 0u);
    // Even the attempt must not allocate: the capacity stays 0.
    QCOMPARE(ring.Capacity(), 0u);
    QCOMPARE(ring.Size(), 0u);
    char byte = 0;
    QCOMPARE(ring.Read(&byte, 1), 0u);
}

void TestRingBuffer::growthBeyond32BitsIsRefused()
{
    RingBuffer ring;
    ring.Reset(16);
    const char bytes[5] = {1, 2, 3, 4, 5};
    QCOMPARE(ring.Write(bytes, 5), 5u);

    // 16 + 2 * 2^31 does not fit 32 bits: nothing changes.
    QVERIFY(!ring.Grow(0x80000000u));
    // In 32 bits 2 * 2^31 wraps to 0 and the sum would come out as 16, so an unchecked calculation
    // would report success.
    QCOMPARE(ring.Capacity(), 16u);
    // Neither does 5 stored bytes plus 2^32 - 1 more; the write is refused
    // before any byte is read from the source.
    QCOMPARE(ring.Write(bytes, 0xffffffffu), 0u);
    // 5 + 2^32 - 1 wraps to 4, which would seem to fit into the ring. The source array has just 5
    // bytes, so copying would run far past its end.
    QCOMPARE(ring.Capacity(), 16u);
    QCOMPARE(ring.Size(), 5u);

    char out[5] = {};
    // The refused calls must leave the earlier contents readable and in order.
    QCOMPARE(ring.Read(out, 5), 5u);
    QCOMPARE(QByteArray(out, 5), QByteArray(bytes, 5));
}

QTEST_APPLESS_MAIN(TestRingBuffer)
#include "tst_ringbuffer.moc"

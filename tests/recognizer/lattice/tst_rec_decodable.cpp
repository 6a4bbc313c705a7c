/*
 * Checks the scaled matrix view that gives a decoder its scores, and the base interface's answer
 * for a type without a frame count. Frames are rows counted from 0 and labels are columns counted
 * from 1, so label n reads column n - 1. Errors must both throw and be printed, so those tests set
 * up a StderrCapture before the failing call.
 */
#include "lattice/DecodableMatrixScaled.h"

#include "../base/StderrCapture.h"

#include <QTest>

#include <stdexcept>
#include <string>

class TestDecodable : public QObject
{
    Q_OBJECT

private slots:
    void scaledMatrixReadsLabelMinusOne();
    void followsTheMatrixAcrossResizes();
    void outOfRangeIsAnError_data();
    void outOfRangeIsAnError();
    void baseNumFramesReadyIsAnError();
};

namespace {

// Overrides everything except NumFramesReady, so that calling it reaches the base class version.
class OnlyScores : public eesen::DecodableInterface
{
public:
    float LabelLogLikelihood(int32_t, int32_t) override { return 0; }
    bool IsFinalFrame(int32_t) override { return false; }
    int32_t NumLabels() const override { return 1; }
};

} // namespace

void TestDecodable::scaledMatrixReadsLabelMinusOne()
{
    Matrix scores(3, 4);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            scores(r, c) = float(10 * r + c) - 7.5f;
    // With scale 2, frame 1 and label 2 read scores(1, 1) = 11 - 7.5 = 3.5 and must give 7.
    eesen::DecodableMatrixScaled decodable(scores, 2.0f);
    QCOMPARE(decodable.NumFramesReady(), 3);
    QCOMPARE(decodable.NumLabels(), 4);
    QVERIFY(!decodable.IsFinalFrame(0));
    QVERIFY(!decodable.IsFinalFrame(1));
    QVERIFY(decodable.IsFinalFrame(2));
    for (int r = 0; r < 3; ++r)
        for (int label = 1; label <= 4; ++label)
            QCOMPARE(decodable.LabelLogLikelihood(r, label), 2.0f * scores(r, label - 1));
}

void TestDecodable::followsTheMatrixAcrossResizes()
{
    Matrix scores;
    // Built on an empty matrix on purpose: sizes and scores must come from the matrix at each
    // call, not from a copy, so the matrix has to outlive the decodable.
    eesen::DecodableMatrixScaled decodable(scores, 1.0f);
    QCOMPARE(decodable.NumFramesReady(), 0);
    scores.Resize(5, 48);
    scores(4, 47) = -3.0f;
    QCOMPARE(decodable.NumFramesReady(), 5);
    QCOMPARE(decodable.NumLabels(), 48);
    QCOMPARE(decodable.LabelLogLikelihood(4, 48), -3.0f);
}

// For a 3 by 4 matrix the valid frames are 0 to 2 and the valid labels 1 to 4; label 0 would mean
// column -1.
void TestDecodable::outOfRangeIsAnError_data()
{
    QTest::addColumn<int>("frame");
    QTest::addColumn<int>("label");
    QTest::newRow("label 0") << 0 << 0;
    QTest::newRow("label past the columns") << 0 << 5;
    QTest::newRow("negative label") << 1 << -1;
    QTest::newRow("frame past the rows") << 3 << 1;
    QTest::newRow("negative frame") << -1 << 1;
}

void TestDecodable::outOfRangeIsAnError()
{
    QFETCH(int, frame);
    QFETCH(int, label);
    Matrix scores(3, 4);
    eesen::DecodableMatrixScaled decodable(scores, 1.0f);
    StderrCapture capture;
    QVERIFY_EXCEPTION_THROWN(decodable.LabelLogLikelihood(frame, label), std::runtime_error);
    QVERIFY(capture.Text().rfind("ERROR (eesen::DecodableMatrixScaled::LabelLogLikelihood():", 0) == 0);
}

void TestDecodable::baseNumFramesReadyIsAnError()
{
    OnlyScores decodable;
    StderrCapture capture;
    std::string message;
    try {
        decodable.NumFramesReady();
    } catch (const std::runtime_error &e) {
        message = e.what();
    }
    // The source line number between this start and the tail is not compared. Checking the longer
    // start first also ensures that the substr below cannot begin before the message does.
    QVERIFY2(message.rfind("ERROR (eesen::DecodableInterface::NumFramesReady():lattice/DecodableInterface.cpp:", 0)
                 == 0,
             message.c_str());
    const std::string tail = ") NumFramesReady() not implemented for this decodable type.";
    QCOMPARE(message.substr(message.size() - tail.size()), tail);
    QCOMPARE(capture.Text(), message + "\n");
}

QTEST_APPLESS_MAIN(TestDecodable)
#include "tst_rec_decodable.moc"

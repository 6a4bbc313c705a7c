// The decode thread's pure arithmetic: frames and chunks, the voice-activity
// segment scan, the partial-decode cut, and the Chinese token tables.
#include "engine/DecodeCut.h"
#include "engine/EngineResources.h"
#include "engine/FrameMath.h"
#include "engine/SegmentScan.h"

#include "base/ModelFile.h"

#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <string>
#include <vector>

using namespace offline_asr;

namespace {

// Frames of the given decisions, one sample each holding 1 for speech.
std::vector<std::int16_t> FramesOf(const QString &decisions, int width)
{
    // The whole frame gets one value, so a decider that reads just its first sample sees the
    // intended decision. With width 160, "sn" gives 160 ones and then 160 zeros.
    std::vector<std::int16_t> audio;
    for (QChar c : decisions)
        audio.insert(audio.end(), std::size_t(width), c == QLatin1Char('s') ? 1 : 0);
    return audio;
}

// Stands in for the voice-activity decision, so a row's outcome depends on the scan's counting and
// not on a detector. It reads the first sample alone, which relies on FramesOf filling a frame
// evenly.
bool MarkedSpeech(const std::int16_t *samples, std::size_t)
{
    return samples[0] == 1;
}

// Entry 0 stands for the row numbered first, not for row 0, so the cut tests add first to
// positions in this list.
std::vector<int> ClassesOf(const QString &rows)
{
    std::vector<int> best;
    for (QChar c : rows)
        best.push_back(c == QLatin1Char('-') ? -1 : c.digitValue());
    return best;
}

} // namespace

// The tests are table driven: a slot fetches its row's inputs by column name, and QTEST compares a
// result with the column named in its second argument. Column types must match the fetched or
// compared type, hence the int casts on sizes further down.
class TestEngineMath : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_tables = 0;

    // A table file holding text, for the table readers.
    std::string WrittenTable(const QByteArray &text)
    {
        // The running number gives each call its own file, so one row cannot read another's text.
        // The files stay until m_dir is destroyed with the test object.
        const std::string path = m_dir.filePath(QString::number(++m_tables)).toStdString();
        // Binary mode keeps the bytes as given, which the row with CR line ends depends on.
        std::FILE *out = std::fopen(path.c_str(), "wb");
        std::fwrite(text.constData(), 1, std::size_t(text.size()), out);
        // Closing flushes the buffered text, so it must come before the path goes to a reader.
        std::fclose(out);
        return path;
    }

private slots:
    void chunkPlan_data()
    {
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("previous");
        QTest::addColumn<bool>("final");
        QTest::addColumn<int>("chunks");
        QTest::addColumn<int>("needed");
        QTest::addColumn<int>("padding");
        // With no chunk due, the previous count of 4 comes back unchanged and no frames are asked
        // for.
        QTest::newRow("15 frames: nothing due") << 15 << 4 << false << 4 << 0 << 0;
        // The first chunk needs 16 frames and each further one 3 more, so n chunks need 16 + 3 *
        // (n - 1): 19 frames for 2, 97 for 28. Frame 98 completes nothing, so 97 are still needed
        // there.
        QTest::newRow("16 frames: first chunk") << 16 << 0 << false << 1 << 16 << 0;
        QTest::newRow("18 frames") << 18 << 1 << false << 1 << 16 << 0;
        QTest::newRow("19 frames") << 19 << 1 << false << 2 << 19 << 0;
        QTest::newRow("97 frames running") << 97 << 0 << false << 28 << 97 << 0;
        // At the end there is a chunk for every 3 frames begun, and padding fills up the last one.
        // 97 / 3 rounds up to 33 chunks, which span 16 + 32 * 3 = 112 frames, so 15 are padding;
        // 98 and 99 frames need 14 and 13.
        QTest::newRow("97 frames at the end") << 97 << 28 << true << 33 << 97 << 15;
        QTest::newRow("98 frames running") << 98 << 0 << false << 28 << 97 << 0;
        QTest::newRow("98 frames at the end") << 98 << 28 << true << 33 << 98 << 14;
        QTest::newRow("99 frames at the end") << 99 << 28 << true << 33 << 99 << 13;
        QTest::newRow("1 frame at the end") << 1 << 0 << true << 1 << 1 << 15;
        QTest::newRow("no frame at the end") << 0 << 0 << true << 0 << 0 << 0;
    }
    void chunkPlan()
    {
        QFETCH(int, frames);
        QFETCH(int, previous);
        QFETCH(bool, final);
        const ChunkPlan plan = PlanChunks(frames, previous, final);
        QTEST(plan.chunk_count, "chunks");
        QTEST(plan.frames_needed, "needed");
        QTEST(plan.padding, "padding");
    }

    // Decisions: s speech, n no speech, one per frame.
    void segmentScan_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("maxSegment");
        QTest::addColumn<QString>("decisions");
        QTest::addColumn<bool>("final");
        QTest::addColumn<int>("framesDone");
        QTest::addColumn<bool>("ended");
        QTest::addColumn<int>("silenceRun");
        QTest::addColumn<int>("segmentFrames");
        const QString n15 = QString(15, QLatin1Char('n'));
        const QString n16 = QString(16, QLatin1Char('n'));
        QTest::newRow("10 ms: 15 silent frames go on") << 160 << 15 << 0 << "ss" + n15 << false << 17 << false << 15 << 0;
        // framesDone is the index of the ending frame, which is itself not counted as done: two
        // speech frames and 15 silent ones lie before it, giving 17. The silence run is back at 0.
        QTest::newRow("10 ms: 16 end the segment at the 16th") << 160 << 15 << 0 << "ss" + n16 + "ss" << false << 17 << true << 0 << 0;
        // In a final scan the long silence does not end the segment, so all 2 + 16 + 1 = 19 frames
        // are done. The last speech frame sets the run back to 0.
        QTest::newRow("10 ms: no end after the input ended") << 160 << 15 << 0 << "ss" + n16 + "s" << true << 19 << false << 0 << 0;
        QTest::newRow("30 ms: 5 silent frames go on") << 480 << 5 << 800000 << "sssnnnnn" << false << 8 << false << 5 << 3;
        QTest::newRow("30 ms: 6 end it") << 480 << 5 << 800000 << "sssnnnnnnss" << false << 8 << true << 0 << 3;
        // Silent frames are left out of the collected segment: 3 + 2 speech frames are kept of the
        // 11 scanned.
        QTest::newRow("30 ms: final takes the rest") << 480 << 5 << 800000 << "sssnnnnnnss" << true << 11 << false << 0 << 5;
        // The length must exceed the maximum. Three frames make exactly 1440 samples and go on;
        // the fourth makes 1920 and ends the segment. It is collected, yet framesDone stays at 3.
        QTest::newRow("30 ms: length ends continuous speech")
            << 480 << 5 << 1440 << "sssssss" << false << 3 << true << 0 << 4;
    }
    void segmentScan()
    {
        QFETCH(int, width);
        QFETCH(int, limit);
        QFETCH(int, maxSegment);
        QFETCH(QString, decisions);
        QFETCH(bool, final);
        SegmentScanOptions options;
        options.frame_samples = width;
        options.silence_limit = limit;
        options.max_segment = std::size_t(maxSegment);
        // A maximum of 0 marks the 10 ms rows, which collect no samples, so their segmentFrames is
        // 0 whatever the decisions.
        options.collect_speech = maxSegment > 0;
        std::vector<std::int16_t> audio = FramesOf(decisions, width);
        audio.push_back(1); // a partial frame is never classified
        SegmentScanState state;
        std::vector<std::int16_t> segment;
        ScanSegments(options, audio.data(), audio.size(), final, MarkedSpeech, state, &segment);
        QTEST(state.frames_done, "framesDone");
        QTEST(state.segment_ended, "ended");
        QTEST(state.silence_run, "silenceRun");
        QTEST(int(segment.size()) / width, "segmentFrames");
    }

    // The next scan starts at the frame that ended the segment and clears
    // the mark; a speech frame that ended a segment by its length goes to
    // the next segment again.
    void segmentScanResumesAtTheEndingFrame()
    {
        // The same settings and audio as the last row of the table above, now scanned twice with
        // one state.
        SegmentScanOptions options{480, 5, 1440, true};
        const std::vector<std::int16_t> audio = FramesOf(QStringLiteral("sssssss"), 480);
        SegmentScanState state;
        std::vector<std::int16_t> segment;
        ScanSegments(options, audio.data(), audio.size(), false, MarkedSpeech, state, &segment);
        QCOMPARE(state.frames_done, 3);
        QVERIFY(state.segment_ended);
        // Emptied by the caller, so the size checked below is that of the second segment alone.
        segment.clear();
        ScanSegments(options, audio.data(), audio.size(), false, MarkedSpeech, state, &segment);
        // The second scan takes frames 3 to 6, again four of them, and stops with index 6. Frame 3
        // is thus in both segments.
        QCOMPARE(state.frames_done, 6);
        QVERIFY(state.segment_ended);
        QCOMPARE(int(segment.size()), 4 * 480);
    }

    // Rows from the first undecoded one on, their best classes: 0 blank,
    // another digit speech, - no class.
    void decodeCut_data()
    {
        QTest::addColumn<QString>("rows");
        QTest::addColumn<int>("first");
        QTest::addColumn<bool>("final");
        QTest::addColumn<int>("cut");
        const QString speech = QString(28, QLatin1Char('1'));
        // The cut is the first row left undecoded, and it lies in the middle of the blank run,
        // rounded down. Here the blanks are entries 29 and 30, so it is 29; in the next row they
        // are 28 to 31 and it is 29 too.
        QTest::newRow("two blanks after speech") << speech + "500" << 10 << false << 10 + 29;
        QTest::newRow("four blanks: half of them") << QString(27, QLatin1Char('1')) + "30000" << 0 << false << 29;
        QTest::newRow("one blank is not enough") << speech + "110" << 0 << false << 0;
        QTest::newRow("a lone blank run further back") << QString(20, QLatin1Char('1')) + "700" + QString(8, QLatin1Char('2')) << 5 << false << 5 + 21;
        // A blank run is cut in its middle when a row that is not blank comes before it. Without
        // one, and with no speech, everything is taken: 3 + 31 = 34.
        QTest::newRow("all blank: everything") << QString(31, QLatin1Char('0')) << 3 << false << 34;
        // A cut equal to first means that nothing is decoded yet.
        QTest::newRow("speech to the end") << QString(31, QLatin1Char('4')) << 3 << false << 3;
        QTest::newRow("final takes everything") << QString(31, QLatin1Char('4')) << 3 << true << 34;
        QTest::newRow("no class ends a blank run") << "1" + QString(28, QLatin1Char('0')) + "00-" << 0 << false << 0 + 15;
        QTest::newRow("no class after blanks cuts too") << "-00" << 0 << false << 1;
        // No two blanks follow each other, so there is no run to cut, and without speech all three
        // rows are taken. "-00" above does have such a run and is cut at 1.
        QTest::newRow("blanks and no class are all blank") << "0-0" << 0 << false << 3;
    }
    void decodeCut()
    {
        QFETCH(QString, rows);
        QFETCH(int, first);
        QFETCH(bool, final);
        QTEST(FindDecodeCut(ClassesOf(rows), first, final), "cut");
    }

    void tokenWords_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<int>("keys");
        QTest::newRow("a list") << QByteArray("ni 你 尼\n") << "ni" << QStringList{"你", "尼"} << 1;
        // The later list replaces the earlier one and is not added to it; the key count is 2
        // because "ni" is counted once.
        QTest::newRow("a later line replaces it") << QByteArray("ni 你 尼\nhao 好\nni 泥\n") << "ni" << QStringList{"泥"} << 2;
        QTest::newRow("CR at the line end") << QByteArray("ni 你 尼\r\nhao 好\r\n") << "ni" << QStringList{"你", "尼"} << 2;
        QTest::newRow("empty pieces") << QByteArray("ni  你   尼 \n") << "ni" << QStringList{"你", "尼"} << 1;
        QTest::newRow("empty and blank lines") << QByteArray("\n  \n\r\nni 你\n") << "ni" << QStringList{"你"} << 1;
        QTest::newRow("a token without words") << QByteArray("ni\n") << "ni" << QStringList{} << 1;
    }
    void tokenWords()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, key);
        ModelFile in(WrittenTable(text), kMaxTextTableBytes);
        std::unordered_map<std::string, std::vector<std::string>> table;
        ReadTokenWords(in, table);
        QTEST(int(table.size()), "keys");
        // Must come before the lookup below: operator[] would insert an absent key with an empty
        // list, and the row for a token without words would then pass wrongly.
        QVERIFY(table.count(key.toStdString()));
        QStringList words;
        for (const std::string &w : table[key.toStdString()])
            words << QString::fromStdString(w);
        QTEST(words, "words");
    }

    void tokenListKeepsLinesAsTheyStand()
    {
        ModelFile in(WrittenTable("<blank>\n \na\n\nb c\n"), kMaxTextTableBytes);
        // The old entry shows that the reader replaces the list instead of adding to it.
        std::vector<std::string> tokens{"old"};
        ReadTokenList(in, tokens);
        // Unlike in the word table, blank and empty lines keep their place, so an entry's index is
        // its line's number counted from 0. The newline at the end of the text adds no sixth
        // entry.
        QCOMPARE(tokens, (std::vector<std::string>{"<blank>", " ", "a", "", "b c"}));
    }
};

QTEST_GUILESS_MAIN(TestEngineMath)
#include "tst_rec_engine_math.moc"

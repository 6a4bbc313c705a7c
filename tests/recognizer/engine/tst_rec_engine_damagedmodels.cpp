// Damaged and planted model folders, driven the way the engine adapter drives
// the engine: OfflineAsrInit, OfflineAsrSetLanguage and, when the language
// loads, a short session. One row per file and kind of damage; each must end
// in an error that names the file (or, for an optional file that is absent,
// load as before), within a few seconds and without gigabytes.
//
// The rows share one synthetic model folder of full-size models: a row's
// folder links to its files and puts the damaged one in place of its own.
#include "SyntheticModelFolder.h"

#include "engine/OfflineAsr.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A row that takes longer than this ends the test: a hang is a finding.
constexpr unsigned kRowSeconds = 8;
// Peak resident memory the whole test may reach; the engine's buffers and
// one language's models take about 150 MB.
constexpr long kPeakRssMb = 1024;

const char *const kFiles[] = {"asr_model_en", "capt_model_en", "final.mdl", "words.txt.en", "HCLG.fst",
    "asr_model_jp", "final.mdl_jp", "words.txt.jp", "HCLG.fst_jp", "asr_model_ch", "pinyin2word",
    "vocab.txt_ch", "text.trie.klm_ch", "capt_model_ch", "capt_vocab_ch", "asr_model_ko", "words.txt.ko",
    "TLG.fst.ko"};

char g_row[256];

extern "C" void RowTookTooLong(int)
{
    const char text[] = "FAIL: a damaged-model row took too long: ";
    (void)!::write(2, text, sizeof text - 1);
    (void)!::write(2, g_row, std::strlen(g_row));
    (void)!::write(2, "\n", 1);
    ::_exit(1);
}

// Offsets in a const graph as OpenFst writes it unaligned: the header
// (magic, "const", "standard", version, flags, properties, start, counts),
// then 20 bytes per state (final weight, first arc, arcs, input and output
// epsilons) and 16 per arc (input and output label, weight, next state).
constexpr int kTypeLengthAt = 4;
constexpr int kStateCountAt = 49;
constexpr int kStatesAt = 65;

void Put32(QByteArray &bytes, int at, std::uint32_t value)
{
    std::memcpy(bytes.data() + at, &value, 4);
}

void Put64(QByteArray &bytes, int at, std::int64_t value)
{
    std::memcpy(bytes.data() + at, &value, 8);
}

std::int64_t StateCount(const QByteArray &graph)
{
    std::int64_t count = 0;
    std::memcpy(&count, graph.constData() + kStateCountAt, 8);
    return count;
}

// The damaged form of a file's bytes; empty when the damage makes no file.
QByteArray Damaged(const QByteArray &good, const QString &damage)
{
    QByteArray bytes = good;
    if (damage == "empty")
        return QByteArray();
    if (damage == "truncated")
        return good.left(good.size() / 2);
    if (damage == "one byte more")
        return good + QByteArray(1, '\0');
    if (damage == "huge type length") {
        Put32(bytes, kTypeLengthAt, 0x7FFFFFFFu);
        return bytes;
    }
    if (damage == "huge state count") {
        Put64(bytes, kStateCountAt, std::int64_t(1) << 40);
        return bytes;
    }
    if (damage == "arc range past the end") {
        Put32(bytes, kStatesAt + 8, 100000); // the first state's arc count
        return bytes;
    }
    if (damage == "first arc past the end") {
        Put32(bytes, kStatesAt + 4, 0xFFFFFFF0u);
        return bytes;
    }
    if (damage == "epsilon count above arcs") {
        Put32(bytes, kStatesAt + 12, 100000);
        return bytes;
    }
    if (damage == "arc to no state") {
        const int arcs = kStatesAt + int(StateCount(good)) * 20;
        Put32(bytes, arcs + 12, 123456);
        return bytes;
    }
    if (damage == "input label beyond the scores") {
        const int arcs = kStatesAt + int(StateCount(good)) * 20;
        Put32(bytes, arcs, 4000000);
        return bytes;
    }
    if (damage == "huge record count") {
        Put32(bytes, 0, 0x7FFFFFFFu);
        return bytes;
    }
    if (damage == "NaN weight") {
        Put32(bytes, 400, 0x7FC00000u);
        return bytes;
    }
    if (damage == "huge n-gram count")
        return "\\data\\\nngram 1=999999999999\n\n\\1-grams:\n-1.0\t<s>\n\\end\\\n";
    if (damage == "line too long")
        return "ni " + QByteArray(100000, 'x') + "\n";
    if (damage == "no word and id")
        return "<eps> 0\nhello\n";
    QTest::qFail(qPrintable("unknown damage " + damage), __FILE__, __LINE__);
    return bytes;
}

} // namespace

class TestEngineDamagedModels : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_good;
    int m_rows = 0;

    // A folder of links to the good files, with `file` damaged (or absent).
    QString DamagedFolder(const QString &file, const QString &damage)
    {
        const QString folder = m_dir.filePath(QString::number(++m_rows));
        QDir().mkpath(folder);
        for (const char *name : kFiles) {
            if (file != QLatin1String(name))
                QFile::link(m_good + "/" + name, folder + "/" + name);
        }
        const QByteArray path = QFile::encodeName(folder + "/" + file);
        if (damage == "missing")
            return folder;
        if (damage == "directory")
            QDir().mkpath(folder + "/" + file);
        else if (damage == "FIFO")
            ::mkfifo(path.constData(), 0600);
        else if (damage == "character device")
            QFile::link("/dev/zero", folder + "/" + file);
        // A regular file of size 0 that reads on for gigabytes.
        else if (damage == "proc file that reads on")
            QFile::link("/proc/self/pagemap", folder + "/" + file);
        // A regular file whose read fails: the process's memory read from
        // address 0, which is never mapped.
        else if (damage == "read error")
            QFile::link("/proc/self/mem", folder + "/" + file);
        else {
            QFile in(m_good + "/" + file);
            if (!in.open(QIODevice::ReadOnly))
                return QString();
            QFile out(folder + "/" + file);
            if (!out.open(QIODevice::WriteOnly))
                return QString();
            out.write(Damaged(in.readAll(), damage));
        }
        return folder;
    }

private slots:
    void initTestCase()
    {
        ::signal(SIGALRM, RowTookTooLong);
        std::string error;
        m_good = m_dir.filePath(QStringLiteral("good"));
        QVERIFY2(engine_test::WriteSyntheticModelFolder(m_good.toStdString(), {}, &error), error.c_str());
    }

    void cleanupTestCase() { OfflineAsrRelease(); }

    void damagedFolder_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("damage");
        QTest::addColumn<int>("language");
        // The text the error must hold; empty: the language loads.
        QTest::addColumn<QString>("named");

        // Nothing damaged: every language loads.
        QTest::newRow("English intact") << "HCLG.fst" << "intact" << 0 << "";
        QTest::newRow("Chinese intact") << "pinyin2word" << "intact" << 1 << "";
        QTest::newRow("Japanese intact") << "HCLG.fst_jp" << "intact" << 2 << "";
        QTest::newRow("Korean intact") << "TLG.fst.ko" << "intact" << 3 << "";

        // Every file: missing where it is required (an optional one loads as
        // before), empty, a directory, a FIFO, a character device.
        const struct
        {
            const char *file;
            int language;
            bool optional;
            bool emptyAllowed; // an empty file counts as absent
        } files[] = {{"asr_model_en", 0, false, false}, {"capt_model_en", 0, false, false},
            {"final.mdl", 0, false, false}, {"words.txt.en", 0, false, false}, {"HCLG.fst", 0, false, false},
            {"asr_model_jp", 2, false, false}, {"final.mdl_jp", 2, false, false},
            {"words.txt.jp", 2, false, false}, {"HCLG.fst_jp", 2, false, false},
            {"asr_model_ch", 1, false, false}, {"pinyin2word", 1, true, true},
            {"vocab.txt_ch", 1, false, false}, {"text.trie.klm_ch", 1, true, true},
            {"capt_model_ch", 1, false, false}, {"capt_vocab_ch", 1, true, true},
            {"asr_model_ko", 3, false, false}, {"words.txt.ko", 3, true, false},
            {"TLG.fst.ko", 3, true, true}};
        for (const auto &f : files) {
            for (const char *damage : {"missing", "empty", "directory", "FIFO", "character device"}) {
                const bool loads = (QLatin1String(damage) == QLatin1String("missing") && f.optional)
                    || (QLatin1String(damage) == QLatin1String("empty") && f.emptyAllowed);
                QTest::newRow(qPrintable(QString("%1 %2").arg(f.file, damage)))
                    << f.file << damage << f.language << (loads ? QString() : QString(f.file));
            }
        }

        // Files whose size says 0 and that read on, or whose read fails, in
        // place of every file, optional ones too: each is refused naming it.
        for (const auto &f : files) {
            for (const char *damage : {"proc file that reads on", "read error"})
                QTest::newRow(qPrintable(QString("%1 %2").arg(f.file, damage))) << f.file << damage << f.language << QString(f.file);
        }

        // Cut short, or a byte too many where the size is exact.
        for (const char *file : {"asr_model_en", "capt_model_en", "final.mdl", "HCLG.fst", "asr_model_jp",
                 "HCLG.fst_jp", "asr_model_ch", "vocab.txt_ch", "text.trie.klm_ch", "capt_model_ch",
                 "asr_model_ko", "TLG.fst.ko"})
            QTest::newRow(qPrintable(QString("%1 truncated").arg(file)))
                << file << "truncated" << (QString(file).endsWith("_jp") ? 2 : QString(file).endsWith("ch") ? 1 : QString(file).endsWith("ko") ? 3 : 0) << file;
        QTest::newRow("asr_model_ch one byte more") << "asr_model_ch" << "one byte more" << 1 << "asr_model_ch";
        QTest::newRow("asr_model_ko one byte more") << "asr_model_ko" << "one byte more" << 3 << "asr_model_ko";
        QTest::newRow("HCLG.fst one byte more") << "HCLG.fst" << "one byte more" << 0 << "HCLG.fst";
        QTest::newRow("TLG.fst.ko one byte more") << "TLG.fst.ko" << "one byte more" << 3 << "TLG.fst.ko";

        // Header counts that ask for gigabytes.
        QTest::newRow("HCLG.fst huge type length") << "HCLG.fst" << "huge type length" << 0 << "HCLG.fst";
        QTest::newRow("TLG.fst.ko huge type length") << "TLG.fst.ko" << "huge type length" << 3 << "TLG.fst.ko";
        QTest::newRow("HCLG.fst_jp huge state count") << "HCLG.fst_jp" << "huge state count" << 2 << "HCLG.fst_jp";
        QTest::newRow("TLG.fst.ko huge state count") << "TLG.fst.ko" << "huge state count" << 3 << "TLG.fst.ko";
        QTest::newRow("text.trie.klm_ch huge n-gram count") << "text.trie.klm_ch" << "huge n-gram count" << 1 << "text.trie.klm_ch";
        QTest::newRow("asr_model_ch huge record count") << "asr_model_ch" << "huge record count" << 1 << "asr_model_ch";

        // State records and arcs that point outside the graph's tables.
        for (const char *damage : {"arc range past the end", "first arc past the end", "epsilon count above arcs", "arc to no state"}) {
            QTest::newRow(qPrintable(QString("HCLG.fst %1").arg(damage))) << "HCLG.fst" << damage << 0 << "HCLG.fst";
            QTest::newRow(qPrintable(QString("TLG.fst.ko %1").arg(damage))) << "TLG.fst.ko" << damage << 3 << "TLG.fst.ko";
        }
        QTest::newRow("HCLG.fst input label beyond the model") << "HCLG.fst" << "input label beyond the scores" << 0 << "HCLG.fst";
        QTest::newRow("TLG.fst.ko input label beyond the scores") << "TLG.fst.ko" << "input label beyond the scores" << 3 << "TLG.fst.ko";

        // Contents that cannot be used.
        QTest::newRow("asr_model_en NaN weight") << "asr_model_en" << "NaN weight" << 0 << "asr_model_en";
        QTest::newRow("pinyin2word line too long") << "pinyin2word" << "line too long" << 1 << "pinyin2word";
        QTest::newRow("words.txt.en no word and id") << "words.txt.en" << "no word and id" << 0 << "words.txt.en";
        QTest::newRow("words.txt.ko no word and id") << "words.txt.ko" << "no word and id" << 3 << "words.txt.ko";
    }

    void damagedFolder()
    {
        QFETCH(QString, file);
        QFETCH(QString, damage);
        QFETCH(int, language);
        QFETCH(QString, named);
        std::strncpy(g_row, QTest::currentDataTag(), sizeof g_row - 1);

        const QString folder = damage == "intact" ? m_good : DamagedFolder(file, damage);
        QVERIFY(!folder.isEmpty());
        const std::string path = QFile::encodeName(folder).toStdString();

        ::alarm(kRowSeconds);
        std::string error;
        OfflineAsrRelease();
        try {
            OfflineAsrInit(path.c_str());
            OfflineAsrSetLanguage(OfflineAsrLanguage(language), path.c_str());
            // Loaded: a short session as the adapter runs one.
            OfflineAsrStart(0);
            const std::vector<std::int16_t> silence(3200, 0);
            OfflineAsrAcceptAudio(silence.data(), int(silence.size()), 0);
            OfflineAsrStop();
            OfflineAsrGetResult();
        } catch (const std::exception &e) {
            error = e.what();
        }
        OfflineAsrRelease();
        ::alarm(0);

        if (named.isEmpty())
            QVERIFY2(error.empty(), error.c_str());
        else
            QVERIFY2(QString::fromStdString(error).contains(named), ("no error naming " + named.toStdString() + ": " + error).c_str());
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        QVERIFY2(usage.ru_maxrss / 1024 < kPeakRssMb, qPrintable(QString("peak memory %1 MB").arg(usage.ru_maxrss / 1024)));
    }
};

QTEST_GUILESS_MAIN(TestEngineDamagedModels)
#include "tst_rec_engine_damagedmodels.moc"

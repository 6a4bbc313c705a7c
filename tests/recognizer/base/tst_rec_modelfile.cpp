// Model files read no more than the size they stated when opened and hold
// exactly that: a file that grows or shrinks while it is read, a /proc file
// of size 0 that reads on, and a file whose read fails end in an error naming
// the file, whether it is read by lines or through its stream (small reads
// through the buffer, large ones straight into the destination).
#include "base/ModelFile.h"

#include "StderrCapture.h"

#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// 100 lines, 1,000 bytes.
std::string Lines()
{
    std::string text;
    for (int i = 0; i < 100; ++i)
        text += "word " + std::to_string(1000 + i) + "\n";
    return text;
}

// Reads the whole file the given way; what the reader got, or the error.
std::string ReadAll(ModelFile &file, const QString &reader, std::string *error)
{
    std::string got;
    try {
        if (reader == "lines") {
            std::string line;
            while (file.ReadLine(line))
                got += line + "\n";
        } else if (reader == "words") {
            std::string word;
            while (file.Stream() >> word)
                got += word;
        } else {
            // One read larger than the buffer goes straight into the destination.
            std::vector<char> block(1 << 20);
            file.Stream().read(block.data(), std::streamsize(block.size()));
            got.assign(block.data(), std::size_t(file.Stream().gcount()));
        }
    } catch (const std::runtime_error &e) {
        *error = e.what();
    }
    return got;
}

} // namespace

class TestModelFile : public QObject
{
    Q_OBJECT

private slots:
    void readsTheStatedSizeOnly_data();
    void readsTheStatedSizeOnly();
    void optionalFileIsEmptyOnlyWhenNothingReads();

private:
    QTemporaryDir m_dir;
};

void TestModelFile::readsTheStatedSizeOnly_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("reader");
    // What the error says after the file's name; empty: no error.
    QTest::addColumn<QString>("error");

    for (const char *reader : {"lines", "words", "one large read"}) {
        const QString r = reader;
        QTest::newRow(qPrintable("intact, " + r)) << "intact" << r << "";
        QTest::newRow(qPrintable("grew after opening, " + r)) << "grew after opening" << r << "is larger than the 1000 bytes its size stated when opened";
        QTest::newRow(qPrintable("shrank after opening, " + r)) << "shrank after opening" << r << "ends after 500 of the 1000 bytes its size stated when opened";
        QTest::newRow(qPrintable("proc file of size 0 that reads on, " + r)) << "proc file that reads on" << r << "is larger than the 0 bytes its size stated when opened";
        QTest::newRow(qPrintable("read error, " + r)) << "read error" << r << "cannot be read: Input/output error";
    }
}

void TestModelFile::readsTheStatedSizeOnly()
{
    QFETCH(QString, damage);
    QFETCH(QString, reader);
    QFETCH(QString, error);
    const std::string path = m_dir.filePath(QString("%1, %2").arg(damage, reader)).toStdString();
    const std::string text = Lines();
    if (damage == "proc file that reads on")
        QVERIFY(::symlink("/proc/self/pagemap", path.c_str()) == 0);
    else if (damage == "read error")
        // The process's memory from address 0, which is never mapped.
        QVERIFY(::symlink("/proc/self/mem", path.c_str()) == 0);
    else
        std::ofstream(path, std::ios::binary) << text;

    ModelFile file(path, kMaxTextTableBytes);
    if (damage == "grew after opening")
        std::ofstream(path, std::ios::binary | std::ios::app) << "more\n";
    else if (damage == "shrank after opening")
        QVERIFY(::truncate(path.c_str(), off_t(text.size() / 2)) == 0);

    std::string failure;
    const StderrCapture err;
    const std::string read = ReadAll(file, reader, &failure);
    if (error.isEmpty()) {
        QVERIFY2(failure.empty(), failure.c_str());
        QCOMPARE(read.size(), reader == "words" ? std::size_t(800) : text.size());
        return;
    }
    QVERIFY2(failure.find("model file " + path + " " + error.toStdString()) != std::string::npos, failure.c_str());
}

void TestModelFile::optionalFileIsEmptyOnlyWhenNothingReads()
{
    const std::string empty = m_dir.filePath("empty").toStdString();
    std::ofstream(empty, std::ios::binary).flush();
    const std::string readsOn = m_dir.filePath("reads on").toStdString();
    QVERIFY(::symlink("/proc/self/pagemap", readsOn.c_str()) == 0);
    const std::string failing = m_dir.filePath("failing").toStdString();
    QVERIFY(::symlink("/proc/self/mem", failing.c_str()) == 0);

    const StderrCapture err;
    QVERIFY(!OptionalModelFilePresent(empty));
    QVERIFY(!OptionalModelFilePresent(m_dir.filePath("missing").toStdString()));
    // Their size says 0, but they are no empty files: their readers refuse them.
    QVERIFY(OptionalModelFilePresent(readsOn));
    QVERIFY(OptionalModelFilePresent(failing));
}

QTEST_GUILESS_MAIN(TestModelFile)
#include "tst_rec_modelfile.moc"

/*
 * Checks how an input spec string is classified, opened, read and closed, both through Input and
 * directly on the implementation classes behind it. The table-driven tests take their rows from
 * the matching _data slot, run one call under ChainLogCapture, and compare the result, the error
 * text and the recorded warnings. The file-based tests share one temporary directory, which
 * initTestCase fills before any of them runs and which they then just read. The remaining tests
 * walk an Input through sequences where order matters, such as reopening at several offsets or
 * using a stream after Close.
 */
#include "base/BasicIo.h"
#include "base/FileInputImpl.h"
#include "base/Input.h"
#include "base/OffsetFileInputImpl.h"
#include "base/PipeInputImpl.h"
#include "base/StandardInputImpl.h"

#include "ChainLogCapture.h"

#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <functional>
#include <iostream>
#include <memory>

#include <sys/stat.h>
#include <sys/wait.h>

using namespace kaldi_chain;

namespace {

// Converts to QStringList so that a test compares the whole list in one step, which checks the
// number and order of warnings as well as their text. openErrors calls it after ErrorOf has
// returned and has no capture object of its own, so it relies on the recorded lines outliving that
// call.
QStringList Warnings()
{
    QStringList out;
    for (const std::string &w : ChainLogCapture::Warnings())
        out << QString::fromStdString(w);
    return out;
}

} // namespace

class TestInput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void classify_data();
    void classify();
    void printableName_data();
    void printableName();
    void binaryMarker_data();
    void binaryMarker();
    void openErrors_data();
    void openErrors();
    void offsetInputReadsFromItsOffset();
    void offsetReopenMovesWithinAndAcrossFiles();
    void badOffsetIsAnError();
    void pipeReadsCommandOutput();
    void pipeStatusAndEmptyOutputWarn();
    void standardInput();
    void misuseOfImplementations_data();
    void misuseOfImplementations();

private:
    // The openErrors rows expect names under this directory to be printed without quotes, so the
    // temporary path must not contain characters such as a space that PrintableInputName would
    // quote.
    std::string Path(const char *name) const { return m_dir.filePath(name).toStdString(); }
    void Write(const char *name, const std::string &bytes) const
    {
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file can be opened as soon as Write returns. Inserting a std::string writes its full
        // size, including NUL bytes.
        std::ofstream(Path(name), std::ios::binary) << bytes;
    }

    // Owns all the fixture files: the directory and its contents are removed when the test object
    // is destroyed.
    QTemporaryDir m_dir;
};

// Qt Test calls this slot before the others and skips them if it fails, so they can take the files
// for granted.
void TestInput::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Nothing ever opens this FIFO for writing, so an ordinary blocking open for reading would
    // hang. The FIFO rows in openErrors finish because the open is refused first.
    QCOMPARE(::mkfifo(Path("fifo").c_str(), 0600), 0);
    std::string counting;
    // The byte at offset n is n % 251, so a single read tells where the stream stands: offset 12
    // holds 12 and offset 700 holds 198. Offsets 251 or more apart can share a value, as 5 and 256
    // do.
    for (int i = 0; i < 1000; ++i)
        counting += char(i % 251);
    Write("counting", counting);
    Write("other", std::string(300, 'z'));
    // The length is passed because the literal starts with NUL; without it the string would end
    // there and be empty. Two marker bytes and seven payload bytes make 9.
    Write("binary", std::string("\0Bpayload", 9));
    Write("text", "<Topology>");
    // Starts like the binary marker but has a wrong second byte, which openErrors expects to be an
    // error and not text.
    Write("broken", std::string("\0X", 2));
    Write("empty", "");
}

void TestInput::classify_data()
{
    QTest::addColumn<QString>("spec");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("warnings");
    // Ends in a space so that a row can append its spec to get the complete warning.
    const QString pipeWarning = "Trying to classify rxfilename with pipe symbol in the wrong place (pipe without | "
                                "at the end?): ";
    QTest::newRow("-") << "-" << int(kStandardInput) << QStringList{};
    QTest::newRow("empty") << "" << int(kStandardInput) << QStringList{};
    // A pipe symbol inside the spec is rejected with a warning, while the leading one in "|cmd" is
    // rejected silently.
    QTest::newRow("a|b: misplaced pipe") << "a|b" << int(kNoInput) << QStringList{pipeWarning + "a|b"};
    QTest::newRow("command |") << "gunzip -c x.gz |" << int(kPipeInput) << QStringList{};
    QTest::newRow("leading |") << "|cmd" << int(kNoInput) << QStringList{};
    QTest::newRow("leading space") << " x" << int(kNoInput) << QStringList{};
    QTest::newRow("trailing space") << "x " << int(kNoInput) << QStringList{};
    // An offset needs both a colon and digits after it. The rows "file:", "12" and "a:b" each lack
    // one of these and remain plain file names.
    QTest::newRow("file:12") << "file:12" << int(kOffsetFileInput) << QStringList{};
    QTest::newRow("ends in colon") << "file:" << int(kFileInput) << QStringList{};
    QTest::newRow("12: digits only") << "12" << int(kFileInput) << QStringList{};
    // Table prefixes are refused even though what follows the colon could be a file name. The row
    // "abc:1" guards the other side: an unknown prefix before a colon must not be taken for a
    // table.
    QTest::newRow("ark:x") << "ark:x" << int(kNoInput) << QStringList{};
    QTest::newRow("scp:y") << "scp:y" << int(kNoInput) << QStringList{};
    QTest::newRow("ark,scp:a,b") << "ark,scp:a,b" << int(kNoInput) << QStringList{};
    QTest::newRow("abc:1 is no table") << "abc:1" << int(kOffsetFileInput) << QStringList{};
    QTest::newRow("a:b") << "a:b" << int(kFileInput) << QStringList{};
    QTest::newRow("model path") << "/opt/parlane/asrmodel/final.mdl" << int(kFileInput) << QStringList{};
}

void TestInput::classify()
{
    QFETCH(QString, spec);
    QFETCH(int, kind);
    QFETCH(QStringList, warnings);
    // Must exist before the call below so that its warnings are recorded. Rows with an empty list
    // also fail if an unexpected warning appears.
    ChainLogCapture capture;
    QCOMPARE(int(ClassifyRxfilename(spec.toStdString())), kind);
    QCOMPARE(Warnings(), warnings);
}

void TestInput::printableName_data()
{
    QTest::addColumn<QString>("spec");
    QTest::addColumn<QString>("name");
    QTest::newRow("empty") << "" << "standard input";
    QTest::newRow("-") << "-" << "standard input";
    QTest::newRow("plain path") << "asrmodel/HCLG.fst_jp" << "asrmodel/HCLG.fst_jp";
    // A space or a pipe symbol brings single quotes around the name; the slash, dot and underscore
    // of the plain path above do not.
    QTest::newRow("with a space") << "my model" << "'my model'";
    QTest::newRow("pipe") << "cat a |" << "'cat a |'";
}

void TestInput::printableName()
{
    QFETCH(QString, spec);
    QFETCH(QString, name);
    QCOMPARE(QString::fromStdString(PrintableInputName(spec.toStdString())), name);
}

// The rest column holds what is still unread after the constructor has looked for the marker, so
// it shows how many bytes that look consumed.
void TestInput::binaryMarker_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("askMarker");
    QTest::addColumn<bool>("binary");
    QTest::addColumn<QString>("rest");
    QTest::newRow("NUL B: binary, both consumed") << "binary" << true << true << "payload";
    QTest::newRow("text: nothing consumed") << "text" << true << false << "<Topology>";
    QTest::newRow("empty file is text") << "empty" << true << false << "";
    // Without a marker request the two leading bytes are ordinary data. The explicit length keeps
    // the NUL in the expected string.
    QTest::newRow("marker not asked for") << "binary" << false << false << QString::fromLatin1("\0Bpayload", 9);
}

void TestInput::binaryMarker()
{
    QFETCH(QString, file);
    QFETCH(bool, askMarker);
    QFETCH(bool, binary);
    QFETCH(QString, rest);
    bool isBinary = false;
    // A null pointer means the caller does not ask for the marker. isBinary is then never handed
    // over and must still be false below.
    Input input(Path(file.toLatin1().constData()), askMarker ? &isBinary : nullptr);
    QCOMPARE(isBinary, binary);
    // Stream buffer iterators take raw bytes up to the end of the file, whereas formatted
    // extraction would skip white space.
    std::string content((std::istreambuf_iterator<char>(input.Stream())), std::istreambuf_iterator<char>());
    QCOMPARE(QString::fromLatin1(content.data(), int(content.size())), rest);
    QCOMPARE(input.Close(), 0);
    QVERIFY(!input.IsOpen());
}

// Runs after initTestCase, so the directory path and the FIFO exist when the rows are built. The
// warnings column leaves out the error itself, which is compared separately.
void TestInput::openErrors_data()
{
    QTest::addColumn<QString>("spec");
    QTest::addColumn<bool>("askMarker");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("warnings");
    const QString dir = m_dir.path();
    QTest::newRow("NUL and another byte") << dir + "/broken" << true << "Error opening input stream " + dir + "/broken"
                                          << QStringList{};
    QTest::newRow("missing file") << dir + "/none" << false << "Error opening input stream " + dir + "/none"
                                  << QStringList{};
    // A spec of no usable kind gives a warning about its format besides the error; a missing file
    // gives the error alone.
    QTest::newRow("table specifier") << "ark:x" << false << "Error opening input stream ark:x"
                                     << QStringList{"Invalid input filename format ark:x"};
    // Two warnings in a fixed order: classification complains first and shows the spec bare, then
    // the open complains and shows it quoted.
    QTest::newRow("misplaced pipe")
        << "a|b" << false << "Error opening input stream 'a|b'"
        << QStringList{"Trying to classify rxfilename with pipe symbol in the wrong place (pipe without | at the "
                       "end?): a|b",
                       "Invalid input filename format 'a|b'"};
    QTest::newRow("missing file at an offset") << dir + "/none:5" << false
                                               << "Error opening input stream " + dir + "/none:5" << QStringList{};
    // Only regular files: a FIFO would block the open for ever, a device
    // never end.
    QTest::newRow("directory") << dir << false << "Error opening input stream " + dir
                               << QStringList{"model file " + dir + " is a directory, not a regular file"};
    QTest::newRow("FIFO") << dir + "/fifo" << false << "Error opening input stream " + dir + "/fifo"
                          << QStringList{"model file " + dir + "/fifo is a FIFO, not a regular file"};
    QTest::newRow("character device") << "/dev/zero" << false << "Error opening input stream /dev/zero"
                                      << QStringList{"model file /dev/zero is a character device, not a regular file"};
    // The error names the whole spec with ":5", but the warning names just the path, since the
    // file type check concerns the file without its offset.
    QTest::newRow("FIFO at an offset") << dir + "/fifo:5" << false << "Error opening input stream " + dir + "/fifo:5"
                                       << QStringList{"model file " + dir + "/fifo is a FIFO, not a regular file"};
}

void TestInput::openErrors()
{
    QFETCH(QString, spec);
    QFETCH(bool, askMarker);
    QFETCH(QString, error);
    QFETCH(QStringList, warnings);
    bool binary = false;
    // The constructor reports failure by raising an error, so the Input is built inside the
    // callback, where ErrorOf can catch it and return its text.
    const std::string got =
        ChainLogCapture::ErrorOf([&] { Input input(spec.toStdString(), askMarker ? &binary : nullptr); });
    QCOMPARE(QString::fromStdString(got), error);
    QCOMPARE(Warnings(), warnings);
}

void TestInput::offsetInputReadsFromItsOffset()
{
    Input input(Path("counting") + ":12");
    QCOMPARE(input.Stream().get(), 12);
    // The second read shows that the stream moves on normally after the initial seek.
    QCOMPARE(input.Stream().get(), 13);
}

// Forward by less than 100 bytes, forward by more, backwards, to another file
// and back: every time the next byte is the one at the offset.
void TestInput::offsetReopenMovesWithinAndAcrossFiles()
{
    Input input(Path("counting") + ":12");
    struct Step
    {
        std::string spec;
        int byte;
    };
    // Each read leaves the position one past the offset, which decides the distance of the next
    // move. From 13 to 60 is 47 bytes and from 61 to 159 is 98, both just forward and under 100;
    // from 160 to 700 is 540; from 701 to 5 goes back. The last step repeats offset 250 from
    // position 251, so even a move of one byte back must be honoured.
    const std::vector<Step> steps = {{Path("counting") + ":60", 60},  {Path("counting") + ":159", 159},
                                     {Path("counting") + ":700", 700 % 251}, {Path("counting") + ":5", 5},
                                     {Path("other") + ":7", 'z'},     {Path("counting") + ":250", 250},
                                     {Path("counting") + ":250", 250}};
    for (const Step &step : steps) {
        // No Close comes before the reopen: Open on an Input already in use replaces its source.
        // It reports success through its return value.
        QVERIFY(input.Open(step.spec));
        QCOMPARE(input.Stream().get(), step.byte);
    }
    // Past the end: the seek succeeds, the read finds nothing.
    QVERIFY(input.Open(Path("counting") + ":5000"));
    QCOMPARE(input.Stream().get(), std::char_traits<char>::eof());
    // A plain file replaces the offset input.
    QVERIFY(input.Open(Path("text")));
    // The previous read hit the end of the file, so this also shows that the end-of-file state
    // does not carry over to the new source.
    QCOMPARE(input.Stream().get(), int('<'));
}

void TestInput::badOffsetIsAnError()
{
    // The number is 2 to the power of 32, one more than an unsigned 32-bit integer can hold. The
    // file exists, so the error is about the offset and not about opening.
    const std::string spec = Path("counting") + ":4294967296";
    QCOMPARE(QString::fromStdString(ChainLogCapture::ErrorOf([&] { Input input(spec); })),
             QString::fromStdString("Cannot get offset from filename " + spec
                                    + " (possibly you compiled in 32-bit and have a >32-bit byte offset into a file; "
                                      "you'll have to compile 64-bit."));
}

void TestInput::pipeReadsCommandOutput()
{
    ChainLogCapture capture;
    Input input("printf 'abc def' |");
    std::string word;
    // Extraction stops at the space, so the two words arrive one by one. The second one runs into
    // the end of the output, which must not turn into a failure status on Close.
    input.Stream() >> word;
    QCOMPARE(word, std::string("abc"));
    input.Stream() >> word;
    QCOMPARE(word, std::string("def"));
    QCOMPARE(input.Close(), 0);
    QCOMPARE(Warnings(), QStringList{});
}

void TestInput::pipeStatusAndEmptyOutputWarn()
{
    ChainLogCapture capture;
    Input input("exit 3 |");
    QCOMPARE(input.Stream().peek(), std::char_traits<char>::eof());
    // This is the raw wait status and not the exit code, hence the macros below. On Linux, exit
    // code 3 arrives as 3 * 256 = 768, and the warning quotes that raw number.
    const int32_t status = input.Close();
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 3);
    // The extra parentheses keep the preprocessor from splitting the braced list at its comma into
    // further macro arguments. The empty-output warning comes before the one about the status,
    // which is known only at Close.
    QCOMPARE(Warnings(), (QStringList{"Pipe opened with command 'exit 3 |' is empty.",
                                      QString("Pipe exit 3 | had nonzero return status %1").arg(status)}));
}

void TestInput::standardInput()
{
    Input input("-");
    // Comparing addresses proves that the stream is std::cin itself and not a wrapper around it.
    QCOMPARE(&input.Stream(), static_cast<std::istream *>(&std::cin));
    QCOMPARE(input.Close(), 0);
    // After Close the Input refuses to hand out a stream, although std::cin still exists.
    QCOMPARE(QString::fromStdString(ChainLogCapture::ErrorOf([&] { input.Stream(); })),
             QString("Input::Stream(), not open."));
}

void TestInput::misuseOfImplementations_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("error");
    QTest::newRow("file: stream when closed") << int(kFileInput) << "stream"
                                              << "FileInputImpl::Stream(), file is not open.";
    QTest::newRow("file: close when closed") << int(kFileInput) << "close"
                                             << "FileInputImpl::Close(), file is not open.";
    QTest::newRow("file: open twice") << int(kFileInput) << "open twice"
                                      << "FileInputImpl::Open(), open called on already open file.";
    QTest::newRow("stdin: stream when closed") << int(kStandardInput) << "stream"
                                               << "StandardInputImpl::Stream(), object not initialized.";
    QTest::newRow("stdin: close when closed") << int(kStandardInput) << "close"
                                              << "StandardInputImpl::Close(), file is not open.";
    QTest::newRow("stdin: open twice") << int(kStandardInput) << "open twice"
                                       << "StandardInputImpl::Open(), open called on already open file.";
    QTest::newRow("pipe: stream when closed") << int(kPipeInput) << "stream"
                                              << "PipeInputImpl::Stream(), object not initialized.";
    QTest::newRow("pipe: close when closed") << int(kPipeInput) << "close"
                                             << "PipeInputImpl::Close(), file is not open.";
    // The offset rows expect the FileInputImpl prefix, so callers cannot tell the two classes
    // apart by these messages.
    QTest::newRow("offset: stream when closed") << int(kOffsetFileInput) << "stream"
                                                << "FileInputImpl::Stream(), file is not open.";
    QTest::newRow("offset: close when closed") << int(kOffsetFileInput) << "close"
                                               << "FileInputImpl::Close(), file is not open.";
}

// Works on InputImplBase without an Input in between, so the state checks of each implementation
// are reached directly.
void TestInput::misuseOfImplementations()
{
    QFETCH(int, kind);
    QFETCH(QString, operation);
    QFETCH(QString, error);
    std::unique_ptr<InputImplBase> impl;
    std::string spec = Path("text");
    switch (kind) {
    case kFileInput:
        impl.reset(new FileInputImpl());
        break;
    case kStandardInput:
        impl.reset(new StandardInputImpl());
        spec = "-";
        break;
    case kPipeInput:
        impl.reset(new PipeInputImpl());
        break;
    // The rows use four kinds, so this branch stands for kFileInput's offset counterpart, and the
    // Kind() check below would catch any other value.
    default:
        impl.reset(new OffsetFileInputImpl());
        break;
    }
    QCOMPARE(int(impl->Kind()), kind);
    std::function<void()> f;
    if (operation == "stream")
        f = [&] { impl->Stream(); };
    else if (operation == "close")
        f = [&] { impl->Close(); };
    else
        f = [&] {
            // The first call must succeed, so spec has to fit the kind: an existing file, or "-"
            // for standard input. An error raised here would have a different text and fail the
            // comparison.
            impl->Open(spec, true);
            impl->Open(spec, true);
        };
    QCOMPARE(QString::fromStdString(ChainLogCapture::ErrorOf(f)), error);
    const auto &lines = ChainLogCapture::Lines();
    // Guards the back() call below, which is undefined on an empty container.
    QVERIFY(!lines.empty());
    // The prefix "kaldi_chain::" is 13 characters long. Just the namespace is compared, so the
    // rest of the logged function name is left open.
    QCOMPARE(QString::fromStdString(lines.back().func).left(13), QString("kaldi_chain::"));
}

// Runs the slots without creating a QCoreApplication. The moc output is included after it because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_APPLESS_MAIN(TestInput)
#include "tst_rec_input.moc"

/*
 * Pins down the exact text and the side effects of two logging front ends, kaldi_chain and eesen.
 * A log line is a temporary object whose text is gathered through Stream() and sent out when the
 * object is destroyed at the end of the statement, so errors are thrown from there too. Most tests
 * capture stderr around one such statement and compare the result. The log handler, the verbose
 * level and the two globals used here outlive a single test, so tests set them back or clear them.
 */
#include "base/Logging.h"

#include "StderrCapture.h"

#include <QTest>

#include <algorithm>
#include <csignal>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

// Lets std::string be used as a test data column and in QFETCH. It has to stand at global scope,
// before the first use.
Q_DECLARE_METATYPE(std::string)

namespace {

struct Captured
{
    kaldi_chain::LogLineInfo info;
    // A copy of the message, so it stays valid whatever happens to the handler's char pointer
    // afterwards.
    std::string text;
};
// Global because the handler receives no user argument through which it could reach a test object.
std::vector<Captured> g_captured;

void CaptureHandler(const kaldi_chain::LogLineInfo &info, const char *message)
{
    g_captured.push_back({info, message});
}

int g_evaluations = 0;
// Its side effect reveals whether a log statement evaluated its operands; the 7 is what the
// verbose test expects to find in the output.
int CountedArgument()
{
    ++g_evaluations;
    return 7;
}

} // namespace

class TestRecognizerLogging : public QObject
{
    Q_OBJECT

private slots:
    void shortSourceName_data();
    void shortSourceName();
    void chainWarningLine_data();
    void chainWarningLine();
    void chainErrorPrintsTwoEmptyLinesAndThrowsEmpty();
    void chainHandlerReceivesLineInsteadOfPrinting();
    void chainErrorDuringUnwindingEndsProcess();
    void eesenErrorThrowsPrintedLine();
    void eesenWarning();
    void eesenVerboseBelowLevelIsNeverFormed();
    void eesenVerboseAtLevelPrints();
};

// The rule is to keep the last directory and the file name: "/x/y/base/Input.cpp" becomes
// "base/Input.cpp". With fewer than two slashes the path stays whole, and a trailing slash counts
// as an empty file name, so "a/b/" gives "b/".
void TestRecognizerLogging::shortSourceName_data()
{
    QTest::addColumn<std::string>("path");
    QTest::addColumn<std::string>("expected");
    QTest::newRow("no slash: whole") << std::string("kaldi-io") << std::string("kaldi-io");
    QTest::newRow("a/b/c keeps b/c") << std::string("a/b/c") << std::string("b/c");
    QTest::newRow("a/c unchanged") << std::string("a/c") << std::string("a/c");
    QTest::newRow("only slash at start") << std::string("/c") << std::string("/c");
    QTest::newRow("absolute deep path") << std::string("/x/y/base/Input.cpp") << std::string("base/Input.cpp");
    QTest::newRow("backslash is no separator") << std::string("a\\b\\c") << std::string("a\\b\\c");
    QTest::newRow("trailing slash") << std::string("a/b/") << std::string("b/");
}

void TestRecognizerLogging::shortSourceName()
{
    QFETCH(std::string, path);
    QFETCH(std::string, expected);
    QCOMPARE(kaldi_chain::ShortSourceName(path.c_str()), expected);
}

void TestRecognizerLogging::chainWarningLine_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<std::string>("expected");
    const std::string header = "WARNING (kaldi_chain::ClassifyRxfilename():x/kaldi-io:181)";
    QTest::newRow("plain text") << std::string("abc") << header + " abc\n";
    // Line breaks at the end of the text are removed and exactly one is added, so output does not
    // depend on whether callers end their message with one. Breaks inside the text stay.
    QTest::newRow("trailing line breaks dropped") << std::string("abc\n\n\n") << header + " abc\n";
    QTest::newRow("inner line break kept") << std::string("a\nb\n") << header + " a\nb\n";
    QTest::newRow("empty text: header, space, line break") << std::string() << header + " \n";
}

void TestRecognizerLogging::chainWarningLine()
{
    QFETCH(std::string, text);
    QFETCH(std::string, expected);
    StderrCapture capture;
    // The temporary dies at the semicolon, so the complete line is already in the capture when the
    // next statement reads it.
    kaldi_chain::ChainLogLine(-1, "kaldi_chain::ClassifyRxfilename", "x/kaldi-io", 181).Stream() << text;
    QCOMPARE(capture.Text(), expected);
}

void TestRecognizerLogging::chainErrorPrintsTwoEmptyLinesAndThrowsEmpty()
{
    StderrCapture capture;
    bool thrown = false;
    try {
        kaldi_chain::ChainLogLine(-2, "kaldi_chain::ClassifyRxfilename", "x/kaldi-io", 181).Stream() << "abc";
    } catch (const std::runtime_error &e) {
        thrown = true;
        // The exception carries no text; the message can be found on stderr alone. eesen errors
        // behave differently and put the line into what().
        QCOMPARE(std::string(e.what()), std::string());
    }
    QVERIFY(thrown);
    // Of the three line breaks, the first ends the message and the other two form the empty lines.
    QCOMPARE(capture.Text(), std::string("ERROR (kaldi_chain::ClassifyRxfilename():x/kaldi-io:181) abc\n\n\n"));
}

void TestRecognizerLogging::chainHandlerReceivesLineInsteadOfPrinting()
{
    g_captured.clear();
    StderrCapture capture;
    kaldi_chain::SetLogHandler(&CaptureHandler);
    KALDI_CHAIN_WARN("kaldi_chain::Some::Function") << "value " << 12 << ' ' << 2.5 << "\n";
    bool thrown = false;
    try {
        KALDI_CHAIN_ERR("kaldi_chain::Other") << "bad";
    } catch (const std::runtime_error &) {
        thrown = true;
    }
    // Reset before the checks, because a failing QCOMPARE returns from the function at once and
    // would leave the handler installed for later tests.
    kaldi_chain::SetLogHandler(nullptr);

    QVERIFY(thrown);
    QCOMPARE(capture.Text(), std::string());
    QCOMPARE(g_captured.size(), size_t(2));
    QCOMPARE(g_captured[0].info.severity, -1);
    QCOMPARE(g_captured[0].info.func, std::string("kaldi_chain::Some::Function"));
    QCOMPARE(g_captured[0].info.file, std::string("base/tst_rec_logging.cpp"));
    QVERIFY(g_captured[0].info.line > 0);
    // The handler gets the text without header and without the trailing line break.
    QCOMPARE(g_captured[0].text, std::string("value 12 2.5"));
    QCOMPARE(g_captured[1].info.severity, -2);
    QCOMPARE(g_captured[1].text, std::string("bad"));
}

void TestRecognizerLogging::chainErrorDuringUnwindingEndsProcess()
{
    // Throwing a second exception while one propagates would terminate in an
    // unspecified place; the logger ends the process itself. Shown in a child.
    fflush(nullptr);
    // The flush above matters because the child inherits unwritten stdio buffers and could print
    // them a second time.
    const pid_t pid = fork();
    if (pid == 0) {
        struct Raiser
        {
            // Runs while the "first" exception unwinds the scope, which puts the logger in the
            // situation under test.
            ~Raiser() { KALDI_CHAIN_ERR("kaldi_chain::Raiser") << "while unwinding"; }
        };
        freopen("/dev/null", "w", stderr);
        try {
            Raiser r;
            throw std::logic_error("first");
        } catch (...) {
        }
        // Reached only if the process survived the error. Leaving through _exit skips the exit
        // handlers inherited from the parent, and the normal exit then fails the WIFSIGNALED
        // check.
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    QVERIFY(WIFSIGNALED(status));
    QCOMPARE(WTERMSIG(status), SIGABRT);
}

void TestRecognizerLogging::eesenErrorThrowsPrintedLine()
{
    StderrCapture capture;
    std::string message;
    try {
        eesen::ErrorLogLine("eesen::DecodableInterface::NumFramesReady", "include/decodable-itf", 12).Stream()
            << "text " << 3;
    } catch (const std::runtime_error &e) {
        message = e.what();
    }
    const std::string line = "ERROR (eesen::DecodableInterface::NumFramesReady():include/decodable-itf:12) text 3";
    QCOMPARE(message, line);
    // Stderr gets the same line as the exception, plus one line break.
    QCOMPARE(capture.Text(), line + "\n");
}

void TestRecognizerLogging::eesenWarning()
{
    StderrCapture capture;
    EESEN_WARN("fst::Divide") << "a " << 1;
    const std::string text = capture.Text();
    // A match at position 0 means "starts with". The prefix stops before the line number, which
    // shifts whenever this source is edited.
    QVERIFY2(text.rfind("WARNING (fst::Divide():base/tst_rec_logging.cpp:", 0) == 0, text.c_str());
    QCOMPARE(text.substr(text.size() - 6), std::string(") a 1\n"));
    QCOMPARE(std::count(text.begin(), text.end(), '\n'), 1);
}

void TestRecognizerLogging::eesenVerboseBelowLevelIsNeverFormed()
{
    // Also confirms that earlier tests left the level at its starting value.
    QCOMPARE(kaldi_chain::VerboseLevel(), 0);
    g_evaluations = 0;
    StderrCapture capture;
    // At level 0 a level 4 message is skipped before its operands are evaluated, so costly
    // arguments cost nothing.
    EESEN_VLOG("eesen::LatticeFasterDecoder::PruneActiveTokens", 4) << CountedArgument();
    QCOMPARE(g_evaluations, 0);
    QCOMPARE(capture.Text(), std::string());
}

void TestRecognizerLogging::eesenVerboseAtLevelPrints()
{
    // Equal to the level of the message, which shows that the threshold is inclusive.
    kaldi_chain::SetVerboseLevel(4);
    g_evaluations = 0;
    StderrCapture capture;
    EESEN_VLOG("f", 4) << CountedArgument();
    // Restored before the first check, so a failure cannot leave verbose output on.
    kaldi_chain::SetVerboseLevel(0);
    QCOMPARE(g_evaluations, 1);
    const std::string text = capture.Text();
    QVERIFY2(text.rfind("VLOG[4] (f():base/tst_rec_logging.cpp:", 0) == 0, text.c_str());
    QCOMPARE(text.substr(text.size() - 4), std::string(") 7\n"));
}

QTEST_APPLESS_MAIN(TestRecognizerLogging)
#include "tst_rec_logging.moc"

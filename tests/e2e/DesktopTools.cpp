/*
 * Works on programs from outside by running command-line tools and turning their output into Qt
 * types. Run() carries the window search, geometry, click and speech functions, which build
 * argument lists for it. Windows are named by the id strings xdotool prints, and points or areas
 * are relative to a window until its screen origin is added. Failures come back as false or empty
 * values. The screen grabs need a QGuiApplication, since there is no primary screen without one.
 */
#include "DesktopTools.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMap>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QtEndian>

// Both waits get the full timeoutMs, so a call can take about twice that. A tool that finished
// with a failure still has its output in the result, while one that did not start or finish in
// time leaves just the error.
ToolResult Run(const QString &program, const QStringList &arguments, int timeoutMs)
{
    ToolResult result;
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(timeoutMs) || !process.waitForFinished(timeoutMs)) {
        // Read before kill(), which would replace the timeout's error with that of a crashed
        // process.
        result.error = QStringLiteral("%1: %2").arg(program, process.errorString());
        process.kill();
        process.waitForFinished(1000);
        return result;
    }
    result.output = process.readAllStandardOutput();
    // The exit code has a meaning only after a normal exit, so both are tested.
    result.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!result.ok)
        result.error = QStringLiteral("%1 %2 failed: %3")
                           .arg(program, arguments.join(QLatin1Char(' ')),
                                QString::fromLocal8Bit(process.readAllStandardError()));
    return result;
}

QStringList FindWindows(qint64 pid, const QString &namePattern)
{
    // "--all" makes xdotool require the process id and the name together. By default one matching
    // condition is enough, which would let in windows of other programs.
    const ToolResult found
        = Run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                                          QStringLiteral("--pid"), QString::number(pid), QStringLiteral("--name"),
                                          namePattern});
    if (!found.ok)
        return {};
    return QString::fromLatin1(found.output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString FindWindow(qint64 pid, const QString &namePattern)
{
    // value(0) gives an empty string for an empty list, where at(0) would be out of range.
    return FindWindows(pid, namePattern).value(0).trimmed();
}

QRect WindowGeometry(const QString &window)
{
    const ToolResult shell = Run(QStringLiteral("xdotool"),
                                 {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
    if (!shell.ok)
        return {};
    QMap<QString, int> values;
    const QList<QByteArray> lines = shell.output.split('\n');
    for (const QByteArray &line : lines) {
        const int equals = line.indexOf('=');
        // The output has lines such as "WIDTH=800". Lines without a name before the equals sign,
        // the empty last one among them, are skipped.
        if (equals > 0)
            values.insert(QString::fromLatin1(line.left(equals)), line.mid(equals + 1).toInt());
    }
    // A missing name reads as 0, so output without a width or height gives an empty rectangle,
    // which callers detect with isEmpty().
    return QRect(values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")),
                 values.value(QStringLiteral("WIDTH")), values.value(QStringLiteral("HEIGHT")));
}

bool ClickIn(const QString &window, const QPoint &point)
{
    const QRect frame = WindowGeometry(window);
    if (frame.isEmpty() || !Run(QStringLiteral("xdotool"), {QStringLiteral("windowraise"), window}).ok)
        return false;
    // For a window at (100, 50), the point (10, 20) becomes (110, 70) on the screen. The move and
    // the click go to xdotool in one call, so no other tool run comes between them.
    const QPoint target = frame.topLeft() + point;
    return Run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(target.x()),
                                           QString::number(target.y()), QStringLiteral("click"), QStringLiteral("1")})
        .ok;
}

QImage Grab(const QString &window, const QRect &part)
{
    const QRect frame = WindowGeometry(window);
    QScreen *screen = QGuiApplication::primaryScreen();
    if (frame.isEmpty() || !screen || !Run(QStringLiteral("xdotool"), {QStringLiteral("windowraise"), window}).ok)
        return {};
    // What the raise uncovers is drawn by the program in its own time.
    QTest::qWait(300);
    const QRect area = part.translated(frame.topLeft());
    // Window 0 means the whole screen, so the image has whatever lies on top in that area. That is
    // why the window is raised first.
    return screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
}

// espeak-ng writes a WAV file, and sox turns it into samples without a header, so the returned
// bytes can go to Peak() as they are. Both files stay in folder and are overwritten by the next
// call with the same folder.
QByteArray MakeSpeech(const QString &folder, const QString &text)
{
    const QString wav = QDir(folder).filePath(QStringLiteral("speech.wav"));
    const QString raw = QDir(folder).filePath(QStringLiteral("speech.raw"));
    const ToolResult spoken = Run(QStringLiteral("espeak-ng"), {QStringLiteral("-s"), QStringLiteral("140"),
                                                                 QStringLiteral("-w"), wav, text});
    if (!spoken.ok) {
        qWarning("%s", qPrintable(spoken.error));
        return {};
    }
    // "pad 0 2" adds nothing in front and two seconds behind, which is 2 * 16000 * 2 = 64000 bytes
    // of silence.
    const ToolResult converted = Run(QStringLiteral("sox"),
                                     {wav, QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-r"),
                                      QStringLiteral("16000"), QStringLiteral("-c"), QStringLiteral("1"),
                                      QStringLiteral("-e"), QStringLiteral("signed"), QStringLiteral("-b"),
                                      QStringLiteral("16"), raw, QStringLiteral("pad"), QStringLiteral("0"),
                                      QStringLiteral("2")});
    if (!converted.ok) {
        qWarning("%s", qPrintable(converted.error));
        return {};
    }
    QFile file(raw);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool StartProgram(QProcess &process, const QString &program, const QString &folder, const QString &settings)
{
    if (!QDir().mkpath(folder))
        return false;
    // Starts from the caller's variables, as the program needs DISPLAY among others, and then
    // replaces two. All settings of the process must be made before start() to take effect.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("PARLANE_SETTINGS"), settings);
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder);
    // Merging sends standard error into "output.txt" too, where Diagnostics() can read it.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardOutputFile(QDir(folder).filePath(QStringLiteral("output.txt")));
    process.start(program, QStringList());
    if (process.waitForStarted(10000))
        return true;
    qWarning("%s: %s", qPrintable(program), qPrintable(process.errorString()));
    return false;
}

// Does nothing for a process that is not running, so it can be called after a failed start.
// Otherwise it may block for up to 15 seconds: 10 after the request to end and 5 after the kill.
void EndProgram(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

QString Diagnostics(const QString &program, const QString &folder, const QStringList &files,
                    const QString &serviceLog)
{
    QString text;
    for (const QString &name : files) {
        QFile file(QDir(folder).filePath(name));
        // A file that cannot be opened is left out without a note, so a report may lack some of
        // the names asked for.
        if (file.open(QIODevice::ReadOnly))
            text += QStringLiteral("---- %1 %2 (last 4000 bytes)\n%3\n")
                        .arg(program, name, QString::fromLocal8Bit(file.readAll().right(4000)));
    }
    QFile log(serviceLog);
    if (log.open(QIODevice::ReadOnly)) {
        QStringList lines;
        const QList<QByteArray> all = log.readAll().split('\n');
        for (const QByteArray &line : all) {
            // Matches the exact bytes, with no space after the colon. A line written with one
            // would stay in the report.
            if (!line.contains("\"event\":\"audio\""))
                lines << QString::fromUtf8(line);
        }
        text += QStringLiteral("---- fake services log without audio packets\n") + lines.join(QLatin1Char('\n'));
    }
    return text;
}

void SaveScreen(const QString &fileName)
{
    if (QScreen *screen = QGuiApplication::primaryScreen())
        screen->grabWindow(0).save(fileName);
}

int Peak(const QByteArray &pcm)
{
    int peak = 0;
    // The condition i + 1 < size leaves out an odd last byte, and empty input gives 0. Widening to
    // int before qAbs matters for -32768, whose absolute value 32768 does not fit in 16 bits.
    for (int i = 0; i + 1 < pcm.size(); i += 2)
        peak = qMax(peak, qAbs(int(qFromLittleEndian<qint16>(pcm.constData() + i))));
    return peak;
}

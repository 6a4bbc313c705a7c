#pragma once

#include <QByteArray>
#include <QProcess>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

// What the end-to-end tests do to the programs on the X server of the test
// command: run a tool, find a program's windows, click, grab, speak.

struct ToolResult
{
    bool ok = false;
    QByteArray output;
    QString error;
};

ToolResult Run(const QString &program, const QStringList &arguments, int timeoutMs = 20000);

// The visible windows of the process whose name matches, in xdotool's order.
QStringList FindWindows(qint64 pid, const QString &namePattern);
// The first of them, or "".
QString FindWindow(qint64 pid, const QString &namePattern);

// The window's place on the screen, from "xdotool getwindowgeometry --shell".
QRect WindowGeometry(const QString &window);

// A click of the first button at a point of the window, brought to the top
// first: other tests' windows may share the screen.
bool ClickIn(const QString &window, const QPoint &point);

// A part of the window as the screen shows it, the window brought to the top.
QImage Grab(const QString &window, const QRect &part);

// Speech made by espeak-ng, as the pipe source takes it: 16 kHz mono
// 16-bit, padded with two seconds of silence. Empty on failure.
QByteArray MakeSpeech(const QString &folder, const QString &text);

// Starts a program on the X server in folder (its working folder, where
// "output.txt" gets everything it prints) with the settings file, in the
// caller's environment.
bool StartProgram(QProcess &process, const QString &program, const QString &folder, const QString &settings);
// Asks it to end, and kills it when it does not.
void EndProgram(QProcess &process);

// For a failure's report: the last 4000 bytes of each named file of folder,
// then the fake services' log without its audio packets, which make most of
// it (the rest tells the story).
QString Diagnostics(const QString &program, const QString &folder, const QStringList &files,
                    const QString &serviceLog);
// The whole screen into a file.
void SaveScreen(const QString &fileName);

// The largest absolute sample of little-endian 16-bit PCM.
int Peak(const QByteArray &pcm);

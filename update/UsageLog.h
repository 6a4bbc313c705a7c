#pragma once

#include <QList>
#include <QPair>
#include <QString>

class QNetworkAccessManager;

// Usage reports to the log service, shared by both programs.
//
// Settings ([usage] group):
//   server   base address of the usage-log service; "/api/log" is appended

// Ordered (key, value) pairs of one report.
using UsageLogParams = QList<QPair<QString, QString>>;

// What a session start reports about the session.
struct SessionStartInfo
{
    bool fullScreen = false;      // the full-screen subtitle settings are on screen
    QString sourceLanguage;       // e.g. "en"
    QString targetLanguage;       // e.g. "zh-CHS"
    bool playbackSource = false;  // the selected source captures playback
};

// Sends one report: time, program version and device id, then every pair
// whose key and value are both non-empty, all percent-encoded. The reply is
// never read; nothing comes back to the caller.
void SendUsageLog(QNetworkAccessManager &manager, const UsageLogParams &params);

// The pairs a session start reports ("action", "type", "le", "from").
UsageLogParams SessionStartParams(const SessionStartInfo &info);

// Sends the session-start report through one manager for the whole process.
void ReportSessionStart(const SessionStartInfo &info);

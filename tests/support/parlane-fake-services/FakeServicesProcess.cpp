/*
 * Runs the fake services as a child process and reads back what they log. start() passes paths for
 * the settings, the log and the port file, waits until the port file exists and takes both ports
 * from it. events() parses the log anew at each call, so it also works while the child is running,
 * and the other two filters narrow its result.
 */
#include "FakeServicesProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>

FakeServicesProcess::FakeServicesProcess()
{
    // The child's standard error goes straight to that of the test, while standard output stays
    // captured for the error text in start().
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

FakeServicesProcess::~FakeServicesProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        // Asks politely first and kills after five seconds; the second wait collects the killed
        // child.
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString FakeServicesProcess::programPath()
{
    return QStringLiteral(PARLANE_FAKE_SERVICES_PROGRAM);
}

bool FakeServicesProcess::start(const QStringList &extraArguments, int timeoutMs)
{
    if (!m_folder.isValid()) {
        m_errorText = QStringLiteral("no temporary folder");
        return false;
    }
    const QString portFile = m_folder.filePath(QStringLiteral("ports.env"));
    QStringList arguments{
        QStringLiteral("--settings-out"), settingsPath(),
        QStringLiteral("--log"), logPath(),
        QStringLiteral("--port-file"), portFile,
    };
    arguments += extraArguments;
    m_process.start(programPath(), arguments);
    if (!m_process.waitForStarted(timeoutMs)) {
        m_errorText = m_process.errorString();
        return false;
    }

    // The deadline begins only once the program has started, so with a timeout of 5000 the whole
    // call may take nearly 10000 ms.
    const QDeadlineTimer deadline(timeoutMs);
    while (!QFile::exists(portFile)) {
        if (m_process.state() == QProcess::NotRunning || deadline.hasExpired()) {
            m_errorText = QStringLiteral("the services did not become ready: %1")
                              .arg(QString::fromUtf8(m_process.readAllStandardOutput()));
            return false;
        }
        // Serves as a pause of at most 20 ms that ends early when the child exits, and lets
        // QProcess notice that exit for the check above.
        m_process.waitForFinished(20);
    }

    QFile file(portFile);
    if (!file.open(QIODevice::ReadOnly)) {
        m_errorText = file.errorString();
        return false;
    }
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &line : lines) {
        // "PARLANE_FAKE_WS_PORT=40002" gives 40002. The process id line matches neither name and
        // is passed over, and a value that is no number becomes 0, which makes the result false.
        const QByteArray value = line.mid(line.indexOf('=') + 1);
        if (line.startsWith("PARLANE_FAKE_HTTP_PORT="))
            m_httpPort = quint16(value.toUInt());
        else if (line.startsWith("PARLANE_FAKE_WS_PORT="))
            m_wsPort = quint16(value.toUInt());
    }
    return m_httpPort != 0 && m_wsPort != 0;
}

// True only if the child was still running and then ended normally with code 0 in time. After a
// timeout it is left running, and the destructor deals with it.
bool FakeServicesProcess::stop(int timeoutMs)
{
    if (m_process.state() == QProcess::NotRunning)
        return false;
    m_process.terminate();
    if (!m_process.waitForFinished(timeoutMs))
        return false;
    return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

QList<QJsonObject> FakeServicesProcess::events() const
{
    QList<QJsonObject> out;
    QFile file(logPath());
    if (!file.open(QIODevice::ReadOnly))
        return out;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        // A line still being written has no line end yet.
        if (!line.endsWith('\n'))
            break;
        // A line that is not a JSON object is skipped without ending the read.
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (document.isObject())
            out.append(document.object());
    }
    return out;
}

// An empty event name selects all events of the service.
QList<QJsonObject> FakeServicesProcess::events(const QString &service, const QString &event) const
{
    QList<QJsonObject> out;
    const QList<QJsonObject> all = events();
    for (const QJsonObject &line : all) {
        if (line.value(QLatin1String("service")).toString() == service
            && (event.isEmpty() || line.value(QLatin1String("event")).toString() == event))
            out.append(line);
    }
    return out;
}

QList<QJsonObject> FakeServicesProcess::ofConnection(const QList<QJsonObject> &events, int connection)
{
    QList<QJsonObject> out;
    for (const QJsonObject &event : events) {
        if (event.value(QLatin1String("conn")).toInt() == connection)
            out << event;
    }
    return out;
}

#pragma once

#include "FakeHttpServer.h"
#include "FakeWebSocketServer.h"
#include "QAudioUserData.h"
#include "QMainFrameWindow.h"
#include "ToastTexts.h"
#include "TestSettings.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>

// ParlaneLive's main window with its session state in reach of the tests.
class LiveTestWindow : public ZRASR::QMainFrameWindow
{
public:
    using QMainFrameWindow::OnReconnectTimeout;

    // A block as the selected sound source delivers it.
    void Capture(const QByteArray &block) { audioPump.Write(block); }

    // Only the blocks of Capture() reach a stream, whatever the machine's
    // own sources record meanwhile.
    void SilenceSources()
    {
        for (ZRASR::QAudioUserData *record : audioRecords)
            record->selected = false;
    }

    QTimer *ReconnectTimer() const { return reconnectTimer; }
    QTimer *HeartbeatTimer() const { return heartbeatTimer; }
    QTimer *TranslatorStatusTimer() const { return translatorStatusTimer; }
    QTimer *DeviceTimer() const { return deviceTimer; }

    // The toasts shown over the window that are still alive.
    QStringList ToastTexts() const { return ::ToastTexts(this); }
};

// The live service on 127.0.0.1 for the window's tests: the code check on
// an HTTP server (which also takes the usage reports) and both sockets on
// one WebSocket server, with the settings pointing there. The accepted code
// is 123456 (conference 1234567, token "tok-1"), 206 answers 000206, every
// other code is wrong.
class FakeLiveService
{
public:
    static constexpr double kConferenceId = 1234567;

    FakeLiveService()
    {
        m_http.setHandler([this](const FakeHttpRequest &request) { return answer(request); });
        if (!m_http.listen() || !m_ws.listen())
            qFatal("cannot listen on 127.0.0.1");
        m_settings.set(QStringLiteral("live/http_base"), m_http.url(QStringLiteral("/")).toString().chopped(1));
        m_settings.set(QStringLiteral("live/ws_base"), m_ws.url(QStringLiteral("/")).toString());
        m_settings.set(QStringLiteral("usage/server"), m_http.url(QStringLiteral("/")).toString().chopped(1));
        // The tests fire the timers they look at themselves.
        for (const char *timer : {"heartbeat_ms", "translator_status_ms", "handshake_timeout_ms"})
            m_settings.set(QStringLiteral("live/") + QLatin1String(timer), 3600000);
    }

    TestSettings &settings() { return m_settings; }
    FakeHttpServer &http() { return m_http; }
    FakeWebSocketServer &ws() { return m_ws; }

    // Bodies of the code checks, in order.
    QStringList verifications() const
    {
        QStringList bodies;
        for (const FakeHttpRequest &request : m_http.requestsTo(QStringLiteral("/openapi/verifyUserLiveCode")))
            bodies << QString::fromUtf8(request.body);
        return bodies;
    }

    // The usage reports' pairs after rnd, ver and id, as key=value.
    QList<QStringList> usageReports() const
    {
        QList<QStringList> reports;
        for (const FakeHttpRequest &request : m_http.requestsTo(QStringLiteral("/api/log"))) {
            QStringList pairs;
            const auto items = request.query.queryItems(QUrl::FullyDecoded);
            for (const auto &item : items.mid(3))
                pairs << item.first + QLatin1Char('=') + item.second;
            reports << pairs;
        }
        return reports;
    }

    // Connection indices of the text and the binary sockets, in order.
    QList<int> connections(bool binary) const
    {
        QList<int> indices;
        const QList<QUrl> urls = m_ws.connectionUrls();
        for (int i = 0; i < urls.size(); ++i) {
            if (urls.at(i).path().endsWith(QLatin1String("binaryapi")) == binary)
                indices << i;
        }
        return indices;
    }
    int lastConnection(bool binary) const
    {
        const QList<int> indices = connections(binary);
        return indices.isEmpty() ? -1 : indices.last();
    }

    // Everything a connection received, in order: text as it came, binary
    // messages as "<binary N bytes>".
    QList<FakeWsMessage> received(int connection) const
    {
        QList<FakeWsMessage> out;
        for (const FakeWsMessage &message : m_ws.messages()) {
            if (message.client == connection)
                out << message;
        }
        return out;
    }
    QStringList texts(int connection) const
    {
        QStringList out;
        for (const FakeWsMessage &message : received(connection)) {
            // The whole text: a frame's terminating NUL included.
            if (!message.binary)
                out << QString::fromUtf8(message.data.constData(), message.data.size());
        }
        return out;
    }
    QByteArray audio(int connection) const
    {
        QByteArray out;
        for (const FakeWsMessage &message : received(connection)) {
            if (message.binary)
                out += message.data;
        }
        return out;
    }
    QList<int> packetSizes(int connection) const
    {
        QList<int> sizes;
        for (const FakeWsMessage &message : received(connection)) {
            if (message.binary)
                sizes << message.data.size();
        }
        return sizes;
    }

    // A MESSAGE frame from the service to the text socket of connection.
    void sendMessage(int connection, const QString &message, const QString &fromUser)
    {
        const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("message"), message},
                                                          {QStringLiteral("fromUser"), fromUser}})
                                    .toJson(QJsonDocument::Compact);
        QWebSocket *client = m_ws.client(connection);
        if (client) {
            const QByteArray frame = "MESSAGE\ndestination:/topic/conference/source/1234567\n"
                                     "subscription:0\nmessage-id:7\n\n"
                                     + body + '\0';
            client->sendTextMessage(QString::fromUtf8(frame.constData(), frame.size()));
        }
    }

private:
    FakeHttpResponse answer(const FakeHttpRequest &request)
    {
        FakeHttpResponse response;
        if (request.path == QLatin1String("/openapi/verifyUserLiveCode")) {
            if (request.body == "userConferenceLiveCode=123456")
                response.body = R"({"errorCode":201,"data":{"conferenceId":1234567,"connectToken":"tok-1",)"
                                R"("translatorNum":2,"translateOrder":1}})";
            else if (request.body == "userConferenceLiveCode=000206")
                response.body = R"({"errorCode":206})";
            else
                response.body = R"({"errorCode":400})";
            return response;
        }
        response.body = "{}";
        return response;
    }

    TestSettings m_settings;
    FakeHttpServer m_http;
    FakeWebSocketServer m_ws;
};

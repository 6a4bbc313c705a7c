#pragma once

#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

#include <functional>

namespace ZRASR {

// Translates texts through the translation web service. Each Translate()
// call is one signed GET whose answer arrives as onTranslateResult() with
// the sequence number the call returned; answers may come in any order.
class QTranslateEngine : public QObject
{
    Q_OBJECT

public:
    using TimeSource = std::function<qint64()>;

    explicit QTranslateEngine(QObject *parent = nullptr);

    quint64 Translate(const QString &text, const QString &from, const QString &to);

    // Where the request salt takes the time (seconds since 1970 UTC) from;
    // the clock unless replaced.
    void SetTimeSource(TimeSource source);

    QString BuildRequestUrl(const QString &text, const QString &from, const QString &to) const;
    static QString ParseTranslation(const QString &body);

signals:
    // qsJson is the translated text, empty when the request failed.
    void onTranslateResult(QString qsJson, qulonglong seq);

private slots:
    void OnRequestFinish();

private:
    quint64 m_counter = 0;
    QNetworkAccessManager *m_network = nullptr;
    TimeSource m_timeSource;
};

} // namespace ZRASR

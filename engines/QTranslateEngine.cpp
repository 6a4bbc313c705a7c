/*
 * Sends each text to the translation service as its own signed GET and reports the answer by
 * signal. Translate() draws the next number, has BuildRequestUrl() fill the URL template from the
 * settings, and attaches the number to the reply. OnRequestFinish() reads that number back, passes
 * a successful body through ParseTranslation() and emits the result. Failures and time-outs take
 * the same path with an empty text, so a caller waiting on a number still gets an answer.
 */
#include "QTranslateEngine.h"

#include "AppSettings.h"
#include "AppUtils.h"
#include "BoundedJson.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace ZRASR {

namespace {

const char kSeqProperty[] = "seq";
constexpr int kDefaultTimeoutMs = 10000;
constexpr int kDefaultDeadlineMs = 20000;

} // namespace

QTranslateEngine::QTranslateEngine(QObject *parent)
    : QObject(parent)
{
}

void QTranslateEngine::SetTimeSource(TimeSource source)
{
    m_timeSource = std::move(source);
}

// Numbers start at 1 for each engine, which leaves 0 free for OnRequestFinish() to report a reply
// whose number can't be read.
quint64 QTranslateEngine::Translate(const QString &text, const QString &from, const QString &to)
{
    ++m_counter;

    QNetworkRequest request(QUrl(BuildRequestUrl(text, from, to), QUrl::TolerantMode));
    // A request that hangs ends empty, so that the sentences queued behind it move on.
    request.setTransferTimeout(AppSettings::Int(QStringLiteral("translate/timeout_ms"), kDefaultTimeoutMs));

    // Made with the first request: a network manager loads Qt's network
    // plug-ins, which a window that never translates need not wait for.
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    if (QNetworkReply *reply = m_network->get(request)) {
        // Requests overlap and may finish out of order, so the number travels on the reply;
        // m_counter may have moved on by then.
        reply->setProperty(kSeqProperty, QVariant::fromValue<qulonglong>(m_counter));
        connect(reply, &QNetworkReply::finished, this, &QTranslateEngine::OnRequestFinish);
        // The transfer time-out starts again with every byte: a server that
        // drips its answer is ended by this deadline instead.
        QTimer::singleShot(AppSettings::Int(QStringLiteral("translate/deadline_ms"), kDefaultDeadlineMs), reply,
                           [reply] { reply->abort(); });
    }
    return m_counter;
}

QString QTranslateEngine::BuildRequestUrl(const QString &text, const QString &from, const QString &to) const
{
    const QString urlTemplate = AppSettings::String(QStringLiteral("translate/url_template"));
    const QString client = AppSettings::String(QStringLiteral("translate/client"));
    const QString keyFrom = AppSettings::String(QStringLiteral("translate/keyfrom"));
    const QString secret = AppSettings::String(QStringLiteral("translate/secret"));

    const qint64 now = m_timeSource ? m_timeSource() : QDateTime::currentSecsSinceEpoch();
    const QString salt = QString::number(now);
    // The signature covers the text as typed, before percent-encoding, and the same salt that is
    // sent in the URL.
    const QString sign = Md5Hex(client + text + salt + secret);

    // One pass: a "%" inside a value is never read as a placeholder.
    return urlTemplate.arg(PercentEncode(keyFrom), PercentEncode(client), PercentEncode(text), PercentEncode(from),
                           PercentEncode(to), PercentEncode(salt), PercentEncode(sign), PercentEncode(GetDeviceId()));
}

QString QTranslateEngine::ParseTranslation(const QString &body)
{
    const std::optional<QJsonObject> parsed = BoundedJson::ParseObject(body.toUtf8());
    if (!parsed)
        return QString();
    const QJsonObject &root = *parsed;
    // A missing "error" reads as 0 and counts as success.
    if (root.value(QLatin1String("error")).toInt() != 0)
        return QString();
    const QJsonValue paragraphs = root.value(QLatin1String("translateResult"));
    if (!paragraphs.isArray())
        return QString();

    // The pieces of all paragraphs are joined with nothing between them: [[{"tgt":"Good
    // "},{"tgt":"day"}],[{"tgt":"!"}]] gives "Good day!". A piece without a "tgt" string adds
    // nothing.
    QString text;
    const QJsonArray paragraphList = paragraphs.toArray();
    for (const QJsonValue &paragraph : paragraphList) {
        if (!paragraph.isArray())
            continue;
        const QJsonArray pieces = paragraph.toArray();
        for (const QJsonValue &piece : pieces) {
            if (piece.isObject())
                text += piece.toObject().value(QLatin1String("tgt")).toString();
        }
    }
    return text;
}

void QTranslateEngine::OnRequestFinish()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    // Deletion has to wait for the event loop, because the reply is still emitting finished()
    // here. The deadline timer has the reply as its context and goes with it.
    reply->deleteLater();

    QString result;
    // An abort by either time limit also ends in finished(), with an error set, and so leaves the
    // result empty.
    if (reply->error() == QNetworkReply::NoError)
        result = ParseTranslation(QString::fromUtf8(reply->readAll()));

    bool ok = false;
    qulonglong seq = reply->property(kSeqProperty).toULongLong(&ok);
    if (!ok)
        seq = 0;
    emit onTranslateResult(result, seq);
}

} // namespace ZRASR

#include "ServiceConfig.h"

#include <QRandomGenerator>
#include <QUuid>

namespace {

QString RandomText(int length, const QString &alphabet)
{
    QString text;
    text.reserve(length);
    // bounded(n) yields 0 to n-1, so each index is valid, provided the alphabet isn't empty.
    for (int i = 0; i < length; ++i)
        text.append(alphabet.at(QRandomGenerator::system()->bounded(alphabet.size())));
    return text;
}

} // namespace

QString ServiceConfig::httpBase() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(httpPort);
}

QString ServiceConfig::wsBase() const
{
    return QStringLiteral("ws://127.0.0.1:%1").arg(wsPort);
}

void ServiceConfig::generateSecrets()
{
    const QString hex = QStringLiteral("0123456789abcdef");
    const QString alnum = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    zrAppKey = RandomText(16, hex);
    zrAppSecret = RandomText(32, alnum);
    pqAppId = QStringLiteral("parlane-fake-demo-") + RandomText(1, QStringLiteral("123456789"));
    pqAppKey = QUuid::createUuid().toString(QUuid::WithoutBraces);
    translateSecret = RandomText(21, alnum + QStringLiteral("!$*+-./:@^_~"));
    liveToken = RandomText(24, alnum);
}

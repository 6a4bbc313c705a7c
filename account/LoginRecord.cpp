/*
 * Turns a login record into one TAB-separated history line and back. Serialize and Parse share one
 * field order, so a change to either must be matched in the other and in the field count. Parse
 * leaves the cookie string and the logged-in flag as they were.
 */
#include "LoginRecord.h"

#include <QStringList>

namespace {

const QChar kSeparator = QLatin1Char('\t');
constexpr int kFieldCount = 7;
// Stand-ins that keep an empty spare text visible in a line.
const QString kEmptySpare1 = QStringLiteral("a");
const QString kEmptySpare2 = QStringLiteral("b");

} // namespace

void LoginRecord::Clear()
{
    *this = LoginRecord();
}

void LoginRecord::Set(const QString &userName, const QString &spareText1, bool autoLogin, const QString &userId,
                      const QString &token, int number, const QString &spareText2, const QString &cookieString,
                      bool loggedIn)
{
    this->userId = userId;
    this->userName = userName;
    this->spareText1 = spareText1;
    this->token = token;
    this->spareText2 = spareText2;
    this->autoLogin = autoLogin;
    this->number = number;
    this->cookieString = cookieString;
    this->loggedIn = loggedIn;
}

bool LoginRecord::Parse(const QString &line)
{
    if (line.isEmpty())
        return false;
    // Empty parts must be kept: a record without a token still has to yield seven fields.
    const QStringList fields = line.split(kSeparator, Qt::KeepEmptyParts);
    if (fields.size() != kFieldCount)
        return false;

    userId = fields.at(0);
    spareText1 = fields.at(1) == kEmptySpare1 ? QString() : fields.at(1);
    autoLogin = fields.at(2) == QLatin1String("1");
    token = fields.at(3);
    // Text that is not a number gives 0 and does not reject the line.
    number = fields.at(4).toInt();
    spareText2 = fields.at(5) == kEmptySpare2 ? QString() : fields.at(5);
    userName = fields.at(6).isEmpty() ? userId : fields.at(6);
    return true;
}

QString LoginRecord::Serialize() const
{
    // Values go in unescaped, so callers must keep TABs and line feeds out of them.
    const QStringList fields = {
        userId,
        spareText1.isEmpty() ? kEmptySpare1 : spareText1,
        autoLogin ? QStringLiteral("1") : QStringLiteral("0"),
        token,
        QString::number(number),
        spareText2.isEmpty() ? kEmptySpare2 : spareText2,
        userName,
    };
    return fields.join(kSeparator);
}

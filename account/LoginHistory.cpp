#include "LoginHistory.h"

#include "AppUtils.h"
#include "TokenProtection.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <QtDebug>

#include <algorithm>

namespace {

const char kHistoryFileName[] = "loginhistory.dat";
const QChar kLineEnd = QLatin1Char('\n');

// A file can only be read with the table it was written with.
constexpr unsigned char kRotationTable[15] = {
    0x5a, 0x13, 0xc7, 0x2e, 0x91, 0x6b, 0x04, 0xf3, 0x38, 0xad, 0x72, 0x1f, 0xe6, 0x49, 0xb5,
};

int RotationAt(int index)
{
    return kRotationTable[index % int(sizeof(kRotationTable))] & 7;
}

unsigned char RotateRight(unsigned char byte, int k)
{
    return k == 0 ? byte : static_cast<unsigned char>((byte >> k) | (byte << (8 - k)));
}

unsigned char RotateLeft(unsigned char byte, int k)
{
    return k == 0 ? byte : static_cast<unsigned char>((byte << k) | (byte >> (8 - k)));
}

// The token as it rests in the file: sealed, or empty when it cannot be
// sealed, since it is never written in the clear.
QString TokenForFile(const QString &token)
{
    if (token.isEmpty())
        return QString();
    QString sealed;
    if (!ProtectToken(token, &sealed))
        qWarning("Login history: the login token could not be protected and is not stored");
    return sealed;
}

// A sealed token that does not open (another machine's file, a lost key
// file) is dropped, so the user signs in again. A token without the sealed
// prefix was written in the clear and is sealed at the next save.
QString TokenFromFile(const QString &stored)
{
    if (!IsProtectedToken(stored))
        return stored;
    QString token;
    UnprotectToken(stored, &token);
    return token;
}

} // namespace

QByteArray ScrambleHistory(const QByteArray &bytes)
{
    QByteArray out(bytes);
    for (int i = 0; i < out.size(); ++i)
        out[i] = char(RotateRight(static_cast<unsigned char>(out.at(i)), RotationAt(i)));
    return out;
}

QByteArray UnscrambleHistory(const QByteArray &bytes)
{
    QByteArray out(bytes);
    for (int i = 0; i < out.size(); ++i)
        out[i] = char(RotateLeft(static_cast<unsigned char>(out.at(i)), RotationAt(i)));
    return out;
}

LoginHistory::LoginHistory(const QString &filePath)
    : m_filePath(filePath)
{
}

QString LoginHistory::DefaultFilePath()
{
    return GetUserDataFolder() + QLatin1String(kHistoryFileName);
}

void LoginHistory::Load()
{
    LoadInto(m_records);
}

bool LoginHistory::GetNewest(LoginRecord &out) const
{
    if (m_records.isEmpty())
        return false;
    out = m_records.first();
    return true;
}

bool LoginHistory::Add(const LoginRecord &record)
{
    QList<LoginRecord> working;
    if (!LoadInto(working))
        working = m_records;

    working.erase(std::remove_if(working.begin(), working.end(),
                                 [&record](const LoginRecord &r) { return r.userId == record.userId; }),
                  working.end());
    working.prepend(record);

    const bool saved = SaveList(working);
    m_records = working;
    return saved;
}

bool LoginHistory::ClearNewestAutoLogin()
{
    QList<LoginRecord> working;
    if (!LoadInto(working))
        return false;
    if (working.isEmpty() || !working.first().autoLogin)
        return true;

    working.first().autoLogin = false;
    const bool saved = SaveList(working);
    m_records = working;
    return saved;
}

bool LoginHistory::ReadFile(QString &text) const
{
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    text = QString::fromUtf8(UnscrambleHistory(HexToBytes(file.readAll())));
    return true;
}

bool LoginHistory::LoadInto(QList<LoginRecord> &list) const
{
    list.clear();
    QString text;
    if (!ReadFile(text))
        return false;

    const QStringList lines = text.split(kLineEnd, Qt::KeepEmptyParts);
    for (const QString &line : lines) {
        LoginRecord record;
        if (!record.Parse(line))
            continue;
        record.token = TokenFromFile(record.token);
        list.append(record);
    }
    return true;
}

bool LoginHistory::SaveList(const QList<LoginRecord> &list) const
{
    // Every sealed token in the file needs that key: rewriting the file now
    // would drop them all.
    if (TokenKeyUnusable()) {
        qWarning("Login history: not saved while the key file %s cannot be read", qPrintable(TokenKeyFile()));
        return false;
    }
    QString text;
    for (LoginRecord record : list) {
        record.token = TokenForFile(record.token);
        text += record.Serialize();
        text += kLineEnd;
    }
    return WriteFile(text);
}

// Written through a temporary file that replaces the old one whole, so a
// failed write leaves the previous history in place. Only the user may read
// the file.
bool LoginHistory::WriteFile(const QString &text) const
{
    const QByteArray hex = ScrambleHistory(text.toUtf8()).toHex();

    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(hex) != hex.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

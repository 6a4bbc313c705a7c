/*
 * Builds the program's folder paths, keeps a lasting device id and computes digests and encodings.
 * The id draws on most of the rest: GetDeviceId() looks for guid.dat in the application folder,
 * then in the user's, and only when both yield nothing makes an id out of Md5Hex() and
 * ComputeCheckDigit() and stores it.
 */
#include "AppUtils.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QUrl>
#include <QUuid>

namespace {

const char kDeviceIdFile[] = "guid.dat";

// A missing, unreadable or empty file gives the same empty string, which GetDeviceId() takes as
// "no id here".
QString ReadDeviceIdFile(const QString &path)
{
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    return QString::fromUtf8(file.readAll());
}

bool WriteDeviceIdFile(const QString &path, const QString &id)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    const QByteArray bytes = id.toUtf8();
    const bool written = file.write(bytes) == bytes.size();
    file.close();
    // write() may only have filled a buffer, so a full disk can show first when close() flushes
    // it; the error is therefore read after closing.
    return written && file.error() == QFileDevice::NoError;
}

// The MD5 text has 32 hexadecimal digits; the first 16 are kept and their check digit goes in
// front, so an id has 17 characters.
QString NewDeviceId()
{
    const QString uuid = QUuid::createUuid().toString();
    const QString digits = Md5Hex(uuid).left(16);
    return ComputeCheckDigit(digits) + digits;
}

// A character that is no hexadecimal digit counts as 0, so HexToBytes() has no way to report bad
// input.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

} // namespace

void EnsureTrailingSlash(QString &path)
{
    // An empty path stays empty: a slash added to it would name the root folder.
    if (path.isEmpty())
        return;
    const QChar last = path.at(path.size() - 1);
    if (last != QLatin1Char('/') && last != QLatin1Char('\\'))
        path.append(QLatin1Char('/'));
}

QString GetApplicationFolder()
{
    QString folder = QCoreApplication::applicationDirPath();
    EnsureTrailingSlash(folder);
    return folder;
}

QString GetUserDataFolder()
{
    const QStringList locations = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    QString folder = locations.isEmpty() ? QString() : locations.first();
    EnsureTrailingSlash(folder);
    folder += QStringLiteral("Vesker/Parlane/");
    QDir dir(folder);
    if (!dir.exists())
        dir.mkpath(QStringLiteral("."));
    return folder;
}

// The id lives beside the executable. Installed programs often sit in a
// folder the user cannot write; the id then lives in the per-user folder so
// that it stays the same from one call to the next.
QString GetDeviceId()
{
    const QString appPath = GetApplicationFolder() + QLatin1String(kDeviceIdFile);
    QString id = ReadDeviceIdFile(appPath);
    if (!id.isEmpty())
        return id;

    const QString userPath = GetUserDataFolder() + QLatin1String(kDeviceIdFile);
    id = ReadDeviceIdFile(userPath);
    if (!id.isEmpty())
        return id;

    id = NewDeviceId();
    if (!WriteDeviceIdFile(appPath, id)) {
        // A failed write can leave a partial file. The next call reads this path first and would
        // take the fragment for the id, ahead of the one in the user's folder.
        QFile::remove(appPath);
        WriteDeviceIdFile(userPath, id);
    }
    return id;
}

// Sums the Latin-1 codes and writes the remainder by 16 as one lowercase hexadecimal digit. For
// "19" that is 49 + 57 = 106, remainder 10, so 'a'. Characters outside Latin-1 add 0.
QChar ComputeCheckDigit(const QString &digits)
{
    int sum = 0;
    for (const QChar c : digits)
        sum += c.toLatin1() & 0xff;
    const int r = sum % 16;
    return r <= 9 ? QChar('0' + r) : QChar('a' + (r - 10));
}

// The version is compiled into each program as the resource
// ":/version/FileVersion"; a program without it has no version ("").
QString GetFileVersion()
{
    QFile file(QStringLiteral(":/version/FileVersion"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll()).trimmed();
}

// Unlike the skins and style folders, this path has no trailing slash.
QString GetModelFolder()
{
    return GetApplicationFolder() + QStringLiteral("asrmodel");
}

QString GetSkinsFolder()
{
    return GetApplicationFolder() + QStringLiteral("skins/");
}

QString GetStyleFolder()
{
    return GetApplicationFolder() + QStringLiteral("style/");
}

QString Md5Hex(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    // Only the bytes before the first NUL are hashed, as for a C string.
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

QByteArray HexToBytes(const QByteArray &hex)
{
    // Two digits make one byte, so "1f" gives 1 * 16 + 15 = 31. The last digit of an odd-length
    // input is dropped: "abc" gives the single byte 0xab.
    QByteArray out(hex.size() / 2, '\0');
    for (int i = 0; i < out.size(); ++i)
        out[i] = char(HexValue(hex.at(2 * i)) * 16 + HexValue(hex.at(2 * i + 1)));
    return out;
}

QByteArray HmacSha1(const QByteArray &message, const QByteArray &key)
{
    constexpr int kBlock = 64;
    // HMAC needs a key of exactly one block. A longer key is replaced by its 20-byte hash, then
    // whatever is short of 64 bytes is filled with zeros (44 in that case); a key of 64 bytes is
    // used as it is.
    QByteArray k = key.size() > kBlock ? QCryptographicHash::hash(key, QCryptographicHash::Sha1) : key;
    k.append(QByteArray(kBlock - k.size(), '\0'));
    QByteArray inner(kBlock, '\x36');
    QByteArray outer(kBlock, '\x5c');
    for (int i = 0; i < kBlock; ++i) {
        inner[i] = char(inner.at(i) ^ k.at(i));
        outer[i] = char(outer.at(i) ^ k.at(i));
    }
    const QByteArray innerHash = QCryptographicHash::hash(inner + message, QCryptographicHash::Sha1);
    return QCryptographicHash::hash(outer + innerHash, QCryptographicHash::Sha1);
}

QString PercentEncode(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>

// Stateless helpers shared by both programs: folders beside the executable
// and per user, the device id, the program's file version and the digests.
// Every call reads the file system again; all may be called from any thread.

void EnsureTrailingSlash(QString &path);

QString GetApplicationFolder();
QString GetUserDataFolder();
QString GetDeviceId();
QChar ComputeCheckDigit(const QString &digits);
QString GetFileVersion();
QString GetModelFolder();
QString GetSkinsFolder();
QString GetStyleFolder();

QString Md5Hex(const QString &text);
QByteArray HexToBytes(const QByteArray &hex);
QByteArray HmacSha1(const QByteArray &message, const QByteArray &key);

// UTF-8 bytes of the text; A-Z, a-z, 0-9, "-", ".", "_" and "~" are kept,
// every other byte becomes "%" and two uppercase hexadecimal digits.
QString PercentEncode(const QString &text);

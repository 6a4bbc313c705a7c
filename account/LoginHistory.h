#pragma once

#include "LoginRecord.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The users who signed in on this machine, newest first, one record per
// user id, kept in "loginhistory.dat" in the per-user data folder.
//
// On disk the records are history lines, each followed by a line feed,
// whose UTF-8 bytes are rotated by a fixed table and written as lowercase
// hexadecimal. The login token of each record is sealed (TokenProtection.h)
// before it is written and opened again when it is read.
//
// The file is the reference: Add and ClearNewestAutoLogin read it again
// first, so records another run wrote in the meantime are kept.
class LoginHistory
{
public:
    explicit LoginHistory(const QString &filePath = DefaultFilePath());

    static QString DefaultFilePath();
    QString FilePath() const { return m_filePath; }

    // Replaces the list with the file's records; an unreadable file leaves
    // the list empty.
    void Load();

    const QList<LoginRecord> &Records() const { return m_records; }

    // False for an empty history; otherwise copies the newest record.
    bool GetNewest(LoginRecord &out) const;

    // Puts the record first, dropping any older record of the same user.
    // The list in memory changes even when the file cannot be written; the
    // result then is false.
    bool Add(const LoginRecord &record);

    // Clears the automatic-login flag of the newest record. False when the
    // file cannot be read or written.
    bool ClearNewestAutoLogin();

private:
    bool ReadFile(QString &text) const;
    bool LoadInto(QList<LoginRecord> &list) const;
    bool SaveList(const QList<LoginRecord> &list) const;
    bool WriteFile(const QString &text) const;

    QString m_filePath;
    QList<LoginRecord> m_records;
};

// The byte rotation of the history file: byte i is rotated right within its
// 8 bits by a key taken from a fixed table (ScrambleHistory), or left by the
// same key (UnscrambleHistory).
QByteArray ScrambleHistory(const QByteArray &bytes);
QByteArray UnscrambleHistory(const QByteArray &bytes);

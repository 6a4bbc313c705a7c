#pragma once

#include <QString>

// One user of the login history, and the signed-in session of the login
// manager. The cookie string and the logged-in flag live in memory only.
struct LoginRecord
{
    QString userId;
    QString userName;      // read back as the user id when empty
    QString spareText1;
    QString token;         // token for automatic login
    QString spareText2;
    bool autoLogin = false;
    int number = 0;
    QString cookieString;  // "name:value" pairs joined by ";"
    bool loggedIn = false;

    void Clear();
    void Set(const QString &userName, const QString &spareText1, bool autoLogin, const QString &userId,
             const QString &token, int number, const QString &spareText2, const QString &cookieString,
             bool loggedIn);

    // A history line: seven TAB-separated fields, no line end. Parse leaves
    // the record untouched and returns false for a line it cannot use.
    bool Parse(const QString &line);
    QString Serialize() const;
};

#pragma once

#include <QString>

// The identities and secrets the fake services accept, and the addresses
// they listen on. Keys and secrets are made fresh for every run; the
// settings file hands them to Parlane.
struct ServiceConfig
{
    quint16 httpPort = 0;
    quint16 wsPort = 0;

    QString zrAppKey;        // 16 hexadecimal digits
    QString zrAppSecret;     // 32 letters and digits
    QString pqAppId;         // lowercase words joined by hyphens, ending in a digit
    QString pqAppKey;        // UUID form
    QString translateClient = QStringLiteral("tarvix");
    QString translateKeyFrom = QStringLiteral("pc.zrlumet");
    QString translateSecret; // 21 printable characters
    QString accountKeyFrom = QStringLiteral("pc.zrlumet");

    QString loginToken;      // the token automatic login accepts
    QString userId;
    QString userName;

    QString currentVersion;  // the version the manifest names without an update
    QString offeredVersion;  // empty: no newer version is published
    QString installerMarker; // file the served installer appends a line to
    QString updatePublicKey; // Base64 of the raw Ed25519 public key
    QString liveCurrentVersion; // the version ParlaneLive's manifest names

    QString liveCode = QStringLiteral("123456");       // the accepted live code
    QString endedLiveCode = QStringLiteral("000206");  // the code of a live that has ended
    double liveConferenceId = 1234567;
    QString liveToken;       // the connect token of the accepted code

    QString httpBase() const;
    QString wsBase() const;

    // Fresh keys and secrets.
    void generateSecrets();
};

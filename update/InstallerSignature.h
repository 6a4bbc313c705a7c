#pragma once

#include <QByteArray>
#include <QString>

// Checks that a downloaded installer comes from our publisher: a detached
// Ed25519 signature (64 raw bytes) over the whole file, made with the
// publisher's key, whose public half (32 raw bytes) the program trusts.
class InstallerSignature
{
public:
    static constexpr int PublicKeySize = 32;
    static constexpr int SignatureSize = 64;

    explicit InstallerSignature(const QByteArray &publicKey);

    // False when the key is not a usable Ed25519 public key; nothing then
    // verifies.
    bool hasKey() const { return m_publicKey.size() == PublicKeySize; }

    bool verify(const QByteArray &data, const QByteArray &signature) const;
    bool verifyFile(const QString &path, const QByteArray &signature) const;

private:
    QByteArray m_publicKey;
};

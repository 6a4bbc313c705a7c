#pragma once

#include <QByteArray>

typedef struct evp_pkey_st EVP_PKEY;

// A fresh Ed25519 key pair that signs the installers the fake update
// service publishes.
class Ed25519Signer
{
public:
    Ed25519Signer();
    ~Ed25519Signer();

    Ed25519Signer(const Ed25519Signer &) = delete;
    Ed25519Signer &operator=(const Ed25519Signer &) = delete;

    bool isValid() const { return m_key != nullptr; }
    // The 32 raw bytes of the public key.
    QByteArray publicKey() const;
    // The 64 raw bytes of the signature over the data; empty on failure.
    QByteArray sign(const QByteArray &data) const;

private:
    EVP_PKEY *m_key = nullptr;
};

/*
 * Signs test data with a throwaway Ed25519 key, so update checks can run against real signatures.
 * The key is made in the constructor and lives as long as the object; a failure there leaves it
 * null, and the methods then return empty arrays.
 */
#pragma once

#include <QByteArray>

#include <openssl/evp.h>

// A fresh Ed25519 key pair for one test: signs data and hands out the raw
// public key the way the update settings carry it.
class TestSigner
{
public:
    TestSigner()
    {
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        if (ctx && EVP_PKEY_keygen_init(ctx) == 1)
            EVP_PKEY_keygen(ctx, &m_key);
        EVP_PKEY_CTX_free(ctx);
    }
    ~TestSigner() { EVP_PKEY_free(m_key); }

    // The object owns its key, and a copy would free it a second time.
    TestSigner(const TestSigner &) = delete;
    TestSigner &operator=(const TestSigner &) = delete;

    bool isValid() const { return m_key != nullptr; }

    QByteArray publicKey() const
    {
        // Sized for a raw Ed25519 key; the call reports the length it wrote.
        QByteArray raw(32, '\0');
        size_t size = static_cast<size_t>(raw.size());
        if (!m_key || EVP_PKEY_get_raw_public_key(m_key, reinterpret_cast<unsigned char *>(raw.data()), &size) != 1)
            return QByteArray();
        raw.resize(static_cast<int>(size));
        return raw;
    }

    QByteArray publicKeyBase64() const { return publicKey().toBase64(); }

    QByteArray sign(const QByteArray &data) const
    {
        QByteArray signature(64, '\0');
        size_t size = static_cast<size_t>(signature.size());
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        // Ed25519 hashes internally, so no digest is named, and the data is signed in one call
        // giving 64 bytes.
        const bool ok = ctx && m_key
            && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, m_key) == 1
            && EVP_DigestSign(ctx, reinterpret_cast<unsigned char *>(signature.data()), &size,
                              reinterpret_cast<const unsigned char *>(data.constData()),
                              static_cast<size_t>(data.size())) == 1;
        EVP_MD_CTX_free(ctx);
        return ok ? signature.left(static_cast<int>(size)) : QByteArray();
    }

private:
    EVP_PKEY *m_key = nullptr;
};

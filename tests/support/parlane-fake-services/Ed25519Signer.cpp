/*
 * Makes an Ed25519 key pair in memory with OpenSSL and signs byte arrays with it; a failed step
 * leaves a null key or an empty result.
 */
#include "Ed25519Signer.h"

#include <openssl/evp.h>

Ed25519Signer::Ed25519Signer()
{
    EVP_PKEY_CTX *context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    if (context && EVP_PKEY_keygen_init(context) == 1 && EVP_PKEY_keygen(context, &m_key) != 1)
        m_key = nullptr;
    EVP_PKEY_CTX_free(context);
}

Ed25519Signer::~Ed25519Signer()
{
    EVP_PKEY_free(m_key);
}

QByteArray Ed25519Signer::publicKey() const
{
    QByteArray raw(32, '\0');
    size_t size = size_t(raw.size());
    // size goes in as the room in the buffer and comes back as the bytes written.
    if (!m_key || EVP_PKEY_get_raw_public_key(m_key, reinterpret_cast<unsigned char *>(raw.data()), &size) != 1)
        return QByteArray();
    raw.resize(int(size));
    return raw;
}

QByteArray Ed25519Signer::sign(const QByteArray &data) const
{
    QByteArray signature(64, '\0');
    size_t size = size_t(signature.size());
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    // Ed25519 does its own hashing, so the digest argument is null and one EVP_DigestSign() call
    // takes the whole data.
    const bool signedOk = context && m_key && EVP_DigestSignInit(context, nullptr, nullptr, nullptr, m_key) == 1
        && EVP_DigestSign(context, reinterpret_cast<unsigned char *>(signature.data()), &size,
                          reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size()))
            == 1;
    EVP_MD_CTX_free(context);
    return signedOk ? signature.left(int(size)) : QByteArray();
}

/*
 * Verifies a detached Ed25519 signature with OpenSSL, over bytes in memory or over a file, which
 * verifyFile() loads whole and passes to verify(). Every failure on the way, from a bad key to an
 * unreadable file, comes back as plain false.
 */
#include "InstallerSignature.h"

#include <QFile>

#include <openssl/evp.h>

#include <memory>

namespace {

struct PKeyDeleter
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};

struct MdCtxDeleter
{
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};

} // namespace

// A key of any other size is stored as empty, so verify() stops before it reaches OpenSSL.
InstallerSignature::InstallerSignature(const QByteArray &publicKey)
    : m_publicKey(publicKey.size() == PublicKeySize ? publicKey : QByteArray())
{
}

bool InstallerSignature::verify(const QByteArray &data, const QByteArray &signature) const
{
    if (!hasKey() || signature.size() != SignatureSize)
        return false;

    std::unique_ptr<EVP_PKEY, PKeyDeleter> key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr,
        reinterpret_cast<const unsigned char *>(m_publicKey.constData()),
        static_cast<size_t>(m_publicKey.size())));
    if (!key)
        return false;

    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
    // Ed25519 does its own hashing, so no digest is named and the data must go through in one
    // call.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;

    // The call can also return a negative value on error; only 1 counts as verified.
    return EVP_DigestVerify(ctx.get(),
                            reinterpret_cast<const unsigned char *>(signature.constData()),
                            static_cast<size_t>(signature.size()),
                            reinterpret_cast<const unsigned char *>(data.constData()),
                            static_cast<size_t>(data.size())) == 1;
}

bool InstallerSignature::verifyFile(const QString &path, const QByteArray &signature) const
{
    if (!hasKey())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = file.readAll();
    // readAll() returns whatever it got before a read error, so the error must be asked for.
    if (file.error() != QFileDevice::NoError)
        return false;
    return verify(data, signature);
}

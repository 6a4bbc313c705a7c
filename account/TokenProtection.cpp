/*
 * Turns a token into one line of sealed text and back, under a 32-byte key kept in its own file.
 * Sealing reads the key file if one exists and fails if it cannot; a key is made only when nothing
 * has the file's name. Opening never makes a key, so it fails without the file. Both directions
 * share the layout nonce, ciphertext, tag and the same additional data, so a change to one needs
 * the same change in the other. The key is read from disk at each call.
 */
#include "TokenProtection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <memory>
#include <unistd.h>

namespace {

constexpr int kKeySize = 32;
// Part of the stored layout, like the tag size: UnprotectToken() cuts the decoded bytes by both,
// so changing either makes tokens sealed earlier unreadable.
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;
const char kKeyFileName[] = "login.key";
// Binds a sealed text to its format version.
const char kAad[] = "p1";

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext NewContext()
{
    return CipherContext(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
}

const unsigned char *Bytes(const QByteArray &data)
{
    return reinterpret_cast<const unsigned char *>(data.constData());
}

unsigned char *Bytes(QByteArray &data)
{
    return reinterpret_cast<unsigned char *>(data.data());
}

bool ReadKey(const QString &path, QByteArray *key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // One byte more than a key is asked for, so a file that is too long is noticed: 33 bytes read
    // means refusal, not a silently shortened key.
    const QByteArray bytes = file.read(kKeySize + 1);
    if (bytes.size() != kKeySize)
        return false;
    *key = bytes;
    return true;
}

bool EnsureKeyFolder(const QString &folder)
{
    QDir dir(folder);
    if (dir.exists())
        return true;
    if (!dir.mkpath(QStringLiteral(".")))
        return false;
    // Reached only for a folder made here; one that existed returns above with its permissions
    // unchanged.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return true;
}

// Writes a fresh key to a private temporary file (mode 0600) and links it
// to the key file's name, so the key file appears complete or not at all.
// When another process made a key first, that key wins and is used here.
// Only called when no key file exists: an existing one is never replaced.
bool CreateKey(const QString &path, QByteArray *key)
{
    const QString folder = TokenKeyFolder();
    if (!EnsureKeyFolder(folder))
        return false;

    QByteArray fresh(kKeySize, '\0');
    if (RAND_bytes(Bytes(fresh), fresh.size()) != 1)
        return false;

    // The temporary file lies in the key file's folder because link() cannot cross file systems.
    QTemporaryFile temp(folder + QLatin1String(kKeyFileName) + QStringLiteral(".XXXXXX"));
    if (!temp.open())
        return false;
    temp.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The bytes must reach the disk before the name appears: flush() empties Qt's buffer, fsync()
    // the system's. Otherwise a crash could leave a short key file that ReadKey() refuses.
    if (temp.write(fresh) != fresh.size() || !temp.flush() || ::fsync(temp.handle()) != 0)
        return false;

    const QByteArray tempName = QFile::encodeName(temp.fileName());
    const QByteArray keyName = QFile::encodeName(path);
    // Unlike a rename, link() fails when the name is taken. The temporary name goes with temp; the
    // linked key file stays.
    if (::link(tempName.constData(), keyName.constData()) == 0) {
        *key = fresh;
        return true;
    }
    if (errno != EEXIST)
        return false;
    return ReadKey(path, key);
}

// Something, a link included, has the key file's name.
bool KeyFileExists(const QString &path)
{
    const QFileInfo info(path);
    // exists() follows links and is false for a dangling one, whose name is taken all the same.
    return info.exists() || info.isSymLink();
}

} // namespace

QString TokenKeyFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder + QStringLiteral("Vesker/Parlane/");
}

QString TokenKeyFile()
{
    return TokenKeyFolder() + QLatin1String(kKeyFileName);
}

bool IsProtectedToken(const QString &text)
{
    return text.startsWith(QLatin1String(kProtectedTokenPrefix));
}

bool TokenKeyUnusable()
{
    const QString keyFile = TokenKeyFile();
    QByteArray key;
    return KeyFileExists(keyFile) && !ReadKey(keyFile, &key);
}

bool ProtectToken(const QString &token, QString *sealed)
{
    sealed->clear();

    QByteArray key;
    const QString keyFile = TokenKeyFile();
    if (KeyFileExists(keyFile)) {
        // A key that cannot be read now may be readable again later (a
        // permission, a passing read error): replacing it would lose every
        // token sealed with it.
        if (!ReadKey(keyFile, &key)) {
            qWarning("Login history: the key file %s cannot be read as a key; it is kept",
                     qPrintable(keyFile));
            return false;
        }
    } else if (!CreateKey(keyFile, &key)) {
        return false;
    }

    // A fresh nonce for each sealing: GCM loses its protection when one repeats under the same
    // key.
    QByteArray nonce(kNonceSize, '\0');
    if (RAND_bytes(Bytes(nonce), nonce.size()) != 1)
        return false;

    const QByteArray plain = token.toUtf8();
    QByteArray cipher(plain.size() + EVP_MAX_BLOCK_LENGTH, '\0');
    QByteArray tag(kTagSize, '\0');
    int length = 0;
    int finalLength = 0;

    const CipherContext context = NewContext();
    // OpenSSL needs this order: cipher, nonce length, key and nonce, additional data (null
    // output), text, final, and only then the tag.
    if (!context
        || EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1
        || EVP_EncryptInit_ex(context.get(), nullptr, nullptr, Bytes(key), Bytes(nonce)) != 1
        || EVP_EncryptUpdate(context.get(), nullptr, &length,
                             reinterpret_cast<const unsigned char *>(kAad), int(sizeof(kAad) - 1)) != 1
        || EVP_EncryptUpdate(context.get(), Bytes(cipher), &length, Bytes(plain), plain.size()) != 1
        || EVP_EncryptFinal_ex(context.get(), Bytes(cipher) + length, &finalLength) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, Bytes(tag)) != 1) {
        return false;
    }
    // length counts the text alone, the text call having overwritten the count of the additional
    // data. A 40-byte token gives 40 + 0, so 12 + 40 + 16 = 68 bytes go into Base64.
    cipher.truncate(length + finalLength);

    *sealed = QLatin1String(kProtectedTokenPrefix) + QString::fromLatin1((nonce + cipher + tag).toBase64());
    return true;
}

bool UnprotectToken(const QString &sealed, QString *token)
{
    token->clear();
    if (!IsProtectedToken(sealed))
        return false;

    const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        sealed.mid(int(sizeof(kProtectedTokenPrefix) - 1)).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // 28 bytes are the least, those of a sealed empty token; with fewer, the cuts below would
    // overlap.
    if (!decoded || decoded.decoded.size() < kNonceSize + kTagSize)
        return false;

    QByteArray key;
    if (!ReadKey(TokenKeyFile(), &key))
        return false;

    const QByteArray &data = decoded.decoded;
    const QByteArray nonce = data.left(kNonceSize);
    QByteArray tag = data.right(kTagSize);
    const QByteArray cipher = data.mid(kNonceSize, data.size() - kNonceSize - kTagSize);
    QByteArray plain(cipher.size() + EVP_MAX_BLOCK_LENGTH, '\0');
    int length = 0;
    int finalLength = 0;

    const CipherContext context = NewContext();
    // The tag must be set before the final call, which checks it.
    if (!context
        || EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1
        || EVP_DecryptInit_ex(context.get(), nullptr, nullptr, Bytes(key), Bytes(nonce)) != 1
        || EVP_DecryptUpdate(context.get(), nullptr, &length,
                             reinterpret_cast<const unsigned char *>(kAad), int(sizeof(kAad) - 1)) != 1
        || EVP_DecryptUpdate(context.get(), Bytes(plain), &length, Bytes(cipher), cipher.size()) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, Bytes(tag)) != 1
        || EVP_DecryptFinal_ex(context.get(), Bytes(plain) + length, &finalLength) != 1) {
        // plain may already hold decrypted bytes here, but they are not authenticated, so they are
        // dropped and *token stays empty.
        return false;
    }
    plain.truncate(length + finalLength);
    *token = QString::fromUtf8(plain);
    return true;
}

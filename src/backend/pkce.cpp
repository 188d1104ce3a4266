/*
 * Makes the two values of an OAuth PKCE exchange (RFC 7636): a random verifier, and the SHA-256
 * challenge derived from it.
 */
#include "backend/pkce.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QRandomGenerator>
#include <array>

namespace velmora::backend {

QString makeCodeVerifier()
{
    // 14 words of 4 bytes become 112 hex digits, within the 43 to 128 characters PKCE allows.
    std::array<quint32, 14> words; // 56 bytes
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray bytes(reinterpret_cast<const char*>(words.data()), 56);
    return QString::fromLatin1(bytes.toHex());
}

QString codeChallenge(const QString& verifier)
{
    const QByteArray digest =
        QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(
        digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace velmora::backend

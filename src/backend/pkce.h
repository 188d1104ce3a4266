#pragma once

#include <QString>

namespace velmora::backend {

// 56 bytes from the system's secure random source as 112 lower-case hex digits.
QString makeCodeVerifier();

// base64url(SHA-256(verifier)) without padding: 43 characters.
QString codeChallenge(const QString& verifier);

} // namespace velmora::backend

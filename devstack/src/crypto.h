#pragma once

#include <optional>
#include <string>

namespace devstack::crypto {

std::string base64url(const std::string& bytes);
std::optional<std::string> base64url_decode(const std::string& text);
std::string sha256(const std::string& data); // raw digest
std::string sha256_hex(const std::string& data);
std::string hmac_sha256(const std::string& key, const std::string& data); // raw
std::string random_bytes(std::size_t n);
std::string random_token(std::size_t bytes); // base64url of fresh random bytes
bool equal_ct(const std::string& a, const std::string& b);

// Sealing keeps a secret readable by the server only (AES-256-GCM, base64url text).
std::string seal(const std::string& key_material, const std::string& plain);
std::optional<std::string> unseal(const std::string& key_material, const std::string& sealed);

} // namespace devstack::crypto

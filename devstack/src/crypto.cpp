/*
 * Encodes, hashes and seals byte strings on top of OpenSSL. seal derives a key with hmac_sha256,
 * takes a nonce from random_bytes, encrypts with AES-256-GCM and packs the result as base64url
 * text; unseal undoes those steps and gives nullopt when one fails. The two must agree on the key
 * label and the byte layout, or text sealed earlier stops opening. No state is kept between calls.
 */
#include "crypto.h"

#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <stdexcept>

namespace devstack::crypto {

namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Inverse of kAlphabet: 'a' gives 26 and '_' gives 63, so the offsets must change together with
// the table. Padding '=' gives -1.
int decode_char(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '-')
        return 62;
    if (c == '_')
        return 63;
    return -1;
}

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;
} // namespace

// Takes six bits at a time from the top of the pending ones and adds no padding. The byte 0x4D
// (01001101) gives 010011 = 19 'T', then the left-over 01 shifted to 010000 = 16 'Q', so "TQ".
std::string base64url(const std::string& bytes)
{
    std::string out;
    out.reserve((bytes.size() * 4 + 2) / 3);
    unsigned val = 0;
    int bits = 0;
    for (unsigned char c : bytes) {
        val = (val << 8) | c;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out.push_back(kAlphabet[(val >> bits) & 0x3F]);
        }
    }
    if (bits > 0)
        out.push_back(kAlphabet[(val << (6 - bits)) & 0x3F]);
    return out;
}

// Each character adds six bits and a byte leaves once eight are pending, so "TQ" gives one byte.
// Empty text decodes to an empty string, not nullopt.
std::optional<std::string> base64url_decode(const std::string& text)
{
    std::string out;
    unsigned val = 0;
    int bits = 0;
    for (char c : text) {
        int d = decode_char(c);
        if (d < 0)
            return std::nullopt;
        val = (val << 6) | static_cast<unsigned>(d);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((val >> bits) & 0xFF));
        }
    }
    if (bits >= 6) // a lone trailing character cannot be valid base64
        return std::nullopt;
    return out;
}

std::string sha256(const std::string& data)
{
    unsigned char md[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), md);
    return std::string(reinterpret_cast<char*>(md), sizeof md);
}

std::string sha256_hex(const std::string& data)
{
    static const char hex[] = "0123456789abcdef";
    std::string raw = sha256(data), out;
    for (unsigned char c : raw) {
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 0xF]);
    }
    return out;
}

std::string hmac_sha256(const std::string& key, const std::string& data)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(data.data()), data.size(), md, &len);
    return std::string(reinterpret_cast<char*>(md), len);
}

std::string random_bytes(std::size_t n)
{
    std::string out(n, '\0');
    // The buffer starts as zeros, so a failed call must throw rather than hand them out as random.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1)
        throw std::runtime_error("no secure random bytes available");
    return out;
}

std::string random_token(std::size_t bytes)
{
    return base64url(random_bytes(bytes));
}

bool equal_ct(const std::string& a, const std::string& b)
{
    // Only a length mismatch ends the comparison early; for equal lengths the time doesn't depend
    // on where the bytes differ.
    if (a.size() != b.size())
        return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string seal(const std::string& key_material, const std::string& plain)
{
    // HMAC-SHA256 yields exactly the 32 bytes AES-256 needs, whatever the length of key_material.
    const std::string key = hmac_sha256(key_material, "velmora-devstack-seal");
    // GCM must not see one nonce twice under the same key, so each call draws a new one.
    const std::string iv = random_bytes(12);
    CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    std::string out(plain.size(), '\0');
    unsigned char tag[16];
    int len = 0;
    if (!ctx ||
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                           reinterpret_cast<const unsigned char*>(key.data()),
                           reinterpret_cast<const unsigned char*>(iv.data())) != 1 ||
        EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len,
                          reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), nullptr, &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, tag) != 1)
        throw std::runtime_error("sealing failed");
    // Layout is nonce (12), ciphertext (as long as the plain text), tag (16). Five plain bytes
    // make 33 bytes, or 44 characters.
    return base64url(iv + out + std::string(reinterpret_cast<char*>(tag), 16));
}

std::optional<std::string> unseal(const std::string& key_material, const std::string& sealed)
{
    auto raw = base64url_decode(sealed);
    // 12 nonce bytes plus 16 tag bytes; exactly 28 is an empty plain text. The check also keeps
    // the size subtractions below from wrapping.
    if (!raw || raw->size() < 28)
        return std::nullopt;
    const std::string key = hmac_sha256(key_material, "velmora-devstack-seal");
    const std::string iv = raw->substr(0, 12);
    const std::string body = raw->substr(12, raw->size() - 28);
    std::string tag = raw->substr(raw->size() - 16);
    CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    std::string out(body.size(), '\0');
    int len = 0;
    // The tag has to be set before EVP_DecryptFinal_ex, which is the call that compares it. Until
    // that succeeds, out holds unverified bytes, so a wrong key or altered text ends in nullopt.
    if (!ctx ||
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                           reinterpret_cast<const unsigned char*>(key.data()),
                           reinterpret_cast<const unsigned char*>(iv.data())) != 1 ||
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len,
                          reinterpret_cast<const unsigned char*>(body.data()),
                          static_cast<int>(body.size())) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), nullptr, &len) != 1)
        return std::nullopt;
    return out;
}

} // namespace devstack::crypto

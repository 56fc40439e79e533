#include "common/Crypto/BlowCryptor/BlowCryptor.h"

// Blowfish is only reachable through the low-level calls or the legacy
// provider; the low-level calls need no provider set-up and are kept to this
// one file.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

namespace {

constexpr size_t kChunkSize = 64;                      // plain bytes per piece
constexpr size_t kPieceSize = 88;                      // Base64 characters per piece
constexpr size_t kMaxKeyLength = (BF_ROUNDS + 2) * 4;  // what Blowfish uses of a key
// Whole groups: 3 bytes become 4 characters.
constexpr size_t kEncodeStep = 3 * 16 * 1024;
constexpr size_t kDecodeStep = 4 * 16 * 1024;

bool isBase64Char(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Wipes key material when it goes out of scope.
template <typename T>
struct Wiped {
    T value{};
    ~Wiped() { OPENSSL_cleanse(&value, sizeof(value)); }
};

}  // namespace

std::string base64Encode(const void* bytes, size_t length) {
    std::string out;
    if (bytes == nullptr || length == 0) return out;
    out.resize((length + 2) / 3 * 4);
    auto* in = static_cast<const unsigned char*>(bytes);
    size_t written = 0;
    for (size_t offset = 0; offset < length; offset += kEncodeStep) {
        size_t n = std::min(kEncodeStep, length - offset);
        int made = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[written]), in + offset, static_cast<int>(n));
        if (made < 0) return {};
        written += static_cast<size_t>(made);
    }
    out.resize(written);
    return out;
}

std::vector<char> base64Decode(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0) return {};
    size_t padding = 0;
    if (text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    for (size_t i = 0; i < text.size() - padding; ++i) {
        if (!isBase64Char(static_cast<unsigned char>(text[i]))) return {};
    }
    std::vector<char> out((text.size() / 4) * 3);
    size_t written = 0;
    for (size_t offset = 0; offset < text.size(); offset += kDecodeStep) {
        size_t n = std::min(kDecodeStep, text.size() - offset);
        int made = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data() + written),
                                   reinterpret_cast<const unsigned char*>(text.data() + offset), static_cast<int>(n));
        if (made < 0) return {};
        written += static_cast<size_t>(made);
    }
    // EVP_DecodeBlock counts the padding as zero bytes.
    out.resize(written - padding);
    return out;
}

std::string blowEncrypt(const std::string& text, const std::string& key) { return blowEncrypt(text, key, 1); }

std::string blowDecrypt(const std::string& text, const std::string& key) { return blowEncrypt(text, key, 0); }

std::string blowEncrypt(const std::string& text, const std::string& key, int direction) {
    try {
        Wiped<BF_KEY> schedule;
        Wiped<std::array<unsigned char, 8>> chain;  // starts as eight zero bytes
        BF_set_key(&schedule.value, static_cast<int>(std::min(key.size(), kMaxKeyLength)),
                   reinterpret_cast<const unsigned char*>(key.c_str()));
        Wiped<std::array<unsigned char, kChunkSize>> in;
        Wiped<std::array<unsigned char, kChunkSize>> out;
        std::string result;

        if (direction != 0) {
            result.reserve((text.size() + kChunkSize - 1) / kChunkSize * kPieceSize);
            for (size_t offset = 0; offset < text.size(); offset += kChunkSize) {
                size_t n = std::min(kChunkSize, text.size() - offset);
                in.value.fill(0);
                out.value.fill(0);
                std::memcpy(in.value.data(), text.data() + offset, n);
                BF_cbc_encrypt(in.value.data(), out.value.data(), kChunkSize, &schedule.value, chain.value.data(),
                               BF_ENCRYPT);
                result += base64Encode(out.value.data(), kChunkSize);
            }
            return result;
        }

        bool ended = false;
        for (size_t offset = 0; offset < text.size(); offset += kPieceSize) {
            std::vector<char> piece = base64Decode(std::string_view(text).substr(offset, kPieceSize));
            if (piece.size() > kChunkSize) throw BlowCryptorException();
            if (piece.empty()) continue;
            in.value.fill(0);
            out.value.fill(0);
            std::memcpy(in.value.data(), piece.data(), piece.size());
            OPENSSL_cleanse(piece.data(), piece.size());
            // A trailing partial block is deciphered as a whole block of the
            // zeroed buffer; only PIECE.size() bytes are written.
            BF_cbc_encrypt(in.value.data(), out.value.data(), static_cast<long>(piece.size()), &schedule.value,
                           chain.value.data(), BF_DECRYPT);
            auto* begin = reinterpret_cast<const char*>(out.value.data());
            const size_t length = strnlen(begin, piece.size());
            if (!ended) result.append(begin, length);
            // A zero byte ends the plain text: later pieces hold what came
            // after it, which is not part of the text (they are still checked).
            ended = ended || length < piece.size();
        }
        return result;
    } catch (const BlowCryptorException&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw BlowCryptorException();
    }
}

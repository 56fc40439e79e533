/*
 * Computes MD5 digests of memory and files through OpenSSL's EVP interface and writes them as hex.
 * The file functions narrow down step by step, from URL to path to descriptor, and the descriptor
 * one does the reading; the in-memory ones all end in the pointer-and-length form.
 */
#include "desktop/KorvexMacToolkit/KXHash.h"

#include "common/ServiceCommon/hex_codec.h"
#include "desktop/KorvexMacToolkit/URLHelper.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>

namespace {

constexpr size_t kFileBlockSize = 4096;

struct DigestContextDeleter {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextDeleter>;

DigestContext newMd5() {
    DigestContext ctx(EVP_MD_CTX_new());
    // A context that fails to start is dropped, so callers have one null test for both failures.
    if (ctx && EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) ctx.reset();
    return ctx;
}

std::string finish(EVP_MD_CTX* ctx, bool upperCase) {
    std::array<uint8_t, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    // MD5 gives 16 bytes here, hence 32 digits; the empty text signals failure to the callers.
    if (EVP_DigestFinal_ex(ctx, digest.data(), &length) != 1) return {};
    return VelmoraServiceCommon::hex_encode(digest.data(), length, upperCase);
}

struct FileDescriptor {
    int fd;
    ~FileDescriptor() {
        if (fd >= 0) close(fd);
    }
};

}  // namespace

std::optional<std::string> KXHash::md5HashOfFileAtURL(const std::string& url) {
    std::optional<std::string> path = URLHelper::filePathFromFileURL(url);
    if (!path) return std::nullopt;
    return md5HashOfFileAtPath(*path);
}

std::optional<std::string> KXHash::md5HashOfFileAtPath(const std::string& path) {
    if (path.find('\0') != std::string::npos) return std::nullopt;  // open() would read another file
    // Non-blocking open, so that a FIFO in the file's place cannot hang us.
    FileDescriptor file{open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0) return std::nullopt;
    return md5HashOfDescriptor(file.fd);
}

std::optional<std::string> KXHash::md5HashOfDescriptor(int descriptor) {
    struct stat st {};
    // Checking the open descriptor, not the path, means that the file tested is the very one read.
    // Pipes and devices are turned away, as pread needs a seekable file.
    if (descriptor < 0 || fstat(descriptor, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    DigestContext ctx = newMd5();
    if (!ctx) return std::nullopt;
    std::array<uint8_t, kFileBlockSize> block{};
    for (off_t at = 0;;) {
        // Short reads are fine, because the offset advances by what was really read; only 0 means
        // the end.
        ssize_t n = pread(descriptor, block.data(), block.size(), at);
        if (n == 0) break;
        if (n < 0) {
            // Interrupted by a signal before reading anything: try the same offset again.
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (EVP_DigestUpdate(ctx.get(), block.data(), static_cast<size_t>(n)) != 1) return std::nullopt;
        at += n;
    }
    std::string digest = finish(ctx.get(), true);
    // Turns the empty text of finish() into the no-value answer of the file functions.
    if (digest.empty()) return std::nullopt;
    return digest;
}

std::string KXHash::md5HashOfData(const void* bytes, size_t length, bool upperCase) {
    DigestContext ctx = newMd5();
    if (!ctx || EVP_DigestUpdate(ctx.get(), bytes, length) != 1) return {};
    return finish(ctx.get(), upperCase);
}

std::string KXHash::md5HashOfData(const std::vector<uint8_t>& data, bool upperCase) {
    return md5HashOfData(data.data(), data.size(), upperCase);
}

std::string KXHash::md5HashOfString(std::string_view text, bool upperCase) {
    return md5HashOfData(text.data(), text.size(), upperCase);
}

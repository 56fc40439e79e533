/*
 * Parses a minidump held whole in memory into plain fields that tests can query, and digs the
 * build id out of an ELF file for comparison with a dump's modules. read() walks the stream
 * directory, keeps each stream's raw bytes and decodes the types it knows; the lookups then search
 * the lists it filled, so it has to run first. Both parsers fetch fixed-size values through at(),
 * which refuses anything reaching past the end of the data.
 */
#include "tests/desktop/ExceptionHandling/MinidumpReader.h"

#include <elf.h>

#include <cstring>

#include "tests/support/TestEnvironment.h"

namespace testsupport {
namespace {

// Copies with memcpy because file offsets need not be aligned for T. On failure out keeps its
// value, so callers' zero initialisers serve as the result for an absent field.
template <class T>
bool at(const std::string& bytes, uint64_t offset, T& out) {
    // Subtracting only after the first test avoids the wrap that offset + sizeof(T) could suffer:
    // with 10 bytes, offset 8 and a 4-byte T, 2 < 4 refuses.
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return false;
    std::memcpy(&out, bytes.data() + offset, sizeof(T));
    return true;
}

// A length-prefixed UTF-16 string, ASCII only.
std::string stringAt(const std::string& bytes, uint32_t rva) {
    uint32_t length = 0;
    std::string out;
    if (!at(bytes, rva, length)) return out;
    // The length counts bytes, not characters: 6 yields three units, and an odd last byte is
    // ignored.
    for (uint32_t i = 0; i + 1 < length; i += 2) {
        uint16_t unit = 0;
        if (!at(bytes, uint64_t{rva} + 4 + i, unit)) break;
        out.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
    }
    return out;
}

}  // namespace

bool MinidumpReader::read(const std::string& path) {
    bytes_ = readFile(path);
    uint32_t signature = 0, count = 0, directory = 0;
    if (!at(bytes_, 0, signature) || signature != 0x504d444d || !at(bytes_, 4, version) || !at(bytes_, 8, count) ||
        !at(bytes_, 12, directory))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t type = 0, size = 0, rva = 0;
        const uint64_t entry = uint64_t{directory} + i * 12;
        // A stream reaching past the end fails the whole read, though streams decoded earlier stay
        // in the fields. The sum is made in 64 bits so that a large rva cannot wrap back into
        // range.
        if (!at(bytes_, entry, type) || !at(bytes_, entry + 4, size) || !at(bytes_, entry + 8, rva) ||
            uint64_t{rva} + size > bytes_.size())
            return false;
        rawStreams[type] = bytes_.substr(rva, size);
        if (type == 7) {
            at(bytes_, rva, architecture);
            at(bytes_, uint64_t{rva} + 20, platform);
        } else if (type == 15) {
            uint32_t flags = 0, value = 0;
            // The low flag bit says whether the pid field is valid; without it pid stays empty
            // rather than zero.
            if (at(bytes_, uint64_t{rva} + 4, flags) && (flags & 1) && at(bytes_, uint64_t{rva} + 8, value))
                pid = value;
        } else if (type == 3) {
            uint32_t n = 0;
            at(bytes_, rva, n);
            for (uint32_t t = 0; t < n; ++t) {
                // Entries of 48 bytes follow the 4-byte count, so thread 2 starts at rva + 100.
                const uint64_t base = uint64_t{rva} + 4 + t * 48;
                DumpThread thread;
                uint32_t contextRva = 0;
                at(bytes_, base, thread.tid);
                at(bytes_, base + 24, thread.stackStart);
                at(bytes_, base + 32, thread.stackSize);
                at(bytes_, base + 44, contextRva);
                // The registers lie outside the thread entry, at an offset counted from the start
                // of the file.
                at(bytes_, uint64_t{contextRva} + 48, thread.contextFlags);
                at(bytes_, uint64_t{contextRva} + 152, thread.rsp);
                at(bytes_, uint64_t{contextRva} + 248, thread.rip);
                threads.push_back(thread);
            }
        } else if (type == 4) {
            uint32_t n = 0;
            at(bytes_, rva, n);
            for (uint32_t m = 0; m < n; ++m) {
                const uint64_t base = uint64_t{rva} + 4 + m * 108;
                DumpModule module;
                uint32_t nameRva = 0, cvSize = 0, cvRva = 0;
                at(bytes_, base, module.base);
                at(bytes_, base + 8, module.size);
                at(bytes_, base + 20, nameRva);
                at(bytes_, base + 76, cvSize);
                at(bytes_, base + 80, cvRva);
                module.name = stringAt(bytes_, nameRva);
                // The minimum of 4 keeps cvSize - 4 from wrapping. A record of 24 bytes gives a
                // 20-byte id, in the same raw form as buildIdOfFile returns.
                if (cvSize >= 4 && uint64_t{cvRva} + cvSize <= bytes_.size()) {
                    at(bytes_, cvRva, module.codeViewSignature);
                    module.buildId = bytes_.substr(cvRva + 4, cvSize - 4);
                }
                modules.push_back(module);
            }
        } else if (type == 5) {
            uint32_t n = 0;
            at(bytes_, rva, n);
            for (uint32_t m = 0; m < n; ++m) {
                DumpMemory range;
                at(bytes_, uint64_t{rva} + 4 + m * 16, range.start);
                at(bytes_, uint64_t{rva} + 12 + m * 16, range.size);
                memory.push_back(range);
            }
        } else if (type == 6) {
            DumpException e;
            uint32_t parameters = 0;
            at(bytes_, rva, e.tid);
            at(bytes_, uint64_t{rva} + 8, e.code);
            at(bytes_, uint64_t{rva} + 12, e.flags);
            at(bytes_, uint64_t{rva} + 24, e.address);
            at(bytes_, uint64_t{rva} + 32, parameters);
            // The record has room for 15 values, bytes 40 to 159, whatever count it claims; the
            // context offset follows at 164.
            for (uint32_t p = 0; p < parameters && p < 15; ++p) {
                uint64_t value = 0;
                at(bytes_, uint64_t{rva} + 40 + p * 8, value);
                e.parameters.push_back(value);
            }
            at(bytes_, uint64_t{rva} + 164, e.contextRva);
            exception = e;
        }
    }
    return true;
}

// The pointer refers into threads and lasts only until that vector changes.
const DumpThread* MinidumpReader::thread(uint32_t tid) const {
    for (const auto& t : threads)
        if (t.tid == tid) return &t;
    return nullptr;
}

// Matches the whole path exactly. stringAt turned non-ASCII characters into '?', so a path
// containing them finds nothing.
const DumpModule* MinidumpReader::moduleNamed(const std::string& path) const {
    for (const auto& m : modules)
        if (m.name == path) return &m;
    return nullptr;
}

// The end is exclusive: start 0x1000 with size 0x10 covers 0x100F but not 0x1010.
bool MinidumpReader::memoryCovers(uint64_t address) const {
    for (const auto& m : memory)
        if (address >= m.start && address < m.start + m.size) return true;
    return false;
}

std::string buildIdOfFile(const std::string& path) {
    const std::string file = readFile(path);
    Elf64_Ehdr header;
    if (!at(file, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return "";
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr ph;
        if (!at(file, header.e_phoff + uint64_t{i} * header.e_phentsize, ph) || ph.p_type != PT_NOTE) continue;
        for (uint64_t offset = ph.p_offset; offset + sizeof(Elf64_Nhdr) <= ph.p_offset + ph.p_filesz;) {
            Elf64_Nhdr note;
            if (!at(file, offset, note)) break;
            const uint64_t name = offset + sizeof note;
            // Name and descriptor are each padded to 4 bytes: a name size of 5 takes 8, while the
            // 4 of "GNU" with its terminator stays 4.
            const uint64_t desc = name + ((note.n_namesz + 3) & ~3u);
            if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 && file.compare(name, 3, "GNU") == 0)
                return file.substr(desc, note.n_descsz);
            // Even an empty note moves on by its 12-byte header, so the walk ends.
            offset = desc + ((note.n_descsz + 3) & ~3u);
        }
    }
    return "";
}

}  // namespace testsupport

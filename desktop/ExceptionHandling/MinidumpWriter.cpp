/*
 * Writes a minidump of the calling process to a file descriptor, working in static buffers.
 * MinidumpWriter::write first appends a header and an empty directory, then the streams one after
 * another, and at the end overwrites both with the final count and locations. Output returns each
 * block's file offset, which the stream writers pass on as Location values. The memory map is
 * parsed before the thread and module lists, which search it, and the thread list comes before the
 * memory list and exception stream, which reuse its offsets. The shared buffers allow one write at
 * a time.
 */
#include "desktop/ExceptionHandling/MinidumpWriter.h"

#include <cpuid.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/uio.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace google_breakpad {
namespace {

// File format constants.
constexpr uint32_t kSignature = 0x504d444d;  // "MDMP"
constexpr uint32_t kVersion = 0xa793;
enum StreamType : uint32_t {
    kThreadList = 3,
    kModuleList = 4,
    kMemoryList = 5,
    kException = 6,
    kSystemInfo = 7,
    kMiscInfo = 15,
    kLinuxProcStatus = 0x47670003,
    kLinuxCmdLine = 0x47670006,
    kLinuxAuxv = 0x47670008,
    kLinuxMaps = 0x47670009,
};
// Sizes the directory array in write() and the room reserved for it in the file, so a new stream
// type needs this raised too; otherwise write() would store past the array's end.
constexpr uint32_t kStreamCount = 10;
constexpr uint16_t kArchitectureAmd64 = 9;
constexpr uint32_t kPlatformLinux = 0x8201;
constexpr uint32_t kContextAmd64 = 0x00100000;
// Comes to 0x0010000f. fillContext sets these flags even for a thread whose registers are unknown,
// so zeros there do not mean captured values.
constexpr uint32_t kContextAll = kContextAmd64 | 0x1 | 0x2 | 0x4 | 0x8;  // control, integer, segments, float
constexpr uint32_t kCodeViewElf = 0x4270454c;                            // "BpEL"

#pragma pack(push, 1)
// Points at a block in the dump: rva is its offset from the start of the file, not an address in
// the process.
struct Location {
    uint32_t size;
    uint32_t rva;
};
// Ties the two address spaces together: start is where the bytes lay in the process, memory is
// where their copy lies in the dump.
struct MemoryDescriptor {
    uint64_t start;
    Location memory;
};
struct Header {
    uint32_t signature, version, streamCount, directoryRva, checksum, timestamp;
    uint64_t flags;
};
struct Directory {
    uint32_t type;
    Location location;
};
struct Thread {
    uint32_t tid, suspendCount, priorityClass, priority;
    uint64_t teb;
    MemoryDescriptor stack;
    Location context;
};
struct ContextAmd64 {
    uint64_t home[6];
    uint32_t flags, mxcsr;
    uint16_t cs, ds, es, fs, gs, ss;
    uint32_t eflags;
    uint64_t dr0, dr1, dr2, dr3, dr6, dr7;
    uint64_t rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi, r8, r9, r10, r11, r12, r13, r14, r15, rip;
    uint8_t floatSave[512];
    uint8_t vectorRegisters[26 * 16];
    uint64_t vectorControl, debugControl, lastBranchTo, lastBranchFrom, lastExceptionTo, lastExceptionFrom;
};
struct SystemInfo {
    uint16_t architecture, level, revision;
    uint8_t processors, productType;
    uint32_t major, minor, build, platform, csdVersionRva;
    uint16_t suiteMask, reserved;
    uint32_t vendor[3], version, features, amdFeatures;
};
struct Module {
    uint64_t base;
    uint32_t size, checksum, timestamp, nameRva;
    uint32_t versionInfo[13];
    Location codeView, misc;
    uint64_t reserved0, reserved1;
};
struct ExceptionStream {
    uint32_t tid, alignment;
    uint32_t code, flags;
    uint64_t record, address;
    uint32_t parameterCount, unused;
    uint64_t parameters[15];
    Location context;
};
struct MiscInfo {
    uint32_t size, flags, pid, createTime, userTime, kernelTime;
};
#pragma pack(pop)
// These records go to the file byte for byte, so their sizes are part of the format. Module shows
// why packing matters: 8 + 16 + 52 + 16 + 16 gives 108 bytes, while natural alignment would pad it
// to 112.
static_assert(sizeof(ContextAmd64) == 1232 && sizeof(Thread) == 48 && sizeof(Module) == 108);
static_assert(sizeof(SystemInfo) == 56 && sizeof(ExceptionStream) == 168 && sizeof(Header) == 32);

// One line of /proc/self/maps.
struct Mapping {
    uint64_t start, end, offset, inode;
    bool readable, executable;
    // Valid only while gMaps keeps its text; reading another file into that buffer would change
    // the names under the module list.
    const char* name;  // inside gMaps, not terminated
    size_t nameLength;
};

// Mappings and modules past these limits are left out of the lists. The raw map text still goes
// into the dump, as far as gMaps holds it.
constexpr size_t kMaxMappings = 16384;
constexpr size_t kMaxModules = 2048;
constexpr size_t kChunk = 64 * 1024;

// Static storage: the writer runs inside a signal handler.
char gMaps[MinidumpWriter::kMapsBytes];
char gText[64 * 1024];
// Scratch space for both appendMemory and readBuildId. Neither keeps data here after it returns,
// which is what lets them share it.
char gChunk[kChunk];
Mapping gMappings[kMaxMappings];
size_t gMappingCount;
// Has one slot per thread because writeThreadList adds at most one stack for each entry; a second
// memory range per thread would need a larger array.
MemoryDescriptor gMemory[MinidumpWriter::kMaxThreads];
Thread gThreads[MinidumpWriter::kMaxThreads];
Module gModules[kMaxModules];

// Appends data to the dump, remembering the first failure.
class Output {
public:
    explicit Output(int fd) : fd_(fd) {}
    bool ok() const { return ok_; }
    uint32_t position() const { return position_; }

    // Moves the position on even when the write failed, so that later offsets stay consistent. The
    // caller learns of the failure from ok() at the end.
    uint32_t append(const void* data, size_t size) {
        const uint32_t rva = position_;
        writeAt(rva, data, size);
        position_ += static_cast<uint32_t>(size);
        return rva;
    }
    // Writes at an absolute offset, which leaves position_ alone and lets write() fill in the
    // header and directory afterwards. A short write continues with the remaining bytes: 100 bytes
    // of which 60 were taken go on with 40 at rva + 60. An error or a zero count abandons the rest
    // of this block.
    void writeAt(uint32_t rva, const void* data, size_t size) {
        const char* bytes = static_cast<const char*>(data);
        while (size > 0) {
            const ssize_t n = ::pwrite(fd_, bytes, size, rva);
            if (n <= 0) {
                ok_ = false;
                return;
            }
            bytes += n, size -= static_cast<size_t>(n), rva += static_cast<uint32_t>(n);
        }
    }
    // Pads with zeros up to the next multiple of TO, which must be between 1 and 16 because the
    // padding comes from a 16-byte array. Position 37 aligned to 16 gets 11 bytes and becomes 48;
    // a position already aligned gets none.
    void align(uint32_t to) {
        static const char zeros[16] = {};
        if (position_ % to) append(zeros, to - position_ % to);
    }
    // A length-prefixed UTF-16 string of the UTF-8 text (Latin code points
    // and ASCII as they are; others become '?').
    uint32_t appendString(const char* text, size_t length) {
        align(4);
        // Reserves the four bytes of the length prefix, since the number of units is not known
        // until the text has been walked. Their content is replaced by writeAt at the end.
        const uint32_t rva = append(&rva, 4);  // size, filled below
        uint32_t units = 0;
        for (size_t i = 0; i < length; ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            if (c >= 0x80 && (c & 0xC0) == 0x80) continue;  // continuation byte
            // A lead byte stands for its whole character, as the continuation bytes were skipped
            // above: a two-byte character gives one '?'.
            const uint16_t unit = c < 0x80 ? c : u'?';
            append(&unit, 2);
            ++units;
        }
        const uint16_t terminator = 0;
        append(&terminator, 2);
        // The prefix counts bytes and excludes the terminator: "/lib" gives 4 units, a prefix of 8
        // and 10 bytes of text in the file.
        const uint32_t bytes = units * 2;
        writeAt(rva, &bytes, 4);
        return rva;
    }

private:
    int fd_;
    uint32_t position_ = 0;
    bool ok_ = true;
};

// Reads our own memory without faulting: the bytes that could be read.
size_t readMemory(void* to, uint64_t from, size_t size) {
    iovec local{to, size};
    iovec remote{reinterpret_cast<void*>(from), size};
    const ssize_t n = ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

// The whole of a /proc file into BUFFER (at most CAPACITY bytes).
size_t readProcFile(const char* path, char* buffer, size_t capacity) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    size_t used = 0;
    while (used < capacity) {
        const ssize_t n = ::read(fd, buffer + used, capacity - used);
        if (n <= 0) break;
        used += static_cast<size_t>(n);
    }
    ::close(fd);
    return used;
}

// Moves P past the digits and leaves it on the first other character, which parseMaps relies on to
// find the separators: "1a-2b" gives 26 with P on the '-'. Upper-case digits end the number; no
// digits give 0.
uint64_t parseHex(const char*& p, const char* end) {
    uint64_t value = 0;
    for (; p < end; ++p) {
        const char c = *p;
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) break;
        value = value * 16 + static_cast<uint64_t>(digit);
    }
    return value;
}

uint64_t parseDecimal(const char*& p, const char* end) {
    uint64_t value = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) value = value * 10 + static_cast<uint64_t>(*p - '0');
    return value;
}

void skip(const char*& p, const char* end, char c) {
    while (p < end && *p == c) ++p;
}
// Also takes the blanks after the field, so that P ends on the next field or at the line's end.
void skipField(const char*& p, const char* end) {
    while (p < end && *p != ' ' && *p != '\n') ++p;
    skip(p, end, ' ');
}

// "start-end perms offset dev inode   name" per line.
void parseMaps(const char* text, size_t length) {
    gMappingCount = 0;
    const char* end = text + length;
    for (const char* line = text; line < end && gMappingCount < kMaxMappings;) {
        const char* eol = static_cast<const char*>(std::memchr(line, '\n', static_cast<size_t>(end - line)));
        if (!eol) break;  // a line cut by the buffer's end
        Mapping& m = gMappings[gMappingCount];
        const char* p = line;
        m.start = parseHex(p, eol);
        if (p < eol && *p == '-') ++p;
        m.end = parseHex(p, eol);
        skip(p, eol, ' ');
        m.readable = p < eol && *p == 'r';
        m.executable = p + 2 < eol && p[2] == 'x';
        skipField(p, eol);
        m.offset = parseHex(p, eol);
        skip(p, eol, ' ');
        skipField(p, eol);  // device
        m.inode = parseDecimal(p, eol);
        skip(p, eol, ' ');
        m.name = p;
        m.nameLength = static_cast<size_t>(eol - p);
        // Counts the slot only when the range is not empty; otherwise the next line overwrites it.
        if (m.end > m.start) ++gMappingCount;
        line = eol + 1;
    }
}

// The end address is exclusive, so a mapping's end looks up its upper neighbour. stackRange uses
// that to step from a guard page into the stack.
const Mapping* mappingAt(uint64_t address) {
    for (size_t i = 0; i < gMappingCount; ++i)
        if (address >= gMappings[i].start && address < gMappings[i].end) return &gMappings[i];
    return nullptr;
}

// Fills CHUNK with SIZE bytes of our memory from START; an unreadable page
// (a stack's guard page, say) gives zeros and the pages after it are read.
void readChunk(char* chunk, uint64_t start, size_t size) {
    constexpr uint64_t kPage = 4096;
    size_t done = 0;
    while (done < size) {
        done += readMemory(chunk + done, start + done, size - done);
        if (done >= size) break;
        const uint64_t at = start + done;
        // The distance to the next page boundary, cut to what is still wanted. At 0x1234 it is
        // 0x2000 - 0x1234 = 0xdcc bytes; at 0x2000 it is a full page. It is at least 1, so the
        // loop comes to an end.
        const size_t skip = static_cast<size_t>(std::min<uint64_t>(((at | (kPage - 1)) + 1) - at, size - done));
        std::memset(chunk + done, 0, skip);
        done += skip;
    }
}

// Copies [start, start+size) of our memory into the dump; unreadable pages are zeros.
uint32_t appendMemory(Output& out, uint64_t start, size_t size) {
    out.align(16);
    const uint32_t rva = out.position();
    while (size > 0) {
        const size_t part = size < kChunk ? size : kChunk;
        readChunk(gChunk, start, part);
        out.append(gChunk, part);
        start += part, size -= part;
    }
    return rva;
}

void fillContext(ContextAmd64& c, const MinidumpThread& t) {
    std::memset(&c, 0, sizeof c);
    c.flags = kContextAll;
    // A thread that did not answer the stop signal keeps zero registers; writeThreadList then
    // gives it no stack either.
    if (!t.captured) return;
    const greg_t* g = t.gregs;
    const auto r = [g](int index) { return static_cast<uint64_t>(g[index]); };
    c.rax = r(REG_RAX), c.rcx = r(REG_RCX), c.rdx = r(REG_RDX), c.rbx = r(REG_RBX);
    c.rsp = r(REG_RSP), c.rbp = r(REG_RBP), c.rsi = r(REG_RSI), c.rdi = r(REG_RDI);
    c.r8 = r(REG_R8), c.r9 = r(REG_R9), c.r10 = r(REG_R10), c.r11 = r(REG_R11);
    c.r12 = r(REG_R12), c.r13 = r(REG_R13), c.r14 = r(REG_R14), c.r15 = r(REG_R15);
    c.rip = r(REG_RIP);
    c.eflags = static_cast<uint32_t>(r(REG_EFL));
    // For instance 0x002b000000000033 gives cs 0x33 and ss 0x2b. The saved registers carry no ds
    // or es, so these stay 0.
    const uint64_t segments = r(REG_CSGSFS);  // cs, gs, fs, ss by 16 bits
    c.cs = static_cast<uint16_t>(segments), c.gs = static_cast<uint16_t>(segments >> 16);
    c.fs = static_cast<uint16_t>(segments >> 32), c.ss = static_cast<uint16_t>(segments >> 48);
    if (t.hasFloat) {
        static_assert(sizeof t.floatState == sizeof c.floatSave);
        std::memcpy(c.floatSave, &t.floatState, sizeof c.floatSave);
        // The value is stored twice because the context has its own field for it besides the copy
        // inside the float area.
        c.mxcsr = t.floatState.mxcsr;
    }
}

// The stack range recorded for a thread: from below its red zone to the
// end of its mapping, at most kMaxStackBytes. A thread that overflowed its
// stack stopped in the guard page below it: the range goes on into the stack.
void stackRange(uint64_t sp, uint64_t& start, size_t& size) {
    // Code on x86-64 may keep data in the 128 bytes below the stack pointer without moving it, so
    // these belong to the stack. Rounding down to 16 follows: SP 0x7ffc1238 gives 0x7ffc11b8, then
    // 0x7ffc11b0.
    start = (sp - 128) & ~uint64_t{15};
    size = 0;
    const Mapping* m = mappingAt(sp);
    if (!m) return;
    // The red zone may reach below the mapping; the range must not run into whatever is mapped
    // there.
    if (start < m->start) start = m->start;
    uint64_t end = m->end;
    // An unreadable mapping is taken for the guard page. The range then starts in it, where
    // readChunk supplies zeros, and ends with the readable mapping directly above.
    if (!m->readable)
        if (const Mapping* above = mappingAt(m->end); above && above->readable) end = above->end;
    const uint64_t limit = end - start;
    // The limit cuts off the far end, the oldest frames; the frames nearest the crash are kept.
    size = limit < MinidumpWriter::kMaxStackBytes ? static_cast<size_t>(limit) : MinidumpWriter::kMaxStackBytes;
}

// Writes each context and stack first and the list last, because the list entries hold their
// offsets. On the way it collects the stacks in gMemory for writeMemoryList and notes the context
// of crashTid for writeException.
Location writeThreadList(Output& out, const MinidumpThread* threads, size_t count, uint32_t& memoryCount,
                         uint32_t& crashContextRva, pid_t crashTid) {
    if (count > MinidumpWriter::kMaxThreads) count = MinidumpWriter::kMaxThreads;
    for (size_t i = 0; i < count; ++i) {
        const MinidumpThread& t = threads[i];
        Thread& entry = gThreads[i];
        std::memset(&entry, 0, sizeof entry);
        entry.tid = static_cast<uint32_t>(t.tid);
        ContextAmd64 context;
        fillContext(context, t);
        out.align(16);
        entry.context = {sizeof context, out.append(&context, sizeof context)};
        // The exception stream points at this same copy. If no thread matches, the offset stays 0.
        if (t.tid == crashTid) crashContextRva = entry.context.rva;
        if (!t.captured) continue;
        uint64_t start;
        size_t size;
        stackRange(context.rsp, start, size);
        if (size == 0) continue;
        entry.stack = {start, {static_cast<uint32_t>(size), appendMemory(out, start, size)}};
        gMemory[memoryCount++] = entry.stack;
    }
    out.align(4);
    const uint32_t number = static_cast<uint32_t>(count);
    const uint32_t rva = out.append(&number, 4);
    out.append(gThreads, count * sizeof(Thread));
    return {static_cast<uint32_t>(4 + count * sizeof(Thread)), rva};
}

// Repeats the thread stacks as plain memory ranges; the descriptors point at the bytes already
// written, so nothing is copied twice.
Location writeMemoryList(Output& out, uint32_t count) {
    out.align(4);
    const uint32_t rva = out.append(&count, 4);
    out.append(gMemory, count * sizeof(MemoryDescriptor));
    return {static_cast<uint32_t>(4 + count * sizeof(MemoryDescriptor)), rva};
}

// The GNU build id of the ELF image mapped at BASE; its length, 0 when none.
size_t readBuildId(uint64_t base, uint8_t* id, size_t capacity) {
    Elf64_Ehdr header;
    if (readMemory(&header, base, sizeof header) != sizeof header || header.e_phentsize != sizeof(Elf64_Phdr) ||
        header.e_phnum == 0 || header.e_phnum > 64)
        return 0;
    // A fixed array in place of the heap; the check above rejects images with more than 64 program
    // headers before anything is read into it.
    Elf64_Phdr phdrs[64];
    const size_t phdrBytes = header.e_phnum * sizeof(Elf64_Phdr);
    if (readMemory(phdrs, base + header.e_phoff, phdrBytes) != phdrBytes) return 0;
    uint64_t firstLoad = ~uint64_t{0};
    for (size_t i = 0; i < header.e_phnum; ++i)
        if (phdrs[i].p_type == PT_LOAD && phdrs[i].p_vaddr < firstLoad) firstLoad = phdrs[i].p_vaddr;
    if (firstLoad == ~uint64_t{0}) return 0;
    // Turns link-time addresses into run-time ones. A shared library whose first segment is at 0
    // gets a bias equal to BASE; a program linked at 0x400000 and loaded there gets 0.
    const uint64_t bias = base - (firstLoad & ~uint64_t{0xfff});
    for (size_t i = 0; i < header.e_phnum; ++i) {
        if (phdrs[i].p_type != PT_NOTE) continue;
        size_t size = phdrs[i].p_memsz < 4096 ? phdrs[i].p_memsz : 4096;
        size = readMemory(gChunk, bias + phdrs[i].p_vaddr, size);
        for (size_t at = 0; at + sizeof(Elf64_Nhdr) <= size;) {
            Elf64_Nhdr note;
            std::memcpy(&note, gChunk + at, sizeof note);
            const size_t nameAt = at + sizeof note;
            // Name and description are each padded to four bytes. For a 20-byte id in a note at
            // offset 0, the name is at 12, the id at 16 and the next note at 36.
            const size_t descAt = nameAt + ((note.n_namesz + 3) & ~3u);
            const size_t next = descAt + ((note.n_descsz + 3) & ~3u);
            // A note that reaches past the bytes read ends this segment's search, so the copy
            // below stays within what was loaded.
            if (next > size) break;
            // The comparison of four bytes includes the name's terminating zero. An id longer than
            // the caller's buffer is passed over, not cut.
            if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 && std::memcmp(gChunk + nameAt, "GNU", 4) == 0 &&
                note.n_descsz <= capacity) {
                std::memcpy(id, gChunk + descAt, note.n_descsz);
                return note.n_descsz;
            }
            at = next;
        }
    }
    return 0;
}

// Compares name lengths first, as the names are not terminated and memcmp must not run past the
// shorter one.
bool sameFile(const Mapping& a, const Mapping& b) {
    return a.inode == b.inode && a.nameLength == b.nameLength && std::memcmp(a.name, b.name, a.nameLength) == 0;
}

// Every ELF file mapped from its start, from its first mapping to the last
// following one of the same file.
Location writeModuleList(Output& out) {
    uint32_t count = 0;
    for (size_t i = 0; i < gMappingCount && count < kMaxModules; ++i) {
        const Mapping& m = gMappings[i];
        // Keeps readable mappings of a file's beginning that have a path, which leaves out
        // anonymous memory and names in brackets such as "[stack]".
        if (m.offset != 0 || m.inode == 0 || m.nameLength == 0 || m.name[0] != '/' || !m.readable) continue;
        char magic[4];
        if (readMemory(magic, m.start, 4) != 4 || std::memcmp(magic, ELFMAG, SELFMAG) != 0) continue;
        // Takes in the neighbours of the same file, usually its code and data segments. Mappings
        // at 0x1000-0x2000 and 0x2000-0x5000 give one module of size 0x4000. A mapping of anything
        // else in between ends the run.
        size_t last = i;
        while (last + 1 < gMappingCount && sameFile(gMappings[last + 1], m)) ++last;
        Module& module = gModules[count++];
        std::memset(&module, 0, sizeof module);
        module.base = m.start;
        module.size = static_cast<uint32_t>(gMappings[last].end - m.start);
        module.nameRva = out.appendString(m.name, m.nameLength);
        uint8_t buildId[64];
        const size_t idLength = readBuildId(m.start, buildId, sizeof buildId);
        if (idLength > 0) {
            out.align(4);
            // The build id follows its four-byte signature without a gap, so a 20-byte id makes a
            // record of 24 bytes. A module without an id keeps a zero location.
            const uint32_t rva = out.append(&kCodeViewElf, 4);
            out.append(buildId, idLength);
            module.codeView = {static_cast<uint32_t>(4 + idLength), rva};
        }
        // Continues after the module's last mapping, so that its other segments are not examined
        // again.
        i = last;
    }
    out.align(4);
    const uint32_t rva = out.append(&count, 4);
    out.append(gModules, count * sizeof(Module));
    return {static_cast<uint32_t>(4 + count * sizeof(Module)), rva};
}

Location writeSystemInfo(Output& out) {
    SystemInfo info;
    std::memset(&info, 0, sizeof info);
    info.architecture = kArchitectureAmd64;
    info.platform = kPlatformLinux;
    const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
    // The field is one byte wide: a failed query and counts above 254 both become 255.
    info.processors = static_cast<uint8_t>(processors > 0 && processors < 255 ? processors : 255);
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // The CPU returns its vendor text in the register order ebx, edx, ecx; storing them in that
    // order makes the text readable.
    if (__get_cpuid(0, &eax, &ebx, &ecx, &edx)) info.vendor[0] = ebx, info.vendor[1] = edx, info.vendor[2] = ecx;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
        info.version = eax, info.features = edx;
        // Takes bits 8 to 11, the base family: 0x000906ea gives 6.
        info.level = static_cast<uint16_t>((eax >> 8) & 0xf);
        info.revision = static_cast<uint16_t>(eax & 0xfff0);
    }
    struct utsname name;
    if (::uname(&name) == 0) {
        const char* p = name.release;
        // Each number ends at the first non-digit, so "6.8.0-45-generic" gives 6, 8 and 0. A
        // missing part becomes 0, as in "5.15-rc1", whose build is 0.
        info.major = static_cast<uint32_t>(parseDecimal(p, p + std::strlen(p)));
        if (*p == '.') ++p;
        info.minor = static_cast<uint32_t>(parseDecimal(p, p + std::strlen(p)));
        if (*p == '.') ++p;
        info.build = static_cast<uint32_t>(parseDecimal(p, p + std::strlen(p)));
        // Has room for the three fields with their terminators and the two blanks. The text is not
        // terminated here; its length goes along with it.
        char version[sizeof name.sysname + sizeof name.release + sizeof name.version + 3];
        size_t used = 0;
        const char* parts[] = {name.sysname, " ", name.release, " ", name.version};
        for (const char* part : parts) {
            const size_t n = std::strlen(part);
            std::memcpy(version + used, part, n);
            used += n;
        }
        info.csdVersionRva = out.appendString(version, used);
    } else {
        info.csdVersionRva = out.appendString("", 0);
    }
    out.align(4);
    // The record is written after the version string, because it has to contain that string's
    // offset.
    return {sizeof info, out.append(&info, sizeof info)};
}

Location writeException(Output& out, const MinidumpException& e, uint32_t contextRva) {
    ExceptionStream stream;
    std::memset(&stream, 0, sizeof stream);
    stream.tid = static_cast<uint32_t>(e.tid);
    stream.code = e.signal;
    stream.flags = e.signalCode;
    stream.address = e.address;
    stream.parameterCount = 3;
    stream.parameters[0] = e.type, stream.parameters[1] = e.code, stream.parameters[2] = e.subcode;
    stream.context = {sizeof(ContextAmd64), contextRva};
    out.align(4);
    return {sizeof stream, out.append(&stream, sizeof stream)};
}

Location writeMiscInfo(Output& out) {
    MiscInfo info{sizeof(MiscInfo), 1, static_cast<uint32_t>(::getpid()), 0, 0, 0};
    out.align(4);
    return {sizeof info, out.append(&info, sizeof info)};
}

Location writeBytes(Output& out, const char* data, size_t size) {
    out.align(4);
    // An empty block still gets a valid offset, with size 0.
    return {static_cast<uint32_t>(size), out.append(data, size)};
}

Location writeProcFile(Output& out, const char* path) {
    // The file is read while the arguments are evaluated, so gText is filled before writeBytes
    // appends it. The next call may then overwrite the buffer. Content past 64 KiB is cut.
    return writeBytes(out, gText, readProcFile(path, gText, sizeof gText));
}

}  // namespace

// Goes on after a failed write and reports it through the result, so a false answer can leave a
// partial dump in FD. Offsets are absolute, so FD should refer to a seekable file, written from
// its beginning.
bool MinidumpWriter::write(int fd, const MinidumpThread* threads, size_t count, const MinidumpException* exception) {
    Output out(fd);
    Header header{kSignature, kVersion, kStreamCount, sizeof(Header), 0, static_cast<uint32_t>(::time(nullptr)), 0};
    out.append(&header, sizeof header);
    Directory directory[kStreamCount];
    std::memset(directory, 0, sizeof directory);
    // Holds the place for the final directory: 32 bytes of header and 10 entries of 12 bytes put
    // the first stream at offset 152.
    out.append(directory, sizeof directory);

    // If the map cannot be read, the dump is still written, but without stacks and modules, since
    // both are found through the mappings.
    const size_t mapsLength = readProcFile("/proc/self/maps", gMaps, sizeof gMaps);
    parseMaps(gMaps, mapsLength);

    uint32_t memoryCount = 0, crashContextRva = 0;
    size_t n = 0;
    directory[n++] = {kSystemInfo, writeSystemInfo(out)};
    directory[n++] = {kMiscInfo, writeMiscInfo(out)};
    // Without an exception -1 is passed, which is no thread's id, so no context is picked out.
    directory[n++] = {kThreadList, writeThreadList(out, threads, count, memoryCount, crashContextRva,
                                                   exception ? exception->tid : -1)};
    directory[n++] = {kMemoryList, writeMemoryList(out, memoryCount)};
    directory[n++] = {kModuleList, writeModuleList(out)};
    if (exception) directory[n++] = {kException, writeException(out, *exception, crashContextRva)};
    directory[n++] = {kLinuxMaps, writeBytes(out, gMaps, mapsLength)};
    directory[n++] = {kLinuxProcStatus, writeProcFile(out, "/proc/self/status")};
    directory[n++] = {kLinuxCmdLine, writeProcFile(out, "/proc/self/cmdline")};
    directory[n++] = {kLinuxAuxv, writeProcFile(out, "/proc/self/auxv")};
    // The number of entries in use: 10 with an exception, 9 without, when the last reserved entry
    // stays zero and uncounted.
    header.streamCount = static_cast<uint32_t>(n);
    out.writeAt(0, &header, sizeof header);
    out.writeAt(sizeof(Header), directory, sizeof directory);
    return out.ok();
}

}  // namespace google_breakpad

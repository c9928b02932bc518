/*
 * Reads an image file and checks it the way the loader does, returning either an Image or an
 * ImageError whose exit code is 126 for a file that cannot run and 127 for a missing one.
 * read_image goes through load, which calls read_image_bytes for a path or a descriptor and passes
 * the bytes to parse_image. The byte reader refuses anything that is not a regular file or is over
 * 64 MiB. parse_image accepts only a 32-bit little-endian static x86 executable with exactly three
 * loadable segments, checked in order as code, read-only data and read-write data. Each check
 * returns on the first failure, so a caller learns only one reason.
 */
#include "elf_image.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace qevos {
namespace {

std::string hex(uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
    return text;
}

// Turns the flags into three letters in R, W, X order with a dash for each clear bit, so PF_R |
// PF_X gives "R-X".
std::string permissions(uint32_t flags) {
    std::string s;
    s += (flags & PF_R) ? 'R' : '-';
    s += (flags & PF_W) ? 'W' : '-';
    s += (flags & PF_X) ? 'X' : '-';
    return s;
}

struct Expected {
    SegmentAccess access;
    uint32_t flags;
    const char *name;
};

// The i-th PT_LOAD header is checked against kLayout[i], so the order of the segments in the file
// is fixed, and each segment must carry exactly these permission bits.
constexpr std::array<Expected, 3> kLayout = {{
    {SegmentAccess::Code, PF_R | PF_X, "code"},
    {SegmentAccess::ReadOnly, PF_R, "read-only data"},
    {SegmentAccess::ReadWrite, PF_R | PF_W, "read-write data"},
}};

// No image of this system comes near this; a larger file is refused unread.
constexpr uintmax_t kMaxImageFile = 64u << 20;

// Every refusal made here is exit code 126; the only 127 is a missing file, which read_image_bytes
// builds itself.
ImageError refuse(std::string reason) { return {126, std::move(reason)}; }

// What a program built for the host (by the host's compiler, even with -m32: dynamic,
// or static with its own layout) or for another machine is told.
const std::string kBuildIt = ": build it with qevos-cc";

std::string too_large() { return "larger than " + std::to_string(kMaxImageFile >> 20) + " MiB"; }

}  // namespace

// Headers are copied out with memcpy rather than cast in place, so the vector's data need not be
// aligned for the Elf32 structs.
std::variant<Image, ImageError> parse_image(const std::vector<uint8_t> &file, uint32_t limit) {
    if (file.size() < EI_NIDENT || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0)
        return refuse("not an ELF file");
    if (file[EI_CLASS] == ELFCLASS64)
        return refuse("a 64-bit ELF file (ELF class 2), not a 32-bit x86 executable" + kBuildIt);
    if (file[EI_CLASS] != ELFCLASS32)
        return refuse("not a 32-bit x86 executable (ELF class " + std::to_string(file[EI_CLASS]) +
                      ")");
    if (file[EI_DATA] != ELFDATA2LSB)
        return refuse("not a little-endian executable (ELF data encoding " +
                      std::to_string(file[EI_DATA]) + ")");
    if (file.size() < sizeof(Elf32_Ehdr)) return refuse("truncated ELF header");
    Elf32_Ehdr eh;
    std::memcpy(&eh, file.data(), sizeof eh);
    if (eh.e_machine != EM_386)
        return refuse("not a 32-bit x86 executable (machine " + std::to_string(eh.e_machine) + ")" +
                      kBuildIt);
    if (eh.e_type != ET_EXEC)
        return refuse("not a static executable (ELF type " + std::to_string(eh.e_type) + ")" +
                      kBuildIt);
    if (eh.e_phnum == 0) return refuse("no program headers");
    if (eh.e_phentsize != sizeof(Elf32_Phdr))
        return refuse("program header entries of " + std::to_string(eh.e_phentsize) +
                      " bytes, not " + std::to_string(sizeof(Elf32_Phdr)));
    // The sum is done in 64 bits so that a large e_phoff cannot wrap past the size check; once
    // this check passes, every memcpy in the loop below stays inside the file.
    const uint64_t table_end = uint64_t{eh.e_phoff} + uint64_t{eh.e_phnum} * sizeof(Elf32_Phdr);
    if (table_end > file.size()) return refuse("truncated program header table");

    std::vector<Elf32_Phdr> loads;
    // An interpreter or dynamic header refuses the image wherever it sits; other types besides
    // PT_LOAD are ignored.
    for (unsigned i = 0; i < eh.e_phnum; ++i) {
        Elf32_Phdr ph;
        std::memcpy(&ph, file.data() + eh.e_phoff + i * sizeof ph, sizeof ph);
        if (ph.p_type == PT_INTERP)
            return refuse("has an interpreter (not statically linked)" + kBuildIt);
        if (ph.p_type == PT_DYNAMIC)
            return refuse("has a dynamic section (not statically linked)" + kBuildIt);
        if (ph.p_type == PT_LOAD) loads.push_back(ph);
    }
    // Counted before empty segments are skipped, so an image needs three PT_LOAD headers even when
    // one of them is empty.
    if (loads.size() != kLayout.size())
        return refuse("has " + std::to_string(loads.size()) + " loadable segments, not 3" +
                      kBuildIt);

    Image image{eh.e_entry, {}};
    // previous_end starts at the first page and then becomes each segment's end rounded up to a
    // page, so segments must be in ascending order and never share a page.
    uint64_t previous_end = kPageSize;
    uint64_t segment_bytes = 0;
    for (size_t i = 0; i < loads.size(); ++i) {
        const Elf32_Phdr &ph = loads[i];
        const Expected &want = kLayout[i];
        const std::string which = "segment " + std::to_string(i + 1) + " (" + want.name + ")";
        if (ph.p_filesz > ph.p_memsz)
            return refuse(which + " has more file bytes than memory bytes");
        // The linker still emits a segment for a kind of data the image does not have;
        // with nothing to map it is skipped, wherever it says it is.
        if (ph.p_memsz == 0 && want.access != SegmentAccess::Code) continue;
        if ((ph.p_flags & (PF_R | PF_W | PF_X)) != want.flags)
            return refuse(which + " has permissions " + permissions(ph.p_flags) + ", not " +
                          permissions(want.flags));
        if (ph.p_vaddr % kPageSize != 0 || ph.p_offset % kPageSize != 0)
            return refuse(which + " does not begin on a page (address " + hex(ph.p_vaddr) +
                          ", file offset " + hex(ph.p_offset) + ")");
        if (ph.p_memsz == 0) return refuse(which + " is empty");
        const uint64_t end = uint64_t{ph.p_vaddr} + ph.p_memsz;
        // For example, vaddr 0xFFFFF000 with memsz 0x2000 ends at 0x100001000 and is refused,
        // where a 32-bit sum would wrap to 0x1000.
        if (end > (uint64_t{1} << 32)) return refuse(which + " reaches past 4 GiB");
        if (ph.p_vaddr < kPageSize) return refuse(which + " maps the first page");
        if (ph.p_vaddr < previous_end)
            return refuse(which + " overlaps the segment before it or is out of order");
        if (end > limit) return refuse(which + " reaches into the stack at " + hex(limit));
        if (uint64_t{ph.p_offset} + ph.p_filesz > file.size())
            return refuse(which + " has file bytes beyond the end of the file");
        // Each segment counts as whole pages toward the 63 MiB total of kMaxSegmentBytes, so a
        // memsz of 5000 counts as 8192.
        const uint64_t pages = (uint64_t{ph.p_memsz} + kPageSize - 1) / kPageSize * kPageSize;
        segment_bytes += pages;
        if (segment_bytes > kMaxSegmentBytes)
            return refuse(which + " of " + std::to_string(ph.p_memsz) +
                          " bytes is over the memory limit: the segments of an image may take " +
                          std::to_string(kMaxSegmentBytes) + " bytes in all");
        // For example, vaddr 0x1000 with memsz 5000 ends at 0x2388, so the next segment may begin
        // no lower than 0x3000.
        previous_end = (end + kPageSize - 1) / kPageSize * kPageSize;
        const auto *from = file.data() + ph.p_offset;
        image.segments.push_back({want.access, ph.p_vaddr, ph.p_memsz, {from, from + ph.p_filesz}});
    }
    // front() always exists here, because the code segment is never skipped and every failure has
    // already returned.
    if (eh.e_entry != image.segments.front().vaddr)
        return refuse("entry point " + hex(eh.e_entry) +
                      " is not the first byte of the code segment (" +
                      hex(image.segments.front().vaddr) + ")");
    return image;
}

// The descriptor's type is checked again with fstat, so a path whose file changed between stat and
// open is still refused unless it is a regular file.
std::variant<std::vector<uint8_t>, ImageError> read_image_bytes(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return refuse(std::string("cannot read: ") + std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return refuse("is a directory");
    if (!S_ISREG(st.st_mode)) return refuse("not a regular file");
    if (static_cast<uintmax_t>(st.st_size) > kMaxImageFile) return refuse(too_large());
    std::vector<uint8_t> file;
    // st_size is only a reservation hint; the loop reads until EOF and keeps what was actually
    // read.
    file.reserve(static_cast<size_t>(st.st_size));
    uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return refuse(std::string("cannot read: ") + std::strerror(errno));
        if (n == 0) break;
        // The file may grow while it is read.
        if (file.size() + static_cast<size_t>(n) > kMaxImageFile) return refuse(too_large());
        file.insert(file.end(), chunk, chunk + n);
    }
    return file;
}

std::variant<std::vector<uint8_t>, ImageError> read_image_bytes(const std::filesystem::path &path) {
    // Looked at before it is opened, and opened without waiting: a fifo or a device is
    // refused at once instead of blocking or being read forever.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // A missing file or a non-directory in the path gives 127; every other stat failure gives
        // 126.
        if (errno == ENOENT || errno == ENOTDIR) return ImageError{127, "no such file"};
        return refuse(std::string("cannot read: ") + std::strerror(errno));
    }
    if (S_ISDIR(st.st_mode)) return refuse("is a directory");
    if (!S_ISREG(st.st_mode)) return refuse("not a regular file");
    // O_NONBLOCK keeps the open of a fifo without a writer from blocking, and O_CLOEXEC keeps the
    // descriptor out of any program started later.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return ImageError{127, "no such file"};
        return refuse(std::string("cannot read: ") + std::strerror(errno));
    }
    auto bytes = read_image_bytes(fd);
    ::close(fd);
    return bytes;
}

namespace {

// One body serves both sources: overload resolution picks the path or the descriptor reader, and a
// read error is passed on before any parsing.
template <typename Source>
std::variant<Image, ImageError> load(const Source &source, uint32_t limit) {
    auto bytes = read_image_bytes(source);
    if (auto *error = std::get_if<ImageError>(&bytes)) return std::move(*error);
    return parse_image(std::get<std::vector<uint8_t>>(bytes), limit);
}

}  // namespace

std::variant<Image, ImageError> read_image(const std::filesystem::path &path, uint32_t limit) {
    return load(path, limit);
}

std::variant<Image, ImageError> read_image(int fd, uint32_t limit) { return load(fd, limit); }

}  // namespace qevos

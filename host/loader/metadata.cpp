/*
 * Checks the two metadata records an image carries, a command record and a package record, and
 * collects every problem it finds instead of stopping at the first. read_metadata first runs
 * parse_image to get the read-only segment as the loader would map it. It then opens a private
 * copy of the file with libelf and lists its sections. For each record kind, check_section checks
 * the section's attributes and passes its bytes to check_record for the magic, the header word and
 * the NUL-terminated strings. Finally it compares those bytes with what the read-only segment maps
 * at the same address. Strings are stored in the result whenever enough of them were read.
 */
#include "metadata.h"

#include <gelf.h>
#include <libelf.h>
#include <qevos/abi.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>

#include "elf_image.h"

namespace qevos {

// The remedy text at the end is appended to "no such section" when the record's section is absent.
const RecordKind kCommandRecord{
    QEVOS_CMDMETA_SECTION, QEVOS_CMDMETA_MAGIC, QEVOS_CMDMETA_ALIGN, 2,
    "put QEVOS_COMMAND_RECORD(g_cmdmeta_0, \"DESCRIPTION\", \"NAME\") of <qevos/meta.h> in a "
    "source, or link with qevos-cc --command=NAME --description=DESCRIPTION --package=PACKAGE "
    "--package-version=VERSION"};
const RecordKind kPackageRecord{
    QEVOS_PKGMETA_SECTION, QEVOS_PKGMETA_MAGIC, QEVOS_PKGMETA_ALIGN, 2,
    "put QEVOS_PACKAGE_RECORD(g_pkgmeta_0, \"NAME\", \"VERSION\") of <qevos/meta.h> in a "
    "source, or link with qevos-cc --command=COMMAND --description=DESCRIPTION --package=NAME "
    "--package-version=VERSION"};

namespace {

// A record begins with four magic bytes followed by a four-byte little-endian header word.
constexpr size_t kHeaderSize = 8;  // magic and header word

std::string hex(uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
    return text;
}

bool printable(uint8_t c) { return c >= 0x20 && c < 0x7f; }

// Bytes as text for a message, anything unprintable escaped.
std::string shown(const uint8_t *bytes, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        if (printable(bytes[i]) && bytes[i] != '"' && bytes[i] != '\\') {
            s += static_cast<char>(bytes[i]);
        } else {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02x", bytes[i]);
            s += esc;
        }
    }
    return s;
}

// The handle calls elf_end on every return path from read_metadata.
struct ElfCloser {
    void operator()(Elf *elf) const { elf_end(elf); }
};
using ElfHandle = std::unique_ptr<Elf, ElfCloser>;

struct Section {
    GElf_Shdr header;
    Elf_Scn *scn;
};

struct Sections {
    std::vector<std::pair<std::string, Section>> named;
    std::string problem;  // the section table could not be read
};

// Iteration starts with elf_nextscn(elf, nullptr), which skips section index 0. A name that cannot
// be resolved is listed as empty. The first unreadable header stops the listing and sets problem,
// and the caller then checks no records.
Sections list_sections(Elf *elf) {
    Sections out;
    size_t names = 0;
    if (elf_getshdrstrndx(elf, &names) != 0) {
        out.problem = std::string("cannot read the section names: ") + elf_errmsg(-1);
        return out;
    }
    for (Elf_Scn *scn = elf_nextscn(elf, nullptr); scn != nullptr; scn = elf_nextscn(elf, scn)) {
        Section s{{}, scn};
        if (gelf_getshdr(scn, &s.header) == nullptr) {
            out.problem = std::string("cannot read a section header: ") + elf_errmsg(-1);
            return out;
        }
        const char *name = elf_strptr(elf, names, s.header.sh_name);
        out.named.emplace_back(name ? name : "", s);
    }
    return out;
}

// The read-only segment as the loader maps it, when the loader accepts the image.
struct ReadOnly {
    uint32_t vaddr;
    std::vector<uint8_t> bytes;
};

// Each problem is filed under kind.section, and checking goes on after most problems so that one
// pass lists them all. It stops early only for a missing section, a non-PROGBITS type or
// unreadable contents, because then there are no bytes to examine.
void check_section(const Sections &sections, const RecordKind &kind,
                   const std::optional<ReadOnly> &read_only,
                   std::optional<std::vector<std::string>> &strings,
                   std::vector<MetaProblem> &problems) {
    auto problem = [&](std::string reason) {
        problems.push_back({kind.section, std::move(reason)});
    };
    const Section *found = nullptr;
    const Section *rodata = nullptr;
    int count = 0;
    // Duplicates are counted, but only the first match is examined, and the first .rodata is the
    // one compared against.
    for (const auto &[name, section] : sections.named) {
        if (name == kind.section) {
            ++count;
            if (!found) found = &section;
        }
        if (name == ".rodata" && !rodata) rodata = &section;
    }
    if (!found) return problem(std::string("no such section: ") + kind.remedy);
    if (count > 1) problem("appears " + std::to_string(count) + " times");

    const GElf_Shdr &sh = found->header;
    if (sh.sh_type != SHT_PROGBITS)
        problem("section type " + std::to_string(sh.sh_type) + ", not SHT_PROGBITS (" +
                std::to_string(SHT_PROGBITS) + "): its contents must be in the file");
    if (!(sh.sh_flags & SHF_ALLOC)) problem("not allocated (SHF_ALLOC clear)");
    if (sh.sh_flags & SHF_WRITE) problem("writable (SHF_WRITE set)");
    if (sh.sh_flags & SHF_EXECINSTR) problem("executable (SHF_EXECINSTR set)");
    if (sh.sh_addralign != kind.alignment)
        problem("alignment " + std::to_string(sh.sh_addralign) + ", not " +
                std::to_string(kind.alignment));
    if (sh.sh_addr % kind.alignment != 0)
        problem("address " + hex(sh.sh_addr) + " is not a multiple of " +
                std::to_string(kind.alignment));
    if (sh.sh_type != SHT_PROGBITS) return;

    Elf_Data *data = elf_getdata(found->scn, nullptr);
    // The data must be exactly sh_size bytes long; a non-empty size with no buffer means libelf
    // could not supply the contents.
    if (data == nullptr || (data->d_size > 0 && data->d_buf == nullptr) ||
        data->d_size != sh.sh_size) {
        return problem("contents cannot be read (size " + std::to_string(sh.sh_size) +
                       " at file offset " + hex(sh.sh_offset) + ")");
    }
    const auto *bytes = static_cast<const uint8_t *>(data->d_buf);
    const std::vector<uint8_t> record(bytes, bytes + data->d_size);
    for (std::string &reason : check_record(record, kind, strings)) problem(std::move(reason));

    // The record must start at or after the end of .rodata: with .rodata at 0x2000 of size 0x100,
    // the lowest accepted address is 0x2100.
    if (rodata && sh.sh_addr < rodata->header.sh_addr + rodata->header.sh_size)
        problem("address " + hex(sh.sh_addr) + " is not after .rodata (which ends at " +
                hex(rodata->header.sh_addr + rodata->header.sh_size) + ")");
    // read_only is empty only when parse_image refused the file, which leaves no loader view to
    // compare against.
    if (!read_only) return;
    const uint64_t segment_end = uint64_t{read_only->vaddr} + read_only->bytes.size();
    // The section must lie inside the file bytes, not in the zero-filled tail: a segment at 0x3000
    // with 0x200 file bytes accepts sections ending at or below 0x3200.
    if (sh.sh_addr < read_only->vaddr || sh.sh_addr + sh.sh_size > segment_end) {
        problem("not in the file part of the read-only segment (" + hex(read_only->vaddr) + " to " +
                hex(segment_end) + ")");
    } else if (sh.sh_size > 0 &&  // an empty section has no bytes, not even an address
               std::memcmp(read_only->bytes.data() + (sh.sh_addr - read_only->vaddr), bytes,
                           sh.sh_size) != 0) {
        problem("the read-only segment maps other bytes at its address " + hex(sh.sh_addr));
    }
}

}  // namespace

// A bad magic or header word does not stop the scan of the strings, so one call can report
// problems with the header and with the strings together.
std::vector<std::string> check_record(const std::vector<uint8_t> &bytes, const RecordKind &kind,
                                      std::optional<std::vector<std::string>> &strings) {
    std::vector<std::string> problems;
    if (bytes.size() < kHeaderSize) {
        problems.push_back("size " + std::to_string(bytes.size()) +
                           ", too small for the magic and the header word");
        return problems;
    }
    if (std::memcmp(bytes.data(), kind.magic, 4) != 0)
        problems.push_back("magic \"" + shown(bytes.data(), 4) + "\", not \"" + kind.magic + "\"");
    // The word is assembled byte by byte as little-endian, whatever the host's byte order, so the
    // bytes 01 00 00 00 give 1.
    const uint32_t header = uint32_t{bytes[4]} | uint32_t{bytes[5]} << 8 |
                            uint32_t{bytes[6]} << 16 | uint32_t{bytes[7]} << 24;
    if (header != QEVOS_META_HEADER_WORD)
        problems.push_back("header word " + std::to_string(header) + ", not " +
                           std::to_string(QEVOS_META_HEADER_WORD));

    std::vector<std::string> found;
    size_t pos = kHeaderSize;
    bool closed = false;
    bool readable = true;
    // Each string runs up to the next NUL, and an empty string closes the record. For example,
    // "ls\0list\0\0" after the header yields {"ls", "list"} and closes at the last byte.
    while (pos < bytes.size()) {
        const auto *begin = bytes.data() + pos;
        const auto *nul = static_cast<const uint8_t *>(std::memchr(begin, 0, bytes.size() - pos));
        if (nul == nullptr) {
            problems.push_back("the string at offset " + std::to_string(pos) +
                               " has no NUL before the end of the record");
            readable = false;
            break;
        }
        const size_t end = nul - bytes.data();
        if (end == pos) {
            closed = true;
            if (end + 1 != bytes.size())
                problems.push_back("the closing empty string at offset " + std::to_string(end) +
                                   " is not the last byte (" +
                                   std::to_string(bytes.size() - end - 1) + " bytes follow)");
            break;
        }
        // Only the first unprintable byte of each string is reported, and the string is kept
        // anyway.
        for (size_t i = pos; i < end; ++i) {
            if (!printable(bytes[i])) {
                char byte[8];
                std::snprintf(byte, sizeof byte, "0x%02x", bytes[i]);
                problems.push_back("the string at offset " + std::to_string(pos) +
                                   " has the byte " + byte + " at offset " + std::to_string(i) +
                                   ", not printable ASCII");
                break;
            }
        }
        found.emplace_back(reinterpret_cast<const char *>(begin), end - pos);
        pos = end + 1;
    }
    // When readable is false, the missing NUL has already been reported, so no second message is
    // added for the same cause.
    if (!closed && readable)
        problems.push_back("no closing empty string: the record ends after " +
                           std::to_string(found.size()) + " strings");
    if (found.size() != kind.strings)
        problems.push_back(std::to_string(found.size()) + " strings, not " +
                           std::to_string(kind.strings));
    // Strings are handed out whenever at least kind.strings were found, even alongside other
    // problems; otherwise the caller's value is left untouched.
    if (found.size() >= kind.strings) strings = std::move(found);
    return problems;
}

// The same type and size rules apply as for loading. Only the reason is kept; the exit code is
// dropped.
std::optional<std::vector<uint8_t>> read_image_file(const std::string &path, std::string &error) {
    auto bytes = read_image_bytes(std::filesystem::path(path));
    if (auto *refused = std::get_if<ImageError>(&bytes)) {
        error = refused->reason;
        return std::nullopt;
    }
    return std::move(std::get<std::vector<uint8_t>>(bytes));
}

ImageMetadata read_metadata(const std::vector<uint8_t> &file) {
    ImageMetadata out;
    std::optional<ReadOnly> read_only;
    // The limit is the bottom of the stack region, kStackTop minus kStackBytes.
    auto layout = parse_image(file, kStackTop - kStackBytes);
    if (auto *error = std::get_if<ImageError>(&layout)) {
        out.problems.push_back({"", error->reason});
    } else {
        // An image without read-only data has no records to find there.
        const Segment *segment = std::get<Image>(layout).find(SegmentAccess::ReadOnly);
        // Without a read-only segment, an empty one at address 0 stands in its place, so any
        // record section with a nonzero address or size is reported as outside it.
        read_only = segment != nullptr ? ReadOnly{segment->vaddr, segment->bytes} : ReadOnly{0, {}};
    }

    // libelf must be given a version before any other call will work.
    if (elf_version(EV_CURRENT) == EV_NONE) {
        out.problems.push_back({"", std::string("cannot use libelf: ") + elf_errmsg(-1)});
        return out;
    }
    // libelf may write to the memory it is given; it gets a copy of its own.
    std::vector<char> copy(file.begin(), file.end());
    ElfHandle elf(elf_memory(copy.data(), copy.size()));
    if (!elf || elf_kind(elf.get()) != ELF_K_ELF) {
        // The message is added only when parse_image accepted the file; otherwise its own reason
        // is already listed.
        if (read_only) out.problems.push_back({"", "not an ELF file"});
        return out;
    }
    const Sections sections = list_sections(elf.get());
    if (!sections.problem.empty()) {
        out.problems.push_back({"", sections.problem});
        return out;
    }
    check_section(sections, kCommandRecord, read_only, out.command, out.problems);
    check_section(sections, kPackageRecord, read_only, out.package, out.problems);
    return out;
}

}  // namespace qevos

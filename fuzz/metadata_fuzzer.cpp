// The record reader on any bytes, whole images and bare records: it never fails on
// them, and says why whenever it found no record. An input that is an image with its
// record sections is read again with each of them emptied and with the file cut off
// inside it: section headers that mutations alone seldom make.
#include <elf.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "metadata.h"

namespace {

void read_all_ways(const std::vector<uint8_t> &bytes) {
    const qevos::ImageMetadata meta = qevos::read_metadata(bytes);
    if ((!meta.command || !meta.package) && meta.problems.empty()) std::abort();
    for (const qevos::RecordKind *kind : {&qevos::kCommandRecord, &qevos::kPackageRecord}) {
        std::optional<std::vector<std::string>> strings;
        const std::vector<std::string> problems = qevos::check_record(bytes, *kind, strings);
        if (!strings && problems.empty()) std::abort();
    }
}

// The offset of the header of the section named `name` in an ELF file's section
// table, when the table and its names are all inside the bytes.
std::optional<size_t> section_header(const std::vector<uint8_t> &bytes, const char *name) {
    Elf32_Ehdr eh;
    if (bytes.size() < sizeof eh) return std::nullopt;
    std::memcpy(&eh, bytes.data(), sizeof eh);
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_shentsize != sizeof(Elf32_Shdr) ||
        eh.e_shstrndx >= eh.e_shnum ||
        uint64_t{eh.e_shoff} + uint64_t{eh.e_shnum} * sizeof(Elf32_Shdr) > bytes.size())
        return std::nullopt;
    Elf32_Shdr names;
    std::memcpy(&names, bytes.data() + eh.e_shoff + eh.e_shstrndx * sizeof names, sizeof names);
    const size_t length = std::strlen(name);
    for (unsigned i = 0; i < eh.e_shnum; ++i) {
        const size_t at = eh.e_shoff + i * sizeof(Elf32_Shdr);
        Elf32_Shdr sh;
        std::memcpy(&sh, bytes.data() + at, sizeof sh);
        const uint64_t where = uint64_t{names.sh_offset} + sh.sh_name;
        if (where + length + 1 <= bytes.size() &&
            std::memcmp(bytes.data() + where, name, length + 1) == 0)
            return at;
    }
    return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    read_all_ways(bytes);
    for (const char *name : {".qevos.cmdmeta", ".qevos.pkgmeta"}) {
        const auto at = section_header(bytes, name);
        if (!at) continue;
        Elf32_Shdr sh;
        std::memcpy(&sh, bytes.data() + *at, sizeof sh);
        // The section emptied: a header with size 0.
        std::vector<uint8_t> emptied = bytes;
        const Elf32_Word none = 0;
        std::memcpy(emptied.data() + *at + offsetof(Elf32_Shdr, sh_size), &none, sizeof none);
        read_all_ways(emptied);
        // The file cut off halfway into the section's contents.
        const uint64_t cut = uint64_t{sh.sh_offset} + sh.sh_size / 2;
        if (cut < bytes.size()) read_all_ways({bytes.begin(), bytes.begin() + cut});
    }
    return 0;
}

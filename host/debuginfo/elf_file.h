// An image file open for libelf and libdw, for the readers of what the file keeps
// beside its segments (symbols, line information, unwind tables).
#pragma once

#include <elfutils/libdw.h>
#include <fcntl.h>
#include <libelf.h>
#include <unistd.h>

#include <filesystem>

namespace qevos {

// The open file and its ELF and DWARF handles, released in reverse order. Either
// handle is null when the file is not there or not ELF, or has no DWARF.
class ElfFile {
  public:
    // ElfOnly leaves the DWARF handle null, for a reader of the ELF sections alone.
    enum class Open { WithDwarf, ElfOnly };
    explicit ElfFile(const std::filesystem::path &path, Open sections = Open::WithDwarf)
        : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (fd_ < 0) return;
        elf_version(EV_CURRENT);
        elf_ = elf_begin(fd_, ELF_C_READ_MMAP, nullptr);
        if (elf_ != nullptr && sections == Open::WithDwarf)
            dwarf_ = dwarf_begin_elf(elf_, DWARF_C_READ, nullptr);
    }
    ~ElfFile() {
        if (dwarf_ != nullptr) dwarf_end(dwarf_);
        if (elf_ != nullptr) elf_end(elf_);
        if (fd_ >= 0) ::close(fd_);
    }
    ElfFile(const ElfFile &) = delete;
    ElfFile &operator=(const ElfFile &) = delete;
    Elf *elf() const { return elf_; }
    Dwarf *dwarf() const { return dwarf_; }

  private:
    int fd_;
    Elf *elf_ = nullptr;
    Dwarf *dwarf_ = nullptr;
};

}  // namespace qevos

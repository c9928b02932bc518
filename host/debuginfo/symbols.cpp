/*
 * Reads an image's ELF symbol table and, when asked for and present, its DWARF line program and
 * inlined-call entries into sorted in-memory tables, all at open time. open builds one
 * SymbolTables through read_functions, then read_lines and read_inlined, and keeps it only when it
 * found functions or line rows. Every query first checks for a missing table and answers empty.
 * Function names pass through readable, so callers see and compare demangled names without the
 * compiler's copy suffixes. Line rows hold an index that names the same entry in both paths and
 * files, which always grow together.
 */
#include "symbols.h"

#include <cxxabi.h>
#include <dwarf.h>
#include <elfutils/libdw.h>
#include <gelf.h>
#include <libelf.h>

#include <algorithm>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "elf_file.h"

namespace qevos {

// Everything is read once, when the file is opened, into sorted tables: a lookup is
// a binary search over plain data, and a const reader may be shared by threads.
struct SymbolTables {
    std::vector<Symbols::Function> functions;  // by start, no two overlapping
    std::vector<Symbols::Function> objects;    // named as in the file: few are ever asked for
    struct Row {
        uint32_t address;
        uint32_t file;  // index into paths; kHole after the end of a sequence
        int line;
    };
    // A row with this file marks the address just past a sequence's last byte: line_at answers
    // nothing there and line_ranges starts no range there.
    static constexpr uint32_t kHole = UINT32_MAX;
    std::vector<Row> rows;           // by address
    std::vector<std::string> paths;  // full paths
    std::vector<std::string> files;  // the last component of each path
    struct InlinedRange {
        uint32_t low, high;  // [low, high)
        int depth;           // 1 for a call inlined into a function, 2 into that call...
        Symbols::Inlined call;
    };
    std::vector<InlinedRange> inlined;
};

namespace {

// The name as the developer wrote it: C++ names demangled, and without the suffix of
// a copy the compiler specialised ("find.constprop.0.isra.0" is find).
std::string readable(const char *name) {
    std::string s = name;
    // A "_Z" prefix marks an Itanium-mangled name; when demangling fails the raw name is kept.
    if (s.starts_with("_Z")) {
        int status = 0;
        char *plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
        if (status == 0 && plain != nullptr) s = plain;
        // __cxa_demangle returns a malloc'd buffer or null; free accepts both.
        std::free(plain);
    }
    for (const char *suffix : {".constprop.", ".isra.", ".part.", ".cold", ".lto_priv."})
        if (const size_t at = s.find(suffix); at != std::string::npos && at > 0) s.resize(at);
    return s;
}

void read_functions(Elf *elf, std::vector<Symbols::Function> &out,
                    std::vector<Symbols::Function> &objects) {
    // The binding matters only for breaking ties between aliases at one address.
    struct Found {
        Symbols::Function function;
        bool global;
    };
    std::vector<Found> found;
    Elf_Scn *scn = nullptr;
    while ((scn = elf_nextscn(elf, scn)) != nullptr) {
        GElf_Shdr shdr;
        if (gelf_getshdr(scn, &shdr) == nullptr || shdr.sh_type != SHT_SYMTAB) continue;
        Elf_Data *data = elf_getdata(scn, nullptr);
        // An entry size of 0 would divide by zero when counting the entries.
        if (data == nullptr || shdr.sh_entsize == 0) continue;
        const size_t count = shdr.sh_size / shdr.sh_entsize;
        for (size_t i = 0; i < count; ++i) {
            GElf_Sym sym;
            if (gelf_getsym(data, static_cast<int>(i), &sym) == nullptr) continue;
            const int type = GELF_ST_TYPE(sym.st_info);
            // Undefined symbols have no address in this image, and section, file and untyped
            // symbols are not functions or data.
            if ((type != STT_FUNC && type != STT_OBJECT) || sym.st_shndx == SHN_UNDEF) continue;
            const char *name = elf_strptr(elf, shdr.sh_link, sym.st_name);
            if (name == nullptr || *name == '\0') continue;
            if (type == STT_OBJECT) {
                // Data symbols keep their raw name; objects_named makes them readable only when a
                // lookup asks.
                objects.push_back({name, static_cast<uint32_t>(sym.st_value),
                                   static_cast<uint32_t>(sym.st_size)});
                continue;
            }
            found.push_back({{readable(name), static_cast<uint32_t>(sym.st_value),
                              static_cast<uint32_t>(sym.st_size)},
                             GELF_ST_BIND(sym.st_info) != STB_LOCAL});
        }
    }
    // Aliases share a start: a global name is kept, as it is the one callers wrote.
    std::stable_sort(found.begin(), found.end(), [](const Found &a, const Found &b) {
        return a.function.start != b.function.start ? a.function.start < b.function.start
                                                    : a.global > b.global;
    });
    // After the sort, the first entry at each start is a global one whenever one exists; every
    // later entry at that start is dropped.
    for (const Found &f : found)
        if (out.empty() || out.back().start != f.function.start) out.push_back(f.function);
    // A function written in assembly without a size reaches to the next one.
    for (size_t i = 0; i < out.size(); ++i)
        if (out[i].size == 0 && i + 1 < out.size()) out[i].size = out[i + 1].start - out[i].start;
}

void read_lines(Dwarf *dwarf, SymbolTables &t) {
    using Row = SymbolTables::Row;
    Dwarf_Off offset = 0, next = 0;
    size_t header = 0;
    std::unordered_map<std::string, uint32_t> by_path;
    // dwarf_nextcu answers 0 while a unit remains; the unit's DIE lies header bytes past its
    // offset.
    while (dwarf_nextcu(dwarf, offset, &next, &header, nullptr, nullptr, nullptr) == 0) {
        Dwarf_Die cu;
        Dwarf_Lines *lines = nullptr;
        size_t count = 0;
        if (dwarf_offdie(dwarf, offset + header, &cu) != nullptr &&
            dwarf_getsrclines(&cu, &lines, &count) == 0) {
            Dwarf_Attribute attr;
            const char *dir = dwarf_formstring(dwarf_attr(&cu, DW_AT_comp_dir, &attr));
            // Joining with std::filesystem's / keeps an absolute source name as it is and puts a
            // relative one under the compile directory.
            const std::filesystem::path comp_dir = dir != nullptr ? dir : "";
            for (size_t i = 0; i < count; ++i) {
                Dwarf_Line *line = dwarf_onesrcline(lines, i);
                Dwarf_Addr address = 0;
                int number = 0;
                bool end = false;
                if (line == nullptr || dwarf_lineaddr(line, &address) != 0 ||
                    dwarf_lineno(line, &number) != 0 || dwarf_lineendsequence(line, &end) != 0)
                    continue;
                if (end) {
                    t.rows.push_back({static_cast<uint32_t>(address), SymbolTables::kHole, 0});
                    continue;
                }
                const char *src = dwarf_linesrc(line, nullptr, nullptr);
                const std::string path =
                    (comp_dir / (src != nullptr ? src : "?")).lexically_normal().string();
                // try_emplace inserts only a path not yet seen, so a new path's index is the
                // current size of paths and files alike.
                const auto [it, added] =
                    by_path.try_emplace(path, static_cast<uint32_t>(t.paths.size()));
                if (added) {
                    t.paths.push_back(path);
                    t.files.push_back(std::filesystem::path(path).filename());
                }
                t.rows.push_back({static_cast<uint32_t>(address), it->second, number});
            }
        }
        offset = next;
    }
    // Where one sequence ends at the address another begins, the beginning wins.
    std::stable_sort(t.rows.begin(), t.rows.end(), [](const Row &a, const Row &b) {
        // At one address the hole sorts first. For a sequence ending at 0x2000 and another
        // starting there, the order is [hole, row], and line_at's step back from upper_bound lands
        // on the row.
        return a.address != b.address
                   ? a.address < b.address
                   : (a.file == SymbolTables::kHole) > (b.file == SymbolTables::kHole);
    });
}

// The name of a DIE or of the declaration it completes (an inlined call names its
// callee through its abstract origin), as the developer wrote it.
std::string die_name(Dwarf_Die *die) {
    Dwarf_Attribute attr;
    // dwarf_attr_integrate follows abstract origins and specifications, so an inlined call yields
    // its callee's name. Linkage names come first so the demangled name is fully qualified.
    for (const int name : {DW_AT_linkage_name, DW_AT_MIPS_linkage_name, DW_AT_name})
        if (const char *text = dwarf_formstring(dwarf_attr_integrate(die, name, &attr)))
            return readable(text);
    return "??";
}

// Answers 0 when the attribute is missing or is not an unsigned constant.
int udata(Dwarf_Die *die, int name) {
    Dwarf_Attribute attr;
    Dwarf_Word value = 0;
    if (dwarf_formudata(dwarf_attr(die, name, &attr), &value) != 0) return 0;
    return static_cast<int>(value);
}

// Every inlined call below `parent`, with the address ranges of its code.
void read_inlined(Dwarf_Die *parent, Dwarf_Files *files, int depth, SymbolTables &t) {
    Dwarf_Die child;
    if (dwarf_child(parent, &child) != 0) return;
    do {
        // An inlined call counts one level deeper for itself and for everything nested in it;
        // other DIEs pass their depth on unchanged.
        int inner = depth;
        if (dwarf_tag(&child) == DW_TAG_inlined_subroutine) {
            inner = depth + 1;
            const char *src = nullptr;
            if (files != nullptr)
                src = dwarf_filesrc(files, static_cast<size_t>(udata(&child, DW_AT_call_file)),
                                    nullptr, nullptr);
            const Symbols::Inlined call{
                die_name(&child),
                {std::filesystem::path(src != nullptr ? src : "?").filename(),
                 udata(&child, DW_AT_call_line), src != nullptr ? src : "?"}};
            Dwarf_Addr base = 0, low = 0, high = 0;
            // dwarf_ranges returns a positive offset for as long as ranges remain, whether they
            // come from low/high pc or from a range list. Each range becomes an entry of its own
            // that carries the same call.
            for (ptrdiff_t at = 0; (at = dwarf_ranges(&child, at, &base, &low, &high)) > 0;)
                t.inlined.push_back(
                    {static_cast<uint32_t>(low), static_cast<uint32_t>(high), inner, call});
        }
        // The walk descends into every child, not only inlined calls, so calls inside lexical
        // blocks or other calls are found too.
        read_inlined(&child, files, inner, t);
    } while (dwarf_siblingof(&child, &child) == 0);
}

void read_inlined(Dwarf *dwarf, SymbolTables &t) {
    Dwarf_Off offset = 0, next = 0;
    size_t header = 0;
    while (dwarf_nextcu(dwarf, offset, &next, &header, nullptr, nullptr, nullptr) == 0) {
        Dwarf_Die cu;
        if (dwarf_offdie(dwarf, offset + header, &cu) != nullptr) {
            Dwarf_Files *files = nullptr;
            size_t count = 0;
            // Without a file table, call sites are named "?".
            if (dwarf_getsrcfiles(&cu, &files, &count) != 0) files = nullptr;
            // The unit is depth 0, so a call inlined straight into a function gets depth 1.
            read_inlined(&cu, files, 0, t);
        }
        offset = next;
    }
}

}  // namespace

Symbols::Symbols() = default;
Symbols::Symbols(Symbols &&) noexcept = default;
Symbols &Symbols::operator=(Symbols &&) noexcept = default;
Symbols::~Symbols() = default;

// A missing or non-ELF file gives an empty reader, not an error. ElfOnly reads no DWARF, so the
// reader then has no lines or inlined calls.
Symbols Symbols::open(const std::filesystem::path &image, Reading reading) {
    Symbols s;
    const ElfFile file(
        image, reading == Reading::Everything ? ElfFile::Open::WithDwarf : ElfFile::Open::ElfOnly);
    if (file.elf() == nullptr) return s;
    auto t = std::make_unique<SymbolTables>();
    read_functions(file.elf(), t->functions, t->objects);
    if (file.dwarf() != nullptr) {
        read_lines(file.dwarf(), *t);
        read_inlined(file.dwarf(), *t);
    }
    // When there are neither functions nor line rows, any data objects and inlined ranges that
    // were read are dropped as well.
    if (!t->functions.empty() || !t->rows.empty()) s.tables_ = std::move(t);
    return s;
}

bool Symbols::empty() const { return tables_ == nullptr; }

bool Symbols::has_lines() const { return tables_ != nullptr && !tables_->rows.empty(); }

std::optional<Symbols::Function> Symbols::function_at(uint32_t address) const {
    if (tables_ == nullptr) return std::nullopt;
    const auto &f = tables_->functions;
    // upper_bound finds the first function starting after the address, so the one before it is the
    // only candidate.
    auto it = std::upper_bound(f.begin(), f.end(), address,
                               [](uint32_t a, const Function &fn) { return a < fn.start; });
    if (it == f.begin()) return std::nullopt;
    --it;
    // address is at least start here, so the difference cannot wrap. With start 0x1000 and size
    // 0x40, 0x1040 gives 0x40 >= 0x40 and no match.
    if (address - it->start >= it->size) return std::nullopt;
    return *it;
}

std::optional<Symbols::Line> Symbols::line_at(uint32_t address) const {
    if (tables_ == nullptr) return std::nullopt;
    const auto &r = tables_->rows;
    auto it =
        std::upper_bound(r.begin(), r.end(), address,
                         [](uint32_t a, const SymbolTables::Row &row) { return a < row.address; });
    if (it == r.begin()) return std::nullopt;
    --it;
    // The address falls after one sequence's end and before any later row begins.
    if (it->file == SymbolTables::kHole) return std::nullopt;
    return Line{tables_->files[it->file], it->line, tables_->paths[it->file]};
}

// A linear scan over every range. The deepest call comes first, so the list runs from the
// innermost inlined call out to the one inlined into the function.
std::vector<Symbols::Inlined> Symbols::inlined_at(uint32_t address) const {
    std::vector<const SymbolTables::InlinedRange *> found;
    if (tables_ != nullptr)
        for (const auto &range : tables_->inlined)
            if (address >= range.low && address < range.high) found.push_back(&range);
    std::sort(found.begin(), found.end(),
              [](const auto *a, const auto *b) { return a->depth > b->depth; });
    std::vector<Inlined> calls;
    for (const auto *range : found) calls.push_back(range->call);
    return calls;
}

std::span<const Symbols::Function> Symbols::functions() const {
    if (tables_ == nullptr) return {};
    return tables_->functions;
}

std::vector<Symbols::LineRange> Symbols::line_ranges() const {
    std::vector<LineRange> ranges;
    if (tables_ == nullptr) return ranges;
    const auto &r = tables_->rows;
    // Each row followed by a row at a higher address covers [its address, next address). Hole
    // rows, rows sharing an address with the next row, and the last row give no range. The file
    // field is an index into source_paths.
    for (size_t i = 0; i + 1 < r.size(); ++i)
        if (r[i].file != SymbolTables::kHole && r[i + 1].address > r[i].address)
            ranges.push_back({r[i].address, r[i + 1].address, r[i].file, r[i].line});
    return ranges;
}

std::span<const std::string> Symbols::source_paths() const {
    if (tables_ == nullptr) return {};
    return tables_->paths;
}

// A linear scan in address order that answers the first match; the names compared are the readable
// ones.
std::optional<Symbols::Function> Symbols::function_named(std::string_view name) const {
    if (tables_ == nullptr) return std::nullopt;
    for (const Function &f : tables_->functions)
        if (f.name == name) return f;
    return std::nullopt;
}

std::vector<Symbols::Function> Symbols::objects_named(std::string_view name) const {
    std::vector<Function> found;
    if (tables_ == nullptr) return found;
    // Only a name that holds the last part of the one asked for is made readable.
    const size_t colons = name.rfind("::");
    const std::string_view last = colons == std::string_view::npos ? name : name.substr(colons + 2);
    for (const Function &o : tables_->objects)
        if (o.name.find(last) != std::string::npos && readable(o.name.c_str()) == name)
            found.push_back({std::string(name), o.start, o.size});
    return found;
}

}  // namespace qevos

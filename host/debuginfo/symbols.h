// What an image file says about its own code: the functions of its symbol table and,
// when it was built with -g, the source line of each instruction. The loader maps
// none of it; fault reports, the debugger and the profiler read it from the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qevos {

struct SymbolTables;

class Symbols {
  public:
    // What open reads: everything, or the symbol table alone, for a reader that needs
    // the functions at once and the lines only when it has something to report.
    enum class Reading { Everything, FunctionsOnly };
    // Reads what the image file keeps: its symbol table and, when built with -g, its
    // line information. An image without them (or unreadable) gives an empty reader.
    static Symbols open(const std::filesystem::path &image, Reading reading = Reading::Everything);

    Symbols();
    Symbols(Symbols &&) noexcept;
    Symbols &operator=(Symbols &&) noexcept;
    ~Symbols();

    // Whether the file had neither functions nor lines.
    bool empty() const;
    bool has_lines() const;

    // `name` is the one the developer wrote: demangled, without the suffixes of the
    // compiler's specialised copies (".constprop.0", ".isra.0", ".part.0", ".cold").
    struct Function {
        std::string name;
        uint32_t start = 0;
        uint32_t size = 0;
    };
    // The source file's last path component ("find.c"), as a developer reads it
    // next to a line number, and its path as the compiler recorded it (absolute, or
    // relative to the directory it ran in), which tells two files of one name apart.
    struct Line {
        std::string file;
        int line = 0;
        std::string path;
    };

    // The function whose code holds `address`; nullopt outside every known function.
    std::optional<Function> function_at(uint32_t address) const;
    // The source line of the instruction at `address`; nullopt without line info.
    // For a return address, ask for the address before it: the call's own line.
    std::optional<Line> line_at(uint32_t address) const;
    // The function of that (readable) name, for debuggers and tests.
    std::optional<Function> function_named(std::string_view name) const;
    // Every function of the symbol table, by start address.
    std::span<const Function> functions() const;

    // The line table whole, for whoever counts by line: each range of code with the
    // source line it was compiled from, by address, without gaps that have no line.
    // `file` indexes source_paths().
    struct LineRange {
        uint32_t start = 0;
        uint32_t end = 0;  // [start, end)
        uint32_t file = 0;
        int line = 0;
    };
    std::vector<LineRange> line_ranges() const;
    // The source files of the line table by their full path: as the compile unit
    // names them, joined with its compile directory when relative. Two files of one
    // name in different directories (a library's sort.cpp and a command's) stay two.
    std::span<const std::string> source_paths() const;

    // The data objects of that readable name, with their address and size in the form
    // of a function's: more than one where files keep local objects of one name.
    std::vector<Function> objects_named(std::string_view name) const;

    // A call the compiler replaced with the callee's code: the callee's name, and the
    // line of the call in the function around it.
    struct Inlined {
        std::string function;
        Line call;
    };
    // The inlined calls whose code holds `address`, innermost first (empty without -g
    // or where nothing was inlined). The innermost is the function the instruction at
    // `address` belongs to in the source; function_at names the one around them all.
    std::vector<Inlined> inlined_at(uint32_t address) const;

  private:
    std::unique_ptr<const SymbolTables> tables_;
};

}  // namespace qevos

#include "profile.h"

#include <cxxabi.h>
#include <unicorn/unicorn.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "hex.h"
#include "image_code.h"
#include "kernel.h"
#include "symbols.h"

namespace qevos {
namespace {

// Every name goes on one line of the profile: a line break in an argument or a path
// would end the record early.
std::string one_line(std::string text) {
    std::ranges::replace_if(
        text, [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return text;
}

// A C++ function as its source names it ("bench::keep(int)"); other names as they are.
std::string readable(const std::string &symbol) {
    if (!symbol.starts_with("_Z")) return symbol;
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status), &std::free);
    return status == 0 && name ? std::string(name.get()) : symbol;
}

// What an instruction does to the call stack.
enum class Flow : uint8_t { Plain, Call, Return };

// Prefixes that may stand before a call or a return ("bnd ret", "notrack call", an
// operand-size override) without changing what it is.
constexpr std::array<uint8_t, 10> kPrefixes{0x26, 0x2E, 0x36, 0x3E, 0x64,
                                            0x65, 0x66, 0x67, 0xF2, 0xF3};

Flow flow_of(std::span<const uint8_t> code) {
    size_t i = 0;
    while (i < code.size() && std::ranges::find(kPrefixes, code[i]) != kPrefixes.end()) ++i;
    if (i >= code.size()) return Flow::Plain;
    const uint8_t op = code[i];
    if (op == 0xE8 || op == 0x9A) return Flow::Call;
    if (op == 0xC3 || op == 0xC2 || op == 0xCB || op == 0xCA) return Flow::Return;
    // FF /2 and FF /3: near and far indirect calls.
    if (op == 0xFF && i + 1 < code.size()) {
        const int reg = (code[i + 1] >> 3) & 7;
        if (reg == 2 || reg == 3) return Flow::Call;
    }
    return Flow::Plain;
}

constexpr int kNoFile = -1;

}  // namespace

// One image file, however many processes ran it.
struct Profiler::Image {
    struct Instruction {
        uint64_t count = 0;
        int function = 0;
        int file = kNoFile;
        int line = 0;
        Flow flow = Flow::Plain;
    };
    struct Function {
        std::string name;
        uint32_t entry = 0;
        int file = kNoFile;  // where its first instruction's line is
        int line = 0;
    };
    // A call site's calls of one function: how many, and everything they executed.
    struct Arc {
        uint64_t calls = 0;
        uint64_t inclusive = 0;
    };

    // `path` names the image in the profile; its symbols are read from `file`.
    Image(std::filesystem::path path, const std::filesystem::path &file)
        : path(std::move(path)), symbols(file.empty() ? Symbols() : Symbols::open(file)) {}

    // The function that starts at `entry`, made the first time it is asked for: the
    // symbol's name or, where the image names none, the entry's address.
    int function_at_entry(uint32_t entry, const std::string &name) {
        const auto [it, added] = by_entry.try_emplace(entry, static_cast<int>(functions.size()));
        if (!added) return it->second;
        Function f{name.empty() ? hex(entry) : readable(name), entry, kNoFile, 0};
        if (const auto line = symbols.line_at(entry)) {
            f.file = file_id(line->path);
            f.line = line->line;
        }
        functions.push_back(std::move(f));
        return it->second;
    }

    int file_id(const std::string &name) {
        const auto [it, added] = by_file.try_emplace(name, static_cast<int>(files.size()));
        if (added) files.push_back(name);
        return it->second;
    }

    // The function an address belongs to: the symbol that holds it or, in code no
    // symbol covers, the function the call stack says is running (`running`).
    int function_of(uint32_t address, int running) {
        if (const auto f = symbols.function_at(address))
            return function_at_entry(f->start, f->name);
        return running;
    }

    // An instruction not yet in the table: looked up, and decoded and placed the first
    // time it runs.
    [[gnu::noinline]] Instruction &first_sight(uint32_t address, uint32_t length, int running,
                                               uc_engine *uc) {
        const auto [it, added] = instructions.try_emplace(address);
        Instruction &in = it->second;
        code.put(address, &in);
        if (!added) return in;
        std::array<uint8_t, 16> bytes{};
        const size_t n = std::min<size_t>(length, bytes.size());
        if (uc_mem_read(uc, address, bytes.data(), n) == UC_ERR_OK)
            in.flow = flow_of(std::span(bytes.data(), n));
        in.function = function_of(address, running);
        if (const auto line = symbols.line_at(address)) {
            in.file = file_id(line->path);
            in.line = line->line;
        }
        return in;
    }

    std::filesystem::path path;
    Symbols symbols;
    // Node-based: a reference to an instruction stays valid as others are added.
    std::unordered_map<uint32_t, Instruction> instructions;
    CodeTable<Instruction> code;
    std::vector<Function> functions;
    std::unordered_map<uint32_t, int> by_entry;
    std::vector<std::string> files;
    std::unordered_map<std::string, int> by_file;
    // (caller, call site, callee)
    std::map<std::tuple<int, uint32_t, int>, Arc> arcs;
};

// One process while it runs: its call stack as calls and returns built it.
struct Profiler::Running {
    // A call not yet returned from. `slot` is where its return address went: once the
    // stack pointer is above it the call is over, whether by a return or by a jump
    // far up the stack (a longjmp).
    struct Frame {
        uint32_t slot;
        int caller;
        uint32_t site;
        int callee;
        uint64_t start;  // `executed` when the call was made
    };

    Running(Process &process, Image &image, uint32_t start)
        : process(process),
          image(image),
          code(image.code.data()),
          code_start(image.code.start()),
          code_size(image.code.size()) {
        entry = image.function_of(start, -1);
        if (entry < 0) entry = image.function_at_entry(start, "");
    }

    void on_instruction(uint32_t address, uint32_t length) {
        // The kernel runs a faulting block's instructions once more to find the one
        // that faulted, and undoes them: they do not count.
        if (process.replaying) [[unlikely]]
            return;
        // The same instruction again means the slice was cut just before it ran and it
        // is being started over, not that it called or returned to itself.
        if (last->flow != Flow::Plain && address != last_address) [[unlikely]]
            transfer(address);
        const uint32_t offset = address - code_start;
        Image::Instruction *known = offset < code_size ? code[offset] : nullptr;
        Image::Instruction &in =
            known != nullptr
                ? *known
                : image.first_sight(address, length, running_function(), process.memory.engine());
        ++in.count;
        ++executed;
        // With the kernel counting too, its count is the reference: a stop from the
        // clock that lands between its hook and this one leaves an instruction it
        // counted and this hook did not, to be run and counted again by both.
        if (process.instructions > executed) {
            in.count += process.instructions - executed;
            executed = process.instructions;
        }
        last = &in;
        last_address = address;
    }

    [[gnu::noinline]] void transfer(uint32_t address) {
        const uint32_t esp = process.memory.reg(UC_X86_REG_ESP);
        if (last->flow == Flow::Call)
            called(address, esp);
        else
            returned(esp);
    }

    int running_function() const { return stack.empty() ? entry : stack.back().callee; }

    void called(uint32_t target, uint32_t esp) {
        // Calls whose return slot this call has just reused are over.
        unwind([&](const Frame &f) { return f.slot <= esp; });
        const int callee = image.function_of(target, -1);
        stack.push_back({esp, last->function, last_address,
                         callee >= 0 ? callee : image.function_at_entry(target, ""), executed});
    }

    void returned(uint32_t esp) {
        unwind([&](const Frame &f) { return f.slot < esp; });
    }

    template <class Over>
    void unwind(Over over) {
        while (!stack.empty() && over(stack.back())) close_top();
    }

    void close_top() {
        const Frame &f = stack.back();
        Image::Arc &arc = image.arcs[{f.caller, f.site, f.callee}];
        ++arc.calls;
        arc.inclusive += executed - f.start;
        stack.pop_back();
    }

    // The process has ended: what its kernel count has beyond this one's belongs to its
    // last instruction, and every call still open ends here.
    void finish() {
        if (process.instructions > executed) {
            last->count += process.instructions - executed;
            executed = process.instructions;
        }
        while (!stack.empty()) close_top();
    }

    Process &process;
    Image &image;
    // The image's table by address, which never changes size once made.
    Image::Instruction *const *code;
    uint32_t code_start;
    size_t code_size;
    uc_hook hook = 0;
    std::vector<Frame> stack;
    uint64_t executed = 0;
    int entry = 0;  // the function the process started in
    // Before the first instruction, one that neither calls nor returns.
    Image::Instruction before_start;
    Image::Instruction *last = &before_start;
    uint32_t last_address = 0;
};

namespace {

void hook_instruction(uc_engine *, uint64_t address, uint32_t length, void *user) {
    static_cast<Profiler::Running *>(user)->on_instruction(static_cast<uint32_t>(address), length);
}

}  // namespace

Profiler::Profiler() = default;
Profiler::~Profiler() = default;

void Profiler::process_started(Process &p) {
    // An image the kernel could not name has no symbols to read: an object of its own.
    const std::filesystem::path file = image_identity(p);
    auto &image = images_[file];
    if (!image) image = std::make_unique<Image>(file, p.image_to_read());
    image->code.index(p.memory);
    auto running = std::make_unique<Running>(p, *image, p.memory.reg(UC_X86_REG_EIP));
    uc_hook_add(p.memory.engine(), &running->hook, UC_HOOK_CODE,
                reinterpret_cast<void *>(hook_instruction), running.get(), 1, 0);
    running_[&p] = std::move(running);
}

void Profiler::process_ended(Process &p) {
    const auto it = running_.find(&p);
    if (it == running_.end()) return;
    it->second->finish();
    uc_hook_del(p.memory.engine(), it->second->hook);
    running_.erase(it);
}

uint64_t Profiler::total() const {
    uint64_t n = 0;
    for (const auto &[path, image] : images_)
        for (const auto &[address, in] : image->instructions) n += in.count;
    return n;
}

void Profiler::write(std::ostream &out, const std::string &command) const {
    out << "# callgrind format\nversion: 1\ncreator: qevos\n";
    out << "cmd: " << one_line(command) << "\n";
    // Lines only when some image has them; otherwise each cost is at an address alone.
    const bool lines = std::ranges::any_of(images_, [](const auto &entry) {
        return std::ranges::any_of(entry.second->instructions,
                                   [](const auto &in) { return in.second.line > 0; });
    });
    out << (lines ? "positions: instr line\n" : "positions: instr\n") << "events: Ir\n";
    // An address, and its line where the profile has lines.
    const auto position = [&](uint32_t address, int line) {
        return lines ? hex(address) + " " + std::to_string(line) : hex(address);
    };
    const auto file_name = [](const Image &image, int file) {
        return file == kNoFile ? std::string("???") : one_line(image.files[file]);
    };
    for (const auto &[path, image] : images_) {
        const Image &im = *image;
        // Instructions and call sites of each function, by file (code inlined from a
        // header sits in the function that holds it), in address order.
        struct Site {
            uint32_t address;
            const Image::Instruction *instruction;
        };
        std::vector<std::map<int, std::vector<Site>>> by_function(im.functions.size());
        for (const auto &[address, in] : im.instructions)
            by_function[in.function][in.file].push_back({address, &in});
        std::vector<std::vector<std::pair<std::tuple<int, uint32_t, int>, Image::Arc>>> calls(
            im.functions.size());
        for (const auto &[key, arc] : im.arcs) calls[std::get<0>(key)].emplace_back(key, arc);

        out << "\nob=" << (im.path.empty() ? "???" : one_line(im.path.string())) << "\n";
        for (size_t f = 0; f < im.functions.size(); ++f) {
            const Image::Function &fn = im.functions[f];
            auto &files = by_function[f];
            if (files.empty() && calls[f].empty()) continue;
            const int home = fn.file;
            files[home];  // the function's own file comes first, even when it is empty
            out << "fl=" << file_name(im, home) << "\nfn=" << one_line(fn.name) << "\n";
            // The function's own file first, then each other file with fi= and back.
            std::vector<int> order{home};
            for (const auto &[file, sites] : files)
                if (file != home) order.push_back(file);
            for (const int file : order) {
                if (file != home) out << "fi=" << file_name(im, file) << "\n";
                auto &sites = files[file];
                std::ranges::sort(sites, {}, &Site::address);
                for (const Site &s : sites)
                    if (s.instruction->count > 0)
                        out << position(s.address, s.instruction->line) << " "
                            << s.instruction->count << "\n";
                for (const auto &[key, arc] : calls[f]) {
                    const uint32_t site = std::get<1>(key);
                    const auto at = im.instructions.find(site);
                    const int site_file = at != im.instructions.end() ? at->second.file : kNoFile;
                    const int site_line = at != im.instructions.end() ? at->second.line : 0;
                    if (site_file != file) continue;
                    const Image::Function &callee = im.functions[std::get<2>(key)];
                    out << "cfi=" << file_name(im, callee.file) << "\ncfn=" << one_line(callee.name)
                        << "\n"
                        << "calls=" << arc.calls << " " << position(callee.entry, callee.line)
                        << "\n"
                        << position(site, site_line) << " " << arc.inclusive << "\n";
                }
                if (file != home) out << "fe=" << file_name(im, home) << "\n";
            }
        }
    }
    out << "\ntotals: " << total() << "\n";
}

}  // namespace qevos

#include "check.h"

#include <gelf.h>
#include <sys/stat.h>
#include <unicorn/unicorn.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <set>
#include <unordered_map>

#include "check_rules.h"
#include "elf_file.h"
#include "fault_report.h"
#include "hex.h"
#include "kernel.h"
#include "symbols.h"
#include "trace.h"
#include "unwind.h"

namespace qevos {
namespace {

// The functions watched, by what the check does at their entry.
enum class Fn : uint8_t {
    Library,  // only marks where the image's call into the library began
    StreamEngine,
    BufferEngine,
    ScanEngine,
    Number,
    Malloc,
    Calloc,
    Realloc,
    Fopen,
    Fclose,
    PutChar,
    MemCopy,
    MemMove,
    MemSet,
    MemCompare,
};

struct Watched {
    const char *name;
    Fn fn;
};

// The entry points, by symbol name. Those marked Library are the library's functions
// that call the watched ones: a call from them is the library's own, charged to the
// image's call of the function that made it.
constexpr std::array kWatched{
    Watched{"printf", Fn::Library},
    Watched{"fprintf", Fn::Library},
    Watched{"vfprintf", Fn::StreamEngine},
    Watched{"sprintf", Fn::Library},
    Watched{"snprintf", Fn::Library},
    Watched{"vsprintf", Fn::Library},
    Watched{"vsnprintf", Fn::BufferEngine},
    Watched{"sscanf", Fn::Library},
    Watched{"fscanf", Fn::Library},
    Watched{"vsscanf", Fn::ScanEngine},
    Watched{"strtol", Fn::Number},
    Watched{"strtoul", Fn::Number},
    Watched{"strtoll", Fn::Number},
    Watched{"strtoull", Fn::Number},
    Watched{"atoi", Fn::Number},
    Watched{"atol", Fn::Number},
    Watched{"atoll", Fn::Number},
    Watched{"malloc", Fn::Malloc},
    Watched{"calloc", Fn::Calloc},
    Watched{"realloc", Fn::Realloc},
    Watched{"fopen", Fn::Fopen},
    Watched{"fclose", Fn::Fclose},
    Watched{"fputc", Fn::PutChar},
    Watched{"putc", Fn::PutChar},
    Watched{"putchar", Fn::PutChar},
    Watched{"memcpy", Fn::MemCopy},
    Watched{"memmove", Fn::MemMove},
    Watched{"memset", Fn::MemSet},
    Watched{"memcmp", Fn::MemCompare},
    Watched{"fputs", Fn::Library},
    Watched{"puts", Fn::Library},
    Watched{"fwrite", Fn::Library},
    Watched{"strdup", Fn::Library},
    Watched{"strndup", Fn::Library},
    Watched{"open_memstream", Fn::Library},
    Watched{"qsort", Fn::Library},
    Watched{"vprintf", Fn::Library},
    Watched{"getline", Fn::Library},
    Watched{"getdelim", Fn::Library},
    Watched{"perror", Fn::Library},
    Watched{"__qevos_assert_fail", Fn::Library},
};

// Library functions that call watched ones and are never called by an image: their
// calls are the library's own. Names as the symbol table has them, without the
// parameter list.
constexpr std::array kInternal{
    "qevos::stdio::file_write_bytes",
    "(anonymous namespace)::append",
    "(anonymous namespace)::allocate",
    "(anonymous namespace)::reserve",
    "operator new",
    "operator new[]",
};

// The longest format or number text read from the image.
constexpr size_t kMaxText = 4096;
// A %s argument is readable when its terminator comes within this many bytes.
constexpr size_t kMaxString = 1u << 20;
// The formats kept with their judgement, by call site and address.
constexpr size_t kFormatsKept = 4096;
constexpr uint32_t kSizeWord = 4;         // in front of each heap block's payload
constexpr uint64_t kArenaMargin = 4096;   // the arena's end, where requests are waited for
constexpr uint32_t kWholeFileStream = 3;  // the stream record's kind
constexpr uint32_t kStreamLength = 16;    // the offset of its byte count

std::string without_parameters(const std::string &name) {
    const size_t paren = name.find('(', name.starts_with("(anonymous") ? 20 : 0);
    return paren == std::string::npos ? name : name.substr(0, paren);
}

// Which of the sorted `entries` the image refers to anywhere in what it loads: a call
// or a jump (relative, near or short, conditional too) to one, or its address as a
// word (a function pointer in code or data). The images are linked at fixed addresses,
// so a function nothing in the file refers to is never called, but from code the image
// writes at run time, which the check does not follow.
std::vector<bool> referenced(const std::filesystem::path &file,
                             const std::vector<uint32_t> &entries) {
    std::vector<bool> found(entries.size(), false);
    // Most candidates are told apart by their low 12 bits alone.
    std::bitset<4096> low;
    for (const uint32_t e : entries) low.set(e & 4095);
    const auto mark = [&](uint64_t target) {
        if (!low.test(target & 4095) || target < entries.front() || target > entries.back()) return;
        const auto it = std::ranges::lower_bound(entries, target);
        if (it != entries.end() && *it == target) found[it - entries.begin()] = true;
    };
    const ElfFile elf(file, ElfFile::Open::ElfOnly);
    size_t headers = 0, size = 0;
    const auto *bytes = elf.elf() != nullptr
                            ? reinterpret_cast<const uint8_t *>(elf_rawfile(elf.elf(), &size))
                            : nullptr;
    if (bytes == nullptr || elf_getphdrnum(elf.elf(), &headers) != 0) {
        found.assign(entries.size(), true);  // unreadable: every entry is watched
        return found;
    }
    const auto word = [](const uint8_t *b) {
        return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
    };
    for (size_t h = 0; h < headers; ++h) {
        GElf_Phdr ph;
        if (gelf_getphdr(elf.elf(), static_cast<int>(h), &ph) == nullptr || ph.p_type != PT_LOAD ||
            ph.p_offset + ph.p_filesz > size)
            continue;
        const uint8_t *b = bytes + ph.p_offset;
        const size_t n = ph.p_filesz;
        const uint64_t base = ph.p_vaddr;
        // Addresses as words, anywhere.
        for (size_t i = 0; i + 4 <= n; ++i) mark(word(b + i));
        if ((ph.p_flags & PF_X) == 0) continue;
        // Calls and jumps, in code.
        for (size_t i = 0; i < n; ++i) {
            const uint64_t here = base + i;
            switch (b[i]) {
                case 0xe8:  // call rel32
                case 0xe9:  // jmp rel32
                    if (i + 5 <= n) mark(here + 5 + static_cast<int32_t>(word(b + i + 1)));
                    break;
                case 0x0f:  // jcc rel32
                    if (i + 6 <= n && (b[i + 1] & 0xf0) == 0x80)
                        mark(here + 6 + static_cast<int32_t>(word(b + i + 2)));
                    break;
                case 0xeb:  // jmp rel8
                    if (i + 2 <= n) mark(here + 2 + static_cast<int8_t>(b[i + 1]));
                    break;
                default:  // jcc rel8
                    if ((b[i] & 0xf0) == 0x70 && i + 2 <= n)
                        mark(here + 2 + static_cast<int8_t>(b[i + 1]));
                    break;
            }
        }
    }
    return found;
}

std::string plural(uint64_t n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// One image file's symbols and the entry points found in them. The symbol table is read
// at once, to find the entry points; the line information and the unwind tables only
// when a report names a place, which most runs never do.
struct ContractCheck::Image {
    struct Entry {
        uint32_t address;
        Fn fn;
        const char *name;
    };

    Image(const std::filesystem::path &file, std::string name)
        : name(std::move(name)),
          file(file),
          symbols(Symbols::open(file, Symbols::Reading::FunctionsOnly)) {
        std::vector<Entry> found;
        for (const Watched &w : kWatched)
            if (const auto f = symbols.function_named(w.name)) {
                found.push_back({f->start, w.fn, w.name});
                library.insert(w.name);
            }
        for (const char *n : kInternal) library.insert(n);
        // Each watched function costs every other one's calls a little: only those the
        // image can call are watched.
        std::ranges::sort(found, {}, &Entry::address);
        std::vector<uint32_t> addresses;
        for (const Entry &e : found) addresses.push_back(e.address);
        if (!found.empty()) {
            const std::vector<bool> used = referenced(file, addresses);
            // Two names of one address are one function: the first of them was marked.
            for (const Entry &e : found)
                if (used[std::ranges::lower_bound(addresses, e.address) - addresses.begin()])
                    entries.push_back(e);
        }
        if (const auto used = symbols.objects_named("qevos::heap::g_heap_used"); used.size() == 1)
            heap_used = used[0].start;
        arenas = symbols.objects_named("(anonymous namespace)::g_heap");
    }

    // Whether the code at a return address belongs to the library (cached by address).
    bool in_library(uint32_t return_address) {
        // A loop calls from one place: the last answer first.
        if (return_address == last_caller.first) return last_caller.second;
        const auto [it, added] = callers.try_emplace(return_address, false);
        if (added)
            if (const auto f = symbols.function_at(return_address - 1))
                it->second = library.contains(without_parameters(f->name));
        last_caller = {return_address, it->second};
        return it->second;
    }

    const Symbols &lines() {
        if (!with_lines) with_lines = Symbols::open(file);
        return *with_lines;
    }
    const Unwinder &unwinding() {
        if (!unwinder) unwinder = Unwinder::open(file);
        return *unwinder;
    }

    std::string name;
    std::filesystem::path file;
    Symbols symbols;  // the functions alone
    std::optional<Symbols> with_lines;
    std::optional<Unwinder> unwinder;
    std::vector<Entry> entries;
    std::set<std::string, std::less<>> library;
    std::unordered_map<uint32_t, bool> callers;
    std::pair<uint32_t, bool> last_caller{0, false};
    // The heap's high-water offset and the objects that may be its arena (a local name).
    std::optional<uint32_t> heap_used;
    std::vector<Symbols::Function> arenas;
};

// One process while it runs. The entry of a watched function is on the path of every
// call the image makes of it: what it does for a call inside the contract is kept to
// reading the arguments, and the text it builds is made once, for the report.
struct ContractCheck::Running {
    // Where the image called into the library: the return address, the stack pointer
    // at the entry (the return address's slot) and the frame pointer then, for the
    // backtrace, and the function it called.
    struct Site {
        uint32_t pc = 0;
        uint32_t slot = 0;
        uint32_t ebp = 0;
        const char *called = "";
    };
    struct Hooked {
        Running *running;
        const Image::Entry *entry;
    };
    struct Stream {
        std::string path;
        Site site;
        std::string backtrace;
    };
    // A call whose result the check needs, until its return.
    struct Pending {
        Fn fn;
        uint32_t slot;
        uint32_t ret;
        Site site;
        uint64_t size = 0;                  // the allocators' request
        uint32_t pointer = 0;               // realloc's old block
        uint32_t used = 0;                  // the heap's high-water offset at the call
        std::unique_ptr<Stream> opening{};  // fopen's path and where it was called
    };
    // A block the heap handed out, by its payload's address.
    struct Block {
        uint32_t address;
        uint32_t size;
        uint32_t site;
        bool left = false;  // realloc moved away from it
    };
    // A format seen at one call site: its text as it was, what the text alone breaks
    // and the report each of those findings made here, so that a call that passes the
    // same format again only has its arguments looked at.
    struct Format {
        std::string text;
        bool analysed = false;
        bool console = false;
        const char *called = nullptr;
        check::FormatItems items;
        std::vector<size_t> reports;  // by item; kNotReported until its first report
    };
    static constexpr size_t kNotReported = SIZE_MAX;
    // A report made at a call site, by its return address, the function called and the
    // kind of problem: the key is looked up without building a string.
    struct SeenAt {
        uint32_t pc;
        const char *called;
        std::string key;
    };
    struct SeenOrder {
        using is_transparent = void;
        using Probe = std::tuple<uint32_t, uintptr_t, std::string_view>;
        static Probe probe(const SeenAt &s) {
            return {s.pc, reinterpret_cast<uintptr_t>(s.called), s.key};
        }
        static const Probe &probe(const Probe &p) { return p; }
        bool operator()(const auto &a, const auto &b) const { return probe(a) < probe(b); }
    };

    Running(ContractCheck &check, Process &process, Image &image)
        : check(check), process(process), memory(process.memory), image(image) {
        heap.model = image.heap_used.has_value() && !image.arenas.empty();
    }

    ContractCheck &check;
    Process &process;
    AddressSpace &memory;
    Image &image;
    std::vector<std::unique_ptr<Hooked>> hooked;
    std::vector<uc_hook> hooks;
    std::unordered_map<uint32_t, uc_hook> return_hooks;
    Site outer;
    std::vector<Pending> pending;
    std::vector<Block> blocks;                     // by address
    std::map<uint32_t, Stream> streams;            // whole-file streams not yet closed, by record
    std::unordered_map<uint64_t, Format> formats;  // by call site and format address
    std::vector<uint8_t> scratch;                  // a cached format's bytes, read again
    std::map<SeenAt, size_t, SeenOrder> seen_at;
    // The heap hands out blocks one behind the other in its arena: a block is a size
    // word and the payload, padded to a multiple of 8, from the high-water offset on.
    // Once the first block shows where the arena is, a request well within what is
    // left is foreseen at its entry, and only a request near the end, or any heap
    // that does not keep to this, waits at its return for the heap's answer.
    struct Heap {
        bool model = false;
        std::optional<Symbols::Function> arena;
        uint32_t expected_used = 0;  // the high-water offset the next request meets
    } heap;

    uint32_t word(uint32_t address) const { return memory.read_u32(address).value_or(0); }
    std::optional<std::string> text(uint32_t address, size_t max) const {
        if (address < check::kLowestPresentAddress) return std::nullopt;
        return memory.read_cstring(address, max);
    }

    void on_entry(const Image::Entry &e);
    void on_return(uint32_t address);
    void expect_return(Pending p);
    std::string backtrace(const Site &s);
    std::string where(uint32_t return_address) {
        const std::string w = place(image.lines(), return_address, true);
        return w.empty() ? " at " + hex(return_address) : w;
    }
    // Counts the problem `key` at the site; the first time there, `make` gives its
    // finding (what happened, what to write). The index of the report counted.
    template <typename Make>
    size_t report(const Site &s, std::string_view key, Make &&make, const std::string &trace = "");
    Format *format_at(const Site &s, uint32_t address, Fn engine, uint32_t stream);
    bool still(uint32_t address, const std::string &text);
    void judge(const Site &s, Format &f, uint32_t ap, bool buffer);
    void add_block(uint32_t address, uint32_t size, uint32_t site);
    Block *block_at(uint32_t address);
    void allocate(Pending p);
    std::optional<uint32_t> foreseen(uint64_t size);
    void allocated(const Pending &c, uint32_t payload);
    void heap_failed(const Pending &c);
    void finish();
};

namespace {

void hook_entry(uc_engine *, uint64_t, uint32_t, void *user) {
    const auto *h = static_cast<ContractCheck::Running::Hooked *>(user);
    h->running->on_entry(*h->entry);
}

void hook_return(uc_engine *, uint64_t address, uint32_t, void *user) {
    static_cast<ContractCheck::Running *>(user)->on_return(static_cast<uint32_t>(address));
}

}  // namespace

std::string ContractCheck::Running::backtrace(const Site &s) {
    UnwindRegs regs = registers_of(memory, s.pc);
    regs[kEsp] = s.slot + 4;
    regs[kEbp] = s.ebp;
    auto frames =
        image.unwinding().backtrace(regs, memory, [&](uint32_t a) { return in_code(memory, a); });
    // The first frame is a return address too: looked up at its call.
    for (StackFrame &f : frames) f.found = StackFrame::Found::Table;
    return backtrace_lines(image.lines(), frames);
}

template <typename Make>
size_t ContractCheck::Running::report(const Site &s, std::string_view key, Make &&make,
                                      const std::string &trace) {
    // The same problem at the same call again: counted, nothing more looked up.
    const auto seen =
        seen_at.find(SeenOrder::Probe{s.pc, reinterpret_cast<uintptr_t>(s.called), key});
    if (seen != seen_at.end()) {
        ++check.reports_[seen->second].count;
        return seen->second;
    }
    Report r;
    r.image = image.name;
    r.pid = process.pid;
    r.called = s.called;
    r.site = s.pc;
    r.where = where(s.pc);
    // A source line is one place, however many calls the compiler made of it (an
    // unrolled loop); without lines, each call instruction is one.
    r.place = r.where.find(" (") != std::string::npos ? r.where : hex(s.pc);
    const std::string called_key = std::string(s.called) + "\n" + std::string(key);
    const std::tuple<std::string, std::string, std::string> known{image.name, r.place, called_key};
    const auto it = check.known_.find(known);
    if (it != check.known_.end()) {
        ++check.reports_[it->second].count;
        seen_at.emplace(SeenAt{s.pc, s.called, std::string(key)}, it->second);
        return it->second;
    }
    check::Finding finding = make();
    r.what = std::move(finding.what);
    r.instead = std::move(finding.instead);
    r.backtrace = trace.empty() ? backtrace(s) : trace;
    r.count = 1;
    const size_t index = check.reports_.size();
    check.known_[known] = index;
    seen_at.emplace(SeenAt{s.pc, s.called, std::string(key)}, index);
    check.reports_.push_back(std::move(r));
    return index;
}

bool ContractCheck::Running::still(uint32_t address, const std::string &text) {
    scratch.resize(text.size() + 1);
    return memory.read(address, scratch) && scratch.back() == 0 &&
           std::equal(text.begin(), text.end(), scratch.begin());
}

ContractCheck::Running::Format *ContractCheck::Running::format_at(const Site &s, uint32_t address,
                                                                  Fn engine, uint32_t stream) {
    if (address < check::kLowestPresentAddress) return nullptr;
    const uint64_t key = uint64_t{s.pc} << 32 | address;
    auto it = formats.find(key);
    if (it == formats.end() || !still(address, it->second.text)) {
        auto text = memory.read_cstring(address, kMaxText);
        if (!text) return nullptr;
        // Formats made in ever new places are kept up to a bound: what is forgotten is
        // read and judged again.
        if (it == formats.end() && formats.size() >= kFormatsKept) formats.clear();
        if (it == formats.end()) it = formats.try_emplace(key).first;
        it->second.text = std::move(*text);
        it->second.analysed = false;
    }
    Format &f = it->second;
    // The console prefix: a format starting with %c on descriptor 1's descriptor stream.
    const bool console = engine == Fn::StreamEngine && f.text.starts_with("%c") &&
                         word(stream) == 1 && word(stream + 4) == 1;
    if (!f.analysed || f.console != console) {
        f.analysed = true;
        f.console = console;
        switch (engine) {
            case Fn::StreamEngine:
                f.items = check::stream_format(f.text, console);
                break;
            case Fn::BufferEngine:
                f.items = check::buffer_format(f.text);
                break;
            default:
                f.items.clear();
                for (check::Finding &finding : check::scan_format(f.text))
                    f.items.push_back({std::move(finding), {}, 0});
                break;
        }
        f.reports.assign(f.items.size(), kNotReported);
    }
    if (f.called != s.called) {
        f.called = s.called;
        f.reports.assign(f.items.size(), kNotReported);
    }
    return &f;
}

void ContractCheck::Running::judge(const Site &s, Format &f, uint32_t ap, bool buffer) {
    std::vector<std::string> said;  // this call's findings of its arguments
    for (size_t i = 0; i < f.items.size(); ++i) {
        const check::FormatItem &item = f.items[i];
        if (item.directive.empty()) {
            if (f.reports[i] != kNotReported)
                ++check.reports_[f.reports[i]].count;
            else
                f.reports[i] = report(s, item.finding.what, [&] { return item.finding; });
            continue;
        }
        const auto value = memory.read_u32(ap + 4 * item.word);
        if (!value) continue;
        auto bad = check::string_argument(item.directive, *value, buffer, [&](uint32_t a) {
            return memory.cstring_length(a, kMaxString).has_value();
        });
        if (!bad || std::ranges::find(said, bad->what) != said.end()) continue;
        said.push_back(bad->what);
        report(s, bad->what, [&] { return std::move(*bad); });
    }
}

void ContractCheck::Running::add_block(uint32_t address, uint32_t size, uint32_t site) {
    // The heap hands out blocks upwards: a block goes at the end but for a heap that
    // did not.
    if (blocks.empty() || blocks.back().address < address) {
        blocks.push_back({address, size, site});
        return;
    }
    const auto it = std::ranges::lower_bound(blocks, address, {}, &Block::address);
    if (it != blocks.end() && it->address == address)
        *it = {address, size, site};
    else
        blocks.insert(it, {address, size, site});
}

ContractCheck::Running::Block *ContractCheck::Running::block_at(uint32_t address) {
    const auto it = std::ranges::lower_bound(blocks, address, {}, &Block::address);
    return it != blocks.end() && it->address == address ? &*it : nullptr;
}

void ContractCheck::Running::expect_return(Pending p) {
    const uint32_t ret = p.ret;
    pending.push_back(std::move(p));
    if (return_hooks.contains(ret)) return;
    uc_engine *uc = memory.engine();
    uc_hook h = 0;
    if (uc_hook_add(uc, &h, UC_HOOK_CODE, reinterpret_cast<void *>(hook_return), this, ret, ret) !=
        UC_ERR_OK)
        return;
    return_hooks[ret] = h;
    // Code at the return address may be translated already, without the hook.
    uc_ctl_remove_cache(uc, ret, uint64_t{ret} + 1);
}

void ContractCheck::Running::on_entry(const Image::Entry &e) {
    // The instructions the kernel replays to find a faulting one do not count.
    if (process.replaying) return;
    uint32_t esp = 0, ebp = 0;
    int ids[2] = {UC_X86_REG_ESP, UC_X86_REG_EBP};
    void *values[2] = {&esp, &ebp};
    uc_reg_read_batch(memory.engine(), ids, values, 2);
    // The return address and the first four arguments, in one read where the stack
    // holds them all.
    std::array<uint32_t, 5> frame{};
    std::array<uint8_t, 4 * frame.size()> bytes;
    if (memory.read(esp, bytes)) {
        for (size_t i = 0; i < frame.size(); ++i)
            frame[i] = uint32_t{bytes[4 * i]} | uint32_t{bytes[4 * i + 1]} << 8 |
                       uint32_t{bytes[4 * i + 2]} << 16 | uint32_t{bytes[4 * i + 3]} << 24;
    } else {
        for (size_t i = 0; i < frame.size(); ++i)
            frame[i] = word(esp + 4 * static_cast<uint32_t>(i));
    }
    const uint32_t ret = frame[0];
    const auto arg = [&](uint32_t i) { return frame[1 + i]; };
    const bool own = image.in_library(ret);
    Site site;
    if (!own) {
        site = {ret, esp, ebp, e.name};
        outer = site;
    } else if (outer.slot > esp) {
        site = outer;
    } else {
        site = {ret, esp, ebp, e.name};
    }
    const auto findings = [&](const std::vector<check::Finding> &all) {
        for (const check::Finding &f : all) report(site, f.what, [&] { return f; });
    };
    switch (e.fn) {
        case Fn::Library:
            return;
        case Fn::StreamEngine: {
            const uint32_t stream = arg(0);
            if (stream == 0) return;
            if (Format *f = format_at(site, arg(1), e.fn, stream)) judge(site, *f, arg(2), false);
            return;
        }
        case Fn::BufferEngine:
            if (Format *f = format_at(site, arg(2), e.fn, 0)) judge(site, *f, arg(3), true);
            return;
        case Fn::ScanEngine:
            if (Format *f = format_at(site, arg(1), e.fn, 0)) judge(site, *f, 0, false);
            return;
        case Fn::Number: {
            if (own) return;
            const auto number = text(arg(0), kMaxText);
            if (!number) return;
            const std::string_view name = e.name;
            const int32_t base = name.starts_with("strto") ? static_cast<int32_t>(arg(2)) : 10;
            findings(check::number_text(name, *number, base));
            return;
        }
        case Fn::Malloc:
            allocate({e.fn, esp, ret, site, arg(0)});
            return;
        case Fn::Calloc:
            allocate({e.fn, esp, ret, site, uint64_t{arg(0)} * arg(1)});
            return;
        case Fn::Realloc: {
            const uint32_t old = arg(0);
            if (old != 0 && block_at(old) == nullptr)
                report(site, "foreign", [&] {
                    return check::Finding{
                        "realloc was given " + hex(old) +
                            ", which the heap never handed out: it reads the size word in "
                            "front of it and copies that many bytes from it to a new block",
                        "pass only null or a pointer that malloc, calloc, realloc, strdup or "
                        "strndup returned"};
                });
            allocate({e.fn, esp, ret, site, arg(1), old});
            return;
        }
        case Fn::Fopen: {
            const auto mode = text(arg(1), 16);
            const auto path = text(arg(0), kMaxText);
            if (!mode || !mode->starts_with('w') || !path || *path == "-") return;
            auto opening = std::make_unique<Stream>(Stream{*path, site, backtrace(site)});
            expect_return({e.fn, esp, ret, site, 0, 0, 0, std::move(opening)});
            return;
        }
        case Fn::Fclose:
            streams.erase(arg(0));
            return;
        case Fn::PutChar: {
            const auto c = static_cast<int32_t>(arg(0));
            if (own || c >= 0) return;
            report(site, "negative", [&] {
                char byte[8];
                std::snprintf(byte, sizeof byte, "0x%02x", static_cast<unsigned>(c) & 0xFF);
                const std::string name = e.name;
                return check::Finding{
                    name + " was given " + std::to_string(c) + ": it writes the byte " + byte +
                        " but returns the value unchanged, " + std::to_string(c) +
                        (c == -1 ? ", which reads as a failure" : ", which is no byte"),
                    name +
                        "((unsigned char)c): a char above 127 is negative where char "
                        "is signed"};
            });
            return;
        }
        case Fn::MemCopy:
        case Fn::MemMove:
        case Fn::MemSet:
        case Fn::MemCompare: {
            if (own) return;
            const uint32_t a = arg(0), b = arg(1), n = arg(2);
            if (n == 0) return;
            const bool compare = e.fn == Fn::MemCompare;
            const auto absent = [&](uint32_t pointer, const char *which) {
                if (pointer >= check::kLowestPresentAddress) return;
                report(site, which, [&] {
                    return check::Finding{
                        std::string(e.name) + " was given " +
                            (pointer == 0 ? std::string("a null ") : "an absent (below 4096) ") +
                            which + " (" + hex(pointer) + ") with a count of " + std::to_string(n) +
                            ": it " + (compare ? "reads" : "uses") +
                            " the memory there as it is, and the process faults",
                        "check the pointer first (a failed malloc returns null), or pass a "
                        "count of 0"};
                });
            };
            absent(a, compare ? "first pointer" : "destination");
            if (e.fn != Fn::MemSet) absent(b, compare ? "second pointer" : "source");
            if (e.fn == Fn::MemCopy && a != b && uint64_t{a} < uint64_t{b} + n &&
                uint64_t{b} < uint64_t{a} + n && a >= check::kLowestPresentAddress &&
                b >= check::kLowestPresentAddress)
                report(site, "overlap", [&] {
                    return check::Finding{
                        "memcpy was given overlapping ranges (" + std::to_string(n) +
                            " bytes from " + hex(b) + " to " + hex(a) +
                            "): it copies from the first byte to the last with no allowance "
                            "for overlap" +
                            (a > b ? ", so the bytes it writes overwrite source bytes not yet "
                                     "copied and the start of the source repeats"
                                   : ""),
                        "memmove(dst, src, n), which copies overlapping ranges correctly"};
                });
            return;
        }
    }
}

void ContractCheck::Running::on_return(uint32_t address) {
    if (process.replaying || pending.empty()) return;
    uint32_t esp = 0, result = 0;
    int ids[2] = {UC_X86_REG_ESP, UC_X86_REG_EAX};
    void *values[2] = {&esp, &result};
    uc_reg_read_batch(memory.engine(), ids, values, 2);
    // Calls whose frames are gone without a return (a longjmp) are over.
    while (!pending.empty() && pending.back().slot + 4 < esp) pending.pop_back();
    if (pending.empty() || pending.back().slot + 4 != esp || pending.back().ret != address) return;
    const Pending c = std::move(pending.back());
    pending.pop_back();
    if (c.fn == Fn::Fopen) {
        if (result != 0) streams[result] = std::move(*c.opening);
        return;
    }
    if (result == 0)
        heap_failed(c);
    else
        allocated(c, result);
    if (heap.model) {
        // The arena, found by the first block the heap hands out.
        if (!heap.arena && result != 0)
            for (const Symbols::Function &a : image.arenas)
                if (uint64_t{a.start} + c.used + kSizeWord == result) heap.arena = a;
        const auto used = memory.read_u32(*image.heap_used);
        if (!used)
            heap.model = false;
        else
            heap.expected_used = *used;
    }
}

void ContractCheck::Running::allocated(const Pending &c, uint32_t payload) {
    add_block(payload, static_cast<uint32_t>(c.size), c.site.pc);
    if (c.fn == Fn::Realloc && c.pointer != 0)
        if (Block *old = block_at(c.pointer)) old->left = true;
}

void ContractCheck::Running::allocate(Pending p) {
    if (const auto payload = foreseen(p.size)) {
        allocated(p, *payload);
        return;
    }
    if (heap.model) p.used = memory.read_u32(*image.heap_used).value_or(0);
    expect_return(std::move(p));
}

std::optional<uint32_t> ContractCheck::Running::foreseen(uint64_t size) {
    if (!heap.model || !heap.arena) return std::nullopt;
    const auto used = memory.read_u32(*image.heap_used);
    // Anything the model did not foresee (a block taken past the allocators, another
    // heap) ends it: from then on every call waits for the heap's own answer.
    if (!used || *used != heap.expected_used) {
        heap.model = false;
        return std::nullopt;
    }
    const uint64_t size_word = size == 0 ? 1 : size;
    const uint64_t length = (size_word + kSizeWord + 7) & ~uint64_t{7};
    // Near the arena's end the heap's own answer is waited for.
    if (uint64_t{*used} + length + kArenaMargin > heap.arena->size) return std::nullopt;
    heap.expected_used = *used + static_cast<uint32_t>(length);
    return heap.arena->start + *used + kSizeWord;
}

void ContractCheck::Running::heap_failed(const Pending &c) {
    const char *name = c.fn == Fn::Malloc ? "malloc" : c.fn == Fn::Calloc ? "calloc" : "realloc";
    if (c.fn == Fn::Calloc && c.size > UINT32_MAX) {
        report(c.site, "calloc overflow", [&] {
            return check::Finding{"calloc's count times size (" + std::to_string(c.size) +
                                      ") does not fit in 32 bits: it returns null",
                                  "check the count before allocating"};
        });
        return;
    }
    report(c.site, "exhausted", [&] {
        // What the heap holds, by the call site that took it.
        struct Held {
            uint64_t bytes = 0;
            uint64_t blocks = 0;
            uint64_t left = 0;  // of them, old blocks realloc moved away from
        };
        std::map<uint32_t, Held> held;
        uint64_t taken = 0, left_behind = 0;
        for (const Block &b : blocks) {
            Held &h = held[b.site];
            h.bytes += b.size;
            ++h.blocks;
            taken += b.size;
            if (b.left) {
                h.left += b.size;
                left_behind += b.size;
            }
        }
        std::vector<std::pair<uint32_t, Held>> sites(held.begin(), held.end());
        std::ranges::sort(
            sites, [](const auto &a, const auto &b) { return a.second.bytes > b.second.bytes; });
        std::string most;
        for (size_t i = 0; i < sites.size() && i < 3; ++i) {
            std::string at = where(sites[i].first);
            if (at.starts_with(" in ")) at = at.substr(4);
            if (at.starts_with(" at ")) at = at.substr(4);
            most += std::string(i > 0 ? "; " : "") + at + ": " +
                    std::to_string(sites[i].second.bytes) + " bytes in " +
                    plural(sites[i].second.blocks, "block", "blocks");
            if (sites[i].second.left > 0)
                most +=
                    ", " + std::to_string(sites[i].second.left) + " of them left behind by realloc";
        }
        return check::Finding{
            std::string(name) + "(" + std::to_string(c.size) +
                ") returned null: the heap is used up, and free gives nothing back (" +
                std::to_string(taken) + " bytes taken in " +
                plural(blocks.size(), "block", "blocks") +
                (most.empty() ? "" : "; the most by " + most) + "; realloc left " +
                std::to_string(left_behind) + " bytes behind in old blocks)",
            "allocate once what is needed (count first, then allocate), or grow in larger "
            "steps: every realloc leaves its old block taken"};
    });
}

void ContractCheck::Running::finish() {
    for (const auto &[record, s] : streams) {
        if (word(record) != kWholeFileStream) continue;
        const uint32_t length = word(record + kStreamLength);
        report(
            s.site, "open " + s.path,
            [&] {
                return check::Finding{
                    "the stream of \"" + s.path +
                        "\" was never closed: a file opened with \"w\" is written only by "
                        "fclose, so \"" +
                        s.path + "\" was not written and its " +
                        plural(length, "byte is", "bytes are") + " lost (exit closes nothing)",
                    "fclose(f) once the writing is done, before main returns or exit is called"};
            },
            s.backtrace);
    }
    streams.clear();
    uc_engine *uc = memory.engine();
    for (const uc_hook h : hooks) uc_hook_del(uc, h);
    for (const auto &[address, h] : return_hooks) uc_hook_del(uc, h);
    hooks.clear();
    return_hooks.clear();
}

ContractCheck::ContractCheck() = default;
ContractCheck::~ContractCheck() = default;

void ContractCheck::process_started(Process &p) {
    struct stat st {};
    if (!p.image || ::fstat(p.image.get(), &st) != 0) return;
    auto &image = images_[{st.st_dev, st.st_ino}];
    const std::string name = p.image_name();
    if (!image) {
        image = std::make_unique<Image>(p.image_to_read(), name);
        if (image->symbols.empty()) without_symbols_.push_back(name);
    }
    if (image->entries.empty()) return;
    auto running = std::make_unique<Running>(*this, p, *image);
    uc_engine *uc = p.memory.engine();
    for (const Image::Entry &e : image->entries) {
        auto h = std::make_unique<Running::Hooked>(Running::Hooked{running.get(), &e});
        uc_hook hook = 0;
        if (uc_hook_add(uc, &hook, UC_HOOK_CODE, reinterpret_cast<void *>(hook_entry), h.get(),
                        e.address, e.address) != UC_ERR_OK)
            continue;
        running->hooks.push_back(hook);
        running->hooked.push_back(std::move(h));
    }
    running_[&p] = std::move(running);
}

void ContractCheck::finish(Running &r) { r.finish(); }

void ContractCheck::process_ended(Process &p) {
    const auto it = running_.find(&p);
    if (it == running_.end()) return;
    finish(*it->second);
    running_.erase(it);
}

void ContractCheck::run_ended(Process &first, const RunResult &) {
    // The processes still loaded end after this; their streams are looked at now, so
    // that the trace carries every report.
    for (auto &[p, r] : running_) finish(*r);
    running_.clear();
    if (std::ostream *json = first.kernel.options().trace_json) write_json(*json);
}

void ContractCheck::write_json(std::ostream &out) const {
    for (const Report &r : reports_) {
        out << "{\"pid\":" << r.pid << ",\"check\":";
        json_string(out, r.called);
        out << ",\"image\":";
        json_string(out, r.image);
        out << ",\"site\":" << r.site << ",\"where\":";
        json_string(out, r.where.starts_with(" in ") ? r.where.substr(4) : r.where.substr(1));
        out << ",\"what\":";
        json_string(out, r.what);
        out << ",\"instead\":";
        json_string(out, r.instead);
        out << ",\"count\":" << r.count << "}\n";
    }
    for (const std::string &image : without_symbols_) {
        out << "{\"check\":null,\"image\":";
        json_string(out, image);
        out << ",\"what\":\"no symbol table\"}\n";
    }
}

void ContractCheck::write(std::FILE *out) const {
    for (const std::string &image : without_symbols_)
        std::fprintf(out,
                     "qevos: check: %s has no symbol table (linked with -s or stripped): the "
                     "check needs it to find the library's functions\n",
                     image.c_str());
    if (reports_.empty()) return;
    std::set<std::pair<std::string, std::string>> places;
    for (const Report &r : reports_) {
        places.insert({r.image, r.place});
        std::fprintf(out, "qevos: check: %s: %s called%s: %s; instead: %s (%s)\n%s",
                     r.image.c_str(), r.called.c_str(), r.where.c_str(), r.what.c_str(),
                     r.instead.c_str(), plural(r.count, "call", "calls").c_str(),
                     r.backtrace.c_str());
    }
    std::fprintf(out, "qevos: check: %s at %s\n",
                 plural(reports_.size(), "problem", "problems").c_str(),
                 plural(places.size(), "place", "places").c_str());
}

}  // namespace qevos

#include "coverage.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <charconv>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fault.h"
#include "image_code.h"
#include "kernel.h"
#include "symbols.h"

namespace qevos {
// One image file, however many processes ran it: how often each piece of code of its
// line table was begun, and what each translated block of its code begins.
struct Coverage::Image {
    struct Line {
        uint32_t file;  // into symbols.source_paths()
        int line;
    };
    struct Function {
        std::string name;
        uint32_t entry;
        uint32_t file;
        int line;
    };
    // A translated block: the pieces of the line table and the functions that begin in
    // it, each with the address where it begins.
    struct Block {
        struct Mark {
            uint32_t start;
            uint32_t id;  // into ranges or functions
        };
        uint32_t start = 0;
        uint32_t size = 0;
        std::vector<Mark> pieces;
        std::vector<Mark> entries;
    };

    explicit Image(const std::filesystem::path &file)
        : symbols(file.empty() ? Symbols() : Symbols::open(file)) {
        for (const Symbols::LineRange &r : symbols.line_ranges())
            if (r.line > 0) ranges.push_back(r);
        std::map<std::pair<uint32_t, int>, uint32_t> ids;
        range_lines.reserve(ranges.size());
        for (const Symbols::LineRange &r : ranges) {
            const auto [it, added] =
                ids.try_emplace({r.file, r.line}, static_cast<uint32_t>(lines.size()));
            if (added) lines.push_back({r.file, r.line});
            range_lines.push_back(it->second);
        }
        begun.assign(ranges.size(), 0);
        // The functions whose entry has a line: those the line table covers.
        for (const Symbols::Function &f : symbols.functions()) {
            const auto r = range_at(f.start);
            if (r == ranges.end() || r->start > f.start) continue;
            functions.push_back({f.name, f.start, r->file, r->line});
        }
        function_counts.assign(functions.size(), 0);
    }

    // The piece of the line table holding `address`, or the first after it.
    std::vector<Symbols::LineRange>::const_iterator range_at(uint32_t address) const {
        return std::ranges::upper_bound(ranges, address, {}, &Symbols::LineRange::end);
    }

    Block &block(uint32_t start, uint32_t size) {
        if (Block *known = code.at(start); known != nullptr && known->size == size) return *known;
        return first_sight(start, size);
    }

    // A block not met before at this start and of this size (the engine may translate
    // the code at one address into blocks of different lengths).
    [[gnu::noinline]] Block &first_sight(uint32_t start, uint32_t size) {
        const auto [it, added] = blocks.try_emplace((uint64_t{start} << 32) | size);
        Block &b = it->second;
        code.put(start, &b);
        if (!added) return b;
        b.start = start;
        b.size = size;
        const uint64_t end = uint64_t{start} + size;
        for (auto r = range_at(start); r != ranges.end() && r->start < end; ++r)
            if (r->start >= start)
                b.pieces.push_back({r->start, static_cast<uint32_t>(r - ranges.begin())});
        for (auto f = std::ranges::lower_bound(functions, start, {}, &Function::entry);
             f != functions.end() && f->entry < end; ++f)
            b.entries.push_back({f->entry, static_cast<uint32_t>(f - functions.begin())});
        return b;
    }

    // Each line's count: how often its most often begun piece of code was begun.
    std::vector<uint64_t> line_counts() const {
        std::vector<uint64_t> counts(lines.size(), 0);
        for (size_t i = 0; i < ranges.size(); ++i)
            counts[range_lines[i]] = std::max(counts[range_lines[i]], begun[i]);
        return counts;
    }

    Symbols symbols;
    std::vector<Symbols::LineRange> ranges;  // those with a line
    std::vector<uint32_t> range_lines;       // each range's line, into lines
    std::vector<Line> lines;
    std::vector<uint64_t> begun;      // per range
    std::vector<Function> functions;  // by entry
    std::vector<uint64_t> function_counts;
    // Node-based: a block stays where it is as others are added.
    std::unordered_map<uint64_t, Block> blocks;
    CodeTable<Block> code;
};

namespace {

void hook_block(uc_engine *, uint64_t address, uint32_t size, void *user);

}  // namespace

// One process while it runs, and the last block it began.
struct Coverage::Running {
    Running(Process &process, Image &image) : process(process), image(image) {}

    void add_hook() {
        uc_hook_add(process.memory.engine(), &hook, UC_HOOK_BLOCK,
                    reinterpret_cast<void *>(hook_block), this, 1, 0);
    }

    void on_block(uint32_t start, uint32_t size) {
        // The kernel runs a faulting block again an instruction at a time to find the
        // one that faulted: that is no new execution.
        if (process.replaying) [[unlikely]]
            return;
        // A block counts only if it runs, and the kernel's hook that ends a slice may
        // stop it before it does: this hook must come after that one. The kernel adds
        // its hook while other processes run and removes it after; each time it comes,
        // this one moves behind it, and is called again for this block from there.
        if (process.cut_hook != cut_hook_seen) [[unlikely]] {
            cut_hook_seen = process.cut_hook;
            if (cut_hook_seen != 0) {
                uc_hook_del(process.memory.engine(), hook);
                add_hook();
                return;
            }
        }
        const Image::Block &b = image.block(start, size);
        for (const Image::Block::Mark &piece : b.pieces) ++image.begun[piece.id];
        for (const Image::Block::Mark &e : b.entries) ++image.function_counts[e.id];
        last = &b;
    }

    // The process stopped at `eip` in its last block: what comes after that did not run.
    void stopped_at(uint32_t eip) {
        if (last == nullptr || eip - last->start >= last->size) return;
        for (const Image::Block::Mark &piece : last->pieces)
            if (piece.start > eip) --image.begun[piece.id];
        for (const Image::Block::Mark &e : last->entries)
            if (e.start > eip) --image.function_counts[e.id];
        last = nullptr;
    }

    Process &process;
    Image &image;
    uc_hook hook = 0;
    uc_hook cut_hook_seen = 0;
    const Image::Block *last = nullptr;
};

namespace {

void hook_block(uc_engine *, uint64_t address, uint32_t size, void *user) {
    static_cast<Coverage::Running *>(user)->on_block(static_cast<uint32_t>(address), size);
}

}  // namespace

Coverage::Coverage() = default;
Coverage::~Coverage() = default;

void Coverage::process_started(Process &p) {
    const std::filesystem::path file = image_identity(p);
    auto &image = images_[file];
    if (!image) image = std::make_unique<Image>(file.empty() ? file : p.image_to_read());
    image->code.index(p.memory);
    auto running = std::make_unique<Running>(p, *image);
    running->add_hook();
    running_[&p] = std::move(running);
}

void Coverage::faulted(Process &p, const Fault &fault) {
    if (const auto it = running_.find(&p); it != running_.end()) it->second->stopped_at(fault.eip);
}

void Coverage::process_ended(Process &p) {
    const auto it = running_.find(&p);
    if (it == running_.end()) return;
    uc_hook_del(p.memory.engine(), it->second->hook);
    running_.erase(it);
}

Tracefile Coverage::counts() const {
    Tracefile t;
    for (const auto &[path, image] : images_) {
        const auto paths = image->symbols.source_paths();
        const std::vector<uint64_t> counts = image->line_counts();
        for (size_t i = 0; i < image->lines.size(); ++i) {
            const Image::Line &l = image->lines[i];
            t.sources[paths[l.file]].lines[l.line] += counts[i];
        }
        for (size_t i = 0; i < image->functions.size(); ++i) {
            const Image::Function &f = image->functions[i];
            Tracefile::Source &s = t.sources[paths[f.file]];
            s.function_lines.try_emplace(f.name, f.line);
            s.function_counts[f.name] += image->function_counts[i];
        }
    }
    return t;
}

void Tracefile::add(const Tracefile &other) {
    for (const auto &[path, theirs] : other.sources) {
        Source &ours = sources[path];
        for (const auto &[line, count] : theirs.lines) ours.lines[line] += count;
        for (const auto &[name, line] : theirs.function_lines)
            ours.function_lines.try_emplace(name, line);
        for (const auto &[name, count] : theirs.function_counts)
            ours.function_counts[name] += count;
    }
}

std::string Tracefile::text() const {
    std::string out;
    const auto put = [&out](std::string_view key, const auto &...values) {
        out += key;
        ((out += values), ...);
        out += '\n';
    };
    using std::to_string;
    for (const auto &[path, s] : sources) {
        put("TN:");
        put("SF:", path);
        std::vector<std::pair<int, std::string>> by_line;
        for (const auto &[name, line] : s.function_lines) by_line.emplace_back(line, name);
        std::ranges::sort(by_line);
        for (const auto &[line, name] : by_line) put("FN:", to_string(line), ",", name);
        size_t hit = 0;
        for (const auto &[line, name] : by_line) {
            const auto count = s.function_counts.find(name);
            const uint64_t n = count == s.function_counts.end() ? 0 : count->second;
            hit += n > 0 ? 1 : 0;
            put("FNDA:", to_string(n), ",", name);
        }
        put("FNF:", to_string(by_line.size()));
        put("FNH:", to_string(hit));
        size_t lines_hit = 0;
        for (const auto &[line, count] : s.lines) {
            lines_hit += count > 0 ? 1 : 0;
            put("DA:", to_string(line), ",", to_string(count));
        }
        put("LF:", to_string(s.lines.size()));
        put("LH:", to_string(lines_hit));
        put("end_of_record");
    }
    return out;
}

namespace {

template <class T>
bool number(std::string_view text, T &value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// "12,name": the number before the first comma and the text after it.
template <class T>
bool number_and_rest(std::string_view text, T &value, std::string_view &rest) {
    const size_t comma = text.find(',');
    if (comma == std::string_view::npos || !number(text.substr(0, comma), value)) return false;
    rest = text.substr(comma + 1);
    return true;
}

}  // namespace

std::optional<Tracefile> Tracefile::parse(std::string_view text, std::string &error) {
    Tracefile t;
    Source *source = nullptr;
    std::string path;
    int number_of_line = 0;
    const auto refuse = [&](const std::string &why) {
        error = "line " + std::to_string(number_of_line) + ": " + why;
        return std::nullopt;
    };
    while (!text.empty()) {
        const size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text = newline == std::string_view::npos ? "" : text.substr(newline + 1);
        ++number_of_line;
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.empty()) continue;
        const size_t colon = line.find(':');
        const std::string_view key = line.substr(0, colon);
        const std::string_view value =
            colon == std::string_view::npos ? "" : line.substr(colon + 1);
        if (key == "TN") continue;
        if (key == "SF") {
            if (source != nullptr) return refuse("SF before the end_of_record of '" + path + "'");
            if (value.empty()) return refuse("SF without a path");
            path = value;
            source = &t.sources[path];
            continue;
        }
        if (source == nullptr)
            return refuse("'" + std::string(line.substr(0, 40)) +
                          "' outside a record (SF:PATH first)");
        if (line == "end_of_record") {
            source = nullptr;
        } else if (key == "DA") {
            // DA:LINE,COUNT[,CHECKSUM]
            int at = 0;
            uint64_t count = 0;
            std::string_view rest;
            if (!number_and_rest(value, at, rest) || at <= 0 ||
                !number(rest.substr(0, rest.find(',')), count))
                return refuse("expected DA:LINE,COUNT, got '" + std::string(line) + "'");
            source->lines[at] += count;
        } else if (key == "FN") {
            // FN:LINE,NAME, or FN:LINE,END,NAME where the end line is given.
            int at = 0, last = 0;
            std::string_view name;
            if (!number_and_rest(value, at, name) || name.empty())
                return refuse("expected FN:LINE,NAME, got '" + std::string(line) + "'");
            if (std::string_view after; number_and_rest(name, last, after) && !after.empty())
                name = after;
            source->function_lines.try_emplace(std::string(name), at);
        } else if (key == "FNDA") {
            uint64_t count = 0;
            std::string_view name;
            if (!number_and_rest(value, count, name) || name.empty())
                return refuse("expected FNDA:COUNT,NAME, got '" + std::string(line) + "'");
            source->function_counts[std::string(name)] += count;
        } else if (key == "FNF" || key == "FNH" || key == "LF" || key == "LH") {
            // Totals, made again from the counts when the file is written.
            uint64_t total = 0;
            if (!number(value, total))
                return refuse("expected " + std::string(key) + ":NUMBER, got '" +
                              std::string(line) + "'");
        } else {
            return refuse("'" + std::string(key) +
                          "' is not a record of line and function counts (TN, SF, FN, FNDA, "
                          "FNF, FNH, DA, LF, LH, end_of_record)");
        }
    }
    if (source != nullptr) return refuse("the record of '" + path + "' has no end_of_record");
    for (const auto &[file, s] : t.sources)
        for (const auto &[name, count] : s.function_counts)
            if (!s.function_lines.contains(name)) {
                error = "'" + file + "': FNDA for '" + name + "' without its FN";
                return std::nullopt;
            }
    return t;
}

}  // namespace qevos

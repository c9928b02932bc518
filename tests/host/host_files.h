// Host-side file helpers shared by the tests that give images a root or a desktop.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace qevos::testing {

// A fresh directory under the host's temporary directory, removed with everything
// in it when the test ends.
class TempDir {
  public:
    explicit TempDir(const std::string &tag = "test") {
        std::string pattern =
            (std::filesystem::temp_directory_path() / ("qevos-" + tag + "-XXXXXX")).string();
        path_ = ::mkdtemp(pattern.data()) != nullptr ? std::filesystem::path(pattern)
                                                     : std::filesystem::path();
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::filesystem::path &path() const { return path_; }

  private:
    std::filesystem::path path_;
};

inline void put_file(const std::filesystem::path &p, const std::string &content) {
    std::ofstream(p, std::ios::binary) << content;
}

inline std::string file_text(const std::filesystem::path &p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every entry under `dir`, relative to it, with the content of files and the target
// of links: a snapshot to compare before and after a run.
inline std::map<std::string, std::string> listing(const std::filesystem::path &dir) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> entries;
    for (const auto &e : fs::recursive_directory_iterator(dir)) {
        // Lexically: a link is listed as itself, not as where it leads.
        const std::string name = e.path().lexically_relative(dir).string();
        if (e.is_symlink())
            entries[name] = "-> " + fs::read_symlink(e.path()).string();
        else if (e.is_regular_file())
            entries[name] = file_text(e.path());
        else
            entries[name] = "(directory)";
    }
    return entries;
}

}  // namespace qevos::testing

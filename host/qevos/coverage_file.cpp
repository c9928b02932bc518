/*
 * Merges a run's line and function counts into a tracefile on disk. read_tracefile loads and
 * parses the file, and treats a missing one as empty. tracefile_problem uses that same read before
 * the run, so a file that cannot be added to stops the run early. add_to_tracefile reads the file
 * again after the run while holding a lock on its directory, adds the new counts, and writes the
 * total back through replace_host_file.
 */
#include "coverage_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "descriptors.h"
#include "files.h"

namespace qevos::tool {
namespace {

// FILE's counts: empty when it does not exist, nullopt with `error` when it cannot be
// read or is no tracefile.
std::optional<Tracefile> read_tracefile(const std::string &file, std::string &error) {
    // O_NONBLOCK keeps the open from waiting when FILE is a FIFO; the S_ISREG check below then
    // refuses it.
    const HostFd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    // Only ENOENT counts as an empty tracefile; any other open failure, such as EACCES, is
    // reported as an error.
    if (!fd && errno == ENOENT) return Tracefile{};
    if (!fd || ::fstat(fd.get(), &st) != 0) {
        error = "cannot read '" + file + "': " + std::strerror(errno);
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        error = "'" + file + "' is not a regular file";
        return std::nullopt;
    }
    std::string text;
    char chunk[1 << 16];
    ssize_t n = 0;
    while ((n = ::read(fd.get(), chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<size_t>(n));
    if (n < 0) {
        error = "cannot read '" + file + "': " + std::strerror(errno);
        return std::nullopt;
    }
    std::string why;
    auto counts = Tracefile::parse(text, why);
    if (!counts) error = "'" + file + "' is not a tracefile of line counts: " + why;
    return counts;
}

}  // namespace

std::optional<std::string> tracefile_problem(const std::string &file) {
    std::string error;
    // Only the error text is wanted here, and the parsed counts are dropped, so the file is read
    // again after the run.
    if (read_tracefile(file, error)) return std::nullopt;
    return error;
}

bool add_to_tracefile(const Coverage &coverage, const std::string &file) {
    const Tracefile counts = coverage.counts();
    // The merge still goes on with no counts: the file is then created, or rewritten with only
    // what it already held.
    if (counts.sources.empty())
        std::fprintf(stderr,
                     "qevos: --coverage: no image of the run has line information (build it "
                     "with -g)\n");
    // Runs of a test suite that add to one file at once take turns: each holds a lock
    // on the file's directory from its read to its rename.
    const std::filesystem::path parent = std::filesystem::path(file).parent_path();
    // A bare name such as "cov.info" has an empty parent_path, so the current directory is locked
    // instead.
    const HostFd dir(
        ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // If the directory cannot be opened, the merge goes ahead without a lock; flock is retried
    // when a signal interrupts it.
    if (dir) {
        while (::flock(dir.get(), LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    std::string error;
    // The file is read again under the lock, so counts that another run wrote since
    // tracefile_problem are kept.
    std::optional<Tracefile> total = read_tracefile(file, error);
    if (!total) {
        std::fprintf(stderr, "qevos: --coverage: %s; left as it was\n", error.c_str());
        return false;
    }
    total->add(counts);
    const std::string text = total->text();
    // The whole text is built before anything is written; rc is an error number that error_name
    // turns into words.
    const int rc =
        replace_host_file(file, {reinterpret_cast<const uint8_t *>(text.data()), text.size()});
    if (rc == 0) return true;
    std::fprintf(stderr, "qevos: %s: cannot write the coverage (%s)\n", file.c_str(),
                 error_name(rc).c_str());
    return false;
}

}  // namespace qevos::tool

// `qevos run` stopped by SIGINT, SIGTERM or SIGHUP ends the way a time-out ends it:
// output flushed, unfinished streams discarded, the scratch root gone, the trace
// closed with the reason, and the status 128 + the signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "host_files.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;
using qevos::testing::file_text;
using qevos::testing::listing;
using qevos::testing::put_file;
using qevos::testing::TempDir;
using std::chrono::steady_clock;

// Long enough for a loaded machine, never waited out by a run that behaves.
constexpr std::chrono::seconds kPatience{20};

// `qevos ARGS` as a child process with TMPDIR set, standard output and error in
// files and standard input a pipe that stays open and empty. The signals it is sent
// have their default action in it whatever the test runner ignores.
class Tool {
  public:
    Tool(const std::vector<std::string> &args, const fs::path &tmpdir, const fs::path &out,
         const fs::path &err) {
        int in[2];
        if (::pipe2(in, O_CLOEXEC) != 0) return;
        stdin_write_ = in[1];
        std::vector<std::string> env{"TMPDIR=" + tmpdir.string()};
        for (char **e = environ; *e != nullptr; ++e)
            if (std::string_view(*e).substr(0, 7) != "TMPDIR=") env.emplace_back(*e);
        std::vector<std::string> argv{std::string(QEVOS_BIN_DIR) + "/qevos"};
        argv.insert(argv.end(), args.begin(), args.end());

        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_adddup2(&files, in[0], 0);
        posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t set;
        sigemptyset(&set);
        posix_spawnattr_setsigmask(&attr, &set);
        for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, s);
        posix_spawnattr_setsigdefault(&attr, &set);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        if (::posix_spawn(&pid_, argv[0].c_str(), &files, &attr, pointers(argv).data(),
                          pointers(env).data()) != 0)
            pid_ = -1;
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&files);
        ::close(in[0]);
    }
    ~Tool() {
        if (pid_ > 0 && status_ < 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (stdin_write_ >= 0) ::close(stdin_write_);
    }
    Tool(const Tool &) = delete;
    Tool &operator=(const Tool &) = delete;

    bool started() const { return pid_ > 0; }
    void signal(int s) const { ::kill(pid_, s); }
    // Whether it has ended; its wait status is kept.
    bool ended() {
        int status;
        if (status_ < 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
        return status_ >= 0;
    }
    // Its exit status once it ends within kPatience, else -1.
    int exit_status() {
        const auto deadline = steady_clock::now() + kPatience;
        while (!ended() && steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return status_ >= 0 && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }

  private:
    static std::vector<char *> pointers(std::vector<std::string> &strings) {
        std::vector<char *> p;
        for (std::string &s : strings) p.push_back(s.data());
        p.push_back(nullptr);
        return p;
    }

    pid_t pid_ = -1;
    int status_ = -1;
    int stdin_write_ = -1;
};

// The image's sign that it waits: /running in `root`, or in the one scratch root
// under `tmpdir` when `root` is empty.
bool waiting(const fs::path &root, const fs::path &tmpdir) {
    std::error_code ec;
    if (!root.empty()) return fs::exists(root / "running", ec);
    for (const auto &e : fs::directory_iterator(tmpdir, ec))
        if (fs::exists(e.path() / "running", ec)) return true;
    return false;
}

std::string last_line(const std::string &text) {
    const size_t end = text.ends_with('\n') ? text.size() - 1 : text.size();
    const size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - (start + 1));
}

TEST(Interrupt, StoppedRunCleansUpAndExitsWithTheSignal) {
    struct Case {
        int signal;
        const char *name;
        const char *how;  // how the image waits
        bool own_root;
    };
    const Case cases[] = {
        {SIGINT, "SIGINT", "loop", false},
        {SIGTERM, "SIGTERM", "read", true},
        {SIGHUP, "SIGHUP", "sleep", true},
    };
    const std::string image = std::string(QEVOS_TEST_IMAGE_DIR) + "/interrupt_driven";
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + c.how + (c.own_root ? ", --root" : ""));
        const TempDir work("interrupt");
        const fs::path tmpdir = work.path() / "tmp", root = work.path() / "root";
        fs::create_directory(tmpdir);
        std::vector<std::string> args{"run",          "--timeout",
                                      "60",           "--trace=" + (work.path() / "trace").string(),
                                      "--trace-json", (work.path() / "trace.json").string()};
        if (c.own_root) {
            fs::create_directory(root);
            put_file(root / "out", "old");
            args.insert(args.end(), {"--root", root.string()});
        }
        args.insert(args.end(), {image, c.how});

        Tool tool(args, tmpdir, work.path() / "stdout", work.path() / "stderr");
        ASSERT_TRUE(tool.started());
        const auto deadline = steady_clock::now() + kPatience;
        const fs::path marked = c.own_root ? root : fs::path();
        while (!waiting(marked, tmpdir) && !tool.ended() && steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_TRUE(waiting(marked, tmpdir))
            << file_text(work.path() / "stdout") << file_text(work.path() / "stderr");
        // What it wrote reaches the host while it runs, whether it computes, sleeps or
        // waits for input.
        while (file_text(work.path() / "stdout").empty() && steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(file_text(work.path() / "stdout"), "before the stop\n");
        EXPECT_FALSE(tool.ended());
        tool.signal(c.signal);
        EXPECT_EQ(tool.exit_status(), 128 + c.signal);

        const std::string message = file_text(work.path() / "stderr");
        EXPECT_TRUE(
            message.starts_with("qevos: " + image + ": interrupted by " + c.name + " (eip 0x"))
            << message;
        // One message, then where the image was: its backtrace.
        EXPECT_EQ(message.find("\nqevos: "), std::string::npos) << message;
        EXPECT_NE(message.find("\nbacktrace, innermost first:\n  #0 0x"), std::string::npos)
            << message;
        EXPECT_EQ(file_text(work.path() / "stdout"), "before the stop\n");
        EXPECT_TRUE(fs::is_empty(tmpdir))
            << "left behind: " << fs::directory_iterator(tmpdir)->path();
        if (c.own_root) {
            // The stream's temporary file is gone, and /out keeps what it had.
            const std::map<std::string, std::string> after = listing(root);
            EXPECT_EQ(after, (std::map<std::string, std::string>{{"out", "old"}, {"running", ""}}));
        }
        EXPECT_TRUE(last_line(file_text(work.path() / "trace"))
                        .starts_with(std::string("+++ interrupted by ") + c.name + " (eip 0x"))
            << file_text(work.path() / "trace");
        const std::string json = last_line(file_text(work.path() / "trace.json"));
        EXPECT_TRUE(json.starts_with("{\"pid\":1,\"interrupted\":\"interrupted by ")) << json;
        EXPECT_TRUE(json.ends_with(",\"signal\":" + std::to_string(c.signal) + "}")) << json;
    }
}

}  // namespace

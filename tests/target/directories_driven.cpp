// Directories, names and file streams as a command uses them. The host test lays out
// a root for each scenario (argv[1]), runs the image in it and then looks at what the
// root, and everything around it, holds afterwards.
//   dirs       mkdir, unlink, rmdir, chdir, getcwd; root holds file.txt = "file", a
//              link "link" -> "a/b" and a link "abs" -> "/a"
//   streams    files written in pieces; root holds old.txt = "old content" and an
//              empty directory dir
//   abandon    streams begun and never ended, then argv[2]: "exit" or "fault";
//              root holds old.txt = "old content"
//   escape     the services above aimed out of the root; argv[2] is the host path of
//              a directory beside the root holding secret.txt; the root holds links
//              out -> ../outside, abs -> OUTSIDE, dangling -> OUTSIDE/new.txt,
//              secret-link -> OUTSIDE/secret.txt, secret2 -> OUTSIDE/secret.txt,
//              up -> ../../..
//   race       argv[2] rounds of every service on "flip", which the host swaps
//              with a link out of the root meanwhile
#include <fcntl.h>
#include <stdint.h>
#include <sys/mman.h>
#include <unistd.h>

#include "check.h"
#include "files_util.h"

namespace {

using check::same_text;
using files_util::slurp;

void *const kBadPointer = reinterpret_cast<void *>(0x10);
const char *const kBadPath = reinterpret_cast<const char *>(0x10);
constexpr size_t kPage = 4096;

char g_path[6000];
char g_big[1 << 20];
char g_back[(1 << 20) + 16];

void *map_pages(size_t bytes) {
    return mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
}

// getcwd into a fresh buffer, checked against the path and the length with its NUL.
void check_cwd(const char *want) {
    char buf[128];
    CHECK_EQ(getcwd(buf, sizeof buf), static_cast<int>(check::length(want) + 1));
    CHECK_STR(buf, want);
}

void dirs() {
    char buf[64];
    check_cwd("/");
    CHECK_EQ(mkdir("a", 0), 0);
    CHECK_EQ(mkdir("a", 0), -QEVOS_EEXIST);
    CHECK_EQ(mkdir("/a/b/", 0), 0);  // trailing slashes name the directory
    CHECK_EQ(mkdir("a//b/c", 0), 0);
    CHECK_EQ(mkdir("/", 0), -QEVOS_EEXIST);
    CHECK_EQ(mkdir("a/..", 0), -QEVOS_EEXIST);
    CHECK_EQ(mkdir("link", 0), -QEVOS_EEXIST);  // a link's name is taken too
    CHECK_EQ(mkdir("missing/x", 0), -QEVOS_ENOENT);
    CHECK_EQ(mkdir("file.txt/x", 0), -QEVOS_ENOTDIR);
    CHECK_EQ(mkdir("", 0), -QEVOS_ENOENT);
    CHECK_EQ(mkdir(kBadPath, 0), -QEVOS_EFAULT);

    // chdir keeps the directory's own path: no `.`, `..`, doubled slash or link.
    CHECK_EQ(chdir("a/b"), 0);
    check_cwd("/a/b");
    CHECK_EQ(mkdir("c2", 0), 0);  // relative to the current directory
    CHECK_EQ(chdir("c2/../../b/./c"), 0);
    check_cwd("/a/b/c");
    CHECK_EQ(chdir(".."), 0);
    check_cwd("/a/b");
    CHECK_EQ(chdir("../../../../.."), 0);  // `..` stops at the root
    check_cwd("/");
    CHECK_EQ(chdir("link"), 0);
    check_cwd("/a/b");
    CHECK_EQ(chdir("/abs//b/c/"), 0);
    check_cwd("/a/b/c");
    CHECK_EQ(chdir("/file.txt"), -QEVOS_ENOTDIR);
    CHECK_EQ(chdir("nowhere"), -QEVOS_ENOENT);
    CHECK_EQ(chdir(""), -QEVOS_ENOENT);
    CHECK_EQ(chdir(kBadPath), -QEVOS_EFAULT);
    check_cwd("/a/b/c");  // a refused chdir moves nothing

    // getcwd: the length with its NUL; a buffer one byte short is refused whole.
    for (char &c : buf) c = '#';
    CHECK_EQ(getcwd(buf, 7), 7);
    CHECK_STR(buf, "/a/b/c");
    for (char &c : buf) c = '#';
    CHECK_EQ(getcwd(buf, 6), -QEVOS_ERANGE);
    CHECK_EQ(buf[0], '#');
    CHECK_EQ(getcwd(buf, 0xffffffffu), 7);  // only the bytes written must be there
    CHECK_EQ(getcwd(static_cast<char *>(kBadPointer), 64), -QEVOS_EFAULT);
    CHECK_EQ(getcwd(reinterpret_cast<char *>(&dirs), 64), -QEVOS_EFAULT);  // code

    CHECK_EQ(writefile("f.txt", "x", 1), 0);
    CHECK_EQ(unlink("f.txt"), 0);
    CHECK_EQ(unlink("f.txt"), -QEVOS_ENOENT);
    CHECK_EQ(unlink("/a"), -QEVOS_EISDIR);
    CHECK_EQ(unlink("/a/"), -QEVOS_EISDIR);
    CHECK_EQ(unlink("/file.txt/"), -QEVOS_ENOTDIR);
    CHECK_EQ(unlink("."), -QEVOS_EISDIR);
    CHECK_EQ(unlink(kBadPath), -QEVOS_EFAULT);
    CHECK_EQ(unlink("/link"), 0);  // the link goes, not what it names
    CHECK_EQ(chdir("/a/b"), 0);

    CHECK_EQ(rmdir("/a"), -QEVOS_ENOTEMPTY);
    CHECK_EQ(rmdir("/file.txt"), -QEVOS_ENOTDIR);
    CHECK_EQ(rmdir("/abs"), -QEVOS_ENOTDIR);  // a link to a directory is no directory
    CHECK_EQ(rmdir("/"), -QEVOS_EINVAL);
    CHECK_EQ(rmdir("."), -QEVOS_EINVAL);
    CHECK_EQ(rmdir(".."), -QEVOS_EINVAL);
    CHECK_EQ(rmdir("c/"), 0);
    CHECK_EQ(rmdir("c"), -QEVOS_ENOENT);
    CHECK_EQ(rmdir(kBadPath), -QEVOS_EFAULT);

    // The current directory removed: getcwd says so, relative paths lead nowhere,
    // and made again it is the current directory once more.
    CHECK_EQ(chdir("c2"), 0);
    CHECK_EQ(rmdir("/a/b/c2"), 0);
    CHECK_EQ(getcwd(buf, sizeof buf), -QEVOS_ENOENT);
    CHECK_EQ(writefile("x.txt", "x", 1), -QEVOS_ENOENT);
    CHECK_EQ(mkdir("/a/b/c2", 0), 0);
    check_cwd("/a/b/c2");
    CHECK_EQ(rmdir("/a/b/c2"), 0);
    CHECK_EQ(chdir("/"), 0);
    CHECK_EQ(slurp("file.txt", buf, sizeof buf), 4);

    // The longest path is 4095 bytes, one more is too long.
    CHECK_EQ(mkdir(files_util::slashes_then(g_path, "long", 4095), 0), 0);
    CHECK_EQ(rmdir(files_util::slashes_then(g_path, "long", 4096)), -QEVOS_ENAMETOOLONG);
    CHECK_EQ(rmdir(files_util::slashes_then(g_path, "long", 4095)), 0);
}

void streams() {
    char buf[64];
    const int h = qevfs_stream_begin("new.txt");
    CHECK_EQ(h, 1);
    CHECK_EQ(qevfs_stream_write(h, "hello, ", 7), 7);
    CHECK_EQ(qevfs_stream_write(h, "streamed ", 9), 9);
    CHECK_EQ(qevfs_stream_write(h, "", 0), 0);
    CHECK_EQ(qevfs_stream_write(h, kBadPointer, 4), -QEVOS_EFAULT);
    CHECK_EQ(qevfs_stream_write(h, "world", 0xffffffffu), -QEVOS_EFAULT);
    CHECK_EQ(qevfs_stream_write(h, "world", 5), 5);
    CHECK_EQ(slurp("new.txt", buf, sizeof buf), -QEVOS_ENOENT);  // not before the end
    CHECK_EQ(qevfs_stream_end(h), 0);
    CHECK_EQ(slurp("new.txt", buf, sizeof buf), 21);
    CHECK_STR(buf, "hello, streamed world");
    CHECK_EQ(qevfs_stream_end(h), -QEVOS_EBADF);
    CHECK_EQ(qevfs_stream_write(h, "x", 1), -QEVOS_EBADF);

    // Replacing a file: the old content until the end, the new one after it.
    const int r = qevfs_stream_begin("/old.txt");
    CHECK_EQ(r, 1);  // the lowest free handle
    CHECK_EQ(qevfs_stream_write(r, "new content", 11), 11);
    CHECK_EQ(slurp("old.txt", buf, sizeof buf), 11);
    CHECK_STR(buf, "old content");
    CHECK_EQ(qevfs_stream_end(r), 0);
    CHECK_EQ(slurp("old.txt", buf, sizeof buf), 11);
    CHECK_STR(buf, "new content");

    // A large file in 4 KiB pieces, from memory the kernel mapped.
    char *const mapped = static_cast<char *>(map_pages(kPage));
    const int big = qevfs_stream_begin("dir/big.bin");
    for (size_t i = 0; i < sizeof g_big; ++i) g_big[i] = static_cast<char>('a' + i % 23);
    for (size_t at = 0; at < sizeof g_big; at += kPage) {
        for (size_t i = 0; i < kPage; ++i) mapped[i] = g_big[at + i];
        CHECK_EQ(qevfs_stream_write(big, mapped, kPage), static_cast<int>(kPage));
    }
    CHECK_EQ(qevfs_stream_end(big), 0);
    CHECK_EQ(slurp("dir/big.bin", g_back, sizeof g_back), static_cast<int>(sizeof g_big));
    CHECK_MEM(g_back, g_big, sizeof g_big);

    // 64 MiB is the most a stream may hold: the write past it is refused whole
    // and the stream goes on.
    const int full = qevfs_stream_begin("full.bin");
    for (int i = 0; i < 64; ++i) CHECK_EQ(qevfs_stream_write(full, g_big, sizeof g_big), 1 << 20);
    CHECK_EQ(qevfs_stream_write(full, "x", 1), -QEVOS_EFBIG);
    CHECK_EQ(qevfs_stream_end(full), 0);

    // Names that cannot be streamed to.
    CHECK_EQ(qevfs_stream_begin(""), -QEVOS_ENOENT);
    CHECK_EQ(qevfs_stream_begin("/"), -QEVOS_EISDIR);
    CHECK_EQ(qevfs_stream_begin("dir"), -QEVOS_EISDIR);
    CHECK_EQ(qevfs_stream_begin("dir/"), -QEVOS_EISDIR);
    CHECK_EQ(qevfs_stream_begin("nodir/x"), -QEVOS_ENOENT);
    CHECK_EQ(qevfs_stream_begin("old.txt/x"), -QEVOS_ENOTDIR);
    CHECK_EQ(qevfs_stream_begin(kBadPath), -QEVOS_EFAULT);
    CHECK_EQ(qevfs_stream_write(0, "x", 1), -QEVOS_EBADF);
    CHECK_EQ(qevfs_stream_write(-1, "x", 1), -QEVOS_EBADF);
    CHECK_EQ(qevfs_stream_end(17), -QEVOS_EBADF);

    // A name that became a directory meanwhile: the end fails and leaves nothing.
    const int late = qevfs_stream_begin("late");
    CHECK_EQ(qevfs_stream_write(late, "x", 1), 1);
    CHECK_EQ(mkdir("late", 0), 0);
    CHECK_EQ(qevfs_stream_end(late), -QEVOS_EISDIR);

    // 16 streams at once; handles are reused lowest first. Those never ended
    // leave nothing behind when the image exits.
    char name[] = "open-a";
    int handles[16];
    for (int i = 0; i < 16; ++i) {
        name[5] = static_cast<char>('a' + i);
        handles[i] = qevfs_stream_begin(name);
        CHECK_EQ(handles[i], i + 1);
    }
    CHECK_EQ(qevfs_stream_begin("one-too-many"), -QEVOS_EMFILE);
    CHECK_EQ(qevfs_stream_end(handles[4]), 0);  // open-e appears, empty
    CHECK_EQ(qevfs_stream_begin("open-e"), 5);
}

void abandon(const char *how) {
    const int old = qevfs_stream_begin("old.txt");
    CHECK_EQ(qevfs_stream_write(old, "partial", 7), 7);
    const int fresh = qevfs_stream_begin("fresh.txt");
    CHECK_EQ(qevfs_stream_write(fresh, "partial", 7), 7);
    if (same_text(how, "fault")) {
        volatile uintptr_t nowhere = 0x10;
        *reinterpret_cast<volatile int *>(nowhere) = 1;
    }
}

// An unterminated path: 'a's up to the end of a page with nothing mapped after it.
const char *unterminated() {
    char *const page = static_cast<char *>(map_pages(2 * kPage));
    for (size_t i = 0; i < kPage; ++i) page[i] = 'a';
    CHECK_EQ(munmap(page + kPage, kPage), 0);
    return page + kPage - 100;
}

void escape(const char *outside) {
    char buf[64];
    // Nothing made, removed or streamed outside: through `..`, a link to a
    // directory, the host's own path or a dangling link.
    const char *const made[] = {"../outside/made", "out/made", "abs/made", "up/outside/made",
                                files_util::joined(g_path, sizeof g_path, outside, "made")};
    for (const char *path : made) {
        CHECK_EQ(mkdir(path, 0), -QEVOS_ENOENT);
        CHECK_EQ(qevfs_stream_begin(path), -QEVOS_ENOENT);
        CHECK_EQ(chdir(path), -QEVOS_ENOENT);
    }
    CHECK_EQ(mkdir("dangling", 0), -QEVOS_EEXIST);
    const char *const gone[] = {"../outside/secret.txt", "out/secret.txt", "abs/secret.txt",
                                files_util::joined(g_path, sizeof g_path, outside, "secret.txt")};
    for (const char *path : gone) CHECK_EQ(unlink(path), -QEVOS_ENOENT);
    CHECK_EQ(rmdir("out"), -QEVOS_ENOTDIR);
    CHECK_EQ(rmdir("abs/"), -QEVOS_ENOTDIR);
    CHECK_EQ(rmdir("../outside"), -QEVOS_ENOENT);
    CHECK_EQ(unlink("secret-link"), 0);  // removes the link alone

    // Links lead inside the root: "up" is the root itself.
    CHECK_EQ(chdir("up"), 0);
    check_cwd("/");
    CHECK_EQ(chdir("/../../.."), 0);
    check_cwd("/");
    CHECK_EQ(chdir("out"), -QEVOS_ENOENT);

    // A stream's end replaces a link in its place with a file of its own.
    const char *const links[] = {"dangling", "secret2"};
    for (const char *link : links) {
        const int h = qevfs_stream_begin(link);
        CHECK_EQ(qevfs_stream_write(h, "inside", 6), 6);
        CHECK_EQ(qevfs_stream_end(h), 0);
        CHECK_EQ(slurp(link, buf, sizeof buf), 6);
    }

    // Paths that run into unmapped memory, or on past 4095 bytes.
    const char *const open_ended = unterminated();
    CHECK_EQ(mkdir(open_ended, 0), -QEVOS_EFAULT);
    CHECK_EQ(unlink(open_ended), -QEVOS_EFAULT);
    CHECK_EQ(rmdir(open_ended), -QEVOS_EFAULT);
    CHECK_EQ(chdir(open_ended), -QEVOS_EFAULT);
    CHECK_EQ(qevfs_stream_begin(open_ended), -QEVOS_EFAULT);
    for (size_t i = 0; i < 5000; ++i) g_path[i] = 'a';
    g_path[5000] = 0;
    CHECK_EQ(mkdir(g_path, 0), -QEVOS_ENAMETOOLONG);
    CHECK_EQ(qevfs_stream_begin(g_path), -QEVOS_ENAMETOOLONG);
    CHECK_EQ(chdir(g_path), -QEVOS_ENAMETOOLONG);
    // The limit holds to the byte: 4,095 bytes are a path, 4,096 to 4,351 are not.
    CHECK_EQ(mkdir(files_util::slashes_then(g_path, "edge", 4095), 0), 0);
    CHECK_EQ(rmdir(g_path), 0);
    const size_t too_long[] = {4096, 4100, 4351};
    for (const size_t over : too_long) {
        CHECK_EQ(mkdir(files_util::slashes_then(g_path, "edge", over), 0), -QEVOS_ENAMETOOLONG);
        CHECK_EQ(chdir(g_path), -QEVOS_ENAMETOOLONG);
    }
    for (size_t i = 0; i < 5000; ++i) g_path[i] = 'a';
    g_path[5000] = 0;
    // One part longer than the host allows, in a path that is not too long.
    g_path[300] = 0;
    CHECK_EQ(mkdir(g_path, 0), -QEVOS_ENAMETOOLONG);
    CHECK_EQ(unlink(g_path), -QEVOS_ENAMETOOLONG);
    CHECK_EQ(qevfs_stream_begin(g_path), -QEVOS_ENAMETOOLONG);
}

void race(const char *rounds_text) {
    int rounds = 0;
    for (const char *c = rounds_text; *c >= '0' && *c <= '9'; ++c) rounds = rounds * 10 + *c - '0';
    char buf[64];
    // Every result is possible while the host swaps "flip"; only where the
    // bytes land matters, and the host test looks at that.
    for (int i = 0; i < rounds; ++i) {
        mkdir("flip/d", 0);
        rmdir("flip/d");
        const int h = qevfs_stream_begin("flip/s");
        qevfs_stream_write(h, "pwned", 5);
        qevfs_stream_end(h);
        unlink("flip/s");
        if (chdir("flip") == 0) {
            mkdir("e", 0);
            rmdir("e");
            getcwd(buf, sizeof buf);
            chdir("/");
        }
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) return 2;
    const char *scenario = argv[1];
    if (same_text(scenario, "dirs")) {
        dirs();
    } else if (same_text(scenario, "streams")) {
        streams();
    } else if (same_text(scenario, "abandon") && argc > 2) {
        abandon(argv[2]);
    } else if (same_text(scenario, "escape") && argc > 2) {
        escape(argv[2]);
    } else if (same_text(scenario, "race") && argc > 2) {
        race(argv[2]);
    } else {
        return 2;
    }
    return check::finish();
}

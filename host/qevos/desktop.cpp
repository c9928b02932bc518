// qevos desktop show [FILE] | init [--force] FILE
#include "desktop.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "commands.h"

namespace qevos::tool {
namespace {

// Help text for a bare "qevos desktop"; the file format text is shown after this one and after
// each subcommand's own text.
constexpr std::string_view kDesktopText =
    "usage: qevos desktop show [FILE]\n"
    "       qevos desktop init [--force] FILE\n"
    "\n"
    "The tiling desktop that images see through service 93 (clear_focused_background).";

constexpr std::string_view kShowText =
    "usage: qevos desktop show [FILE]\n"
    "\n"
    "Draws the desktop in FILE, or the built-in default desktop, as tiles: id, title and\n"
    "background image of each, the focused tile in double lines and marked [focused].";

constexpr std::string_view kInitText =
    "usage: qevos desktop init [--force] FILE\n"
    "\n"
    "Writes the default desktop to FILE; an existing FILE is replaced only with --force.";

constexpr std::string_view kFileFormat =
    "A desktop file is JSON: an object with one key, \"tiles\", an array of tiles in\n"
    "order. Each tile is an object with\n"
    "  \"id\"           a whole number from 1 to 1000000, unique (required)\n"
    "  \"title\"        a string (required)\n"
    "  \"background\"   a path (a string), or null or absent for none\n"
    "  \"focused\"      true for the one tile with the focus (at most one); false or\n"
    "                 absent otherwise\n"
    "No other keys are allowed. For example:\n"
    "  {\"tiles\": [{\"id\": 1, \"title\": \"Terminal\", \"background\": null},\n"
    "             {\"id\": 2, \"title\": \"Editor\", \"background\": \"/share/dunes.png\",\n"
    "              \"focused\": true}]}\n"
    "'qevos run --desktop FILE' loads such a file and writes it back when the image\n"
    "changed the desktop.\n"
    "\n"
    "Exit status: 0 done, 1 the file cannot be read, is not a valid desktop, or\n"
    "cannot be written (one message naming the file, the place and the problem),\n"
    "2 usage error.";

// Gives draw_desktop a width: the terminal's column count when stdout is a terminal reporting a
// nonzero width, and 80 otherwise, for example when output goes to a pipe or a file.
size_t terminal_width() {
    winsize ws{};
    if (::isatty(STDOUT_FILENO) && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
        return ws.ws_col;
    return 80;
}

// An empty FILE means none was given, so the default desktop is drawn; a load failure prints
// load_desktop's message and returns 1 without drawing.
int show(const std::string &file) {
    Desktop desktop = default_desktop();
    if (!file.empty()) {
        std::string error;
        auto loaded = load_desktop(file, error);
        if (!loaded) {
            std::fprintf(stderr, "qevos: %s\n", error.c_str());
            return 1;
        }
        desktop = std::move(*loaded);
    }
    std::fputs(draw_desktop(desktop, terminal_width()).c_str(), stdout);
    return 0;
}

// symlink_status does not follow links, so a dangling symlink at FILE counts as existing; a status
// error other than not-found also yields a type other than not_found, so it refuses too without
// --force.
int init(const std::string &file, bool force) {
    std::error_code ec;
    if (!force &&
        std::filesystem::symlink_status(file, ec).type() != std::filesystem::file_type::not_found) {
        std::fprintf(stderr, "qevos: %s: exists already; --force replaces it\n", file.c_str());
        return 1;
    }
    std::string error;
    if (!save_desktop(file, default_desktop(), error)) {
        std::fprintf(stderr, "qevos: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

// Filled in by the options of both subcommands: show sets only file, and init sets file and force.
struct DesktopRequest {
    std::string file;
    bool force = false;
};

}  // namespace

Action define_desktop(CLI::App &app) {
    describe(app, kDesktopText, kFileFormat);
    // Allows zero or one of show and init; with neither, the action falls through to no_command.
    app.require_subcommand(0, 1);
    // The request sits in a shared_ptr because the option bindings and the returned action use it
    // after define_desktop returns.
    auto request = std::make_shared<DesktopRequest>();
    CLI::App *show_app = app.add_subcommand(
        "show", "draw the desktop in FILE, or the built-in default desktop, as tiles");
    describe(*show_app, kShowText, kFileFormat);
    show_app->add_option("FILE", request->file, "the desktop file");
    CLI::App *init_app = app.add_subcommand(
        "init",
        "write the default desktop to FILE; an existing FILE is\nreplaced only with --force");
    describe(*init_app, kInitText, kFileFormat);
    init_app->add_flag("-f,--force", request->force, "replace an existing FILE");
    init_app->add_option("FILE", request->file, "the file to write")->required();
    // Runs once parsing is done, and its result is the exit status; it holds app by reference, so
    // app must outlive the action.
    return [request, &app, show_app, init_app] {
        if (show_app->parsed()) return show(request->file);
        if (init_app->parsed()) return init(request->file, request->force);
        return no_command(app);
    };
}

}  // namespace qevos::tool

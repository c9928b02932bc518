// qevos info [--json] IMAGE: what the image's records say about the command and its
// package.
#include <cstdio>
#include <memory>
#include <string>

#include "commands.h"
#include "metadata.h"

namespace qevos::tool {
namespace {

constexpr std::string_view kInfoText =
    "usage: qevos info [--json] IMAGE\n"
    "\n"
    "Prints the command's name and description from IMAGE's command record and the\n"
    "package's name and version from its package record. Exits 1 when a record cannot\n"
    "be read ('qevos check IMAGE' says why), 2 on a usage error.";

// Record strings are printable ASCII when the record is sound; anything else is escaped
// so that a damaged record still gives valid JSON.
std::string json_string(const std::string &s) {
    std::string out = "\"";
    for (const char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u >= 0x7f) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", u);
            out += esc;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

struct InfoRequest {
    bool json = false;
    std::string image;
};

int info(const InfoRequest &r) {
    const bool json = r.json;
    const std::string &image = r.image;
    std::string error;
    const auto file = read_image_file(image, error);
    if (!file) {
        std::fprintf(stderr, "qevos info: %s: %s\n", image.c_str(), error.c_str());
        return 1;
    }
    const ImageMetadata meta = read_metadata(*file);
    if (!meta.command || !meta.package) {
        // Each problem once: one of the image as a whole stands in the way of both records.
        const auto unread = [&](const std::string &where) {
            return where.empty() || (where == kCommandRecord.section && !meta.command) ||
                   (where == kPackageRecord.section && !meta.package);
        };
        for (const MetaProblem &p : meta.problems)
            if (unread(p.where))
                std::fprintf(stderr, "qevos info: %s: %s%s%s\n", image.c_str(), p.where.c_str(),
                             p.where.empty() ? "" : ": ", p.reason.c_str());
        for (const RecordKind *kind : {&kCommandRecord, &kPackageRecord})
            if (!(kind == &kCommandRecord ? meta.command : meta.package))
                std::fprintf(stderr, "qevos info: %s: %s: cannot read the record\n", image.c_str(),
                             kind->section);
        return 1;
    }
    const std::vector<std::string> &command = *meta.command;
    const std::vector<std::string> &package = *meta.package;
    if (json) {
        // "value" is the version's earlier name, kept for scripts that read it.
        const std::string version = json_string(package[1]);
        std::printf(
            "{\"command\": {\"name\": %s, \"description\": %s}, "
            "\"package\": {\"name\": %s, \"version\": %s, \"value\": %s}}\n",
            json_string(command[1]).c_str(), json_string(command[0]).c_str(),
            json_string(package[0]).c_str(), version.c_str(), version.c_str());
    } else {
        std::printf("command: %s\ndescription: %s\npackage: %s\nversion: %s\n", command[1].c_str(),
                    command[0].c_str(), package[0].c_str(), package[1].c_str());
    }
    return 0;
}

}  // namespace

Action define_info(CLI::App &app) {
    describe(app, kInfoText);
    auto request = std::make_shared<InfoRequest>();
    app.add_flag("--json", request->json, "one JSON object instead of lines of text");
    app.add_option("IMAGE", request->image, "the image to read")->required();
    return [request] { return info(*request); };
}

}  // namespace qevos::tool

// qevos check IMAGE: the image's layout as the loader sees it and both metadata
// records, one line per problem.
#include <cstdio>
#include <memory>
#include <string>

#include "commands.h"
#include "metadata.h"

namespace qevos::tool {
namespace {

constexpr std::string_view kCheckText =
    "usage: qevos check IMAGE\n"
    "\n"
    "Checks IMAGE the way the loader does, and its command and package records: their\n"
    "sections, where they lie, their magic, header word and strings. Prints one line per\n"
    "problem and exits 1 when there is any, exits 0 silently when there is none, and\n"
    "exits 2 on a usage error.";

// An unreadable file exits 1 like a faulty image, not 2, since the command line itself was
// accepted; its reason goes to stderr, while problems go to stdout.
int check(const std::string &image) {
    std::string error;
    const auto file = read_image_file(image, error);
    if (!file) {
        std::fprintf(stderr, "qevos check: %s: %s\n", image.c_str(), error.c_str());
        return 1;
    }
    // read_metadata takes any bytes, so every fault in the image comes back as a listed problem
    // rather than a failure here.
    const ImageMetadata meta = read_metadata(*file);
    for (const MetaProblem &p : meta.problems) {
        // An empty `where` means the problem concerns the whole image, so the section part is left
        // out of the line.
        if (p.where.empty())
            std::printf("qevos check: %s: %s\n", image.c_str(), p.reason.c_str());
        else
            std::printf("qevos check: %s: %s: %s\n", image.c_str(), p.where.c_str(),
                        p.reason.c_str());
    }
    return meta.problems.empty() ? 0 : 1;
}

}  // namespace

Action define_check(CLI::App &app) {
    describe(app, kCheckText);
    // The parser fills the string during parsing, but the returned action runs after this function
    // returns, so the string lives on the heap, shared with the lambda.
    auto image = std::make_shared<std::string>();
    app.add_option("IMAGE", *image, "the image to check")->required();
    return [image] { return check(*image); };
}

}  // namespace qevos::tool

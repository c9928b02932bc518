// Command-line options, one letter at a time, in the order the vector gives them.
// Scanning stops at the first argument that is not an option (nothing is reordered)
// and at "--". Nothing is printed: a command words its own usage from the result.
#include <unistd.h>

char *optarg = nullptr;
int optind = 1;
int opterr = 1;
int optopt = 0;

namespace {

// The letter of argv[g_word_index] that comes next; it belongs to that element only
// while the caller has not moved optind or given another vector.
char *const *g_word_vector = nullptr;
int g_word_index = 0;
int g_letter = 0;

const char *find_option(const char *options, char letter) {
    if (letter == ':') return nullptr;
    for (; *options != 0; ++options)
        if (*options == letter) return options;
    return nullptr;
}

}  // namespace

int getopt(int argc, char *const argv[], const char *options) {
    optarg = nullptr;
    if (argv == nullptr || options == nullptr) return -1;
    if (optind <= 0) {
        optind = 1;
        g_letter = 0;
    }
    if (g_word_vector != argv || g_word_index != optind) g_letter = 0;
    if (g_letter == 0) {
        if (optind >= argc) return -1;
        const char *word = argv[optind];
        if (word == nullptr || word[0] != '-' || word[1] == 0) return -1;
        if (word[1] == '-' && word[2] == 0) {
            ++optind;
            return -1;
        }
        g_word_vector = argv;
        g_word_index = optind;
        g_letter = 1;
    }
    const char *word = argv[optind];
    const char letter = word[g_letter++];
    const bool word_ends = word[g_letter] == 0;
    const char *option = find_option(options, letter);
    if (option == nullptr) {
        optopt = static_cast<unsigned char>(letter);
        if (word_ends) {
            ++optind;
            g_letter = 0;
        }
        return '?';
    }
    if (option[1] != ':') {
        if (word_ends) {
            ++optind;
            g_letter = 0;
        }
        return static_cast<unsigned char>(letter);
    }
    // The argument is the rest of this element, or else the whole next one.
    const char *rest = word + g_letter;
    g_letter = 0;
    if (!word_ends) {
        optarg = const_cast<char *>(rest);
        ++optind;
        return static_cast<unsigned char>(letter);
    }
    if (optind + 1 >= argc || argv[optind + 1] == nullptr) {
        optopt = static_cast<unsigned char>(letter);
        ++optind;
        return options[0] == ':' ? ':' : '?';
    }
    optarg = argv[optind + 1];
    optind += 2;
    return static_cast<unsigned char>(letter);
}

// qevos_format: a plugin of the machine's g++ that checks the calls of the library's
// formatters and scanner against the directive language of each, in C and C++.
//
// The library's <stdio.h> marks its functions with
//   __attribute__((__qevos_format__("ENGINE", FORMAT, FIRST)))
// when __QEVOS_FORMAT_CHECK__ is defined, which this plugin does: ENGINE is stream,
// buffer, scan or scan_word, FORMAT the position of the format and FIRST that of the
// first argument it converts (0 for an argument list). For the stream engine the
// argument before the format, if any, is the stream.
//
// Each function body is read before it is lowered; a call of a marked function whose
// format is a string literal is read as its engine reads it (formats.cpp), and what
// that engine does not convert, or an argument that does not fit a directive as the
// engine takes it, is a warning at the call under -Wformat, which this plugin turns on
// unless the command line says otherwise: -Wno-format turns it off, -Werror or
// -Werror=format makes it an error, and `#pragma GCC diagnostic ignored "-Wformat"`
// silences it for a part of a file.

// The standard headers before GCC's, which take some of their names.
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "formats.h"

// clang-format off
#include "gcc-plugin.h"
#include "plugin-version.h"
#include "tree.h"
#include "stringpool.h"
#include "attribs.h"
#include "c-family/c-common.h"
#include "c-family/c-pragma.h"
#include "diagnostic.h"
#include "intl.h"
// clang-format on

// The link-time compiler loads the plugin too, and has no preprocessor: there these
// are null and nothing is defined.
extern cpp_reader *parse_in __attribute__((weak));
void cpp_define(cpp_reader *, const char *) __attribute__((weak));

int plugin_is_GPL_compatible;

namespace {

namespace fc = qevos::format_check;

constexpr const char *kAttribute = "qevos_format";
constexpr const char *kMacro = "__QEVOS_FORMAT_CHECK__=1";

struct Marking {
    fc::Engine engine;
    int format;  // 1-based
    int first;   // 1-based, 0 for none
};

bool engine_named(const char *name, fc::Engine *engine) {
    static constexpr std::pair<const char *, fc::Engine> kEngines[] = {
        {"stream", fc::Engine::stream},
        {"buffer", fc::Engine::buffer},
        {"scan", fc::Engine::scan},
        {"scan_word", fc::Engine::scan_word},
    };
    for (const auto &[text, value] : kEngines) {
        if (std::strcmp(text, name) == 0) {
            *engine = value;
            return true;
        }
    }
    return false;
}

bool read_marking(tree args, Marking *m) {
    tree engine = TREE_VALUE(args);
    tree format = TREE_VALUE(TREE_CHAIN(args));
    tree first = TREE_VALUE(TREE_CHAIN(TREE_CHAIN(args)));
    if (TREE_CODE(engine) != STRING_CST || !engine_named(TREE_STRING_POINTER(engine), &m->engine))
        return false;
    if (!tree_fits_shwi_p(format) || !tree_fits_shwi_p(first)) return false;
    m->format = static_cast<int>(tree_to_shwi(format));
    m->first = static_cast<int>(tree_to_shwi(first));
    return m->format >= 1 && (m->first == 0 || m->first > m->format);
}

// Checks the attribute where it is written: a known engine and positions inside the
// function's parameters, the argument positions only on a function with "...".
tree handle_marking(tree *node, tree name, tree args, int, bool *no_add_attrs) {
    Marking m;
    if (!read_marking(args, &m)) {
        error(
            "%qE needs an engine (%<\"stream\"%>, %<\"buffer\"%>, %<\"scan\"%> or "
            "%<\"scan_word\"%>), the position of the format and that of the first argument "
            "(0 for none)",
            name);
        *no_add_attrs = true;
        return NULL_TREE;
    }
    tree type = TREE_TYPE(*node);
    const int parameters = type_num_arguments(type);
    if (m.format > parameters ||
        (m.first != 0 && (stdarg_p(type) == 0 || m.first != parameters + 1))) {
        error("%qE: the positions %d and %d do not fit %qD", name, m.format, m.first, *node);
        *no_add_attrs = true;
    }
    return NULL_TREE;
}

const attribute_spec kMarking = {
    kAttribute, 3, 3, true, false, false, false, handle_marking, nullptr,
};

// The string literal that an argument passes, or null.
tree literal_of(tree arg) {
    STRIP_NOPS(arg);
    if (TREE_CODE(arg) != ADDR_EXPR) return NULL_TREE;
    arg = TREE_OPERAND(arg, 0);
    if (TREE_CODE(arg) == ARRAY_REF && integer_zerop(TREE_OPERAND(arg, 1)))
        arg = TREE_OPERAND(arg, 0);
    if (TREE_CODE(arg) != STRING_CST) return NULL_TREE;
    tree element = TREE_TYPE(TREE_TYPE(arg));
    if (element == NULL_TREE || TYPE_PRECISION(element) != 8) return NULL_TREE;
    return arg;
}

fc::Given describe(tree arg) {
    fc::Given g;
    tree type = TREE_TYPE(arg);
    if (type == NULL_TREE) return g;
    switch (TREE_CODE(type)) {
        case INTEGER_TYPE:
        case ENUMERAL_TYPE:
        case BOOLEAN_TYPE: {
            g.kind = fc::Given::Kind::integer;
            g.bits = TYPE_PRECISION(type);
            tree value = arg;
            STRIP_NOPS(value);
            g.zero = integer_zerop(value);
            break;
        }
        case REAL_TYPE:
            g.kind = fc::Given::Kind::floating;
            break;
        case NULLPTR_TYPE:
            g.kind = fc::Given::Kind::pointer;
            g.pointee = fc::Given::Pointee::void_type;
            break;
        case POINTER_TYPE:
        case REFERENCE_TYPE: {
            g.kind = fc::Given::Kind::pointer;
            tree to = TREE_TYPE(type);
            const bool array = TREE_CODE(to) == ARRAY_TYPE;
            if (array) to = TREE_TYPE(to);
            if (TREE_CODE(to) == VOID_TYPE) {
                g.pointee = fc::Given::Pointee::void_type;
            } else if (INTEGRAL_TYPE_P(to) && TYPE_PRECISION(to) == 8) {
                g.pointee = array ? fc::Given::Pointee::characters : fc::Given::Pointee::character;
                g.pointee_bits = 8;
            } else if (INTEGRAL_TYPE_P(to) && !array) {
                g.pointee = fc::Given::Pointee::integer;
                g.pointee_bits = TYPE_PRECISION(to);
            }
            break;
        }
        default:
            break;
    }
    return g;
}

// The stream a stream-engine call writes to is descriptor 1 when the call has none
// (printf) or names stdout or stderr; false when it cannot be told.
bool writes_to_console(tree call, const Marking &m) {
    if (m.format == 1) return true;
    tree stream = CALL_EXPR_ARG(call, m.format - 2);
    STRIP_NOPS(stream);
    if (TREE_CODE(stream) != VAR_DECL || DECL_NAME(stream) == NULL_TREE) return false;
    const char *name = IDENTIFIER_POINTER(DECL_NAME(stream));
    return std::strcmp(name, "stdout") == 0 || std::strcmp(name, "stderr") == 0;
}

location_t where(tree expr, location_t fallback) {
    return EXPR_HAS_LOCATION(expr) ? EXPR_LOCATION(expr) : fallback;
}

void check_call(tree call, tree callee, const Marking &m) {
    const int count = call_expr_nargs(call);
    if (m.format > count) return;
    tree literal = literal_of(CALL_EXPR_ARG(call, m.format - 1));
    if (literal == NULL_TREE) return;
    // At the format where it has a place of its own: a call made by a macro is told
    // where the macro is used with the format.
    const location_t at = where(CALL_EXPR_ARG(call, m.format - 1), EXPR_LOCATION(call));
    const char *fn = IDENTIFIER_POINTER(DECL_NAME(callee));
    // The format ends at its first zero byte, as the engines read it.
    const std::string_view text(
        TREE_STRING_POINTER(literal),
        strnlen(TREE_STRING_POINTER(literal), static_cast<size_t>(TREE_STRING_LENGTH(literal))));
    const fc::Quotes quotes{open_quote, close_quote};
    fc::Reading reading = fc::read_format(m.engine, fn, text, quotes);

    bool told = false;
    for (const fc::Problem &p : reading.problems) {
        if (warning_at(at, OPT_Wformat_, "%s", p.message.c_str())) {
            inform(at, "%s", p.advice.c_str());
            told = true;
        }
    }
    if (m.first == 0) return;
    const int given = count - (m.first - 1);
    // On descriptor 1 a leading %c is the console prefix and takes three words; on a
    // stream that cannot be told, the count of arguments decides.
    if (m.engine == fc::Engine::stream && reading.starts_with_c &&
        (writes_to_console(call, m) || given == static_cast<int>(reading.slots.size()) + 2))
        fc::take_console_prefix(reading);
    const int wanted = static_cast<int>(reading.slots.size());
    for (int i = 0; i < wanted && i < given; ++i) {
        tree arg = CALL_EXPR_ARG(call, m.first - 1 + i);
        const auto misfit =
            fc::check_argument(m.engine, fn, reading.slots[i], describe(arg), quotes);
        if (!misfit) continue;
        if (warning_at(where(arg, at), OPT_Wformat_, "%s, but argument %d has type %qT: %s",
                       misfit->takes.c_str(), m.first + i, TREE_TYPE(arg),
                       misfit->consequence.c_str())) {
            inform(where(arg, at), "%s", misfit->advice.c_str());
            told = true;
        }
    }
    const std::string takes = std::to_string(wanted) + (wanted == 1 ? " argument" : " arguments");
    if (given < wanted) {
        const fc::Slot &missing = reading.slots[given];
        const std::string directive = quotes(missing.directive);
        if (warning_at(at, OPT_Wformat_,
                       "the format of %s takes %s, but the call gives %d: %s%s and every later "
                       "directive read whatever lies beyond them",
                       fn, takes.c_str(), given, missing.prefix ? "the console prefix " : "",
                       directive.c_str()) &&
            missing.prefix)
            inform(at,
                   "on descriptor 1 a format that begins with %<%%c%> sends the console prefix, "
                   "which takes three arguments; to print a character first, call putchar "
                   "before %s",
                   fn);
    } else if (given > wanted && !told && !reading.stops) {
        warning_at(at, OPT_Wformat_, "the format of %s takes %s, but the call gives %d", fn,
                   takes.c_str(), given);
    }
}

// The calls checked, each as its location and the types of its arguments: a
// constructor's or destructor's body reaches the plugin once for each of its
// variants, and each call is told once, but each instance of a template on its own.
using Checked = std::set<std::vector<uintptr_t>>;

bool first_time(Checked &checked, tree call) {
    std::vector<uintptr_t> key{EXPR_LOCATION(call)};
    for (int i = 0; i < call_expr_nargs(call); ++i)
        key.push_back(reinterpret_cast<uintptr_t>(TREE_TYPE(CALL_EXPR_ARG(call, i))));
    return checked.insert(std::move(key)).second;
}

tree find_calls(tree *node, int *, void *data) {
    if (TREE_CODE(*node) != CALL_EXPR) return NULL_TREE;
    tree callee = get_callee_fndecl(*node);
    if (callee == NULL_TREE) return NULL_TREE;
    tree attribute = lookup_attribute(kAttribute, DECL_ATTRIBUTES(callee));
    Marking m;
    if (attribute != NULL_TREE && read_marking(TREE_VALUE(attribute), &m) &&
        first_time(*static_cast<Checked *>(data), *node))
        check_call(*node, callee, m);
    return NULL_TREE;
}

// A function's body as the front end made it, before it is lowered: every call of it
// is there, in the source's own terms, even with -fsyntax-only.
void check_function(void *gcc_data, void *checked) {
    tree function = static_cast<tree>(gcc_data);
    if (warn_format == 0 || DECL_SAVED_TREE(function) == NULL_TREE) return;
    walk_tree_without_duplicates(&DECL_SAVED_TREE(function), find_calls, checked);
}

void register_marking(void *, void *) { register_attribute(&kMarking); }

// The headers mark their functions only when the plugin is there to read the marks.
void define_macro(void *, void *) {
    if (&parse_in != nullptr && &cpp_define != nullptr && parse_in != nullptr)
        cpp_define(parse_in, kMacro);
}

}  // namespace

int plugin_init(plugin_name_args *info, plugin_gcc_version *version) {
    if (!plugin_default_version_check(version, &gcc_version)) {
        error("%s was built for GCC %s and cannot run in GCC %s", info->full_name,
              gcc_version.basever, version->basever);
        return 1;
    }
    // The check is on unless the command line says -Wno-format.
    if (!global_options_set.x_warn_format) warn_format = 1;
    register_callback(info->base_name, PLUGIN_ATTRIBUTES, register_marking, nullptr);
    register_callback(info->base_name, PLUGIN_PRAGMAS, define_macro, nullptr);
    static Checked checked;
    register_callback(info->base_name, PLUGIN_PRE_GENERICIZE, check_function, &checked);
    return 0;
}

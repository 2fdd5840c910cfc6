// What cfyremote and linesim share to read their command lines with getopt_long. Neither
// program may use the PC side's code, so this lives beside them in tools/.
#pragma once

#include <getopt.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace getopt_args {

// getopt_long wants argc and argv as main gets them: writable C strings, the program's
// name first. This holds a copy of the arguments in that form.
class ArgVector {
public:
    template <typename Range>
    ArgVector(std::string_view program, const Range& args) {
        m_strings.emplace_back(program);
        for (const auto& arg : args) {
            m_strings.emplace_back(arg);
        }
        for (std::string& text : m_strings) {
            m_pointers.push_back(text.data());
        }
        m_pointers.push_back(nullptr);
    }
    ArgVector(const ArgVector&) = delete;
    ArgVector& operator=(const ArgVector&) = delete;

    [[nodiscard]] int argc() const { return static_cast<int>(m_strings.size()); }
    [[nodiscard]] char** argv() { return m_pointers.data(); }

    // The next argument, taken past getopt_long (a command's own words); null at the end.
    [[nodiscard]] const char* take_next() {
        return optind < argc() ? m_pointers[static_cast<std::size_t>(optind++)] : nullptr;
    }

private:
    std::vector<std::string> m_strings;
    std::vector<char*> m_pointers;
};

// The long name ("--speed") of the option whose val is `id`.
[[nodiscard]] inline std::string long_name(const option* options, int id) {
    for (const option* o = options; o->name != nullptr; ++o) {
        if (o->val == id) {
            return "--" + std::string(o->name);
        }
    }
    return {};
}

// Why getopt_long refused the argument it last read (it returned k_refused).
[[nodiscard]] inline std::string refusal(const option* options, char** argv) {
    if (const std::string name = long_name(options, optopt); optopt != 0 && !name.empty()) {
        return name + " takes no value";
    }
    if (optopt != 0) {
        return "unknown option: -" + std::string(1, static_cast<char>(optopt));
    }
    return "unknown option: " + std::string(argv[optind - 1]);
}

// Runs getopt_long over `argv` in the order written: `on_option(id, value)` for each option,
// its value null when it is missing, and `on_word(word)` for each other word, those after
// "--" included, whatever they look like. Each returns an optional Error (a type made from
// a message); the first error, or one for what getopt_long refused, ends the reading.
template <typename Error, typename OnOption, typename OnWord>
[[nodiscard]] std::optional<Error> read_in_order(ArgVector& argv, const option* options, OnOption on_option,
                                                 OnWord on_word) {
    optind = 0;  // a new command line
    opterr = 0;  // each program words its own errors
    for (int id; (id = getopt_long(argv.argc(), argv.argv(), "-:", options, nullptr)) != -1;) {
        std::optional<Error> error;
        if (id == 1) {
            error = on_word(std::string(optarg));
        } else if (id == ':') {
            error = on_option(optopt, nullptr);
        } else if (id == '?') {
            error = Error{refusal(options, argv.argv())};
        } else {
            error = on_option(id, optarg);
        }
        if (error) {
            return error;
        }
    }
    while (const char* word = argv.take_next()) {
        if (std::optional<Error> error = on_word(std::string(word))) {
            return error;
        }
    }
    return std::nullopt;
}

}  // namespace getopt_args

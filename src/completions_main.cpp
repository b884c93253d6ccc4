// varnook_completions bash|zsh|fish [FILE]: writes varnook-convert's
// completion script for that shell (to FILE, else standard output), made from the option list (convert_option_spellings)
// and the table of formats, with the value of each option as --help names
// it: LIST (-t) the formats, FILE and F file names, DIR folders, a|b the
// choices. Stops with exit 1 when --help and the option list disagree (an
// option the help does not show, or a --name in the help that is no
// option), so that the build catches either. The build runs it.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "convert/formats/table.h"
#include "convert/options.h"

namespace {

using varnook::OptionSpelling;

// none is an option without a value; free is one whose value cannot be guessed, so the scripts
// offer nothing for it.
enum class ValueKind { none, free, formats, files, folders, choices };

// Joins an option from the list with what describe reads from the help. choices is filled for
// ValueKind::choices alone, and description stays empty when the help line has no words after a
// gap of two spaces.
struct CompletedOption {
    OptionSpelling spelling;
    ValueKind kind = ValueKind::none;
    std::vector<std::string> choices;
    std::string description;
};

// The help's line that shows `flag` ("--to", "-o"), and where in it; false
// when no line does.
bool find_flag(const std::string& help, const std::string& flag, std::size_t& at) {
    // A hit counts when it stands as a word of its own. Searching for "--to" passes over
    // "--tools", since the next character is 'o', and goes on one character further. The end of
    // the text counts as a line end.
    for (std::size_t from = 0; (at = help.find(flag, from)) != std::string::npos; from = at + 1) {
        const bool starts = at == 0 || help[at - 1] == ' ' || help[at - 1] == '\n';
        const char next = at + flag.size() < help.size() ? help[at + flag.size()] : '\n';
        if (starts && (next == ' ' || next == ',' || next == '[' || next == '=' || next == '\n')) return true;
    }
    return false;
}

// Drops the characters that would break the generated quoting: an apostrophe ends the
// single-quoted text in the zsh and fish scripts, and brackets and colons divide the parts of a
// zsh option. "it's [x]: y" becomes "its x y".
std::string cleaned(std::string text) {
    std::string out;
    for (const char c : text) {
        if (c == '\'' || c == '[' || c == ']' || c == ':' || c == '\\' || c == '"' || c == '$' || c == '`') continue;
        out += c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// The option as --help shows it: what its value is, and the line's words.
bool describe(const std::string& help, CompletedOption& option, std::string& error) {
    const OptionSpelling& spelling = option.spelling;
    // The long name is looked up when there is one; the letter serves for options that have no
    // name.
    const std::string flag = spelling.name.empty() ? std::string("-") + spelling.letter : "--" + spelling.name;
    std::size_t at = 0;
    if (!find_flag(help, flag, at)) {
        error = "varnook-convert --help does not show " + flag;
        return false;
    }
    const std::size_t line_end = help.find('\n', at);
    // When the flag is on a last line without a line feed, line_end is npos and the huge length is
    // cut at the end of the text.
    const std::string rest = help.substr(at + flag.size(), line_end - at - flag.size());
    std::string value;
    // One space and then a word means a value: " FILE  write here" gives "FILE". Two spaces mean
    // that the description follows at once, and value stays empty.
    if (!rest.empty() && rest[0] == ' ' && rest.size() > 1 && rest[1] != ' ') {
        value = rest.substr(1, rest.find(' ', 1) == std::string::npos ? std::string::npos : rest.find(' ', 1) - 1);
    }
    // The first run of two spaces ends the flag and its value, so single spaces within the
    // description do not cut it.
    if (const std::size_t gap = rest.find("  "); gap != std::string::npos) {
        std::string words = rest.substr(gap);
        words.erase(0, words.find_first_not_of(' '));
        option.description = cleaned(words);
    }
    // The description has been set by now, so options without a value keep theirs; kind stays
    // none.
    if (spelling.argument == 0) return true;  // no_argument
    // Tested before the value's own spelling, so the format option gets the table's names whatever
    // the help calls its value.
    if (spelling.name == "to" || spelling.letter == 't') {
        option.kind = ValueKind::formats;
    } else if (value == "FILE" || value == "F") {
        option.kind = ValueKind::files;
    } else if (value == "DIR") {
        option.kind = ValueKind::folders;
    } else if (value.find('|') != std::string::npos) {
        option.kind = ValueKind::choices;
        // Splits at each bar: "a|b" gives "a" from 0 to 1, then "b" from 2 to the end, where no
        // bar is found and the loop stops.
        for (std::size_t start = 0;;) {
            const std::size_t bar = value.find('|', start);
            option.choices.push_back(value.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
            if (bar == std::string::npos) break;
            start = bar + 1;
        }
    } else {
        option.kind = ValueKind::free;
    }
    return true;
}

// Every --name that --help shows is an option.
bool help_names_only_options(const std::string& help, const std::vector<CompletedOption>& options, std::string& error) {
    // A name runs over lowercase letters and hyphens and ends at the first other character, so
    // "--name=X" is checked as "name". A bare "--" gives an empty name and is passed over.
    for (std::size_t at = 0; (at = help.find("--", at)) != std::string::npos; at += 2) {
        std::size_t end = at + 2;
        while (end < help.size() && (std::islower(static_cast<unsigned char>(help[end])) || help[end] == '-')) ++end;
        const std::string name = help.substr(at + 2, end - at - 2);
        if (name.empty()) continue;
        const bool known = std::any_of(options.begin(), options.end(),
                                       [&name](const CompletedOption& option) { return option.spelling.name == name; });
        if (!known) {
            error = "varnook-convert --help shows --" + name + ", which is no option";
            return false;
        }
    }
    return true;
}

// Takes the formats that are chosen by the -t value and leaves out those chosen in another way.
// Single spaces part them, as the word lists of all three shells need.
std::string format_words() {
    std::string words;
    for (const varnook::Format& format : varnook::formats()) {
        if (format.chosen_by != varnook::ChosenBy::to) continue;
        if (!words.empty()) words += ' ';
        words += format.name;
    }
    return words;
}

std::string joined(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& word : words) out += (out.empty() ? "" : " ") + word;
    return out;
}

const char made_by[] = "made by varnook_completions from varnook-convert's option list and formats";

// Collects two texts before printing: the list of all flags, and one case line for each option
// with a value, its pattern holding both spellings, such as "-t|--to)".
void print_bash(const std::vector<CompletedOption>& options) {
    std::vector<std::string> flags;
    std::string cases;
    for (const CompletedOption& option : options) {
        std::vector<std::string> spelled;
        if (option.spelling.letter != '\0') spelled.push_back(std::string("-") + option.spelling.letter);
        if (!option.spelling.name.empty()) spelled.push_back("--" + option.spelling.name);
        flags.insert(flags.end(), spelled.begin(), spelled.end());
        // Without a case line, the word after such an option is completed as a flag or an input
        // file.
        if (option.kind == ValueKind::none) continue;
        std::string pattern;
        for (const std::string& flag : spelled) pattern += (pattern.empty() ? "" : "|") + flag;
        std::string action;
        switch (option.kind) {
        case ValueKind::formats: action = "_varnook_convert_list \"$value\""; break;
        case ValueKind::files: action = "COMPREPLY=($(compgen -f -- \"$value\"))"; break;
        case ValueKind::folders: action = "COMPREPLY=($(compgen -d -- \"$value\"))"; break;
        case ValueKind::choices:
            action = "COMPREPLY=($(compgen -W '" + joined(option.choices) + "' -- \"$value\"))";
            break;
        default: action = "COMPREPLY=()"; break;
        }
        cases += "        " + pattern + ") " + action + "; return 0 ;;\n";
    }
    // The text is a printf format, so each percent sign meant for bash is doubled. The four
    // arguments must keep the order of the %s marks: header, formats, cases, flags. In the list
    // function, "a,b" is split into before "a," and the word "b"; -P puts "a," back in front of
    // each match, and nospace lets another comma follow.
    std::printf(
        "# bash completion for varnook-convert, %s.\n"
        "\n"
        "# The formats -t takes, after the commas of a list.\n"
        "_varnook_convert_list() {\n"
        "    local before=\"\"\n"
        "    [[ $1 == *,* ]] && before=${1%%,*},\n"
        "    COMPREPLY=($(compgen -P \"$before\" -W '%s' -- \"${1##*,}\"))\n"
        "    compopt -o nospace 2>/dev/null\n"
        "}\n"
        "\n"
        "_varnook_convert() {\n"
        "    local current=${COMP_WORDS[COMP_CWORD]} option value\n"
        "    if [[ $current == --*=* ]]; then\n"
        "        option=${current%%%%=*} value=${current#*=}\n"
        "    elif ((COMP_CWORD > 0)); then\n"
        "        option=${COMP_WORDS[COMP_CWORD - 1]} value=$current\n"
        "    fi\n"
        "    case $option in\n"
        "%s"
        "    esac\n"
        "    if [[ $current == -* ]]; then\n"
        "        COMPREPLY=($(compgen -W '%s' -- \"$current\"))\n"
        "    else\n"
        "        COMPREPLY=($(compgen -f -- \"$current\"))\n"
        "    fi\n"
        "}\n"
        "complete -o filenames -F _varnook_convert varnook-convert\n",
        made_by, format_words().c_str(), cases.c_str(), joined(flags).c_str());
}

// Prints one _arguments call, with a separate entry for the letter and for the name of each
// option. _sequence lets the formats be given as a list with commas.
void print_zsh(const std::vector<CompletedOption>& options) {
    std::printf("#compdef varnook-convert\n# zsh completion for varnook-convert, %s.\n\n", made_by);
    std::printf("_varnook_convert_formats() { _sequence compadd - %s }\n\n", format_words().c_str());
    std::printf("_arguments -s -S \\\n");
    for (const CompletedOption& option : options) {
        // Stays empty for none and free. A free option still gets ":value:", so zsh knows that a
        // value belongs there but has nothing to offer.
        std::string action;
        switch (option.kind) {
        case ValueKind::formats: action = "_varnook_convert_formats"; break;
        case ValueKind::files: action = "_files"; break;
        case ValueKind::folders: action = "_files -/"; break;
        case ValueKind::choices:  // by appends: GCC 12's -Wrestrict in Release
            action = "(";
            action += joined(option.choices);
            action += ')';
            break;
        default: break;
        }
        const std::string description = "[" + option.description + "]";
        // 2 is getopt's optional_argument. Such a value must be joined to the long name, which
        // "=-" tells zsh, and the doubled colon says that it may be left out.
        const bool optional = option.spelling.argument == 2;
        if (option.spelling.letter != '\0') {
            const std::string mark = option.kind == ValueKind::none ? "" : "+";
            std::printf("  '-%c%s%s%s' \\\n", option.spelling.letter, mark.c_str(), description.c_str(),
                        option.kind == ValueKind::none ? "" : (":value:" + action).c_str());
        }
        if (!option.spelling.name.empty()) {
            const std::string mark = option.kind == ValueKind::none ? "" : optional ? "=-" : "=";
            const std::string value = option.kind == ValueKind::none ? "" : (optional ? "::value:" : ":value:") + action;
            std::printf("  '--%s%s%s%s' \\\n", option.spelling.name.c_str(), mark.c_str(), description.c_str(),
                        value.c_str());
        }
    }
    // Must come last: the lines before it end in a backslash that continues the command, and this
    // one ends it.
    std::printf("  '*:input file:_files'\n");
}

// Prints one complete command for each option. The format function cuts the current word after its
// last comma, "a,b" to "a,", and prints that in front of every format, because fish matches
// against the whole word.
void print_fish(const std::vector<CompletedOption>& options) {
    std::printf("# fish completion for varnook-convert, %s.\n\n", made_by);
    std::printf(
        "# The formats -t takes, after the commas of a list.\n"
        "function __varnook_convert_formats\n"
        "    set -l before ''\n"
        "    set -l token (commandline -ct)\n"
        "    string match -q '*,*' -- \"$token\"; and set before (string replace -r '[^,]*$' '' -- \"$token\")\n"
        "    for format in %s\n"
        "        echo $before$format\n"
        "    end\n"
        "end\n\n",
        format_words().c_str());
    for (const CompletedOption& option : options) {
        std::string line = "complete -c varnook-convert";
        if (option.spelling.letter != '\0') line += std::string(" -s ") + option.spelling.letter;
        if (!option.spelling.name.empty()) line += " -l " + option.spelling.name;
        // -x asks for a value and keeps file names out; -r -F asks for one and offers files. The
        // parentheses are in single quotes so that fish runs the command at completion time, not
        // when the script is loaded.
        switch (option.kind) {
        case ValueKind::none: break;
        case ValueKind::formats: line += " -x -a '(__varnook_convert_formats)'"; break;
        case ValueKind::files: line += " -r -F"; break;
        case ValueKind::folders: line += " -x -a '(__fish_complete_directories)'"; break;
        case ValueKind::choices: line += " -x -a '" + joined(option.choices) + "'"; break;
        case ValueKind::free: line += " -x"; break;
        }
        if (!option.description.empty()) line += " -d '" + option.description + "'";
        std::printf("%s\n", line.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    // A wrong number of arguments leaves shell empty, which then fails the same test as an unknown
    // shell name.
    const std::string_view shell = argc == 2 || argc == 3 ? argv[1] : "";
    if (shell != "bash" && shell != "zsh" && shell != "fish") {
        std::fputs("usage: varnook_completions bash|zsh|fish [FILE]\n", stderr);
        return 2;
    }
    const std::string help = varnook::convert_help();
    std::vector<CompletedOption> options;
    std::string error;
    // Stops at the first option that the help does not show, with error set.
    for (const OptionSpelling& spelling : varnook::convert_option_spellings()) {
        CompletedOption option;
        option.spelling = spelling;
        if (!describe(help, option, error)) break;
        options.push_back(option);
    }
    // Runs only with a full list: after an early stop, options not yet added would be reported as
    // unknown. The result shows in error, so the return value is not needed.
    if (error.empty()) help_names_only_options(help, options, error);
    if (!error.empty()) {
        std::fprintf(stderr, "varnook_completions: %s\n", error.c_str());
        return 1;
    }
    // Opened after both checks, so a disagreement leaves an existing FILE as it was. From here on,
    // printf writes to FILE.
    if (argc == 3 && std::freopen(argv[2], "w", stdout) == nullptr) {
        std::perror(argv[2]);
        return 1;
    }
    if (shell == "bash") print_bash(options);
    if (shell == "zsh") print_zsh(options);
    if (shell == "fish") print_fish(options);
    // Output is buffered, so a full disk may first show at the flush; ferror also catches a write
    // that failed earlier.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::perror(argc == 3 ? argv[2] : "standard output");
        // Removes the partly written script, so that it is not taken for a finished one.
        if (argc == 3) std::remove(argv[2]);
        return 1;
    }
    return 0;
}

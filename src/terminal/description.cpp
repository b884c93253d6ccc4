// Fills a TerminalDescription from the terminfo database, or from the
// built-in ANSI description when the terminal type is not known there.
#include "terminal/description.h"

#include <cctype>
#include <cstddef>
#include <functional>
#include <string>

namespace varnook {
namespace {

// The terminfo calls, defined at the end of this file: <term.h> defines
// macros with the same names as TerminalDescription's members, so nothing
// after it may touch those members.
bool with_terminfo_entry(const char* terminal_type, const std::function<void()>& read);
std::string terminfo_string(const char* name);
int terminfo_number(const char* name);
bool terminfo_flag(const char* name);
std::string terminfo_expand(const std::string& capability, int first, int second);

// Removes terminfo padding marks ("$<5>", "$<2*/>") from a capability string.
std::string strip_padding(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '$' && i + 1 < text.size() && text[i + 1] == '<') {
            std::size_t end = i + 2;
            while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.' ||
                                         text[end] == '*' || text[end] == '/'))
                ++end;
            if (end < text.size() && text[end] == '>' && end > i + 2) {
                i = end;
                continue;
            }
        }
        result += text[i];
    }
    return result;
}

// A capability string with its padding removed; empty when absent.
std::string capability(const char* name) { return strip_padding(terminfo_string(name)); }

// Reads everything the renderer uses from the loaded terminfo entry.
TerminalDescription read_loaded_entry(const char* terminal_type, bool direct_colour_hint) {
    TerminalDescription d;
    d.name = terminal_type;
    d.cursor_address = capability("cup");
    d.cursor_addressing = !d.cursor_address.empty();
    const int colours = terminfo_number("colors");
    d.colours = colours > 0 ? colours : 0;
    const bool rgb = terminfo_flag("RGB") || terminfo_flag("Tc");
    d.direct_colour = rgb || (direct_colour_hint && d.colours >= 8);
    d.background_colour_erase = terminfo_flag("bce");
    d.auto_right_margin = terminfo_flag("am");
    d.deferred_wrap = terminfo_flag("xenl");
    d.reset_attributes = capability("sgr0");
    d.enter_bold = capability("bold");
    d.enter_blink = capability("blink");
    d.clear_screen = capability("clear");
    d.carriage_return = capability("cr");
    d.scroll_forward = capability("ind");
    d.cursor_down = capability("cud1");
    d.cursor_left = capability("cub1");
    d.insert_character = capability("ich1");
    if (d.insert_character.empty()) d.insert_character = strip_padding(terminfo_expand(capability("ich"), 1, 0));
    d.exit_auto_margin = capability("rmam");
    d.enter_auto_margin = capability("smam");
    d.bell = capability("bel");
    d.column_address = capability("hpa");
    d.set_foreground = capability("setaf");
    d.set_background = capability("setab");
    return d;
}

}  // namespace

std::string TerminalDescription::expand(const std::string& capability, int first, int second) const {
    // terminfo's own expander does it.
    if (capability.empty()) return {};
    return terminfo_expand(capability, first, second);
}

TerminalDescription describe_terminal(const char* terminal_type, bool direct_colour_hint, bool unset_is_bbs) {
    TerminalDescription description;
    const auto read = [&] { description = read_loaded_entry(terminal_type, direct_colour_hint); };
    const bool unset = terminal_type == nullptr || *terminal_type == '\0';
    if (!unset && with_terminfo_entry(terminal_type, read)) return description;
    const std::string type = unset ? std::string() : std::string(terminal_type);
    if (type == "ansi-256color-rgb") return builtin_ansi_bbs_description(256, true);
    for (const char* bbs_type : {"syncterm", "sync", "netrunner", "magiterm", "ansi-bbs"}) {
        if (type == bbs_type) return builtin_ansi_bbs_description(8, direct_colour_hint);
    }
    if (unset && unset_is_bbs) return builtin_ansi_bbs_description(8, direct_colour_hint);
    description = builtin_ansi_description();
    description.direct_colour = direct_colour_hint;
    return description;
}

TerminalDescription builtin_ansi_description() {
    // An xterm-like terminal restricted to what every ANSI terminal does.
    TerminalDescription d;
    d.name = "ansi (built in)";
    d.cursor_addressing = true;
    d.colours = 16;
    d.direct_colour = false;
    d.background_colour_erase = false;
    d.auto_right_margin = true;
    d.deferred_wrap = true;
    d.reset_attributes = "\x1b[m";
    d.enter_bold = "\x1b[1m";
    d.enter_blink = "\x1b[5m";
    d.clear_screen = "\x1b[H\x1b[2J";
    d.carriage_return = '\r';
    d.scroll_forward = '\n';
    d.cursor_down = '\n';
    d.cursor_left = '\b';
    d.bell = '\a';
    d.cursor_address = "\x1b[%i%p1%d;%p2%dH";
    d.set_foreground = "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m";
    d.set_background = "\x1b[%?%p1%{8}%<%t4%p1%d%e%p1%{16}%<%t10%p1%{8}%-%d%e48;5;%p1%d%;m";
    return d;
}

void assume_bbs_wrap_and_erase(TerminalDescription& description) {
    description.deferred_wrap = false;
    description.background_colour_erase = false;
}

TerminalDescription builtin_ansi_bbs_description(int colours, bool direct_colour) {
    // The built-in ANSI terminal as BBS terminals differ from it: the wrap
    // comes at once (and can be turned off), no erase in the background, and
    // the colours are ANSI.SYS's eight with bold.
    TerminalDescription d = builtin_ansi_description();
    d.name = "ansi-bbs (built in)";
    d.colours = colours;
    d.direct_colour = direct_colour;
    assume_bbs_wrap_and_erase(d);
    d.exit_auto_margin = "\x1b[?7l";
    d.enter_auto_margin = "\x1b[?7h";
    d.set_foreground = "\x1b[%?%p1%{8}%<%t3%p1%d%e38;5;%p1%d%;m";
    d.set_background = "\x1b[%?%p1%{8}%<%t4%p1%d%e48;5;%p1%d%;m";
    return d;
}

}  // namespace varnook

// From here on <term.h>'s macros are in force; only the terminfo calls follow.
#include <curses.h>
#include <term.h>

namespace varnook {
namespace {

// Makes `terminal_type` the current terminfo entry while `read` runs, then frees it
// and restores the previous one; false, silently, when the type is unknown. The
// file descriptor -1 keeps setupterm away from every real terminal.
bool with_terminfo_entry(const char* terminal_type, const std::function<void()>& read) {
    TERMINAL* const previous = cur_term;
    int status = 0;
    if (setupterm(terminal_type, -1, &status) != OK) {
        set_curterm(previous);
        return false;
    }
    read();
    TERMINAL* const loaded = set_curterm(previous);
    if (loaded != nullptr && loaded != previous) del_curterm(loaded);
    return true;
}

// A string capability of the loaded entry; empty when absent or cancelled.
std::string terminfo_string(const char* name) {
    const char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
    return value;
}

// A numeric capability of the loaded entry; -1 when absent.
int terminfo_number(const char* name) { return tigetnum(name); }

// A boolean capability of the loaded entry (some entries give RGB as a number or string).
bool terminfo_flag(const char* name) {
    if (tigetflag(name) > 0) return true;
    if (tigetnum(name) > 0) return true;
    const char* value = tigetstr(name);
    return value != nullptr && value != reinterpret_cast<const char*>(-1);
}

// Expands a parameterised string; tparm needs no loaded entry for this. It
// is given all nine parameters, as X/Open has it, and is in every curses
// (tiparm is newer, and some systems' curses lack it); older ones take a char *.
std::string terminfo_expand(const std::string& capability, int first, int second) {
    const char* result = tparm(const_cast<char*>(capability.c_str()), static_cast<long>(first),
                               static_cast<long>(second), 0L, 0L, 0L, 0L, 0L, 0L, 0L);
    return result != nullptr ? std::string(result) : std::string();
}

}  // namespace
}  // namespace varnook

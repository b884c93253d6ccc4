#include "convert/formats/index_page.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "convert/formats/text.h"
#include "process/escaped_name.h"

namespace varnook {
namespace {

// The page's policy: no script, no frame, no fetch, no form; images and the
// inline style sheet alone. Over file:// chromium counts every file: URL as
// 'self', over http the page's origin; the links the page holds name only
// files below its folder.
constexpr std::string_view policy =
    "default-src 'none'; img-src 'self'; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'";

// A grid of cards on the HTML output's black. The thumbnails are shown at
// their own size, so that all of them keep the one scale they were drawn at
// (a card narrower than one scales it down); a link label never breaks.
constexpr std::string_view style =
    "body{margin:0;padding:1rem;background:#111;color:#ccc;font:15px/1.4 \"DejaVu Sans\",sans-serif}\n"
    "h1{margin:0 0 1rem;font-size:1.3rem;font-weight:normal;color:#eee}\n"
    "ul.vn-index{list-style:none;margin:0;padding:0;display:grid;gap:1rem;"
    "grid-template-columns:repeat(auto-fill,minmax(11rem,1fr))}\n"
    "ul.vn-index li{background:#1d1d1d;border:1px solid #333;border-radius:4px;padding:.5rem;"
    "overflow-wrap:anywhere}\n"
    ".vn-thumb{display:block;max-width:100%;height:auto;margin:0 auto;background:#000;image-rendering:pixelated}\n"
    "div.vn-thumb{width:100%;height:4rem}\n"
    ".vn-title{margin:.4rem 0 0;font-size:1rem;font-weight:normal;color:#eee}\n"
    ".vn-title a{color:inherit}\n"
    ".vn-name,.vn-meta,.vn-size{margin:0;font-size:.8rem;color:#999}\n"
    ".vn-failed{margin:.3rem 0 0;font-size:.8rem;color:#f55}\n"
    ".vn-links{margin:.3rem 0 0;overflow-wrap:normal}\n"
    ".vn-links a{display:inline-block;white-space:nowrap;margin-right:.6rem;color:#5ff}\n"
    ".vn-links a:visited{color:#f5f}\n";

bool unreserved(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

// `text` as character data, each byte that begins no well-formed UTF-8
// sequence as U+FFFD: the page is UTF-8 whatever a title holds.
void append_text(std::string_view text, std::string& out) {
    std::string valid;
    while (!text.empty()) {
        char32_t code = 0;
        const std::size_t length = utf8_length(reinterpret_cast<const unsigned char*>(text.data()), text.size(), code);
        if (length == 0) {
            valid += "\xEF\xBF\xBD";
            text.remove_prefix(1);
        } else {
            valid += text.substr(0, length);
            text.remove_prefix(length);
        }
    }
    append_markup_text(valid, out);
}

void append_link_start(const std::string& path, std::string& out) {
    out += "<a href=\"";
    out += relative_url(path);
    out += "\">";
}

}  // namespace

std::string size_text(std::uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    const char* units[] = {"KiB", "MiB", "GiB"};
    double value = static_cast<double>(bytes) / 1024;
    char number[32];
    for (std::size_t unit = 0;; ++unit, value /= 1024) {
        // The unit and the decimals follow the figure as it is shown: 9.96
        // is "10", 1023.7 the next unit's "1.0".
        std::snprintf(number, sizeof number, value < 10 ? "%.1f" : "%.0f", value);
        if (std::strcmp(number, "10.0") == 0) std::snprintf(number, sizeof number, "%.0f", value);
        if ((value >= 1024 || std::strcmp(number, "1024") == 0) && unit + 1 < std::size(units)) continue;
        std::string text = number;
        text += ' ';
        text += units[unit];
        return text;
    }
}

namespace {

// The run's time at the viewer's pace: "0.5 s", "42 s", "3 min 5 s", "1 h 2 min".
std::string time_text(std::uint64_t ms) {
    if (ms < 10000) {
        char text[16];
        std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / 1000);
        return text;
    }
    const std::uint64_t seconds = (ms + 500) / 1000;
    if (seconds < 60) return std::to_string(seconds) + " s";
    if (seconds < 3600) return std::to_string(seconds / 60) + " min " + std::to_string(seconds % 60) + " s";
    return std::to_string(seconds / 3600) + " h " + std::to_string(seconds / 60 % 60) + " min";
}

void append_entry(const IndexEntry& entry, std::string& out) {
    const std::string title = escaped_name(entry.title);
    out += "<li>\n";
    if (!entry.thumbnail.empty()) {
        // The thumbnail opens the page.
        if (!entry.page.empty()) append_link_start(entry.page, out);
        out += "<img class=\"vn-thumb\" src=\"";
        out += relative_url(entry.thumbnail);
        out += "\" alt=\"";
        append_text(title, out);
        out += "\" loading=\"lazy\">";
        if (!entry.page.empty()) out += "</a>";
        out += '\n';
    } else {
        out += "<div class=\"vn-thumb\"></div>\n";
    }
    out += "<h2 class=\"vn-title\">";
    if (!entry.page.empty()) append_link_start(entry.page, out);
    append_text(title, out);
    if (!entry.page.empty()) out += "</a>";
    out += "</h2>\n";
    // The name, when the title is another (a SAUCE record's).
    const std::string name = escaped_name(entry.name);
    if (name != title) {
        out += "<p class=\"vn-name\">";
        append_markup_text(name, out);
        out += "</p>\n";
    }
    // The record's author, group and date.
    std::string made;
    for (const std::string* field : {&entry.author, &entry.group}) {
        if (field->empty()) continue;
        if (!made.empty()) made += " \xC2\xB7 ";
        made += escaped_name(*field);
    }
    if (entry.date.size() == 8) {
        if (!made.empty()) made += " \xC2\xB7 ";
        made += entry.date.substr(0, 4) + "-" + entry.date.substr(4, 2) + "-" + entry.date.substr(6, 2);
    }
    if (!made.empty()) {
        out += "<p class=\"vn-meta\">";
        append_text(made, out);
        out += "</p>\n";
    }
    if (!entry.failure.empty()) {
        out += "<p class=\"vn-failed\">not converted: ";
        append_text(escaped_name(entry.failure), out);
        out += "</p>\n</li>\n";
        return;
    }
    out += "<p class=\"vn-size\">";
    out += std::to_string(entry.columns);
    out += " x ";
    out += std::to_string(entry.rows);
    out += " \xC2\xB7 ";
    out += size_text(entry.bytes);
    if (entry.run_ms != 0) {
        out += " \xC2\xB7 ";
        out += time_text(entry.run_ms);
    }
    out += "</p>\n<p class=\"vn-links\">";
    for (const IndexLink& link : entry.links) {
        append_link_start(link.path, out);
        append_text(link.label, out);
        out += "</a> ";
    }
    out += "</p>\n</li>\n";
}

}  // namespace

std::string relative_url(std::string_view path) {
    std::string url;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto byte = static_cast<unsigned char>(path[i]);
        // A leading '/' would make the link absolute, two of them a link to
        // another host.
        if (unreserved(byte) || (byte == '/' && i > 0)) {
            url += static_cast<char>(byte);
        } else {
            url += '%';
            append_hex_byte(url, byte, true);
        }
    }
    return url;
}

void write_index_page(const std::vector<IndexEntry>& entries, std::string_view name, OutputSink& sink) {
    std::string& out = sink.bytes();
    const std::string title = escaped_name(name);
    out += "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta http-equiv=\"Content-Security-Policy\" content=\"";
    out += policy;
    out += "\">\n<meta name=\"referrer\" content=\"no-referrer\">\n"
           "<meta name=\"viewport\" content=\"width=device-width\">\n<title>";
    append_text(title, out);
    out += "</title>\n<style>\n";
    out += style;
    out += "</style>\n</head>\n<body>\n<h1>";
    append_text(title, out);
    out += "</h1>\n<ul class=\"vn-index\">\n";
    for (const IndexEntry& entry : entries) append_entry(entry, out);
    out += "</ul>\n</body>\n</html>\n";
}

}  // namespace varnook

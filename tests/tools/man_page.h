// The words a man page lists under one of its headings: each tagged
// paragraph's tag, in bold, as the reader sees it.
#pragma once
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace man_page {

inline std::string unescape(const std::string& w) {
    std::string out;
    for (size_t i = 0; i < w.size(); i++) {
        if (w[i] != '\\' || i + 1 >= w.size()) {
            out += w[i];
            continue;
        }
        char c = w[++i];
        if (c == '-') out += '-';
        else if (c == 'e') out += '\\';
        else if (c == '(' && w.compare(i + 1, 2, "aq") == 0) out += '\'', i += 2;
        else if (c != '&') out += '\\', out += c;
    }
    return out;
}

// A macro line's arguments, quotes kept together.
inline std::vector<std::string> arguments(const std::string& line) {
    std::vector<std::string> args;
    std::string cur;
    bool quoted = false, any = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any) args.push_back(cur);
            cur.clear();
            any = false;
        } else {
            cur += c;
            any = true;
        }
    }
    if (any) args.push_back(cur);
    return args;
}

// The bold words of the tag line of each .TP under `.SH heading`, up to the
// next .SH or, when `stop` is given, the .SS of that name.
inline std::set<std::string> tagged_words(const std::string& page, const std::string& heading,
                                          const std::string& stop = "") {
    std::set<std::string> words;
    std::istringstream in(page);
    std::string line;
    bool inside = false, tag_next = false;
    while (std::getline(in, line)) {
        if (line.rfind(".SH", 0) == 0) {
            std::vector<std::string> a = arguments(line.substr(3));
            std::string name;
            for (const std::string& w : a) name += (name.empty() ? "" : " ") + w;
            inside = name == heading;
            continue;
        }
        if (!inside) continue;
        if (!stop.empty() && line.rfind(".SS", 0) == 0 && line.find(stop) != std::string::npos)
            break;
        if (line == ".TP") {
            tag_next = true;
            continue;
        }
        if (!tag_next) continue;
        tag_next = false;
        std::vector<std::string> a = arguments(line);
        if (a.empty()) continue;
        std::string macro = a[0];
        for (size_t k = 1; k < a.size(); k++) {
            bool bold = macro == ".B" || ((macro == ".BR" || macro == ".BI") && k % 2 == 1) ||
                        ((macro == ".RB" || macro == ".IB") && k % 2 == 0);
            if (!bold) continue;
            std::istringstream ws(unescape(a[k]));
            std::string w;
            while (ws >> w) {
                if (w.size() > 1 && w.back() == ',') w.pop_back();
                words.insert(w);
            }
        }
    }
    return words;
}

inline std::string join(const std::set<std::string>& s) {
    std::string out;
    for (const std::string& w : s) out += (out.empty() ? "" : " ") + w;
    return out;
}

}  // namespace man_page

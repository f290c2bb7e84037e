// Writes the README's metric table from the tag catalogue, between its two
// marker lines, so the list of metrics cannot drift from what is exported.
//
//     vrix-docs README.md
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "capture/tags.h"

namespace {

using namespace vrix;

const char* const begin_mark =
    "<!-- metric table: written by `make docs` from src/capture/tags.cpp; do not edit -->\n";
const char* const end_mark = "<!-- end of metric table -->\n";

std::string shown_tag(const tag_decl& d) {
    switch (d.match) {
        case tag_match::exact: return d.tag;
        case tag_match::numbered: return std::string(d.tag) + "nnn";
        case tag_match::split: return std::string(d.tag) + "[n]";
    }
    return d.tag;
}

std::string labels(const tag_decl& d) {
    std::vector<std::string> l{"host"};
    if (d.fixed_key) l.push_back(std::string(d.fixed_key) + "=\"" + d.fixed_value + "\"");
    if (d.label) l.push_back(d.label);
    if (d.shape == tag_shape::top) l.insert(l.end(), {"pid", "command"});
    std::sort(l.begin(), l.end());
    std::string s;
    for (const std::string& x : l) s += (s.empty() ? "" : ", ") + x;
    return s;
}

std::string table() {
    std::string t = "| capture tag | column | unit | metric | labels |\n|---|---|---|---|---|\n";
    for (const tag_decl* d : all_tags()) {
        if (!d->measurement) continue;
        std::span<const tag_column> cols = d->columns;
        // A TOP row's first column is its snapshot tag, not a value.
        if (d->shape == tag_shape::top) cols = cols.subspan(1);
        for (const tag_column& c : cols) {
            std::string field = field_name(*d, c);
            std::string metric, l;
            if (d->shape == tag_shape::top && std::strcmp(c.name, "Command") == 0) {
                metric = "the `command` label";
            } else if (field.empty()) {
                metric = "`(not exported)`";
            } else {
                metric = "`" + std::string(d->measurement) + "_" + field + "`";
                l = labels(*d);
            }
            t += "| " + shown_tag(*d) + " | " + c.name + " | " + unit_text(c.u) + " | " + metric +
                 " | " + l + " |\n";
        }
    }
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: vrix-docs README.md\n");
        return 2;
    }
    const std::string path = argv[1];
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    if (!in) {
        fprintf(stderr, "vrix-docs: cannot read %s\n", path.c_str());
        return 1;
    }
    std::string text = ss.str();
    size_t a = text.find(begin_mark);
    size_t b = a == std::string::npos ? a : text.find(end_mark, a);
    if (b == std::string::npos) {
        fprintf(stderr, "vrix-docs: %s lacks the metric table's marker lines\n", path.c_str());
        return 1;
    }
    a += strlen(begin_mark);
    std::string made = text.substr(0, a) + table() + text.substr(b);
    if (made == text) return 0;
    // Written beside it and renamed: the file is never left half written.
    std::string tmp = path + ".tmp";
    FILE* f = fopen(tmp.c_str(), "wb");
    bool ok = f && fwrite(made.data(), 1, made.size(), f) == made.size();
    ok = f && fclose(f) == 0 && ok;
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        fprintf(stderr, "vrix-docs: cannot write %s: %s\n", path.c_str(), strerror(errno));
        unlink(tmp.c_str());
        return 1;
    }
    return 0;
}

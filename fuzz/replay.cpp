// Runs a fuzz target without libFuzzer, under the test build's sanitizers:
// every file of the corpus directories given, then mutations of them.
//   replay [-mutations=N] [-seed=S] [-dict=FILE] DIR|FILE...
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool slurp(const std::string& path, std::string& into) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::ostringstream s;
    s << f.rdbuf();
    into = s.str();
    return true;
}

// Adds a regular file as one input and walks a directory recursively. Skipping names that start
// with a dot also leaves out . and .., which would keep the recursion going round; a path that
// cannot be opened adds nothing.
void add_path(const std::string& path, std::vector<std::string>& inputs) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return;
    if (S_ISREG(st.st_mode)) {
        std::string s;
        if (slurp(path, s)) inputs.push_back(std::move(s));
        return;
    }
    if (!S_ISDIR(st.st_mode)) return;
    DIR* d = opendir(path.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());  // the same order, so the same run
    for (const std::string& n : names) add_path(path + "/" + n, inputs);
}

// Dictionary lines: name="text", with \xNN and \" escapes.
void load_dict(const std::string& path, std::vector<std::string>& words) {
    std::ifstream f(path);
    std::string line;
    while (std::getline(f, line)) {
        size_t q = line.find('"');
        if (line.empty() || line[0] == '#' || q == std::string::npos) continue;
        std::string w;
        for (size_t i = q + 1; i < line.size() && line[i] != '"'; i++) {
            if (line[i] == '\\' && i + 1 < line.size()) {
                if (line[i + 1] == 'x' && i + 3 < line.size()) {
                    w.push_back(static_cast<char>(std::stoi(line.substr(i + 2, 2), nullptr, 16)));
                    // The escape is four characters long and the loop's own i++ takes the last
                    // step: in \x41 the 3 moves i from the backslash to the 1.
                    i += 3;
                } else {
                    w.push_back(line[++i]);
                }
            } else {
                w.push_back(line[i]);
            }
        }
        if (!w.empty()) words.push_back(w);
    }
}

// Applies 1 to 8 random edits to its own copy of s, so the corpus entry stays as loaded. inputs
// must not be empty, because the splice indexes it without a check; main ends before this if
// nothing was loaded.
std::string mutate(std::string s, const std::vector<std::string>& inputs,
                   const std::vector<std::string>& words, std::mt19937_64& rng) {
    // Gives 0 for an empty range, which avoids a remainder by zero, and otherwise 0 to n - 1.
    auto pick = [&](size_t n) { return n == 0 ? size_t{0} : static_cast<size_t>(rng() % n); };
    const int steps = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < steps; i++) {
        // Drawn from one more than the size, so an insert can also land behind the last character.
        size_t at = pick(s.size() + 1);
        switch (rng() % 9) {
            case 0:
                if (!s.empty()) s[pick(s.size())] ^= static_cast<char>(1u << (rng() % 8));
                break;
            case 1: s.insert(at, 1, static_cast<char>(rng())); break;
            case 2:
                if (!s.empty()) s.erase(pick(s.size()), 1 + pick(16));
                break;
            case 3: {  // a piece of itself again
                size_t from = pick(s.size()), n = 1 + pick(64);
                s.insert(at, s.substr(from, n));
                break;
            }
            case 4:
                if (!words.empty()) s.insert(at, words[pick(words.size())]);
                break;
            case 5: {  // a digit run made large or odd
                static const char* odd[] = {"18446744073709551615", "-1", "9999999999999999999999",
                                            "nan", "inf", "1e308", "-0", "2147483648", ""};
                s.insert(at, odd[pick(sizeof odd / sizeof *odd)]);
                break;
            }
            case 6: {  // splice with another input
                const std::string& o = inputs[pick(inputs.size())];
                size_t from = pick(o.size());
                // Keeps the head of s and puts a piece of the other input in place of the rest:
                // abcdef cut at 2, with 45 taken from 12345, gives ab45.
                s = s.substr(0, at) + o.substr(from, pick(o.size() - from + 1));
                break;
            }
            // The literal holds seven characters with a NUL among them, so strlen could not supply
            // this count.
            case 7: s.insert(at, 1, "\n\t ,:\0="[pick(7)]); break;
            default:
                // The new size is below the old one, so this cuts the tail and may leave nothing.
                if (!s.empty()) s.resize(pick(s.size()));
                break;
        }
        // Held to 64 KiB after each step and not just at the end, so the next edit starts from a
        // bounded string.
        if (s.size() > 65536) s.resize(65536);
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    long mutations = 2000;
    unsigned long long seed = 1;
    std::vector<std::string> inputs, words;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a.rfind("-mutations=", 0) == 0) mutations = atol(a.c_str() + 11);
        else if (a.rfind("-seed=", 0) == 0) seed = strtoull(a.c_str() + 6, nullptr, 10);
        else if (a.rfind("-dict=", 0) == 0) load_dict(a.substr(6), words);
        else add_path(a, inputs);
    }
    if (inputs.empty()) {
        fprintf(stderr, "replay: no inputs\n");
        return 2;
    }
    // The corpus runs unchanged before any mutation, so a failure here comes from a file as it
    // stands.
    for (const std::string& in : inputs)
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(in.data()), in.size());
    std::mt19937_64 rng(seed);
    for (long i = 0; i < mutations; i++) {
        // Each round starts again from a corpus entry, so edits do not pile up across rounds; the
        // choice and the edits draw on the one generator seeded above.
        std::string m = mutate(inputs[rng() % inputs.size()], inputs, words, rng);
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(m.data()), m.size());
    }
    printf("replay: %zu inputs, %ld mutations\n", inputs.size(), mutations);
    return 0;
}

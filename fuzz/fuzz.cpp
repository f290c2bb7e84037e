/*
 * Gives the fuzz targets a private file tree in place of the kernel's, and helpers to cut up their
 * input. The first call of tree() creates the directory, points the model at it and registers its
 * removal; put() goes through tree(), so a target may write without any setup of its own. The
 * process ID in the name keeps parallel runs apart.
 */
#include "fuzz.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "model/cache.h"

namespace vrix::fuzz {

const std::string& tree() {
    static const std::string dir = [] {
        std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string d = base + "/vrix-fuzz-" + std::to_string(getpid());
        std::filesystem::create_directories(d + "/proc");
        // Gone when the run ends, whichever way it ends normally.
        static std::string at_exit_dir = d;
        // at_exit_dir is constructed before this registration, so at exit the handler runs before
        // the string is destroyed.
        atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(at_exit_dir, ec);
        });
        set_root(d);
        proc_init();
        return d;
    }();
    return dir;
}

bool put(const std::string& rel, std::string_view text) {
    std::string path = tree() + "/" + rel;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    // Rewritten in place: a descriptor the cache keeps open sees the new text.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // Emptied first, so a shorter text leaves no tail of the longer one before it.
    bool ok = ftruncate(fd, 0) == 0;
    size_t at = 0;
    while (ok && at < text.size()) {
        ssize_t n = pwrite(fd, text.data() + at, text.size() - at, static_cast<off_t>(at));
        if (n <= 0) ok = false;
        else at += static_cast<size_t>(n);
    }
    return close(fd) == 0 && ok;
}

// The views point into data and own nothing. With n = 2, a NUL b NUL c gives a and b NUL c; parts
// the input lacks come back empty.
std::vector<std::string_view> parts(const uint8_t* data, size_t size, size_t n) {
    std::string_view all(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> out;
    while (out.size() + 1 < n) {
        size_t z = all.find('\0');
        if (z == std::string_view::npos) break;
        out.push_back(all.substr(0, z));
        all.remove_prefix(z + 1);
    }
    out.push_back(all);
    while (out.size() < n) out.emplace_back();
    return out;
}

std::string text(const uint8_t* data, size_t size) {
    std::string_view all(reinterpret_cast<const char*>(data), size);
    return std::string(all.substr(0, all.find('\0')));
}

void quiet_stdout() {
    static bool done = false;
    if (done) return;
    done = true;
    fflush(stdout);
    int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        dup2(fd, STDOUT_FILENO);
        close(fd);
    }
}

}  // namespace vrix::fuzz

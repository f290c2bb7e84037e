/*
 * Reads a whole file through one descriptor, checking its type before reading and its size after
 * each block.
 */
#include "model/userfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vrix {

int read_user_file(const char* path, size_t limit, std::string& text, std::string& why) {
    text.clear();
    // O_NONBLOCK lets the open of a FIFO without a writer return, so the type test below can
    // refuse it.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = strerror(errno);
        return -1;
    }
    struct stat st {};
    // The test is on the open descriptor, so the file checked is the one read even if the path is
    // replaced meanwhile.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = S_ISDIR(st.st_mode) ? strerror(EISDIR) : "not a regular file";
        close(fd);
        return -1;
    }
    // One byte past the limit tells a file that is too large (or still growing).
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = strerror(errno);
            close(fd);
            return -1;
        }
        if (n == 0) break;
        text.append(buf, static_cast<size_t>(n));
        if (text.size() > limit) {
            why = "too large: at most " + std::to_string(limit) + " bytes";
            text.clear();
            close(fd);
            return -1;
        }
    }
    close(fd);
    return 0;
}

}  // namespace vrix

/*
 * Tests a filesystem type name against a fixed list, either as a whole or as the 8-character start
 * of a longer entry.
 */
#include "sections/pseudo_fs.h"

namespace vrix {

namespace {
// Memory-backed filesystems (tmpfs, devtmpfs, ramfs) hold files and stay out.
constexpr std::string_view pseudo_types[] = {
    "autofs",    "binfmt_misc", "bpf",        "cgroup",  "cgroup2",   "configfs",
    "cpuset",    "debugfs",     "devpts",     "efivarfs", "fusectl",  "hugetlbfs",
    "mqueue",    "nfsd",        "nsfs",       "proc",    "pstore",    "rpc_pipefs",
    "securityfs", "selinuxfs",  "spufs",      "sysfs",   "tracefs",   "usbfs",
};
constexpr std::string_view::size_type kept = 8;
}  // namespace

bool pseudo_filesystem(std::string_view type) {
    for (std::string_view t : pseudo_types) {
        if (type == t) return true;
        // Only a type of exactly 8 characters can match as a start: "security" matches
        // "securityfs", but "nfs" does not match "nfsd".
        if (type.size() == kept && t.size() > kept && t.substr(0, kept) == type) return true;
    }
    return false;
}

}  // namespace vrix

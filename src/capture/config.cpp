#include "capture/config.h"

#include <cstdio>
#include <cstring>

#include "capture/capture.h"
#include "capture/schema.h"

namespace vrix {


namespace {
int lineno = 0;

std::vector<config_command> default_config_commands() {
    return {
        {"/etc/release", "/bin/cat /etc/*ease 2>/dev/null"},
        {"lsb_release", "/usr/bin/lsb_release -a 2>/dev/null"},
        {"fdisk-l", "/sbin/fdisk -l 2>/dev/null"},
        {"/proc/cpuinfo", "/bin/cat /proc/cpuinfo 2>/dev/null"},
        {"/proc/meminfo", "/bin/cat /proc/meminfo 2>/dev/null"},
        {"/proc/stat", "/bin/cat /proc/stat 2>/dev/null"},
        {"/proc/version", "/bin/cat /proc/version 2>/dev/null"},
        {"/proc/net/dev", "/bin/cat /proc/net/dev 2>/dev/null"},
        {"ppc64_utils - lscfg", "/usr/sbin/lscfg 2>/dev/null"},
        {"ppc64_utils - ls-vdev", "/usr/sbin/ls-vdev 2>/dev/null"},
        {"ppc64_utils - ls-veth", "/usr/sbin/ls-veth 2>/dev/null"},
        {"ppc64_utils - ls-vscsi", "/usr/sbin/ls-vscsi 2>/dev/null"},
        {"ppc64_utils - lsmcode", "/usr/sbin/lsmcode 2>/dev/null"},
        {"/proc/diskinfo", "/bin/cat /proc/diskinfo 2>/dev/null"},
        {"/proc/diskstats", "/bin/cat /proc/diskstats 2>/dev/null"},
        {"/sbin/multipath", "/sbin/multipath -l 2>/dev/null"},
        {"/dev/mapper", "ls -l /dev/mapper 2>/dev/null"},
        {"/dev/mpath", "ls -l /dev/mpath 2>/dev/null"},
        {"/dev/dm-*", "ls -l /dev/dm-* 2>/dev/null"},
        {"/dev/md*", "ls -l /dev/md* 2>/dev/null"},
        {"/dev/sd*", "ls -l /dev/sd* 2>/dev/null"},
        {"/proc/partitions", "/bin/cat /proc/partitions 2>/dev/null"},
        {"/proc/1/stat", "/bin/cat /proc/1/stat 2>/dev/null"},
        {"/proc/ppc64/lparcfg", "/bin/cat /proc/ppc64/lparcfg 2>/dev/null"},
        {"/proc/net/rpc/nfs", "/bin/cat /proc/net/rpc/nfs 2>/dev/null"},
        {"/proc/net/rpc/nfsd", "/bin/cat /proc/net/rpc/nfsd 2>/dev/null"},
        {"ifconfig", "/sbin/ifconfig 2>/dev/null"},
        {"/bin/df-m", "/bin/df -m 2>/dev/null"},
        {"/bin/mount", "/bin/mount 2>/dev/null"},
        {"/etc/fstab", "/bin/cat /etc/fstab 2>/dev/null"},
        {"netstat -r", "netstat -r 2>/dev/null"},
    };
}
}  // namespace

std::vector<config_command>& config_commands() {
    static std::vector<config_command> list = default_config_commands();
    return list;
}

release_commands& release_lookup() {
    static release_commands r;
    return r;
}

void read_release(const char* cmd, std::string* into, int& found) {
    FILE* pop = popen(cmd, "r");
    if (!pop) return;
    char buf[70];
    for (int i = 0; i < 4; i++) {
        if (!fgets(buf, sizeof buf, pop)) break;
        size_t n = strlen(buf);
        if (n > 0) buf[n - 1] = '\0';  // the newline, or the 69th character of a piece
        into[i] = buf;
        found = i + 1;
    }
    pclose(pop);
}

void config_reset() {
    lineno = 0;
    release_reset();
    config_commands() = default_config_commands();
    release_lookup() = release_commands{};
}

void bbbp_mangle(std::string& line) {
    if (line.empty()) return;
    switch (line[0]) {
        case '+': line[0] = 'p'; break;
        case '*': line[0] = 'm'; break;
        case '-': line[0] = 'n'; break;
        case '/': line[0] = 'd'; break;
        case '=': line[0] = 'e'; break;
        default: break;
    }
}

void linux_bbbp(const char* name, const char* cmd, const char* err) {
    FILE* pop = popen(cmd, "r");
    if (!pop) {
        out().line("BBBP,%03d,%s failed to run %s\n", lineno, cmd, err);
        lineno++;
        return;
    }
    out().line("BBBP,%03d,%s\n", lineno, name);
    lineno++;
    char buf[4096];
    for (int i = 0; i < 2048 && fgets(buf, sizeof buf, pop); i++) {
        std::string line(buf);
        if (!line.empty() && line.back() == '\n') line.pop_back();
        bbbp_mangle(line);
        out().line("BBBP,%03d,%s,\"%s\"\n", lineno, name, line.c_str());
        lineno++;
    }
    pclose(pop);
}

void write_config_records() {
    for (const auto& c : config_commands())
        linux_bbbp(c.name.c_str(), c.cmd.c_str(), "needs root permission or file not present");
}

void find_release() {
    read_release(release_lookup().easy.c_str(), easy, easy_found);
    read_release(release_lookup().lsb.c_str(), lsb_release, lsb_found);
}

}  // namespace vrix

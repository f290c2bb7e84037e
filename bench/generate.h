// Generated inputs of the benchmarks. generate: a capture as a capture run
// writes it: per snapshot a time row, every CPU, memory, kernel, network,
// disks in split rows of 150, a filesystem row and the top processes (with
// their UARG rows at the start). process_tree: a kernel tree of n processes.
#pragma once
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace bench {

inline unsigned long long seed = 42;
inline double rnd() {  // 0..1, the same every run
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(seed >> 11) / 9007199254740992.0;
}

inline bool generate(const std::string& path, int snaps, int cpus, int disks, int procs) {
    FILE* f = fopen(path.c_str(), "w");
    if (!f) return false;
    fprintf(f, "AAA,progname,vrix\nAAA,command,vrix -f -t -s 60 -c %d \nAAA,version,14c\n"
               "AAA,disks_per_line,150\nAAA,host,bench\nAAA,runname,bench\nAAA,time,00:00.00\n"
               "AAA,date,21-DEC-2026\nAAA,interval,60\nAAA,snapshots,%d\nAAA,cpus,%d,%d\n",
            snaps, snaps, cpus, cpus);
    for (int c = 1; c <= cpus; c++) fprintf(f, "CPU%03d,CPU %d bench,User%%,Sys%%,Wait%%,Idle%%\n", c, c);
    fprintf(f, "CPU_ALL,CPU Total bench,User%%,Sys%%,Wait%%,Idle%%,Busy,CPUs\n"
               "MEM,Memory MB bench,memtotal,hightotal,lowtotal,swaptotal,memfree,highfree,lowfree,swapfree,memshared,cached,active,bigfree,buffers,swapcached,inactive\n"
               "PROC,Processes bench,Runnable,Blocked,pswitch,syscall,read,write,fork,exec,sem,msg\n"
               "NET,Network I/O bench,lo-read-KB/s,eth0-read-KB/s,lo-write-KB/s,eth0-write-KB/s,\n"
               "NETPACKET,Network Packets bench,lo-read/s,eth0-read/s,lo-write/s,eth0-write/s,");
    const char* kinds[] = {"DISKBUSY", "DISKREAD", "DISKWRITE", "DISKXFER", "DISKBSIZE"};
    for (const char* k : kinds)
        for (int i = 0; i < disks; i++) {
            if (i % 150 == 0) fprintf(f, i ? "\n%s%d,Disk bench" : "\n%s,Disk bench", k, i / 150);
            fprintf(f, ",sd%d", i);
        }
    fprintf(f, "\nJFSFILE,JFS Filespace %%Used bench,/,/home,/var\n"
               "TOP,%%CPU Utilisation\n"
               "TOP,+PID,Time,%%CPU,%%Usr,%%Sys,Size,ResSet,ResText,ResData,ShdLib,MinorFault,MajorFault,Command,Threads,IOwaitTime\n");
    for (int s = 1; s <= snaps; s++) {
        int t = (s - 1) * 60;
        // Runs longer than a day go on into the next days (to the end of the month).
        fprintf(f, "ZZZZ,T%04d,%02d:%02d:%02d,%02d-DEC-2026\n", s, t / 3600 % 24, t / 60 % 60, t % 60,
                std::min(31, 21 + t / 86400));
        double load = 50 + 40 * sin(s / 100.0);
        for (int c = 1; c <= cpus; c++) {
            double u = load * rnd(), y = (100 - u) * 0.2 * rnd();
            fprintf(f, "CPU%03d,T%04d,%.1f,%.1f,0.0,%.1f\n", c, s, u, y, 100 - u - y);
        }
        fprintf(f, "CPU_ALL,T%04d,%.1f,%.1f,0.5,%.1f,,%d\n", s, load * 0.7, load * 0.2, 100 - load * 0.9 - 0.5, cpus);
        fprintf(f, "MEM,T%04d,262144.0,-0.0,-0.0,8192.0,%.1f,-0.0,-0.0,8000.0,-0.0,%.1f,100.0,-1.0,1000.0,0.0,10.0\n",
                s, 100000 + 50000 * rnd(), 80000 + 1000 * rnd());
        fprintf(f, "PROC,T%04d,%d,%d,%.1f,-1.0,-1.0,-1.0,%.1f,%.1f,-1.0,-1.0\n", s, static_cast<int>(load / 4),
                static_cast<int>(rnd() * 4), 20000 * rnd(), 50 * rnd(), 40 * rnd());
        fprintf(f, "NET,T%04d,1.0,%.1f,1.0,%.1f,\nNETPACKET,T%04d,2.0,%.1f,2.0,%.1f,\n", s, 10000 * rnd(),
                5000 * rnd(), s, 8000 * rnd(), 4000 * rnd());
        for (const char* k : kinds) {
            for (int i = 0; i < disks; i++) {
                if (i == 0) fprintf(f, "%s,T%04d", k, s);
                else if (i % 150 == 0) fprintf(f, "\n%s%d,T%04d", k, i / 150, s);
                double busy = i < 20 ? load * rnd() : 2 * rnd();
                fprintf(f, ",%.1f", k[4] == 'B' && k[5] == 'U' ? busy : busy * 30);
            }
            fprintf(f, "\n");
        }
        fprintf(f, "JFSFILE,T%04d,41.0,%.1f,60.0\n", s, 50 + s * 0.02);
        for (int p = 0; p < procs; p++) {
            double cpu = p < 10 ? load * rnd() : 3 * rnd();
            fprintf(f, "TOP,%07d,T%04d,%.1f,%.1f,%.1f,100000,80000,1000,60000,5000,%d,0,proc%d,4,0\n",
                    1000 + p, s, cpu, cpu * 0.8, cpu * 0.2, static_cast<int>(100 * rnd()), p);
            if (s == 1) fprintf(f, "UARG,T0001,%07d,proc%d,/usr/bin/proc%d --worker %d\n", 1000 + p, p, p, p);
        }
    }
    return fflush(f) == 0 && fclose(f) == 0;
}

inline bool write_text(const std::string& path, const std::string& text) {
    FILE* f = fopen(path.c_str(), "w");
    if (!f) return false;
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    return fclose(f) == 0 && ok;
}

// `fixture`'s kernel files (its proc directory) plus n processes under a new
// temporary directory, each with a current kernel's stat line, a statm and
// a command line; the tree does not change, so no process uses CPU between
// passes. The directory, or "" on failure.
inline std::string process_tree(const std::string& fixture, int n) {
    char dir[] = "/tmp/vrix-bench-procs-XXXXXX";
    if (!mkdtemp(dir)) return "";
    std::string root = dir;
    std::string cmd = "cp -r '" + fixture + "/proc' '" + root + "/'";
    if (system(cmd.c_str()) != 0) return "";
    for (int pid = 1; pid <= n; pid++) {
        std::string d = root + "/proc/" + std::to_string(pid);
        mkdir(d.c_str(), 0755);
        char stat[512];
        snprintf(stat, sizeof stat,
                 "%d (worker %d) S 1 %d %d 0 -1 4194560 %d 0 0 0 %d %d 0 0 20 0 1 0 %d 10000000 "
                 "500 18446744073709551615 1 2 3 0 0 0 0 0 0 0 0 0 17 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n",
                 pid, pid % 97, pid, pid, pid * 3, pid % 1000, pid % 77, pid);
        if (!write_text(d + "/stat", stat) || !write_text(d + "/statm", "5000 300 120 40 0 900 0\n") ||
            !write_text(d + "/cmdline", std::string("/usr/bin/worker\0--id\0", 22) + std::to_string(pid)))
            return "";
    }
    return root;
}

}  // namespace bench

#!/usr/bin/env python3
"""Writes a process tree of N processes under DIR/proc (stat, statm, cmdline),
for measuring the process scan: VRIX_ROOT=DIR vrix -t ...  A few processes
are busy so that some rows are written."""
import os
import sys


def main():
    if len(sys.argv) != 3:
        print("usage: proc_tree.py DIR N", file=sys.stderr)
        return 2
    root, n = sys.argv[1], int(sys.argv[2])
    for i in range(n):
        pid = 1000 + i
        d = os.path.join(root, "proc", str(pid))
        os.makedirs(d, exist_ok=True)
        ut = 100 + (i * 7) % 50
        with open(os.path.join(d, "stat"), "w") as f:
            f.write(f"{pid} (proc{i}) S 1 {pid} {pid} 0 -1 4194560 {i} 0 0 0 {ut} 10 0 0 20 0 1 0 "
                    f"{5000 + i} 8192000 250 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 "
                    f"{i % 4} 0 0 0 0 0 0 0 0 0 0 0 0 0\n")
        with open(os.path.join(d, "statm"), "w") as f:
            f.write(f"2000 {250 + i % 100} 100 10 0 300 0\n")
        with open(os.path.join(d, "cmdline"), "w") as f:
            f.write(f"/usr/bin/proc{i}\0--worker\0{i}\0")
    return 0


if __name__ == "__main__":
    sys.exit(main())

// NFS: client and server operation counters, the NFS panel and NFS rows.
#pragma once

namespace vrix {

struct nfs_stat {
};

extern int nfs_first_time;
extern int nfs_clear;

void proc_nfs();
void nfs_step();
void nfs_reset();

}  // namespace vrix

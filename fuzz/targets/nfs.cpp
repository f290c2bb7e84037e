// The NFS client and server files (cut at the first NUL) through the cache.
#include "app/loop.h"
#include "fuzz.h"
#include "model/cache.h"
#include "model/data.h"
#include "sections/nfs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The comma expression runs once per process, at the first input; later inputs reuse the same
    // state and tree.
    static bool ready = (vrix::reset_state(), vrix::switcher(), vrix::fuzz::tree(), true);
    (void)ready;
    auto p = vrix::fuzz::parts(data, size, 2);
    if (!vrix::fuzz::put("proc/net/rpc/nfs", p[0]) || !vrix::fuzz::put("proc/net/rpc/nfsd", p[1]))
        return 0;
    // proc outlives the call, so marks left by the input before are cleared ahead of both reads.
    vrix::proc[vrix::P_NFS].read_this_interval = 0;
    vrix::proc[vrix::P_NFSD].read_this_interval = 0;
    vrix::proc_read(vrix::P_NFS);
    vrix::proc_read(vrix::P_NFSD);
    vrix::proc_nfs();
    long long out[64];
    std::string line(p[0]);
    (void)vrix::nfs_scan(line.c_str(), static_cast<int>(size % 16), out, 64);
    return 0;
}

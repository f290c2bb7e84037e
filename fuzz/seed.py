#!/usr/bin/env python3
"""Seeds fuzz/corpus/<target>/ from the test fixtures and golden files.

Each file is named by the SHA-1 of its bytes, so running it again adds
nothing twice. Targets that take a selector byte or parts cut at NUL get
their inputs in that shape. Capture files are kept to their head, so the
corpus stays small."""
import glob, hashlib, os, sys

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
fx = os.path.join(root, 'tests', 'fixtures')
out = os.path.join(root, 'fuzz', 'corpus')


def read(path, limit=None):
    with open(path, 'rb') as f:
        data = f.read()
    if limit is not None and len(data) > limit:
        data = data[:limit]
        data = data[:data.rfind(b'\n') + 1] or data
    return data


def add(target, data):
    d = os.path.join(out, target)
    os.makedirs(d, exist_ok=True)
    name = hashlib.sha1(data).hexdigest()
    with open(os.path.join(d, name), 'wb') as f:
        f.write(data)


def files(pattern):
    return sorted(glob.glob(os.path.join(fx, pattern), recursive=True))


for p in files('*/proc/version'):
    add('cache_lines', read(p))
for p in files('*/proc/stat'):
    add('proc_stat', bytes([4, 1]) + read(p))
    add('proc_stat', bytes([17, 0]) + read(p))
for p in files('*/proc/meminfo'):
    add('meminfo', read(p))
for p in files('*/proc/vmstat'):
    add('vmstat', read(p, 8192))
nfs = files('*/proc/net/rpc/nfs')
for p in nfs:
    d = os.path.dirname(p)
    server = os.path.join(d, 'nfsd')
    add('nfs', read(p) + b'\0' + (read(server) if os.path.exists(server) else b''))
devs = files('*/proc/net/dev')
for a, b in zip(devs, devs[1:] + devs[:1]):
    add('net_dev', read(a) + b'\0' + read(b))
for p in files('*/proc/diskstats'):
    add('disks', bytes([0x40]) + read(p))
for p in files('*/proc/partitions'):
    add('disks', bytes([0x41]) + read(p))
for p in files('*/proc/stat'):
    for line in read(p).splitlines():
        if line.startswith(b'disk_io'):
            add('disks', bytes([0x42]) + line)
for p in files('*/proc/ppc64/lparcfg'):
    add('lparcfg', bytes([8]) + read(p))
for kind, sel in (('stat', 0), ('statm', 1), ('cmdline', 2), ('io', 3), ('cgroup', 4)):
    for p in files('*/proc/[0-9]*/' + kind)[:12]:
        add('proc_pid', bytes([sel]) + read(p))
for p in files('*/proc/pressure/*'):
    add('pressure_cgroup', bytes([0]) + read(p))
cg = files('*/sys/fs/cgroup/**/*')
for p in cg:
    if not os.path.isfile(p):
        continue
    base = os.path.basename(p)
    sel = {'memory.max': 1, 'memory.high': 1, 'cpu.stat': 2, 'memory.events': 3,
           'io.stat': 4}.get(base)
    if base.endswith('.pressure'):
        sel = 5
    if sel is not None:
        add('pressure_cgroup', bytes([sel]) + read(p))
for p in files('*/proc/self/cgroup'):
    add('pressure_cgroup', bytes([6]) + read(p))
disks = files('*/proc/diskstats')
for p in disks:
    names = [l.split()[2] for l in read(p).splitlines() if len(l.split()) > 3]
    group = b'all ' + b' '.join(names[:6]) + b'\nsome ' + b' '.join(names[1:3]) + b'\n# odd\n'
    add('dgroup', read(p) + b'\0' + group)
for keys in (b'cmdnVt', b'lL.0+-', b'DdjJNrR', b'cC1234', b'tT3 5 ', b'hH?', b'ubBEek'):
    add('keys', keys)
for argv in ([b'-f', b'-s', b'2', b'-c', b'10'], [b'-F', b'x.vrix', b'-t', b'-d', b'300'],
             [b'-x', b'-g', b'/nonexistent', b'-D'], [b'-R', b'-l', b'9', b'-I', b'0.5'],
             [b'-T', b'-C', b'sh:bash', b'-N', b'-p'], [b'-i', b'f.vrix'], [b'-z', b'-r', b'run']):
    add('options', b'\0'.join(argv))
caps = sorted(glob.glob(os.path.join(root, 'tests', 'golden', '*.vrix')))
caps += files('captures/*.vrix') + sorted(glob.glob(os.path.join(root, 'tests', 'tools', 'fixtures', '*.vrix')))
for p in caps[:20]:
    data = read(p, 6000)
    add('capture_report', data)
    add('capture_export', bytes([1 + (len(data) & 2)]) + data)
    add('capture_export', bytes([0]) + data)
    add('export_follow', bytes([1, 7, 40, 3]) + data)
    add('capture_diff', bytes([13, 200]) + data)
for rrd in sorted(glob.glob(os.path.join(root, 'tests', 'golden', '*.rrd')))[:4]:
    add('capture_diff', bytes([5, 40]) + read(rrd, 8192))
for t in range(0, 60, 3):
    add('schema_roundtrip', bytes([t, 1, 0, 0, 0, 2, 3]) + b'sda\x04eth0' + bytes(range(0, 120, 3)))

#!/usr/bin/env python3
"""Writes fuzz/dict/<target>.dict: the keywords of each file kind, taken from
the test fixtures and golden files (the first word of each line, the tags and
column names of capture rows)."""
import glob, os, re

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
fx = os.path.join(root, 'tests', 'fixtures')


def words(pattern, split=r'[\s:=]+', field=0):
    out = set()
    for p in glob.glob(os.path.join(fx, pattern), recursive=True):
        if not os.path.isfile(p):
            continue
        for line in open(p, 'rb').read().decode('latin-1').splitlines():
            parts = [w for w in re.split(split, line.strip()) if w]
            if len(parts) > field:
                out.add(parts[field])
    return out


def write(target, ws, extra=()):
    os.makedirs(os.path.join(root, 'fuzz', 'dict'), exist_ok=True)
    ws = sorted(set(ws) | set(extra))
    with open(os.path.join(root, 'fuzz', 'dict', target + '.dict'), 'w') as f:
        for i, w in enumerate(ws):
            if not w or len(w) > 40 or not w.isprintable():
                continue
            esc = w.replace('\\', '\\\\').replace('"', '\\"')
            f.write('k%d="%s"\n' % (i, esc))


write('proc_stat', words('*/proc/stat'), ['cpu', 'cpu0 ', 'intr ', 'ctxt ', 'btime ', 'processes ',
                                          'procs_running ', 'procs_blocked ', 'disk_io: '])
write('meminfo', words('*/proc/meminfo'), [': ', ' kB\n'])
write('vmstat', words('*/proc/vmstat'), [' ', '\n'])
write('nfs', words('*/proc/net/rpc/nfs*'), ['proc2 ', 'proc3 ', 'proc4 ', 'proc4ops ', 'net ', 'rpc '])
write('net_dev', words('*/proc/net/dev', r'[\s:|]+'), [': ', '|', 'Inter-', ' face'])
write('disks', words('*/proc/diskstats', r'\s+', 2), ['major', 'minor', '#blocks', 'name', 'disk_io: ',
                                                      '(8,0):', '(', ')', ','])
write('lparcfg', words('*/proc/ppc64/lparcfg'), ['=', 'lparcfg '])
write('proc_pid', ['(', ') ', 'R', 'S', 'D', 'Z', 'T', 'rchar: ', 'wchar: ', 'syscr: ', 'syscw: ',
                   'read_bytes: ', 'write_bytes: ', 'cancelled_write_bytes: ', '0::/', '1:name=systemd:/',
                   '\\x00', '\\x01'])
write('pressure_cgroup', words('*/proc/pressure/*', r'\s+') | words('*/sys/fs/cgroup/**/*', r'\s+'),
      ['some ', 'full ', 'avg10=', 'avg60=', 'avg300=', 'total=', 'max', 'rbytes=', 'wbytes=',
       'rios=', 'wios=', 'usage_usec ', 'oom_kill ', '0::/'])
write('dgroup', ['sda', 'sdb', 'nvme0n1', 'dm-0', ' ', '\\x0a', '#', '-', '_', '/'])
write('keys', list('0.+-bBcCdDjJlLmMnNrRtTuUvV1234567'))
write('options', ['-f', '-F', '-s', '-c', '-d', '-t', '-T', '-x', '-X', '-z', '-R', '-r', '-l', '-p',
                  '-C', '-g', '-N', '-m', '-I', '-Z', '-i', '-D', '-b', '-e', '-E', '-q', '-V', '-h',
                  '-?', '2147483648', '-1', '\\x00'])
caps = set()
for p in glob.glob(os.path.join(root, 'tests', 'golden', '*.vrix')):
    for line in open(p, encoding='latin-1'):
        f = line.rstrip('\n').split(',')
        caps.add(f[0] + ',')
        if len(f) > 2 and not re.match(r'T\d+$', f[1]):
            caps.update(x for x in f[2:6])
caps |= {'AAA,', 'BBBP,', 'ZZZZ,', 'T0001,', 'T0002,', ',', '\\x0a', '\\x0d', 'rrdtool update ',
         'AAA,host,', 'AAA,snapshots,', '00:00:01,01-JAN-2026', 'nan', '-0.0'}
for t in ('capture_report', 'capture_export', 'export_follow', 'capture_diff'):
    write(t, caps)

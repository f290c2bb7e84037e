#!/usr/bin/env python3
"""Long runs of vrix in capture mode (`make soak`; not in CI).

1. Back-to-back `-t` passes (`-s 0`) on a fixture tree and on the real /proc:
   exactly the snapshots asked for, every row the width of its header, and
   the resident size after the run equal to that after the first 1,000 passes.
2. A churn: 5,000 sleeping processes and 1,000 short ones a second beside a
   `-t` and a `-T` capture of 120 s: every snapshot whole, each interval
   within 10 % of -s, nothing on standard error.

The capture runs in the foreground (VRIXDEBUG), so its standard error is
seen; its file is read as it grows, so each snapshot's arrival is timed."""
import argparse, os, re, subprocess, sys, tempfile, time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
FREE_TEXT = {'AAA', 'BBBP', 'BBBG', 'ERROR', 'UARG', 'TOP'}
TAG = re.compile(r'[A-Z][A-Z0-9_]*$')
SNAP = re.compile(r'T[0-9]{4,}$')
GLUED = re.compile(r',[A-Z][A-Z0-9_]*,T[0-9]{4,}(,|$)')


class RowCheck:
    """The rules of the tests' row checker, over a file read as it grows."""

    def __init__(self):
        self.width, self.faults, self.snapshots, self.lines = {}, [], 0, 0
        self.partial = b''

    def feed(self, data):
        self.partial += data
        *whole, self.partial = self.partial.split(b'\n')
        new = 0
        for raw in whole:
            self.lines += 1
            line = raw.decode('utf-8', 'replace')
            if line:
                new += self.line(line)
        return new

    def line(self, l):
        f = l.split(',')
        where = 'line %d: %s' % (self.lines, l[:100])
        tag = f[0]
        if not TAG.match(tag):
            self.faults.append('no tag: ' + where)
        elif tag not in FREE_TEXT and GLUED.search(l):
            self.faults.append('a tag inside the row: ' + where)
        elif tag == 'ZZZZ':
            if len(f) != 4 or not SNAP.match(f[1]):
                self.faults.append('cut: ' + where)
            self.snapshots += 1
            return 1
        elif tag in FREE_TEXT:
            pass
        elif len(f) > 1 and SNAP.match(f[1]):
            w = self.width.get(tag)
            if w is None:
                self.faults.append('a row before its header: ' + where)
            elif w != len(f):
                self.faults.append('%d fields under a header of %d: %s' % (len(f), w, where))
        else:
            self.width[tag] = len(f)
        return 0

    def end(self):
        if self.partial:
            self.faults.append('a last line without its line break')


def rss_kb(pid):
    try:
        with open('/proc/%d/status' % pid) as f:
            for line in f:
                if line.startswith('VmRSS:'):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def capture(vrix, args, root, out_dir, name, mark=None, poll=0.02):
    """Runs one capture to its end, reading its file as it grows. Returns the
    row check, the arrival time of each snapshot, the resident size when
    `mark` snapshots were in and the last one seen, and standard error."""
    name = re.sub(r'[^A-Za-z0-9-]+', '-', name)
    path = os.path.join(out_dir, name + '.vrix')
    env = dict(os.environ, VRIXDEBUG='1')
    env.pop('VRIX_ROOT', None)
    if root:
        env['VRIX_ROOT'] = root
    err = open(os.path.join(out_dir, name + '.err'), 'w+b')
    p = subprocess.Popen([vrix, '-F', path] + args, env=env, stdout=subprocess.DEVNULL,
                         stderr=err, cwd=out_dir)
    check, arrivals, at_mark, last, fd = RowCheck(), [], None, None, None
    peaks = [0, 0]  # most processes on the machine before the mark, and after it
    while True:
        done = p.poll() is not None
        if fd is None and os.path.exists(path):
            fd = open(path, 'rb')
        if fd is not None:
            data = fd.read()
            if data:
                t = time.monotonic()
                for _ in range(check.feed(data)):
                    arrivals.append(t)
        r = rss_kb(p.pid) if not done else None
        if r is not None:
            last = r
            if mark and at_mark is None and check.snapshots >= mark:
                at_mark = r
            if mark:
                n = sum(1 for e in os.listdir('/proc') if e.isdigit())
                after = at_mark is not None
                peaks[after] = max(peaks[after], n)
        if done:
            break
        time.sleep(poll)
    if fd is not None:
        check.feed(fd.read())
        fd.close()
    check.end()
    err.seek(0)
    stderr = err.read().decode('utf-8', 'replace')
    err.close()
    return check, arrivals, at_mark, last, stderr, p.returncode, path, peaks


def passes(vrix, root, label, n, out_dir):
    t0 = time.monotonic()
    check, _, at_mark, last, stderr, rc, path, peaks = capture(
        vrix, ['-t', '-s', '0', '-c', str(n)], root, out_dir, label, mark=min(1000, n))
    took = time.monotonic() - t0
    size = os.path.getsize(path)
    # The process tables keep the size of the most processes seen: a machine
    # that runs more processes later than in the first passes grows them once.
    grew_with_peak = at_mark is not None and last is not None and last > at_mark and \
        peaks[1] > peaks[0]
    ok = (rc == 0 and check.snapshots == n and not check.faults and
          (at_mark == last or grew_with_peak))
    print('%s: %d passes in %.0f s, exit %d, %d ZZZZ rows, %d lines, %.1f MB, '
          'row faults %d, RSS after 1,000 passes %s KB, after the run %s KB '
          '(most processes %d up to then, %d after)%s' %
          (label, n, took, rc, check.snapshots, check.lines, size / 1e6, len(check.faults),
           at_mark, last, peaks[0], peaks[1], '' if ok else '  <-- FAILED'))
    if grew_with_peak:
        print('    RSS grew with the process count, past its peak of the first passes')
    for f in check.faults[:5]:
        print('   ', f)
    if stderr:
        print('    standard error:', stderr[:300])
    os.remove(path)
    return ok


def churn(vrix, seconds, interval, sleepers, rate, out_dir):
    helper = os.path.join(out_dir, 'soak_churn')
    subprocess.check_call(['cc', '-O2', '-o', helper, os.path.join(HERE, 'soak_churn.c')])
    count = max(2, int(seconds / interval))
    h = subprocess.Popen([helper, str(sleepers), str(rate), str(seconds + 10)],
                         stdout=subprocess.PIPE)
    time.sleep(3)  # the sleepers are up before the first pass
    ok = True
    for opt in ('-t', '-T'):
        check, arrivals, _, _, stderr, rc, path, _ = capture(
            vrix, [opt, '-s', str(interval), '-c', str(count)], None, out_dir, 'churn' + opt,
            poll=0.01)
        gaps = [b - a for a, b in zip(arrivals, arrivals[1:])]
        off = [g for g in gaps if abs(g - interval) > 0.1 * interval]
        good = (rc == 0 and check.snapshots == count and not check.faults and not off and
                not stderr)
        ok = ok and good
        print('churn %s: %d snapshots of %d, exit %d, row faults %d, intervals %.3f..%.3f s '
              '(-s %d; %d outside 10 %%), standard error %d bytes%s' %
              (opt, check.snapshots, count, rc, len(check.faults), min(gaps or [0]),
               max(gaps or [0]), interval, len(off), len(stderr), '' if good else '  <-- FAILED'))
        for f in check.faults[:5]:
            print('   ', f)
        if stderr:
            print('    standard error:', stderr[:300])
        os.remove(path)
    out, _ = h.communicate()
    print('churn: %s short processes started beside %d sleeping ones' % (out.decode().strip(), sleepers))
    return ok


def main():
    a = argparse.ArgumentParser()
    a.add_argument('vrix')
    a.add_argument('--passes', type=int, default=100000)
    a.add_argument('--proc-passes', type=int, default=None,
                   help='passes on the real /proc (default: --passes)')
    a.add_argument('--fixture', default=os.path.join(ROOT, 'tests', 'fixtures', 'procs-a'))
    a.add_argument('--churn-seconds', type=int, default=120)
    a.add_argument('--interval', type=int, default=2)
    a.add_argument('--sleepers', type=int, default=5000)
    a.add_argument('--rate', type=int, default=1000)
    a.add_argument('--skip', default='', help='comma-separated: fixture,proc,churn')
    o = a.parse_args()
    skip = set(o.skip.split(',')) if o.skip else set()
    vrix = os.path.abspath(o.vrix)
    ok = True
    with tempfile.TemporaryDirectory(prefix='vrix-soak-') as d:
        if 'fixture' not in skip:
            ok = passes(vrix, o.fixture, 'fixture tree', o.passes, d) and ok
        if 'proc' not in skip:
            ok = passes(vrix, None, 'real /proc', o.proc_passes or o.passes, d) and ok
        if 'churn' not in skip:
            ok = churn(vrix, o.churn_seconds, o.interval, o.sleepers, o.rate, d) and ok
    print('soak:', 'passed' if ok else 'FAILED')
    return 0 if ok else 1


if __name__ == '__main__':
    sys.exit(main())

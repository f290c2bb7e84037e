"""A short capture, sorted as the README says under a comma-decimal locale,
loaded by pandas one tag at a time: every data row has its header's columns
and every value column reads as numbers."""
import io
import locale
import os
import re
import subprocess
import sys
import tempfile

import pandas as pd

vrix, fixtures = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
failures = []


def fail(msg):
    failures.append(msg)


def comma_locale(tmp):
    # Built for the test, so it does not depend on what the machine has.
    subprocess.run(["localedef", "-i", "de_DE", "-f", "UTF-8", os.path.join(tmp, "de_DE.UTF-8")],
                   check=True, stderr=subprocess.DEVNULL)
    env = dict(os.environ, LOCPATH=tmp, LC_ALL="de_DE.UTF-8", VRIXDEBUG="1", USER="test")
    os.environ.update(LOCPATH=tmp, LC_ALL="de_DE.UTF-8")
    locale.setlocale(locale.LC_ALL, "de_DE.UTF-8")
    assert locale.localeconv()["decimal_point"] == ",", "the locale has no decimal comma"
    return env


# Fields that are names or free text, not figures.
TEXT_COLUMNS = {("TOP", "Command"), ("TOP", "WLMclass"), ("UARG", "Command"), ("UARG", "FullCommand"),
                ("TOPIO", "Command"), ("TOPIO", "Cgroup"), ("UARG", "PPID"), ("UARG", "COMM"),
                ("UARG", "THCOUNT"), ("UARG", "USER"), ("UARG", "GROUP")}
SNAPSHOT = re.compile(r"^T\d{4,}$")


def load(tree, tmp, env, extra):
    out = os.path.join(tmp, tree + ".vrix")
    run = subprocess.run([vrix, "-F", out, "-s", "1", "-c", "3"] + extra, cwd=tmp,
                         env=dict(env, VRIX_ROOT=os.path.join(fixtures, tree)),
                         capture_output=True, text=True)
    if run.returncode != 0:
        fail(f"{tree}: vrix ended with {run.returncode}: {run.stderr}")
        return 0
    sorted_file = out + ".csv"
    with open(sorted_file, "w") as f:
        subprocess.run(["sort", out], stdout=f, check=True, env=env)
    with open(sorted_file, encoding="utf-8") as f:
        lines = f.read().splitlines()
    headers, rows = {}, {}
    for line in lines:
        tag, _, rest = line.partition(",")
        if tag in ("AAA", "BBBP", "BBBG", "ERROR") or not rest:
            continue
        fields = line.split(",")
        # A data row carries its snapshot second, or third after a process id.
        if tag == "ZZZZ" or any(SNAPSHOT.match(f) for f in fields[1:3]):
            rows.setdefault(tag, []).append(line)
        else:
            headers.setdefault(tag, []).append(line)
    times = pd.read_csv(io.StringIO("\n".join(rows.pop("ZZZZ", []))), header=None,
                        names=["tag", "snapshot", "time", "date"])
    if len(times) != 3:
        fail(f"{tree}: {len(times)} ZZZZ rows, not 3")
    # The month names are the file's own, not the locale's.
    months = {m: f"{i + 1:02d}" for i, m in enumerate(
        "JAN FEB MAR APR MAY JUN JUL AUG SEP OCT NOV DEC".split())}
    day, month, year = times["date"].str.split("-", expand=True).T.values
    stamps = pd.to_datetime([f"{y}-{months[m]}-{d} {t}" for d, m, y, t in
                             zip(day, month, year, times["time"])], format="%Y-%m-%d %H:%M:%S")
    if not stamps.is_monotonic_increasing:
        fail(f"{tree}: the ZZZZ times go back")
    loaded = 0
    for tag, data in sorted(rows.items()):
        if tag not in headers:
            fail(f"{tree}: {tag} has data rows and no header row")
            continue
        # The newest header of a tag reads every row: the widest one.
        header = max(headers[tag], key=lambda h: h.count(","))
        names = header.split(",")
        frame = pd.read_csv(io.StringIO(header + "\n" + "\n".join(data)), dtype=str,
                            keep_default_na=False)
        widths = {line.count(",") + 1 for line in data}
        if widths != {len(names)}:
            fail(f"{tree}: {tag} rows of {sorted(widths)} fields under a header of {len(names)}")
        for column in frame.columns[2:]:
            if (tag, column) in TEXT_COLUMNS or column.startswith("Unnamed"):
                continue
            values = frame[column][frame[column] != ""]  # an empty field: not available
            numbers = pd.to_numeric(values, errors="coerce")
            bad = values[numbers.isna()]
            if len(bad):
                fail(f"{tree}: {tag} {column} holds {list(bad)[:3]}, not numbers")
        if list(frame.iloc[:, 1]) != sorted(frame.iloc[:, 1]) and tag not in ("TOP", "TOPIO"):
            fail(f"{tree}: {tag} rows are not in snapshot order")
        loaded += 1
    return loaded


with tempfile.TemporaryDirectory(prefix="vrix-pandas-") as tmp:
    env = comma_locale(tmp)
    tags = 0
    for tree, extra in (("cg-a", []), ("disks-a", ["-N"]), ("procs-a", ["-T"]), ("vm-current-a", [])):
        tags += load(tree, tmp, env, extra)
    if tags < 10:
        fail(f"only {tags} tags loaded")

for f in failures:
    print(f)
sys.exit(1 if failures else 0)

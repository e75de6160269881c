#!/usr/bin/env python3
"""Load: many files in one directory.

    load.py BINARY many-small   # 100,000 small files
    load.py BINARY big-files    # 5,000 files of 1 MiB on all CPUs, then
                                # 1,000 of them on 2 CPUs, then 240 files of
                                # 6 MiB + 1, each counted in byte ranges by
                                # its job and helper tasks

Checks the total and every file's count against the reference counter,
that every task number shows exactly once with one start and one end line,
that no line is broken or mixed with another, that "Too many open files"
never shows, and that no more than 2*P input files are open at once (P =
the CPUs of the affinity mask), by sampling /proc/PID/fd while the program
runs. The descriptor limit of the run is set to 2*P + 24, so a leak or an
unbounded number of open inputs also turns into a failing file. Prints the
figures: files, bytes, peak open inputs, samples taken, peak RSS, time.
"""

import os
import random
import shutil
import sys
import tempfile
import time

sys.dont_write_bytecode = True
_HERE = os.path.dirname(os.path.realpath(__file__))
sys.path[:0] = [_HERE, os.path.join(os.path.dirname(_HERE), "common")]
import rel_common  # noqa: E402
import subscount_testlib as testlib  # noqa: E402

LOC = "C.UTF-8"
CODEC = testlib.locale_codec(LOC)
BOM = testlib.input_bom(LOC)
SPARE_FDS = 24


def random_lines(rng, size, exact):
    breaks = [b"\n", b"\r\n", b"\r", b"\n\n"]
    parts = []
    n = 0
    while n < size:
        line = (b"k\t" * rng.randrange(0, 40)) + rng.choice(breaks)
        parts.append(line)
        n += len(line)
    data = b"".join(parts)
    if exact:
        data = data[:size]
        if rng.random() < 0.5:
            data = data[:-1] + b"\r"  # A CR as the very last byte.
    return data


def make_inputs(root, rng, n_files, size, exact, templates=64):
    in_dir = rel_common.fresh_dir(root, "in")
    templates = [random_lines(rng, rng.randrange(0, size + 1) if not exact
                              else size, exact) for _ in range(templates)]
    if not exact:
        templates[0] = b""
        templates[1] = b"no break"
    template_counts = [testlib.count_lines_fast(t, BOM) for t in templates]
    expected = {}
    total_bytes = 0
    for i in range(n_files):
        k = rng.randrange(len(templates))
        name = "m%06d" % i
        with open(os.path.join(in_dir, name), "wb") as f:
            f.write(templates[k])
        expected[name] = template_counts[k]
        total_bytes += len(templates[k])
    return in_dir, expected, total_bytes


def run_once(chk, binary, root, in_dir, expected, total_bytes, label,
             cpus=None):
    work = rel_common.fresh_dir(root, "work-" + label)
    p = len(cpus) if cpus else rel_common.processors()
    limit = 2 * p
    t0 = time.monotonic()
    res = rel_common.run(binary, in_dir, work, LOC, timeout=900,
                         watch_dir=in_dir, nofile=limit + SPARE_FDS,
                         cpus=cpus)
    elapsed = time.monotonic() - t0
    out = rel_common.Output(res.stdout, CODEC)
    where = label
    chk.check(not res.hung, "%s: the run did not end" % where)
    chk.check(res.rc == 0, "%s: exit code %d" % (where, res.rc))
    for problem in out.all_problems()[:20]:
        chk.check(False, "%s: %s" % (where, problem))
    chk.check(b"Too many open files" not in res.stdout + res.stderr,
              "%s: 'Too many open files' was reported" % where)
    chk.check(res.stderr == b"", "%s: stderr %r" % (where, res.stderr[:200]))
    want_total = sum(expected.values())
    chk.check(out.success and out.total == want_total,
              "%s: total %r, expected %d" % (where, out.total, want_total))
    chk.check(res.cfg == b"subs=%d\r\n" % want_total, "%s: Parse.Cfg %r" %
              (where, res.cfg))
    chk.check(len(out.starts) == len(expected), "%s: %d start lines for %d "
              "files" % (where, len(out.starts), len(expected)))
    chk.check(set(out.done) == set(out.starts), "%s: task numbers of start "
              "and finish lines differ" % where)
    seen = {}
    for number, shown in out.starts.items():
        chk.check(shown not in seen, "%s: %s started as #%d and #%d" %
                  (where, shown, seen.get(shown, 0), number))
        seen[shown] = number
    wrong = 0
    for name, want in expected.items():
        number = seen.get(name)
        got = out.done.get(number) if number is not None else None
        if got != (want, 0, 0):
            wrong += 1
            chk.check(False, "%s: %s counted %r, expected %d" %
                      (where, name, got, want))
    chk.check(res.samples > 0, "%s: /proc/PID/fd was never sampled" % where)
    chk.check(res.peak_open <= limit, "%s: %d input files open at once, "
              "more than 2*P = %d" % (where, res.peak_open, limit))
    print("%s: %d files, %.1f MiB, total %r lines; P=%d: peak %d input files "
          "open (limit %d) over %d samples; peak RSS %.1f MiB; %.1f s; %d "
          "wrong counts" %
          (where, len(expected), total_bytes / 1048576.0, out.total, p,
           res.peak_open, limit, res.samples, res.maxrss_kib / 1024.0,
           elapsed, wrong), flush=True)


def main(argv):
    if len(argv) != 3:
        raise SystemExit(__doc__)
    binary, case = os.path.abspath(argv[1]), argv[2]
    root = tempfile.mkdtemp(prefix="subscount-load-",
                            dir=rel_common.scratch_base())
    # The inputs need room on the scratch disk (5,000 MiB for big-files,
    # 100,000 inodes and their blocks for many-small); a machine without it
    # skips the test rather than fail it for want of disk.
    need = {"many-small": 1 << 30, "big-files": 6 << 30}.get(case, 0)
    free = shutil.disk_usage(root).free
    if free < need:
        shutil.rmtree(root, ignore_errors=True)
        print("load %s skipped: %.1f GiB free in %s, %.1f GiB needed" %
              (case, free / 2.0**30, rel_common.scratch_base(), need / 2.0**30))
        return 77
    chk = rel_common.Checker("load %s" % case)
    rng = random.Random(99)
    try:
        t0 = time.monotonic()
        if case == "many-small":
            in_dir, expected, nbytes = make_inputs(root, rng, 100000, 300,
                                                   exact=False)
        elif case == "big-files":
            in_dir, expected, nbytes = make_inputs(root, rng, 5000, 1 << 20,
                                                   exact=True)
        else:
            raise SystemExit("unknown case %s" % case)
        print("inputs made in %.1f s" % (time.monotonic() - t0), flush=True)
        run_once(chk, binary, root, in_dir, expected, nbytes, case)
        mask = sorted(os.sched_getaffinity(0))
        if case == "big-files" and len(mask) > 2:
            # The same limit with P = 2, over 1,000 of the files (hard
            # links) to keep the run short.
            sub = rel_common.fresh_dir(root, "in-2cpu")
            picked = {name: expected[name] for name in sorted(expected)[:1000]}
            for name in picked:
                os.link(os.path.join(in_dir, name), os.path.join(sub, name))
            run_once(chk, binary, root, sub, picked, len(picked) << 20,
                     case + "-2cpu", cpus=set(mask[:2]))
        if case == "big-files":
            shutil.rmtree(in_dir)
            shutil.rmtree(os.path.join(root, "in-2cpu"), ignore_errors=True)
            big_dir, big_expected, big_bytes = make_inputs(
                root, rng, 240, (6 << 20) + 1, exact=True, templates=8)
            run_once(chk, binary, root, big_dir, big_expected, big_bytes,
                     case + "-ranged")
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return chk.finish()


if __name__ == "__main__":
    sys.exit(main(sys.argv))

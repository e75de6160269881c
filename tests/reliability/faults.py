#!/usr/bin/env python3
"""Faults while the program reads its inputs.

    faults.py BINARY grow      # a big file appended to while it is read
    faults.py BINARY shrink    # a big file truncated while it is read
    faults.py BINARY vanish    # files removed between listing and opening
    faults.py BINARY fifo-swap # files replaced by FIFOs after the listing
    faults.py BINARY read-error # a file whose read fails (EIO)

Whether a race is hit depends on timing, so the checks hold for every
interleaving: a count must lie between the counts the file had at the start
and at the end, each file is either counted right or reported with its
failure line, and the verdict matches. The run must end (a hang guard kills
it after a generous time) and must not crash. How often the race was
actually hit is printed, not asserted.
"""

import os
import random
import shutil
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True
_HERE = os.path.dirname(os.path.realpath(__file__))
sys.path[:0] = [_HERE, os.path.join(os.path.dirname(_HERE), "common")]
import rel_common  # noqa: E402
import subscount_testlib as testlib  # noqa: E402

LOC = "C.UTF-8"
CODEC = testlib.locale_codec(LOC)
BOM = testlib.input_bom(LOC)
BIG = 384 * 1024 * 1024


def random_text(rng, size):
    """|size| bytes of short lines with every kind of break."""
    breaks = [b"\n", b"\r\n", b"\r"]
    parts = []
    n = 0
    while n < size:
        line = b"r" * rng.randrange(0, 120) + rng.choice(breaks)
        parts.append(line)
        n += len(line)
    block = b"".join(parts)
    return block[:size]


def big_content(rng, size):
    # Repeat a random block: generating 384 MiB byte by byte is slow.
    block = random_text(rng, 1 << 20)
    reps = size // len(block)
    return block * reps


def wait_until_open(pid, path, timeout=60, prefix=False):
    """Waits until |pid| holds a descriptor to |path| (with |prefix|: to
    anything below the directory |path|); False if it never did."""
    fd_dir = "/proc/%d/fd" % pid
    real = os.path.realpath(path) + ("/" if prefix else "")
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            names = os.listdir(fd_dir)
        except OSError:
            return False
        for name in names:
            try:
                target = os.readlink(os.path.join(fd_dir, name))
            except OSError:
                continue
            if target == real or (prefix and target.startswith(real)):
                return True
    return False


def still_open(pid, path):
    fd_dir = "/proc/%d/fd" % pid
    real = os.path.realpath(path)
    try:
        for name in os.listdir(fd_dir):
            try:
                if os.readlink(os.path.join(fd_dir, name)) == real:
                    return True
            except OSError:
                pass
    except OSError:
        pass
    return False


def common_checks(chk, res, out, where):
    chk.check(not res.hung, "%s: the run did not end" % where)
    chk.check(res.rc in (0, 1), "%s: exit code %d (crash?)" % (where, res.rc))
    chk.check(res.stderr == out.expected_stderr(),
              "%s: stderr %r" % (where, res.stderr[:200]))
    for p in out.all_problems():
        chk.check(False, "%s: %s" % (where, p))


def big_file_case(chk, binary, root, mode):
    rng = random.Random(7 if mode == "grow" else 11)
    in_dir = rel_common.fresh_dir(root, "in")
    work = rel_common.fresh_dir(root, "work")
    big = os.path.join(in_dir, "big")
    initial = big_content(rng, BIG)
    with open(big, "wb") as f:
        f.write(initial)
    small = {}
    for i in range(8):
        data = random_text(rng, rng.randrange(0, 2000))
        small["s%d" % i] = testlib.count_lines(data, BOM)
        with open(os.path.join(in_dir, "s%d" % i), "wb") as f:
            f.write(data)
    n_start = testlib.count_lines_fast(initial, BOM)
    extra = random_text(rng, 1 << 20)
    state = {"raced": False, "ops": 0}
    done = threading.Event()

    def grow(pid):
        # Appends random-sized pieces (lines cut anywhere), slower than the
        # program reads, until the run ends or 512 MiB were added: the
        # reader then meets the end of the file while it still grows.
        added = 0
        with open(big, "ab", buffering=0) as f:
            while not done.is_set() and added < 512 * 1024 * 1024:
                n = rng.randrange(1, 1 << 16)
                off = rng.randrange(0, len(extra) - n)
                f.write(extra[off:off + n])
                added += n
                state["ops"] += 1
                if still_open(pid, big):
                    state["raced"] = True
                time.sleep(0.0005)

    def shrink(pid):
        # Cuts the file shorter and shorter, at arbitrary offsets, while the
        # program holds it open.
        if not wait_until_open(pid, big):
            return
        size = BIG
        while not done.is_set() and size > 0:
            size = max(0, size - rng.randrange(1, 32 << 20))
            os.truncate(big, size)
            state["ops"] += 1
            if still_open(pid, big):
                state["raced"] = True
            time.sleep(0.002)

    worker = {"grow": grow, "shrink": shrink}[mode]
    threads = []

    def on_start(pid):
        t = threading.Thread(target=worker, args=(pid,), daemon=True)
        t.start()
        threads.append(t)

    res = rel_common.run(binary, in_dir, work, LOC, timeout=600,
                         on_start=on_start)
    done.set()
    for t in threads:
        t.join()
    with open(big, "rb") as f:
        final = f.read()
    n_end = testlib.count_lines_fast(final, BOM)
    out = rel_common.Output(res.stdout, CODEC)
    where = mode
    common_checks(chk, res, out, where)
    counts = {}
    for number, shown in out.starts.items():
        counts[shown] = out.done.get(number)
    lo, hi = min(n_start, n_end), max(n_start, n_end)
    got = counts.get("big")
    chk.check(got is not None and lo <= got[0] <= hi,
              "%s: big file counted %r, must lie in [%d, %d]" %
              (where, got, lo, hi))
    for name, want in small.items():
        chk.check(counts.get(name) == (want, 0, 0), "%s: %s counted %r, "
                  "expected %d" % (where, name, counts.get(name), want))
    total = sum(small.values()) + (got[0] if got else 0)
    chk.check(res.rc == 0 and out.success and out.total == total,
              "%s: rc %d, total %r, expected success with %d" %
              (where, res.rc, out.total, total))
    chk.check(res.cfg == b"subs=%d\r\n" % total, "%s: Parse.Cfg %r, "
              "expected the total %d" % (where, res.cfg, total))
    inside = got is not None and lo < got[0] < hi
    print("%s: lines at start %d, at end %d, counted %r (strictly between: "
          "%s); %d %s operations, some while the file was open: %s" %
          (where, n_start, n_end, got and got[0], "yes" if inside else "no",
           state["ops"], mode, "yes" if state["raced"] else "no"), flush=True)


def many_files_case(chk, binary, root, mode):
    """20,000 small files; after the first input file is opened (so after
    the listing) a thread removes or swaps a random 40% of them."""
    rng = random.Random(13)
    n_files = 20000
    in_dir = rel_common.fresh_dir(root, "in")
    work = rel_common.fresh_dir(root, "work")
    side = rel_common.fresh_dir(root, "side")
    cfg = os.path.join(work, "Parse.Cfg")
    with open(cfg, "wb") as f:
        f.write(b"subs=before\r\n")
    counts = {}
    for i in range(n_files):
        name = "v%05d" % i
        data = b"x\n" * (i % 5) + (b"tail" if i % 3 == 0 else b"")
        counts[name] = testlib.count_lines(data, BOM)
        with open(os.path.join(in_dir, name), "wb") as f:
            f.write(data)
    victims = rng.sample(sorted(counts), n_files * 2 // 5)
    touched = set()
    state = {"listed_first": False}

    def attack(pid):
        state["listed_first"] = wait_until_open(pid, in_dir, prefix=True)
        for k, name in enumerate(victims):
            path = os.path.join(in_dir, name)
            if mode == "vanish":
                os.unlink(path)
            else:
                fifo = os.path.join(side, "p%d" % k)
                os.mkfifo(fifo)
                os.rename(fifo, path)
            touched.add(name)

    threads = []

    def on_start(pid):
        t = threading.Thread(target=attack, args=(pid,), daemon=True)
        t.start()
        threads.append(t)

    res = rel_common.run(binary, in_dir, work, LOC, timeout=600,
                         on_start=on_start)
    for t in threads:
        t.join()
    out = rel_common.Output(res.stdout, CODEC)
    where = mode
    common_checks(chk, res, out, where)
    by_name = {shown: number for number, shown in out.starts.items()}
    failed = 0
    total = 0
    for name, want in counts.items():
        number = by_name.get(name)
        if not chk.check(number is not None, "%s: %s has no start line" %
                         (where, name)):
            continue
        done = out.done.get(number)
        fail = out.open_failures.get(number)
        if name not in touched:
            chk.check(done == (want, 0, 0), "%s: untouched %s counted %r, "
                      "expected %d" % (where, name, done, want))
            total += want
            continue
        if fail is not None:
            failed += 1
            # A removed file is not found; a FIFO put in its place is
            # opened and refused, never read.
            reason = (os.strerror(2).rstrip(". ") if mode == "vanish" else
                      rel_common.NOT_REGULAR)
            chk.check(fail == (os.path.join(in_dir, name), reason),
                      "%s: %s failure line %r" % (where, name, fail))
            continue
        # Opened before the change: counted as it was.
        chk.check(done == (want, 0, 0), "%s: %s counted %r, expected %d" %
                  (where, name, done, want))
        if done is not None:
            total += done[0]
    chk.check(len(out.starts) == n_files, "%s: %d start lines for %d files" %
              (where, len(out.starts), n_files))
    if failed:
        chk.check(res.rc == 1 and out.failed_last and out.total is None,
                  "%s: %d files failed but rc %d, verdict %s" %
                  (where, failed, res.rc, out.lines[-1:]))
        chk.check(res.cfg == b"subs=before\r\n", "%s: Parse.Cfg changed to "
                  "%r on failure" % (where, res.cfg))
    else:
        chk.check(res.rc == 0 and out.success and out.total == total,
                  "%s: no file failed but rc %d, total %r (expected %d)" %
                  (where, res.rc, out.total, total))
        chk.check(res.cfg == b"subs=%d\r\n" % total, "%s: Parse.Cfg %r" %
                  (where, res.cfg))
    print("%s: %d files, %d %s after the first open (open seen: %s); %d "
          "reported as not openable, %d counted as before; rc %d" %
          (where, n_files, len(touched),
           "removed" if mode == "vanish" else "replaced by FIFOs",
           state["listed_first"], failed, len(touched) - failed, res.rc),
          flush=True)


def read_error_case(chk, binary, root):
    """A file that opens but whose first read fails with EIO: a symlink to
    /proc/self/mem, which the program opens as its own memory, where offset
    0 is never mapped. Its lines cannot be counted, so the run must fail
    loudly: a failure line for that file, exit code 1, the failure as the
    last line and Parse.Cfg untouched; never a count of 0 and success."""
    in_dir = rel_common.fresh_dir(root, "in")
    work = rel_common.fresh_dir(root, "work")
    os.symlink("/proc/self/mem", os.path.join(in_dir, "eio"))
    want = {"a": b"1\n2\n3", "b": b""}
    for name, data in want.items():
        with open(os.path.join(in_dir, name), "wb") as f:
            f.write(data)
    cfg = os.path.join(work, "Parse.Cfg")
    with open(cfg, "wb") as f:
        f.write(b"subs=before\r\n")
    res = rel_common.run(binary, in_dir, work, LOC, timeout=120)
    out = rel_common.Output(res.stdout, CODEC)
    where = "read-error"
    chk.check(not res.hung, "%s: the run did not end" % where)
    chk.check(res.rc in (0, 1), "%s: exit code %d (crash?)" % (where, res.rc))
    for p in out.problems:
        chk.check(False, "%s: %s" % (where, p))
    by_name = {shown: number for number, shown in out.starts.items()}
    for name, data in want.items():
        got = out.done.get(by_name.get(name))
        chk.check(got == (testlib.count_lines(data, BOM), 0, 0),
                  "%s: %s counted %r" % (where, name, got))
    number = by_name.get("eio")
    chk.check(number is not None, "%s: no start line for the file" % where)
    done = out.done.get(number)
    failure = out.job_errors.get(number) or out.open_failures.get(number)
    chk.check(done is None, "%s: the unreadable file was reported as "
              "counted: %r (its read failed with EIO)" % (where, done))
    chk.check(failure is not None, "%s: no failure line for the unreadable "
              "file" % where)
    if failure is not None:
        text = failure if isinstance(failure, str) else " ".join(failure)
        chk.check(os.path.join(in_dir, "eio") in text, "%s: the failure line "
                  "%r does not name the file" % (where, text))
    chk.check(res.rc == 1 and out.failed_last, "%s: rc %d, last line %r; "
              "expected a failed run" % (where, res.rc, out.lines[-1:]))
    chk.check(res.cfg == b"subs=before\r\n", "%s: Parse.Cfg became %r" %
              (where, res.cfg))
    print("%s: rc %d, unreadable file: finish %r, failure %r, last line %r" %
          (where, res.rc, done, failure, out.lines[-1:]), flush=True)


def main(argv):
    if len(argv) != 3:
        raise SystemExit(__doc__)
    binary, mode = os.path.abspath(argv[1]), argv[2]
    root = tempfile.mkdtemp(prefix="subscount-faults-",
                            dir=rel_common.scratch_base())
    chk = rel_common.Checker("faults %s" % mode)
    try:
        if mode in ("grow", "shrink"):
            big_file_case(chk, binary, root, mode)
        elif mode in ("vanish", "fifo-swap"):
            many_files_case(chk, binary, root, mode)
        elif mode == "read-error":
            read_error_case(chk, binary, root)
        else:
            raise SystemExit("unknown fault %s" % mode)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return chk.finish()


if __name__ == "__main__":
    sys.exit(main(sys.argv))

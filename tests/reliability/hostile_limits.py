#!/usr/bin/env python3
"""Hostile limits: the program under resource limits that a scheduler, a
container or a shared host may set, and inputs whose lines are far longer
than a read chunk. Every condition must end in "counted" (or, where the
table allows it, in a clean failure), never in a hang or a crash; the
long-line conditions must also stay within the memory bound.

    hostile_limits.py BINARY threads [--sanitizer]  # the thread table
    hostile_limits.py BINARY long-lines [full]      # the peak RSS table

threads: no worker thread can be created (RLIMIT_NPROC as an unprivileged
user: root is not held to it; RLIMIT_AS so small that no thread stack fits),
and only a few (helpers of a file counted in byte ranges cannot start).
Rows that need RLIMIT_AS are left out under a sanitizer, whose shadow
memory cannot live under such a limit.

long-lines: peak RSS at most 64 MiB + 3 x the longest line, whatever the
number of files, ranges and workers; sized down by default, at the sizes of
the operator's report with "full".
"""

import atexit
import os
import pwd
import resource
import shutil
import signal
import subprocess
import tempfile
import sys
import time

_HERE = os.path.dirname(os.path.realpath(__file__))
sys.path[:0] = [_HERE, os.path.join(os.path.dirname(_HERE), "common")]
import rel_common  # noqa: E402
import subscount_testlib as testlib  # noqa: E402

SENTINEL = b"subs=untouched\r\n"
MIB = 1 << 20
TIME = "/usr/bin/time"


def run_limited(binary, in_dir, work_dir, timeout, limits=(), prefix=(),
                env_extra=None, measure=False):
    """Runs the program with |limits| ((resource, value) pairs, set in the
    child before exec) behind the command |prefix|; returns a RunResult
    with .maxrss_kib when |measure|. A run still going after |timeout|
    seconds is killed and reported as hung."""
    out_path = os.path.join(rel_common.scratch_base(),
                            "subscount-hostile-%d" % os.getpid())
    cmd = list(prefix) + [binary, in_dir, work_dir]
    if measure:
        cmd = [TIME, "-f", "%M", "-o", out_path + ".rss"] + cmd
    env = rel_common.environment("C.UTF-8")
    env.update(env_extra or {})

    def preexec():
        for which, value in limits:
            resource.setrlimit(which, (value, value))

    t0 = time.time()
    with open(out_path, "wb") as out, open(out_path + ".err", "wb") as err:
        proc = subprocess.Popen(cmd, stdout=out, stderr=err,
                                stdin=subprocess.DEVNULL, env=env,
                                preexec_fn=preexec, start_new_session=True)
    hung = False
    try:
        proc.wait(timeout)
    except subprocess.TimeoutExpired:
        hung = True
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
    t1 = time.time()
    stdout, stderr = rel_common.take_output(out_path)
    res = testlib.RunResult(proc.returncode, stdout, stderr, t0, t1,
                            " ".join(cmd), hung)
    with open(os.path.join(work_dir, "Parse.Cfg"), "rb") as f:
        res.cfg = f.read()
    res.leftovers = sorted(n for n in os.listdir(work_dir) if n != "Parse.Cfg")
    res.maxrss_kib = None
    if measure:
        try:
            with open(out_path + ".rss") as f:
                res.maxrss_kib = int(f.read().strip().splitlines()[-1])
        except (OSError, ValueError, IndexError):
            pass
        if os.path.exists(out_path + ".rss"):
            os.unlink(out_path + ".rss")
    return res


TXT_OUT_OF_MEMORY = "Out of memory"


def check_outcome(chk, where, res, files, expected, clean_failure_ok):
    """Counted: exit 0, every file's finish line, the total and Parse.Cfg
    right. Or, when |clean_failure_ok|: exit 1, the failure as the last
    line, Parse.Cfg untouched. Never a hang, a signal or a leftover file."""
    out = rel_common.Output(res.stdout, "utf-8")
    chk.check(not res.hung, "%s: hung (killed after the guard)" % where)
    chk.check(res.rc in (0, 1), "%s: exit status %d (a signal?); stderr %r"
              % (where, res.rc, res.stderr[-300:]))
    chk.check(not res.leftovers, "%s: left in WORK_DIR: %r" %
              (where, res.leftovers))
    counted = res.rc == 0
    chk.check(counted or clean_failure_ok,
              "%s: not counted: rc=%d, last lines %r" %
              (where, res.rc, out.lines[-3:]))
    if counted:
        chk.check(not out.all_problems(), "%s: %r" % (where,
                                                      out.all_problems()))
        chk.check(out.success and out.total == expected,
                  "%s: total %r, expected %d" % (where, out.total, expected))
        chk.check(len(out.done) == files and
                  sum(v[0] for v in out.done.values()) == expected,
                  "%s: %d finish lines for %d files" %
                  (where, len(out.done), files))
        chk.check(res.cfg == b"subs=%d\r\n" % expected,
                  "%s: Parse.Cfg %r" % (where, res.cfg))
    elif res.rc == 1:
        # A job's failure ends the run with the processing error; memory
        # that is not there even for the start ends it with its own line.
        chk.check(out.failed_last or out.lines == [TXT_OUT_OF_MEMORY],
                  "%s: the failure is not the last line: %r" %
                  (where, out.lines[-3:]))
        chk.check(res.cfg == SENTINEL, "%s: Parse.Cfg changed: %r" %
                  (where, res.cfg))
    print("%s: rc=%d, %s, %.1f s" %
          (where, res.rc, "total %r" % out.total if counted else
           "last line %r" % (out.lines[-1:] or [""])[0], res.t1 - res.t0),
          flush=True)


def unprivileged_prefix(binary, nproc):
    """The command that runs the program as an unprivileged user with
    RLIMIT_NPROC = |nproc| (root is not held to that limit), or None when
    there is none here or it cannot run the program."""
    if shutil.which("prlimit") is None:
        return None
    if os.geteuid() != 0:
        return ["prlimit", "--nproc=%d" % nproc, "--"]
    if shutil.which("setpriv") is None:
        return None
    try:
        pwd.getpwnam("nobody")
    except KeyError:
        return None
    as_nobody = ["setpriv", "--reuid=nobody", "--regid=nogroup",
                 "--clear-groups"]
    limited = as_nobody + ["prlimit", "--nproc=%d" % nproc, "--"]
    # The build tree may be closed to other users. The probe goes through
    # prlimit as the runs do: setpriv itself still holds root's right to
    # search every directory when it starts the program, prlimit does not.
    probe = subprocess.run(as_nobody + ["prlimit", "--", binary, "--version"],
                           stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    if probe.returncode != 0:
        return None
    return limited


def reachable_binary(binary, base):
    """|binary|, or where it is closed to other users (a build under
    /root), a copy of it in |base|, which every user may read."""
    if os.geteuid() != 0 or shutil.which("setpriv") is None:
        return binary
    probe = subprocess.run(["setpriv", "--reuid=nobody", "--regid=nogroup",
                            "--clear-groups", "test", "-x", binary],
                           stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    if probe.returncode == 0:
        return binary
    copy = os.path.join(base, "subscount")
    shutil.copy(binary, copy)
    os.chmod(copy, 0o755)
    return copy


def make_input(base):
    """One file counted in byte ranges (8 MiB: four ranges of 2 MiB, so
    three helper tasks) beside 20 small files; returns (dir, files,
    lines)."""
    in_dir = rel_common.fresh_dir(base, "in")
    big = b"alpha\tbeta\tgamma\n" * (8 * MIB // 17 + 1)
    with open(os.path.join(in_dir, "ranged.tsv"), "wb") as f:
        f.write(big)
    lines = testlib.count_lines(big)
    for i in range(20):
        data = b"k%d\tv\r\n" % i * (i + 1)
        with open(os.path.join(in_dir, "small%02d.tsv" % i), "wb") as f:
            f.write(data)
        lines += testlib.count_lines(data)
    for root, dirs, names in os.walk(base):
        for n in dirs + names:
            os.chmod(os.path.join(root, n), 0o777 if n in dirs else 0o644)
    os.chmod(base, 0o755)
    return in_dir, 21, lines


def threads_suite(binary, sanitizer):
    chk = rel_common.Checker("hostile-limits.threads")
    # A folder of its own: other suites may run at the same time.
    base = tempfile.mkdtemp(prefix="subscount-hostile-threads-",
                            dir=rel_common.scratch_base())
    atexit.register(shutil.rmtree, base, True)
    os.chmod(base, 0o755)
    in_dir, files, expected = make_input(base)
    binary = reachable_binary(binary, base)
    # LeakSanitizer stops the world with a thread of its own, which a limit
    # on threads refuses: the leak check is left to the other suites.
    env_extra = {"ASAN_OPTIONS": "detect_leaks=0"} if sanitizer else {}
    # name, RLIMIT_NPROC as nobody or RLIMIT_AS in KiB, clean failure allowed
    rows = [
        ("no thread at all (nproc 1)", "nproc", 1, False),
        ("no helper (nproc 2)", "nproc", 2, False),
        ("a few helpers (nproc 3)", "nproc", 3, False),
        ("a few helpers (nproc 5)", "nproc", 5, False),
        ("a few helpers (nproc 8)", "nproc", 8, False),
        # Under RLIMIT_AS other allocations may fail too: a failure is
        # allowed there if it is clean.
        ("no thread stack fits (as 28000 KiB)", "as", 28000, True),
        ("no thread stack fits (as 34000 KiB)", "as", 34000, True),
        ("few thread stacks fit (as 100000 KiB)", "as", 100000, True),
        ("few thread stacks fit (as 250000 KiB)", "as", 250000, True),
    ]
    ran = 0
    for name, kind, value, clean_failure_ok in rows:
        prefix, limits = (), ()
        if kind == "nproc":
            prefix = unprivileged_prefix(binary, value)
            if prefix is None:
                print("%s: left out (no unprivileged user who can run the "
                      "program)" % name)
                continue
        else:
            if sanitizer:
                print("%s: left out under a sanitizer" % name)
                continue
            limits = ((resource.RLIMIT_AS, value * 1024),)
        work_dir = rel_common.fresh_dir(base, "work")
        os.chmod(work_dir, 0o777)
        with open(os.path.join(work_dir, "Parse.Cfg"), "wb") as f:
            f.write(SENTINEL)
        os.chmod(os.path.join(work_dir, "Parse.Cfg"), 0o666)
        res = run_limited(binary, in_dir, work_dir, 120, limits, prefix,
                          env_extra)
        check_outcome(chk, name, res, files, expected, clean_failure_ok)
        ran += 1
    shutil.rmtree(base)
    if ran == 0:
        rel_common.skip("no row could run here")
    return chk.finish()


def write_sparse(path, size, every):
    """A file of |size| NUL bytes with an LF at the end of every |every|
    bytes, made sparse so that it costs no disk."""
    with open(path, "wb") as f:
        f.truncate(size)
        off = every - 1
        while off < size:
            f.seek(off)
            f.write(b"\n")
            off += every


def long_lines_suite(binary, full):
    chk = rel_common.Checker("hostile-limits.long-lines")
    # A folder of its own: long-lines and long-lines-full run at once.
    base = tempfile.mkdtemp(prefix="subscount-hostile-lines-",
                            dir=rel_common.scratch_base())
    atexit.register(shutil.rmtree, base, True)
    scale = 1 if full else 4
    # name, builder(dir) -> (files, lines, longest line)
    def lines8(d):
        line = 128 * MIB // scale
        write_sparse(os.path.join(d, "lines8"), 8 * line, line)
        return 1, 8, line

    def sparse4g(d):
        line = 512 * MIB // scale
        write_sparse(os.path.join(d, "sparse"), 8 * line, line)
        return 1, 8, line

    def files30(d):
        line = 64 * MIB // scale
        for i in range(30 // (1 if full else 3)):
            write_sparse(os.path.join(d, "f%02d" % i), line, line)
        return 30 // (1 if full else 3), 30 // (1 if full else 3), line

    def converted(d):
        # Lines beyond ASCII, converted to the records' code page one by one.
        unit = "\u4e2d\u6587\t".encode("utf-8")
        n = (64 * MIB // scale) // len(unit)
        count = 30 // (1 if full else 3)
        data = unit * n + b"\n"
        for i in range(count):
            with open(os.path.join(d, "u%02d" % i), "wb") as f:
                f.write(data)
        return count, count, len(data)

    def tabs(d):
        # One field a byte: the record of the most fields there can be.
        n = 128 * MIB // (1 if full else 2)
        with open(os.path.join(d, "tabs"), "wb") as f:
            f.write(b"\t" * n + b"\n")
        return 1, 1, n + 1

    rows = [("8 lines of %d MiB in one file" % (128 // scale), lines8),
            ("a break every %d MiB of a sparse file" % (512 // scale),
             sparse4g),
            ("%d files of one %d MiB line" % (30 // (1 if full else 3),
                                              64 // scale), files30),
            ("%d files of one %d MiB line of Chinese" %
             (30 // (1 if full else 3), 64 // scale), converted),
            ("one record of %d MiB of TABs" % (128 // (1 if full else 2)),
             tabs)]
    for name, build in rows:
        in_dir = rel_common.fresh_dir(base, "in")
        work_dir = rel_common.fresh_dir(base, "work")
        with open(os.path.join(work_dir, "Parse.Cfg"), "wb") as f:
            f.write(SENTINEL)
        files, expected, longest = build(in_dir)
        res = run_limited(binary, in_dir, work_dir, 900, measure=True)
        check_outcome(chk, name, res, files, expected, False)
        limit_kib = 64 * 1024 + 3 * longest // 1024
        if res.maxrss_kib is not None:
            print("%s: peak RSS %.1f MiB (limit %.1f MiB, %.2f x the line)" %
                  (name, res.maxrss_kib / 1024.0, limit_kib / 1024.0,
                   res.maxrss_kib * 1024.0 / longest), flush=True)
            chk.check(res.maxrss_kib <= limit_kib,
                      "%s: peak RSS %d KiB over %d KiB" %
                      (name, res.maxrss_kib, limit_kib))
        shutil.rmtree(in_dir)
    shutil.rmtree(base)
    return chk.finish()


def main(argv):
    if len(argv) < 3:
        print(__doc__)
        return 2
    binary, mode = os.path.abspath(argv[1]), argv[2]
    if mode == "threads":
        return threads_suite(binary, "--sanitizer" in argv[3:])
    if mode == "long-lines":
        if not os.access(TIME, os.X_OK):
            rel_common.skip("%s is missing (package time)" % TIME)
        return long_lines_suite(binary, "full" in argv[3:])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))

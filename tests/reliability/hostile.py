#!/usr/bin/env python3
"""Hostile conditions: the operating system or the files turn against the
run. Each ends counted or in a clean failure (exit 1, the reason as the last
line, Parse.Cfg untouched, nothing left in WORK_DIR), never a hang.

    hostile.py BINARY CONDITION

| condition       | what is done to the run                                 |
|-----------------|---------------------------------------------------------|
| device-bind     | /dev/zero and /dev/urandom bind-mounted over two listed |
|                 | regular files (unshare -m; skipped where not allowed)   |
| device-swap     | listed symlinks to files turned into symlinks to        |
|                 | /dev/zero and /dev/urandom after the first open         |
| grow-past-open  | files appended to from their open (held there by        |
|                 | strace) until the run ends                              |
| nonblock-stdout | stdout a 4 KiB pipe set O_NONBLOCK, its reader late     |
| signal-summary  | SIGTERM, SIGINT, SIGHUP while Parse.Cfg's temporary     |
|                 | file is synced (the sync held there by strace)          |
| nofile          | RLIMIT_NOFILE 20 and 16 with 300 files of 216 KiB and   |
|                 | more (4 counted in byte ranges)                         |
| cfg-attributes  | Parse.Cfg of mode 640 owned by someone else, run as     |
|                 | root and as an unprivileged user (setpriv)              |

Conditions that need a tool or a privilege the machine lacks print SKIP and
exit 77.
"""

import fcntl
import glob
import os
import shutil
import signal
import stat
import subprocess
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
HANG_GUARD = 120
BEFORE = b"subs=before\r\n"


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def small_files(in_dir, n, prefix="f"):
    """|n| small files; returns name -> line count."""
    counts = {}
    for i in range(n):
        data = b"line %d\n" % i * (i % 7) + (b"tail" if i % 2 else b"")
        name = "%s%04d" % (prefix, i)
        write(os.path.join(in_dir, name), data)
        counts[name] = testlib.count_lines(data, BOM)
    return counts


def start(cmd, stdout, stderr=subprocess.PIPE, preexec=None):
    return subprocess.Popen(cmd, stdout=stdout, stderr=stderr,
                            stdin=subprocess.DEVNULL,
                            env=rel_common.environment(LOC),
                            preexec_fn=preexec, start_new_session=True)


def finish(proc, timeout=HANG_GUARD):
    """Waits for |proc|; (returncode, stdout, stderr, hung)."""
    try:
        out, err = proc.communicate(timeout=timeout)
        return proc.returncode, out or b"", err or b"", False
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        out, err = proc.communicate()
        return proc.returncode, out or b"", err or b"", True


def read_cfg(work):
    try:
        with open(os.path.join(work, "Parse.Cfg"), "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def check_run(chk, where, rc, out, err, hung, work, counts, failing,
              reason=rel_common.NOT_REGULAR, in_dir=None):
    """The run ended; every file of |counts| not in |failing| is counted
    right; those of |failing| have their open-failure line with |reason|;
    the verdict, Parse.Cfg and WORK_DIR follow."""
    chk.check(not hung, "%s: the run did not end" % where)
    o = rel_common.Output(out, CODEC)
    chk.check(err == o.expected_stderr(), "%s: stderr %r" % (where, err[:300]))
    for p in o.all_problems():
        chk.check(False, "%s: %s" % (where, p))
    by_name = {shown: number for number, shown in o.starts.items()}
    total = 0
    failed = 0
    for name, want in counts.items():
        number = by_name.get(name)
        if not chk.check(number is not None, "%s: %s has no start line" %
                         (where, name)):
            continue
        if name in failing:
            fail = o.open_failures.get(number)
            if fail is not None:
                failed += 1
                chk.check(fail[1] == reason and (
                    in_dir is None or fail[0] == os.path.join(in_dir, name)),
                          "%s: %s failure line %r" % (where, name, fail))
                continue
            if failing[name] == "must fail":
                chk.check(False, "%s: %s was not refused: %r" %
                          (where, name, o.done.get(number)))
                continue
        done = o.done.get(number)
        chk.check(done == (want, 0, 0), "%s: %s counted %r, expected %d" %
                  (where, name, done, want))
        total += want
    if failed:
        chk.check(rc == 1 and o.failed_last and o.total is None,
                  "%s: %d files refused but rc %d, last line %r" %
                  (where, failed, rc, o.lines[-1:]))
        chk.check(read_cfg(work) == BEFORE, "%s: Parse.Cfg became %r" %
                  (where, read_cfg(work)))
    else:
        chk.check(rc == 0 and o.success and o.total == total,
                  "%s: rc %d, total %r, expected %d" %
                  (where, rc, o.total, total))
        chk.check(read_cfg(work) == b"subs=%d\r\n" % total,
                  "%s: Parse.Cfg %r" % (where, read_cfg(work)))
    chk.check(sorted(os.listdir(work)) == ["Parse.Cfg"],
              "%s: WORK_DIR holds %r" % (where, os.listdir(work)))
    return failed


def fresh_run_dirs(root):
    in_dir = rel_common.fresh_dir(root, "in")
    work = rel_common.fresh_dir(root, "work")
    write(os.path.join(work, "Parse.Cfg"), BEFORE)
    return in_dir, work


# ---------------------------------------------------------------------------


def device_bind(chk, binary, root):
    """The listing sees regular files (their directory entries say so); the
    open finds the devices mounted over them."""
    if shutil.which("unshare") is None:
        rel_common.skip("no unshare")
    probe = subprocess.run(["unshare", "-m", "--propagation", "private",
                            "true"], capture_output=True)
    if probe.returncode != 0:
        rel_common.skip("unshare -m not allowed: %r" % probe.stderr[:200])
    in_dir, work = fresh_run_dirs(root)
    counts = small_files(in_dir, 40)
    failing = {"f0003": "must fail", "f0017": "must fail"}
    script = ('mount --bind /dev/zero "$1/f0003" && '
              'mount --bind /dev/urandom "$1/f0017" && '
              'shift && exec "$@"')
    cmd = ["unshare", "-m", "--propagation", "private", "sh", "-c", script,
           "sh", in_dir, binary, in_dir, work]
    rc, out, err, hung = finish(start(cmd, subprocess.PIPE))
    if rc != 0 and b"mount" in err:
        rel_common.skip("bind mount not allowed: %r" % err[:200])
    failed = check_run(chk, "device-bind", rc, out, err, hung, work, counts,
                       failing, in_dir=in_dir)
    print("device-bind: %d files, 2 devices mounted over listed files, %d "
          "refused; rc %d" % (len(counts), failed, rc), flush=True)


def device_swap(chk, binary, root):
    """Symlinks to files, a third of them turned into symlinks to devices
    once the run has opened its first file (after the listing)."""
    in_dir, work = fresh_run_dirs(root)
    data_dir = rel_common.fresh_dir(root, "data")
    side = rel_common.fresh_dir(root, "side")
    counts = small_files(data_dir, 3000)
    for name in counts:
        os.symlink(os.path.join(data_dir, name), os.path.join(in_dir, name))
    victims = sorted(counts)[::3]
    failing = {name: "may fail" for name in victims}

    def attack(pid):
        from faults import wait_until_open
        wait_until_open(pid, data_dir, prefix=True)
        for k, name in enumerate(victims):
            link = os.path.join(side, "l%d" % k)
            os.symlink("/dev/zero" if k % 2 else "/dev/urandom", link)
            os.rename(link, os.path.join(in_dir, name))

    proc = start([binary, in_dir, work], subprocess.PIPE)
    t = threading.Thread(target=attack, args=(proc.pid,), daemon=True)
    t.start()
    rc, out, err, hung = finish(proc)
    t.join()
    failed = check_run(chk, "device-swap", rc, out, err, hung, work, counts,
                       failing, in_dir=in_dir)
    print("device-swap: %d files, %d swapped to devices after the first "
          "open: %d refused, %d counted as before; rc %d" %
          (len(counts), len(victims), failed, len(victims) - failed, rc),
          flush=True)


# read and pread64 by machine.
READ_CALLS = {"x86_64": ("0", "17"), "aarch64": ("63", "67")}


def children_of(tracer):
    """The pids of the children of every thread of |tracer|; None once it
    has ended."""
    try:
        tasks = os.listdir("/proc/%d/task" % tracer)
    except OSError:
        return None
    children = []
    for task in tasks:
        try:
            with open("/proc/%d/task/%s/children" % (tracer, task)) as f:
                children += [int(c) for c in f.read().split()]
        except OSError:
            continue
    return children


def thread_syscalls(pid):
    """For each thread of |pid|, the fields of /proc/.../syscall: the
    number of the call it is in, then its arguments in hex."""
    calls = []
    try:
        for tid in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/syscall" % (pid, tid)) as f:
                calls.append(f.read().split())
    except OSError:
        pass
    return calls


def wait_for_held_read(tracer, path, timeout=60):
    """Waits until a thread of the process that |tracer| (strace) runs is
    in a read of |path|: strace holds the first one. False if none came."""
    calls = READ_CALLS[os.uname().machine]
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        children = children_of(tracer)
        if children is None:
            return False
        for pid in children:
            try:
                fds = {os.readlink("/proc/%d/fd/%s" % (pid, fd)): int(fd)
                       for fd in os.listdir("/proc/%d/fd" % pid)}
            except OSError:
                continue
            fd = fds.get(path)
            if fd is None:
                continue
            if any(len(fields) > 1 and fields[0] in calls and
                   int(fields[1], 16) == fd for fields in thread_syscalls(pid)):
                return True
        time.sleep(0.001)
    return False


def grow_past_open(chk, binary, root):
    """The first read of each grown file is held for 0.4 s by strace, while
    a writer appends lines from the open on until the run ends: the count
    is the one the file had when it was opened."""
    if shutil.which("strace") is None:
        rel_common.skip("no strace")
    if os.uname().machine not in READ_CALLS:
        rel_common.skip("read system call numbers unknown here")
    for size, what in ((2 << 20, "whole"), (12 << 20, "ranges")):
        in_dir, work = fresh_run_dirs(root)
        big = os.path.join(in_dir, "big")
        data = b"0123456789abcde\n" * (size // 16)
        write(big, data)
        counts = small_files(in_dir, 5)
        counts["big"] = testlib.count_lines(data, BOM)
        stop = threading.Event()
        appended = {"bytes": 0}

        def writer(pid):
            # Only once a read of the file is held: its size was taken.
            if not wait_for_held_read(pid, big):
                return
            chunk = b"appended line\n" * 4096
            with open(big, "ab") as f:
                # Bounded, so that a reader that follows the end still ends.
                while not stop.is_set() and appended["bytes"] < (128 << 20):
                    f.write(chunk)
                    f.flush()
                    appended["bytes"] += len(chunk)

        cmd = ["strace", "-f", "-qq", "-o", "/dev/null", "-P", big, "-e",
               "trace=read,pread64", "-e",
               "inject=read,pread64:delay_enter=400000:when=1", binary,
               in_dir, work]
        proc = start(cmd, subprocess.PIPE)
        t = threading.Thread(target=writer, args=(proc.pid,), daemon=True)
        t.start()
        rc, out, err, hung = finish(proc)
        stop.set()
        t.join()
        if rc != 0 and b"ptrace" in err:
            rel_common.skip("ptrace not allowed: %r" % err[:200])
        where = "grow-past-open %s" % what
        check_run(chk, where, rc, out, err, hung, work, counts, {})
        chk.check(appended["bytes"] > 0, "%s: nothing was appended" % where)
        print("%s: %d lines at the open, %d bytes appended while it was "
              "read; rc %d" % (where, counts["big"], appended["bytes"], rc),
              flush=True)


def nonblock_stdout(chk, binary, root):
    """The output goes into a 4 KiB pipe that the parent set O_NONBLOCK;
    its reader starts late and reads a little at a time."""
    in_dir, work = fresh_run_dirs(root)
    counts = small_files(in_dir, 600)
    r, w = os.pipe()
    try:
        fcntl.fcntl(w, fcntl.F_SETPIPE_SZ, 4096)
    except (AttributeError, OSError):
        pass
    os.set_blocking(w, False)
    proc = start([binary, in_dir, work], w)
    os.close(w)
    chunks = []

    def reader():
        time.sleep(0.3)
        while True:
            b = os.read(r, 1000)
            if not b:
                return
            chunks.append(b)
            time.sleep(0.0005)

    t = threading.Thread(target=reader, daemon=True)
    t.start()
    rc, _, err, hung = finish(proc)
    t.join(HANG_GUARD)
    os.close(r)
    out = b"".join(chunks)
    check_run(chk, "nonblock-stdout", rc, out, err, hung, work, counts, {})
    print("nonblock-stdout: %d files, %d bytes through a non-blocking pipe "
          "read late; rc %d" % (len(counts), len(out), rc), flush=True)


# fsync by machine.
FSYNC_CALLS = {"x86_64": "74", "aarch64": "82"}


def in_fsync_of(pid, path):
    """Whether a thread of |pid| is in fsync (held there by strace) of the
    file |path|: the directory is synced after the rename too, and a signal
    then comes too late."""
    call = FSYNC_CALLS[os.uname().machine]
    for fields in thread_syscalls(pid):
        if len(fields) < 2 or fields[0] != call:
            continue
        try:
            target = os.readlink("/proc/%d/fd/%d" % (pid, int(fields[1], 16)))
        except (OSError, ValueError):
            continue
        if target == path:
            return True
    return False


def program_under(tracer, binary, timeout=10.0):
    """The pid of the child of |tracer| that runs |binary|: strace forks
    probes of its own besides the program, so the first child may be one
    of those."""
    want = os.path.realpath(binary)
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        children = children_of(tracer)
        if children is None:
            return None
        for child in children:
            try:
                if os.path.realpath("/proc/%d/exe" % child) == want:
                    return child
            except OSError:
                pass
        time.sleep(0.0002)
    return None


TERMINATION_SIGNALS = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)


def default_termination_signals():
    """For the child: the termination signals at their default action. A
    runner started by nohup or as a background job of a script ignores
    SIGHUP or SIGINT, the child would inherit that, and the program keeps
    a signal it was started with ignored."""
    for sig in TERMINATION_SIGNALS:
        signal.signal(sig, signal.SIG_DFL)


def signal_summary(chk, binary, root):
    """Each termination signal arrives while the temporary Parse.Cfg is
    synced (strace holds the fsync for 3 s): the process ends by that
    signal, the old Parse.Cfg stays and no temporary file is left."""
    if shutil.which("strace") is None:
        rel_common.skip("no strace")
    for sig in TERMINATION_SIGNALS:
        in_dir, work = fresh_run_dirs(root)
        small_files(in_dir, 20)
        cmd = ["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync",
               "-e", "inject=fsync:delay_enter=3000000", binary, in_dir, work]
        proc = start(cmd, subprocess.PIPE,
                     preexec=default_termination_signals)
        pid = None
        seen = None
        held = False
        deadline = time.monotonic() + HANG_GUARD
        while seen is None and proc.poll() is None and \
                time.monotonic() < deadline:
            tmp = glob.glob(os.path.join(work, "Parse.Cfg.tmp.*"))
            if tmp:
                seen = tmp[0]
                break
            time.sleep(0.002)
        if seen is not None:
            pid = program_under(proc.pid, binary)
            # The signal goes only once the program is held in the sync of
            # the temporary file, so that it cannot come after the rename.
            while pid and proc.poll() is None and \
                    time.monotonic() < deadline:
                held = in_fsync_of(pid, os.path.realpath(seen))
                if held:
                    break
                time.sleep(0.001)
            if held:
                os.kill(pid, sig)
        rc, out, err, hung = finish(proc)
        if rc != 0 and b"ptrace" in err:
            rel_common.skip("ptrace not allowed: %r" % err[:200])
        where = "signal-summary %s" % signal.Signals(sig).name
        chk.check(not hung, "%s: the run did not end" % where)
        chk.check(seen is not None and pid, "%s: the temporary file was "
                  "never seen" % where)
        chk.check(held, "%s: the sync of the temporary file was never seen" %
                  where)
        chk.check(rc == -sig, "%s: exit status %r, expected killed by the "
                  "signal" % (where, rc))
        chk.check(sorted(os.listdir(work)) == ["Parse.Cfg"],
                  "%s: WORK_DIR holds %r" % (where, os.listdir(work)))
        chk.check(read_cfg(work) == BEFORE, "%s: Parse.Cfg became %r" %
                  (where, read_cfg(work)))
        print("%s: signal sent while %s was synced; rc %r, WORK_DIR %r" %
              (where, seen and os.path.basename(seen), rc,
               sorted(os.listdir(work))), flush=True)


def nofile(chk, binary, root):
    """300 files, 4 of them large enough to be counted in byte ranges, under
    a low RLIMIT_NOFILE: no "Too many open files", the input files open at
    once stay under the limit."""
    for limit in (20, 16):
        in_dir, work = fresh_run_dirs(root)
        counts = {}
        # Big enough (216 KiB) that every worker holds its file for a while.
        for i in range(296):
            data = b"some line of text\n" * (12000 + i)
            name = "f%04d" % i
            write(os.path.join(in_dir, name), data)
            counts[name] = testlib.count_lines(data, BOM)
        for i in range(4):
            data = b"ranged line\n" * ((6 << 20) // 12 + i)
            name = "big%d" % i
            write(os.path.join(in_dir, name), data)
            counts[name] = testlib.count_lines(data, BOM)
        res = rel_common.run(binary, in_dir, work, LOC, timeout=HANG_GUARD,
                             watch_dir=in_dir, nofile=limit)
        where = "nofile %d" % limit
        check_run(chk, where, res.rc, res.stdout, res.stderr, res.hung, work,
                  counts, {})
        chk.check(0 < res.peak_open < limit, "%s: %d input files open at "
                  "once" % (where, res.peak_open))
        print("%s: %d files, at most %d input files open at once over %d "
              "samples; rc %d" % (where, len(counts), res.peak_open,
                                  res.samples, res.rc), flush=True)


def cfg_attributes(chk, binary, root):
    """An existing Parse.Cfg of mode 640 owned by 4321:8765: as root the
    new file is the same; as an unprivileged user (setpriv, in a directory
    it may write) the mode stays and the owner is the runner. Run without
    root, the old file is the runner's and only the mode is checked."""
    root_run = os.geteuid() == 0
    # Without root the old file cannot be given away: only its mode is
    # shown to be kept.
    old_owner = (4321, 8765) if root_run else (os.geteuid(), os.getegid())
    cases = [("root" if root_run else "runner", None, old_owner)]
    if root_run and shutil.which("setpriv"):
        cases.append(("nobody", ["setpriv", "--reuid", "65534", "--regid",
                                 "65534", "--clear-groups"], (65534, 65534)))
    for who, prefix, owner in cases:
        base = tempfile.mkdtemp(prefix="subscount-attr-", dir="/tmp")
        os.chmod(base, 0o755)
        in_dir = os.path.join(base, "in")
        work = os.path.join(base, "work")
        os.mkdir(in_dir, 0o755)
        os.mkdir(work, 0o777)
        os.chmod(work, 0o777)
        counts = small_files(in_dir, 10)
        for name in counts:
            os.chmod(os.path.join(in_dir, name), 0o644)
        cfg = os.path.join(work, "Parse.Cfg")
        write(cfg, BEFORE)
        os.chown(cfg, *old_owner)
        os.chmod(cfg, 0o640)
        cmd = [binary, in_dir, work]
        if prefix is not None:
            if subprocess.run(prefix + [binary, "--version"],
                              capture_output=True).returncode != 0:
                print("cfg-attributes: %s cannot run the program here; "
                      "left out" % who, flush=True)
                shutil.rmtree(base)
                continue
            # The unprivileged user may replace the file in the directory
            # but not read it: the old file is never read, only its status.
            cmd = prefix + cmd
        rc, out, err, hung = finish(start(cmd, subprocess.PIPE))
        where = "cfg-attributes %s" % who
        total = sum(counts.values())
        chk.check(not hung and rc == 0 and err == b"",
                  "%s: rc %d, stderr %r" % (where, rc, err[:300]))
        st = os.stat(cfg)
        chk.check(stat.S_IMODE(st.st_mode) == 0o640, "%s: mode %o" %
                  (where, stat.S_IMODE(st.st_mode)))
        chk.check((st.st_uid, st.st_gid) == owner, "%s: owner %d:%d, "
                  "expected %d:%d" % ((where, st.st_uid, st.st_gid) + owner))
        with open(cfg, "rb") as f:
            got = f.read()
        chk.check(got == b"subs=%d\r\n" % total, "%s: Parse.Cfg %r" %
                  (where, got))
        chk.check(os.listdir(work) == ["Parse.Cfg"], "%s: WORK_DIR holds %r"
                  % (where, os.listdir(work)))
        print("%s: old Parse.Cfg 640 %d:%d, new %o %d:%d; rc %d" %
              ((where,) + old_owner +
               (stat.S_IMODE(st.st_mode), st.st_uid, st.st_gid, rc)),
              flush=True)
        shutil.rmtree(base)


CONDITIONS = {
    "device-bind": device_bind,
    "device-swap": device_swap,
    "grow-past-open": grow_past_open,
    "nonblock-stdout": nonblock_stdout,
    "signal-summary": signal_summary,
    "nofile": nofile,
    "cfg-attributes": cfg_attributes,
}


def main(argv):
    if len(argv) != 3 or argv[2] not in CONDITIONS:
        raise SystemExit(__doc__)
    binary, condition = os.path.abspath(argv[1]), argv[2]
    root = tempfile.mkdtemp(prefix="subscount-hostile-",
                            dir=rel_common.scratch_base())
    chk = rel_common.Checker("hostile %s" % condition)
    try:
        CONDITIONS[condition](chk, binary, root)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return chk.finish()


if __name__ == "__main__":
    sys.exit(main(sys.argv))

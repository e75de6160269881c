"""Helpers of the reliability suites: a parser of the program's console
output and a runner that watches the running program (open files, peak
memory) from outside. The reference line counter, the locale probe and
the result type are shared with the end-to-end suite:
tests/common/subscount_testlib.py, which the suites' scripts put on
sys.path.
"""

import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

import subscount_testlib as testlib

# The locales the suites run under; the corpus manifest holds a count for
# each.
LOCALES = ("C.UTF-8", "zh_CN.GBK")


# ---------------------------------------------------------------------------
# Console output.

# The program's fixed texts, as report/messages.cpp has them.
_TEXTS = testlib.fixed_texts()
TXT_BANNER = _TEXTS["kBanner"]
TXT_JOB_START = _TEXTS["kJobStart"]
TXT_JOB_START_END = _TEXTS["kJobStartEnd"]
TXT_JOB_DONE = _TEXTS["kJobDone"]
TXT_VALID = _TEXTS["kJobValid"]
TXT_ERRORS = _TEXTS["kJobErrors"]
TXT_IGNORED = _TEXTS["kJobIgnored"]
TXT_TOTAL_PREFIX = _TEXTS["kTotalPrefix"]
TXT_TOTAL_SUFFIX = _TEXTS["kTotalSuffix"]
TXT_SUCCESS = _TEXTS["kSuccess"]
TXT_PROCESSING_ERROR = _TEXTS["kProcessingError"]
TXT_DURATION_PREFIX = _TEXTS["kDurationPrefix"]
# The reason of the failure line of a listed file that is no longer a
# regular file when it is opened.
NOT_REGULAR = _TEXTS["kNotRegularFile"]


def _stub_form(text):
    # A code page without tables writes '?' for every non-ASCII character.
    return "".join(c if ord(c) < 0x80 else "?" for c in text)


class Output:
    """The console output of one run, cut into lines and classified."""

    def __init__(self, data, codec):
        self.problems = []
        # Job lines that are neither a start, a finish nor an open failure:
        # a problem unless the caller expects such a failure.
        self.problems_if_strict = []
        self.raw = data
        if data and not data.endswith(b"\r\n"):
            self.problems.append("output does not end with CR LF")
        self.lines = [p.decode(codec, errors="replace")
                      for p in testlib.crlf_lines(data)]
        self.stub_texts = False
        if len(self.lines) >= 2 and self.lines[1] != TXT_BANNER:
            if self.lines[1] == _stub_form(TXT_BANNER):
                # The code-page layer is not in yet: fixed Chinese texts
                # come out as '?'. Match them in that form.
                self.stub_texts = True
            else:
                self.problems.append("second line is not the banner: %r" %
                                     self.lines[1])
        t = self._t
        self.re_start = re.compile(
            r"#(\d+)%s(.*)%s" % (t(TXT_JOB_START), t(TXT_JOB_START_END)),
            re.S)
        self.re_done = re.compile(
            r"#(\d+)%s(\d+)%s(\d+)%s(\d+)%s" %
            (t(TXT_JOB_DONE), t(TXT_VALID), t(TXT_ERRORS), t(TXT_IGNORED)))
        self.re_open = re.compile(r'#(\d+):Cannot open file "(.*)"\. (.+)',
                                  re.S)
        # Any other line a job writes: "#N:" and a message.
        self.re_job_error = re.compile(r"#(\d+):(.+)", re.S)
        self.re_total = re.compile(r"%s(\d+)%s" %
                                   (t(TXT_TOTAL_PREFIX), t(TXT_TOTAL_SUFFIX)))
        self.starts = {}  # task number -> displayed name
        self.done = {}  # task number -> (valid, errors, ignored)
        self.open_failures = {}  # task number -> (path, reason)
        self.job_errors = {}  # task number -> message of another job line
        self.total = None
        self.success = False
        self.failed_last = False
        self._classify()

    def all_problems(self):
        return self.problems + self.problems_if_strict

    def expected_stderr(self):
        """What stderr says after this output: nothing after a success;
        after a run whose files failed, how many of how many (the jobs
        whose failure line is on stdout, of all that started)."""
        if not self.failed_last:
            return b""
        failed = len(self.open_failures) + len(
            set(self.job_errors) - set(self.done))
        files = len(self.starts | self.open_failures)
        return ("subscount: %d of %d files failed; Parse.Cfg was not "
                "written\n" % (failed, files)).encode()

    def _t(self, text):
        return re.escape(_stub_form(text) if self.stub_texts else text)

    def text(self, text):
        return _stub_form(text) if self.stub_texts else text

    def _note_once(self, table, number, value, what):
        if number in table:
            self.problems.append("task #%d has two %s lines" % (number, what))
        table[number] = value

    def _classify(self):
        lines = self.lines
        if len(lines) < 2:
            self.problems.append("fewer than two output lines")
            return
        body = lines[2:]
        self.failed_last = bool(body) and body[-1] == self.text(
            TXT_PROCESSING_ERROR)
        tail_start = len(body)
        for i, line in enumerate(body):
            m = self.re_start.fullmatch(line)
            if m:
                self._note_once(self.starts, int(m.group(1)), m.group(2),
                                "start")
                continue
            m = self.re_done.fullmatch(line)
            if m:
                self._note_once(self.done, int(m.group(1)),
                                (int(m.group(2)), int(m.group(3)),
                                 int(m.group(4))), "finish")
                continue
            m = self.re_open.fullmatch(line)
            if m:
                self._note_once(self.open_failures, int(m.group(1)),
                                (m.group(2), m.group(3)), "open-failure")
                continue
            m = self.re_job_error.fullmatch(line)
            if m and int(m.group(1)) in self.starts:
                self._note_once(self.job_errors, int(m.group(1)),
                                m.group(2), "error")
                self.problems_if_strict.append("task #%s wrote %r" %
                                               (m.group(1), line))
                continue
            tail_start = i
            break
        tail = body[tail_start:]
        if self.failed_last:
            if len(tail) != 1:
                self.problems.append("lines between the job lines and the "
                                     "failure: %r" % tail[:-1])
        elif tail:
            m = self.re_total.fullmatch(tail[0])
            if m:
                self.total = int(m.group(1))
            if (len(tail) == 4 and m and tail[1] == self.text(TXT_SUCCESS) and
                    tail[2].startswith(self.text(TXT_DURATION_PREFIX))):
                self.success = True
            else:
                self.problems.append("unexpected tail or broken job line: "
                                     "%r" % tail[:5])
        else:
            self.problems.append("output ends after the job lines")
        for number in self.done:
            if number not in self.starts:
                self.problems.append("task #%d finished without a start line"
                                     % number)
        for number in list(self.open_failures) + list(self.job_errors):
            if number not in self.starts:
                self.problems.append("task #%d failed without a start line" %
                                     number)
        for number in self.starts:
            ends = ((number in self.done) + (number in self.open_failures) +
                    (number in self.job_errors))
            if ends != 1:
                self.problems.append("task #%d has %d end lines" %
                                     (number, ends))


# ---------------------------------------------------------------------------
# Running the program.


def environment(locale):
    env = {k: v for k, v in os.environ.items()
           if not (k.startswith("LC_") or k in ("LANG", "LANGUAGE"))}
    env["LC_ALL"] = locale
    return env


def processors():
    return len(os.sched_getaffinity(0))


def _open_fds_into(pid, prefix):
    """Number of |pid|'s descriptors that point below |prefix|, or None
    once the process is gone."""
    fd_dir = "/proc/%d/fd" % pid
    try:
        names = os.listdir(fd_dir)
    except OSError:
        return None
    n = 0
    for name in names:
        try:
            target = os.readlink(os.path.join(fd_dir, name))
        except OSError:
            continue
        if target.startswith(prefix):
            n += 1
    return n


TIME = "/usr/bin/time"


def _child_of(pid, timeout=10.0):
    """The first child of |pid|, or None if it has none (it ended)."""
    path = "/proc/%d/task/%d/children" % (pid, pid)
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            with open(path) as f:
                found = f.read().split()
        except OSError:
            return None
        if found:
            return int(found[0])
        time.sleep(0.0002)
    return None


def take_output(out_path):
    """The bytes a run wrote to |out_path| (stdout) and |out_path|.err
    (stderr); both files are removed."""
    with open(out_path, "rb") as f:
        stdout = f.read()
    with open(out_path + ".err", "rb") as f:
        stderr = f.read()
    os.unlink(out_path)
    os.unlink(out_path + ".err")
    return stdout, stderr


def run(binary, in_dir, work_dir, locale, timeout, watch_dir=None,
        nofile=None, cpus=None, stdout_path=None, on_start=None):
    """Runs the program and waits for it.

    watch_dir: sample /proc/PID/fd and record how many descriptors point
    into that directory. nofile: soft and hard RLIMIT_NOFILE for the child.
    cpus: the child's affinity mask. on_start(pid): called once the child
    runs. A run still going after |timeout| seconds is killed and reported
    as hung (a hang guard, not a speed check).

    Peak RSS comes from /usr/bin/time when it is there: a child forked from
    this Python process would otherwise report this process's RSS as its own
    when that is larger (the high-water mark survives exec).
    """
    if stdout_path is None:
        fd, stdout_path = tempfile.mkstemp(prefix="subscount-out-",
                                           dir=scratch_base())
        os.close(fd)
    out_path = os.path.abspath(stdout_path)
    rss_path = out_path + ".rss"
    use_time = os.access(TIME, os.X_OK)
    cmd = [binary, in_dir, work_dir]
    if use_time:
        cmd = [TIME, "-f", "%M", "-o", rss_path] + cmd

    def preexec():
        if nofile is not None:
            resource.setrlimit(resource.RLIMIT_NOFILE, (nofile, nofile))
        if cpus is not None:
            os.sched_setaffinity(0, cpus)

    t0 = time.time()
    with open(out_path, "wb") as out, open(out_path + ".err", "wb") as err:
        proc = subprocess.Popen(cmd, stdout=out, stderr=err,
                                stdin=subprocess.DEVNULL,
                                env=environment(locale), preexec_fn=preexec,
                                start_new_session=True)
    pid = proc.pid
    if use_time:
        pid = _child_of(proc.pid) or proc.pid
    watched = {"samples": 0, "peak_open": 0}
    stop = threading.Event()
    prefix = None
    if watch_dir is not None:
        prefix = os.path.realpath(watch_dir).rstrip("/") + "/"

    def sampler():
        while not stop.is_set():
            n = _open_fds_into(pid, prefix)
            if n is None:
                return
            watched["samples"] += 1
            watched["peak_open"] = max(watched["peak_open"], n)

    thread = None
    if prefix is not None:
        thread = threading.Thread(target=sampler, daemon=True)
        thread.start()
    if on_start is not None:
        on_start(pid)
    deadline = time.monotonic() + timeout
    hung = False
    while True:
        done, status, usage = os.wait4(proc.pid, os.WNOHANG)
        if done == proc.pid:
            break
        if time.monotonic() > deadline:
            hung = True
            os.killpg(proc.pid, signal.SIGKILL)
            done, status, usage = os.wait4(proc.pid, 0)
            break
        time.sleep(0.005)
    t1 = time.time()
    proc.returncode = os.waitstatus_to_exitcode(status)
    stop.set()
    if thread is not None:
        thread.join()
    stdout, stderr = take_output(out_path)
    res = testlib.RunResult(proc.returncode, stdout, stderr, t0, t1,
                            "LC_ALL=%s %s %s %s" % (locale, binary, in_dir,
                                                    work_dir), hung)
    try:
        with open(os.path.join(work_dir, "Parse.Cfg"), "rb") as f:
            res.cfg = f.read()
    except FileNotFoundError:
        pass
    res.samples = watched["samples"]
    res.peak_open = watched["peak_open"]
    res.maxrss_kib = usage.ru_maxrss
    if use_time:
        try:
            with open(rss_path) as f:
                lines = f.read().strip().splitlines()
            res.maxrss_kib = int(lines[-1])
            res.time_notes = "\n".join(lines[:-1])
        except (OSError, ValueError, IndexError):
            pass
        if os.path.exists(rss_path):
            os.unlink(rss_path)
    return res


class Checker:
    """Collects failed expectations and reports them all at the end."""

    def __init__(self, name):
        self.name = name
        self.failures = []
        self.checks = 0

    def check(self, ok, message):
        self.checks += 1
        if not ok:
            self.failures.append(message)
            if len(self.failures) <= 40:
                print("FAIL: %s" % message, flush=True)
        return ok

    def finish(self):
        if len(self.failures) > 40:
            print("... and %d more failures" % (len(self.failures) - 40))
        print("%s: %d checks, %d failed" %
              (self.name, self.checks, len(self.failures)), flush=True)
        return 1 if self.failures else 0


def fresh_dir(base, name):
    path = os.path.join(base, name)
    if os.path.lexists(path):
        shutil.rmtree(path)
    os.makedirs(path)
    return path


def scratch_base():
    """Where suites build their inputs: $SUBSCOUNT_REL_TMP or the system's
    temporary directory."""
    return os.environ.get("SUBSCOUNT_REL_TMP") or os.environ.get(
        "TMPDIR") or "/tmp"


def skip(message):
    print("SKIP: %s" % message, flush=True)
    sys.exit(77)

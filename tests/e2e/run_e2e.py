#!/usr/bin/env python3
"""End-to-end tests of the built subscount binary.

    run_e2e.py --binary PATH [--group NAME ...] [--skip-group NAME ...]
               [-k SUBSTRING] [-v]

Every test builds its own input and work directories under a temporary
directory, runs the binary with a clean environment (TZ=UTC, one locale) and
checks the exit code, the exact stdout bytes, stderr and the state of the work
directory. Expected line counts come from the reference counter in
tests/common/subscount_testlib.py, never from the program.

Exit status: 0 all selected tests passed, 1 some test failed, 77 every
selected test was skipped (CTest SKIP_RETURN_CODE).
"""

import argparse
import base64
import datetime
import errno
import grp
import json
import os
import pty
import pwd
import random
import re
import select
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import time
import tty
import unittest

sys.dont_write_bytecode = True
_HERE = os.path.dirname(os.path.realpath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(_HERE), 'common'))
import subscount_testlib as testlib  # noqa: E402

BINARY = None  # absolute path, set by main()

RUN_TIMEOUT = 60  # seconds before a run counts as hung

SIMD_TARGET = 'SUBSCOUNT_SIMD_TARGET'
# What the clean environment of a run keeps from the suite's own.
PASSED_ON = (SIMD_TARGET, 'QEMU_CPU')


# ---------------------------------------------------------------------------
# Locales
# ---------------------------------------------------------------------------

class Loc:
    def __init__(self, name, time_sep, decimal_sep, how='LC_ALL'):
        self.name = name
        self.encoding = testlib.locale_codec(name)
        self.bom = testlib.input_bom(name)  # skipped at an input's start
        self.time_sep = time_sep
        self.decimal_sep = decimal_sep
        self.how = how  # environment variable that selects the locale

    def env(self):
        env = {'PATH': os.environ.get('PATH', '/usr/bin:/bin'), 'TZ': 'UTC'}
        env[self.how] = self.name
        # The suite runs on one SIMD target when it is asked to
        # (run_per_target.sh), and the program under qemu on the processor
        # chosen for it.
        for name in PASSED_ON:
            if name in os.environ:
                env[name] = os.environ[name]
        return env

    def __repr__(self):
        return f'{self.how}={self.name}'


C_UTF8 = Loc('C.UTF-8', ':', '.')
C_PLAIN = Loc('C', ':', '.')
POSIX = Loc('POSIX', ':', '.')
GBK = Loc('zh_CN.GBK', ':', '.')
FI = Loc('fi_FI.UTF-8', '.', ',')
FI_LANG = Loc('fi_FI.UTF-8', '.', ',', how='LANG')


def require_locale(tc, loc):
    why = testlib.missing_locale(loc.name)
    if why is not None:
        tc.skipTest(why)


# ---------------------------------------------------------------------------
# Fixed console texts
# ---------------------------------------------------------------------------

# As report/messages.cpp has them: the suite states none of them again.
TEXTS = testlib.fixed_texts()
BANNER = TEXTS['kBanner']
JOB_FAILED = TEXTS['kProcessingError']
SUCCESS = TEXTS['kSuccess']
JOB_START = TEXTS['kJobStart']  # ':' and the text before the name
JOB_START_END = TEXTS['kJobStartEnd']
JOB_DONE = TEXTS['kJobDone']  # ':' and the text before the count
DURATION_PREFIX = TEXTS['kDurationPrefix']
DURATION_SUFFIX = TEXTS['kDurationSuffix']


def total_line(n):
    return f"{TEXTS['kTotalPrefix']}{n}{TEXTS['kTotalSuffix']}"


def start_text(name):
    """A job's start line after its '#N'."""
    return f'{JOB_START}{name}{JOB_START_END}'


def finish_text(count):
    """A job's finish line after its '#N', for |count| valid records."""
    return (f"{JOB_DONE}{count}{TEXTS['kJobValid']}0{TEXTS['kJobErrors']}"
            f"0{TEXTS['kJobIgnored']}")


_reasons = {}


def reason_text(loc, err):
    """strerror(err) as the C library gives it in this locale (glibc
    translates it), without a trailing period. Asked of a separate Python
    process, never of the program under test."""
    key = (loc.how, loc.name, err)
    if key not in _reasons:
        code = ('import locale, os, sys; locale.setlocale(locale.LC_ALL, ""); '
                f'sys.stdout.buffer.write(os.strerror({err}).encode("utf-8"))')
        out = subprocess.run([sys.executable, '-c', code], env=loc.env(),
                             capture_output=True, check=True, timeout=30).stdout
        text = out.decode('utf-8')
        _reasons[key] = text[:-1] if text.endswith('.') else text
    return _reasons[key]


def failed_files_line(failed, files):
    """What stderr says after a run in which files failed."""
    return f'subscount: {failed} of {files} files failed; Parse.Cfg was not written\n'


def run_failed_line(message):
    """What stderr says after a run that failed for a reason of its own."""
    return f'subscount: {message}; Parse.Cfg was not written\n'


def write_error_line(err):
    return f'subscount: write error: {reason_text(C_UTF8, err)}\n'


def open_dir_failure(path):
    return f'Cannot open directory "{path}". '


def create_failure(path):
    return f'Cannot create file "{path}". '


# ---------------------------------------------------------------------------
# Running the binary
# ---------------------------------------------------------------------------

_nobody = None


def nobody_ids():
    """(uid, gid) of the unprivileged account, or None."""
    global _nobody
    if _nobody is None:
        try:
            uid = pwd.getpwnam('nobody').pw_uid
            try:
                gid = grp.getgrnam('nogroup').gr_gid
            except KeyError:
                gid = pwd.getpwnam('nobody').pw_gid
            _nobody = (uid, gid)
        except KeyError:
            _nobody = ()
    return _nobody or None


def unprivileged_prefix(tc):
    """Command prefix that makes permission bits count. Skips the test when
    that is impossible."""
    if os.geteuid() != 0:
        return []
    ids = nobody_ids()
    if ids is None or shutil.which('setpriv') is None:
        tc.skipTest('running as root without setpriv or a "nobody" account: '
                    'file permissions cannot be tested')
    prefix = ['setpriv', f'--reuid={ids[0]}', f'--regid={ids[1]}',
              '--clear-groups']
    probe = subprocess.run(prefix + ['test', '-x', BINARY], check=False,
                           timeout=30)
    if probe.returncode != 0:
        tc.skipTest(f'the unprivileged account cannot execute {BINARY}')
    return prefix


def run_prog(args, loc=C_UTF8, cwd=None, prefix=(), stdout=subprocess.PIPE,
             wrapper=None, timeout=RUN_TIMEOUT):
    args = [os.fsencode(a) for a in args]
    if wrapper is not None:
        cmd = list(prefix) + ['bash', '-c', wrapper, BINARY] + args
    else:
        cmd = list(prefix) + [BINARY] + args
    t0 = time.time()
    try:
        p = subprocess.run(cmd, stdout=stdout, stderr=subprocess.PIPE,
                           stdin=subprocess.DEVNULL, cwd=cwd, env=loc.env(),
                           timeout=timeout, check=False)
    except subprocess.TimeoutExpired as e:
        raise AssertionError(f'program hung: no exit within {timeout} s '
                             f'(args {args!r}, {loc!r})') from e
    t1 = time.time()
    return testlib.RunResult(p.returncode, p.stdout or b'', p.stderr or b'',
                             t0, t1, f'{loc!r} {" ".join(map(repr, args))}')


# ---------------------------------------------------------------------------
# Work directory snapshots
# ---------------------------------------------------------------------------

def snapshot(work):
    """Names in the work dir and the state of Parse.Cfg (None: missing,
    'dir': a directory, else its bytes)."""
    try:
        names = set(os.listdir(work))
    except FileNotFoundError:
        return None
    except NotADirectoryError:
        return ('file', open(work, 'rb').read())
    cfg = os.path.join(work, 'Parse.Cfg')
    if os.path.isdir(cfg):
        state = ('dir', tuple(sorted(os.listdir(cfg))))
    elif os.path.exists(cfg):
        with open(cfg, 'rb') as f:
            state = f.read()
    else:
        state = None
    return (names, state)


# ---------------------------------------------------------------------------
# Output checks
# ---------------------------------------------------------------------------

class Expect:
    """Expected jobs: ok maps display name -> line count; failed maps the
    absolute path -> (display name, errno of the reason)."""

    def __init__(self, ok=None, failed=None):
        self.ok = dict(ok or {})
        self.failed = dict(failed or {})

    @property
    def total(self):
        return sum(self.ok.values())

    def __len__(self):
        return len(self.ok) + len(self.failed)


def ts_regex(loc):
    s = re.escape(loc.time_sep.encode(loc.encoding))
    return re.compile(rb'(\d{4})-(\d{2})-(\d{2}) (\d{2})' + s + rb'(\d{2})' + s +
                      rb'(\d{2})\.(\d{3})\Z')


def _job_regexes(enc):
    e = lambda s: re.escape(s.encode(enc))
    num = rb'#([1-9][0-9]*)'
    # A finish line: JOB_DONE, the count, then the rest of finish_text.
    rest = finish_text(0)[len(JOB_DONE) + 1:]
    return (
        re.compile(num + e(JOB_START) + rb'(.*)' + e(JOB_START_END) + rb'\Z',
                   re.S),
        re.compile(num + e(JOB_DONE) + rb'(0|[1-9][0-9]*)' + e(rest) + rb'\Z',
                   re.S),
        re.compile(num + rb':Cannot open file "(.*)"\. (.+)\Z', re.S),
    )


class Checks(unittest.TestCase):
    """Base class with temp dir helpers and the output assertions."""

    # ---- temp trees -------------------------------------------------------
    def tree(self):
        root = os.path.realpath(tempfile.mkdtemp(prefix='e2e-', dir='/tmp'))
        os.chmod(root, 0o755)

        def cleanup():
            for d, dirs, _ in os.walk(root):
                for x in dirs:
                    p = os.path.join(d, x)
                    if not os.path.islink(p):
                        os.chmod(p, 0o755)
            shutil.rmtree(root, ignore_errors=True)
        self.addCleanup(cleanup)
        return root

    def dirs(self, work_mode=None):
        root = self.tree()
        indir = os.path.join(root, 'in')
        work = os.path.join(root, 'work')
        os.mkdir(indir)
        os.mkdir(work)
        if work_mode is not None:
            os.chmod(work, work_mode)
        return root, indir, work

    @staticmethod
    def write_files(d, files):
        for name, data in files.items():
            with open(os.path.join(os.fsencode(d), os.fsencode(name)), 'wb') as f:
                f.write(data)

    # ---- generic helpers ----------------------------------------------------
    def bad(self, r, msg):
        self.fail(msg + r.describe())

    def lines_of(self, r):
        if not r.stdout:
            self.bad(r, 'no output at all')
        if not r.stdout.endswith(b'\r\n'):
            self.bad(r, 'output does not end with CR LF')
        lines = r.lines()
        for i, line in enumerate(lines):
            if b'\r' in line or b'\n' in line:
                self.bad(r, f'line {i + 1} has a stray CR or LF: {line!r}')
        return lines

    def check_timestamp(self, r, line, loc, what):
        m = ts_regex(loc).match(line)
        if not m:
            self.bad(r, f'{what} timestamp {line!r} does not have the form '
                        f'YYYY-MM-DD HH{loc.time_sep}NN{loc.time_sep}SS.zzz')
        y, mo, d, h, mi, s, ms = map(int, m.groups())
        try:
            t = datetime.datetime(y, mo, d, h, mi, s, ms * 1000,
                                  tzinfo=datetime.timezone.utc)
        except ValueError:
            self.bad(r, f'{what} timestamp {line!r} is not a valid date/time')
        # TZ=UTC: the timestamp must be the wall clock of the run
        lo = datetime.datetime.fromtimestamp(r.t0 - 5, datetime.timezone.utc)
        hi = datetime.datetime.fromtimestamp(r.t1 + 5, datetime.timezone.utc)
        if not lo <= t <= hi:
            self.bad(r, f'{what} timestamp {line!r} is not the time of the run '
                        f'({lo.isoformat()} .. {hi.isoformat()}, TZ=UTC)')
        return t

    def check_jobs(self, r, lines, loc, expect):
        """Job lines as a set: numbers 1..n once each, start before finish,
        names and counts as expected."""
        enc = loc.encoding
        start_re, finish_re, fail_re = _job_regexes(enc)
        jobs = {}
        for pos, line in enumerate(lines):
            for kind, rx in (('start', start_re), ('finish', finish_re),
                             ('fail', fail_re)):
                m = rx.match(line)
                if m:
                    n = int(m.group(1))
                    entry = jobs.setdefault(n, {})
                    if kind in entry or (kind != 'start' and
                                         ({'finish', 'fail'} & entry.keys())):
                        self.bad(r, f'task #{n} has more than one '
                                    f'{kind} line: {line!r}')
                    entry[kind] = (pos, m.groups()[1:])
                    break
            else:
                self.bad(r, f'not a job line: {line!r}')
        n = len(expect)
        if set(jobs) != set(range(1, n + 1)):
            self.bad(r, f'task numbers are {sorted(jobs)[:20]}..., expected '
                        f'1..{n} each exactly once')
        got_ok, got_failed = {}, {}
        for num, entry in sorted(jobs.items()):
            name = entry['start'][1][0] if 'start' in entry else None
            if 'finish' in entry:
                if name is None:
                    self.bad(r, f'task #{num} finished without a start line')
                if entry['start'][0] > entry['finish'][0]:
                    self.bad(r, f'task #{num}: finish line before start line')
                if name in got_ok:
                    self.bad(r, f'file {name!r} counted twice')
                got_ok[name] = int(entry['finish'][1][0])
            elif 'fail' in entry:
                path, reason = entry['fail'][1]
                if name is not None and entry['start'][0] > entry['fail'][0]:
                    self.bad(r, f'task #{num}: failure line before start line')
                got_failed[path] = (name, reason)
            else:
                self.bad(r, f'task #{num} has a start line but no finish line')
        want_ok = {k.encode(enc) if isinstance(k, str) else k: v
                   for k, v in expect.ok.items()}
        if got_ok != want_ok:
            missing = {k: v for k, v in want_ok.items() if got_ok.get(k) != v}
            extra = {k: v for k, v in got_ok.items() if want_ok.get(k) != v}
            self.bad(r, f'finished jobs differ.\n  expected but not seen: '
                        f'{dict(list(missing.items())[:20])}\n  seen but not '
                        f'expected: {dict(list(extra.items())[:20])}')
        want_failed = {}
        for path, (name, err) in expect.failed.items():
            want_failed[os.fsencode(path)] = (name.encode(enc),
                                              reason_text(loc, err).encode(enc))
        if set(got_failed) != set(want_failed):
            self.bad(r, f'failed jobs: got paths {sorted(got_failed)}, '
                        f'expected {sorted(want_failed)}')
        for path, (name, reason) in got_failed.items():
            want_name, want_reason = want_failed[path]
            if reason != want_reason:
                self.bad(r, f'failure reason for {path!r}: got {reason!r}, '
                            f'expected {want_reason!r}')
            if name is not None and name != want_name:
                self.bad(r, f'start line of failed {path!r} names {name!r}, '
                            f'expected {want_name!r}')

    # ---- whole runs ---------------------------------------------------------
    def assert_success(self, r, work, expect, before, loc=C_UTF8):
        enc = loc.encoding
        if r.rc != 0:
            self.bad(r, f'exit code {r.rc}, expected 0')
        if r.stderr:
            self.bad(r, 'unexpected output on stderr')
        lines = self.lines_of(r)
        if len(lines) < 6:
            self.bad(r, 'too few lines')
        t_start = self.check_timestamp(r, lines[0], loc, 'start')
        if lines[1] != BANNER.encode(enc):
            self.bad(r, f'line 2 is {lines[1]!r}, expected {BANNER.encode(enc)!r}')
        self.check_jobs(r, lines[2:-4], loc, expect)
        want = total_line(expect.total).encode(enc)
        if lines[-4] != want:
            self.bad(r, f'total line {lines[-4]!r}, expected {want!r}')
        if lines[-3] != SUCCESS.encode(enc):
            self.bad(r, f'line {lines[-3]!r}, expected {SUCCESS.encode(enc)!r}')
        dur = re.compile(re.escape(DURATION_PREFIX.encode(enc)) + rb'(\d+)' +
                         re.escape(loc.decimal_sep.encode(enc)) + rb'(\d\d)' +
                         re.escape(DURATION_SUFFIX.encode(enc)) + rb'\Z')
        m = dur.match(lines[-2])
        if not m:
            self.bad(r, f'duration line {lines[-2]!r} is not '
                        f'"{DURATION_PREFIX}S{loc.decimal_sep}SS{DURATION_SUFFIX}"')
        seconds = int(m.group(1)) + int(m.group(2)) / 100
        if seconds > (r.t1 - r.t0) + 1:
            self.bad(r, f'duration {seconds} s is longer than the whole run')
        t_end = self.check_timestamp(r, lines[-1], loc, 'end')
        if t_end < t_start:
            self.bad(r, 'end timestamp is before the start timestamp')
        names, cfg = snapshot(work)
        want_cfg = f'subs={expect.total}\r\n'.encode('ascii')
        if cfg != want_cfg:
            self.bad(r, f'Parse.Cfg is {cfg!r}, expected {want_cfg!r}')
        if names != before[0] | {'Parse.Cfg'}:
            self.bad(r, f'work dir holds {sorted(names)}, expected '
                        f'{sorted(before[0] | {"Parse.Cfg"})} (left-over files?)')

    def assert_failure(self, r, work, message, expect, before, loc=C_UTF8,
                       jobs='all', reason=None):
        """message: the last line (exact, or followed by the strerror text
        of errno reason).
        jobs: 'all' every expected job line present; 'none' no job line;
        'any' either of the two."""
        enc = loc.encoding
        if r.rc != 1:
            self.bad(r, f'exit code {r.rc}, expected 1')
        want = (message + ('' if reason is None else reason_text(loc, reason)))
        if message == JOB_FAILED:
            said = failed_files_line(len(expect.failed), len(expect))
        else:
            said = run_failed_line(want)
        if r.stderr != said.encode(enc):
            self.bad(r, f'stderr is not {said!r}')
        lines = self.lines_of(r)
        if len(lines) < 3:
            self.bad(r, 'too few lines')
        self.check_timestamp(r, lines[0], loc, 'start')
        if lines[1] != BANNER.encode(enc):
            self.bad(r, f'line 2 is {lines[1]!r}, expected banner')
        want = want.encode(enc)
        if lines[-1] != want:
            self.bad(r, f'last line {lines[-1]!r}, expected {want!r}')
        body = lines[2:-1]
        if jobs == 'none' or (jobs == 'any' and not body):
            if body:
                self.bad(r, f'unexpected lines before the failure: {body[:5]!r}')
        else:
            self.check_jobs(r, body, loc, expect)
        after = snapshot(work)
        if after != before:
            self.bad(r, f'work dir changed by a failed run: before {before!r}, '
                        f'after {after!r}')


# ---------------------------------------------------------------------------
# Shared inputs
# ---------------------------------------------------------------------------

GOLDEN_FILES = {
    'crlf.tsv': b'id\tname\r\n1\talpha\r\n2\tbeta\r\n',
    'nofinal.tsv': b'id\tname\n1\tgamma\n2\tdelta',
    'empty.tsv': b'',
}


def expect_for(files, loc=C_UTF8):
    """Every file counted, by the reference counter under |loc|."""
    return Expect({os.fsdecode(k) if isinstance(k, bytes) else k:
                   testlib.count_lines(v, loc.bom) for k, v in files.items()})


# ---------------------------------------------------------------------------
# golden: exact bytes
# ---------------------------------------------------------------------------

class Golden(Checks):
    def test_reference_counter_itself(self):
        for data, n in [(b'', 0), (b'a', 1), (b'\n', 1), (b'\r', 1),
                        (b'\r\n', 1), (b'\r\r\n', 2), (b'\n\r', 2),
                        (b'a\nb', 2), (b'a\r\nb\r\n', 2)]:
            self.assertEqual(testlib.count_lines(data), n, data)
        bom = testlib.UTF8_BOM
        for data, with_bom, without in [
                (bom, 0, 1), (bom + b'\n', 1, 1), (bom * 2, 1, 1),
                (bom[:2], 1, 1), (b'\n' + bom, 2, 2), (bom + b'\r\n\r', 2, 2)]:
            self.assertEqual(testlib.count_lines(data, bom), with_bom, data)
            self.assertEqual(testlib.count_lines(data), without, data)
        rnd = random.Random(7)
        for _ in range(2000):
            data = bytes(rnd.choice(b'\r\nab') for _ in range(rnd.randrange(12)))
            self.assertEqual(testlib.count_lines_fast(data),
                             testlib.count_lines(data), data)
        # The forms for large and streamed inputs, with and without a mark,
        # against the byte-by-byte count.
        for _ in range(2000):
            data = bytes(rnd.choice(b'\r\na\xef\xbb\xbf')
                         for _ in range(rnd.randrange(12)))
            if rnd.random() < 0.5:
                data = bom + data
            for mark in (b'', bom):
                want = testlib.count_lines(data, mark)
                self.assertEqual(testlib.count_lines_fast(data, mark), want,
                                 data)
                stream = testlib.StreamCounter(mark)
                cuts = sorted(rnd.randrange(len(data) + 1) for _ in range(3))
                for a, b in zip([0] + cuts, cuts + [len(data)]):
                    stream.feed(data[a:b])
                self.assertEqual(stream.count(), want, (data, cuts))

    def golden_run(self, loc, files=GOLDEN_FILES):
        _, indir, work = self.dirs()
        self.write_files(indir, files)
        before = snapshot(work)
        r = run_prog([indir, work], loc)
        expect = expect_for(files, loc)
        self.assert_success(r, work, expect, before, loc)
        return r, expect

    def exact_bytes(self, r, loc, expect):
        """Rebuild the whole expected output from the program's own task
        numbering and timestamps and compare byte for byte."""
        enc = loc.encoding
        lines = r.lines()
        start_re = _job_regexes(enc)[0]
        names = {}
        for line in lines[2:-4]:
            m = start_re.match(line)
            if m:
                names[int(m.group(1))] = m.group(2).decode(enc)
        body = []
        for line in lines[2:-4]:
            n = int(line[1:line.index(b':')])
            if start_re.match(line):
                body.append(f'#{n}{start_text(names[n])}')
            else:
                body.append(f'#{n}{finish_text(expect.ok[names[n]])}')
        text = [lines[0].decode(enc), BANNER] + body + [
            total_line(expect.total), SUCCESS, lines[-2].decode(enc),
            lines[-1].decode(enc)]
        want = ''.join(t + '\r\n' for t in text).encode(enc)
        self.assertEqual(r.stdout, want)

    def test_golden_utf8_locales(self):
        for loc in (C_UTF8, C_PLAIN, POSIX):
            with self.subTest(locale=loc.name):
                r, expect = self.golden_run(loc)
                self.assertEqual(expect.total, 6)
                self.exact_bytes(r, loc, expect)

    def test_output_to_regular_file(self):
        _, indir, work = self.dirs()
        self.write_files(indir, GOLDEN_FILES)
        before = snapshot(work)
        with tempfile.TemporaryFile() as f:
            r = run_prog([indir, work], stdout=f)
            f.seek(0)
            r.stdout = f.read()
        self.assert_success(r, work, expect_for(GOLDEN_FILES), before)

    def test_input_dir_through_symlink(self):
        root, indir, work = self.dirs()
        self.write_files(indir, GOLDEN_FILES)
        os.symlink(indir, os.path.join(root, 'link_in'))
        before = snapshot(work)
        r = run_prog(['link_in', work], cwd=root)
        self.assert_success(r, work, expect_for(GOLDEN_FILES), before)

    def test_output_to_terminal_is_locale_codeset(self):
        run_on_terminal(self, C_UTF8)

    def test_utf8_content_and_bom(self):
        files = {
            '中文.tsv': '姓名\t城市\r\n张三\t北京\r\n李四\t上海'.encode('utf-8'),
            'bom.tsv': b'\xef\xbb\xbf' + 'a\tb\r\n甲\t乙\r\n'.encode('utf-8'),
        }
        r, expect = self.golden_run(C_UTF8, files)
        self.assertEqual(expect.ok, {'中文.tsv': 3, 'bom.tsv': 2})
        self.exact_bytes(r, C_UTF8, expect)


def run_on_terminal(tc, loc):
    """stdout is a terminal (raw pty, so CR LF pass unchanged)."""
    _, indir, work = tc.dirs()
    tc.write_files(indir, GOLDEN_FILES)
    before = snapshot(work)
    r = run_on_pty([indir, work], loc)
    tc.assert_success(r, work, expect_for(GOLDEN_FILES, loc), before, loc)


def run_on_pty(args, loc=C_UTF8):
    """Runs the program with a raw pseudo-terminal as stdout."""
    master, slave = pty.openpty()
    tty.setraw(slave)
    t0 = time.time()
    p = subprocess.Popen([BINARY] + args, stdin=subprocess.DEVNULL,
                         stdout=slave, stderr=subprocess.PIPE, env=loc.env())
    os.close(slave)
    out = b''
    deadline = time.time() + RUN_TIMEOUT
    while time.time() < deadline:
        ready, _, _ = select.select([master], [], [], 1)
        if ready:
            try:
                chunk = os.read(master, 65536)
            except OSError as e:
                if e.errno != errno.EIO:
                    raise
                break
            if not chunk:
                break
            out += chunk
        elif p.poll() is not None:
            break
    os.close(master)
    try:
        err = p.stderr.read()
        p.wait(timeout=10)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()
        raise AssertionError('program hung with a terminal as stdout')
    p.stderr.close()
    return testlib.RunResult(p.returncode, out, err, t0, time.time(),
                             f'{loc!r} {args!r} (terminal)')


# ---------------------------------------------------------------------------
# gbk: zh_CN.GBK
# ---------------------------------------------------------------------------

GBK_FILE = '姓名\t性别\t城市\r\n张三\t男\t北京\r\n李四\t女\t上海\r\n王五\t男\t深圳'.encode('gbk')


class Gbk(Checks):
    def setUp(self):
        require_locale(self, GBK)

    def test_golden_gbk_bytes(self):
        _, indir, work = self.dirs()
        files = dict(GOLDEN_FILES, **{'gbk.tsv': GBK_FILE})
        self.write_files(indir, files)
        before = snapshot(work)
        r = run_prog([indir, work], GBK)
        expect = expect_for(files, GBK)
        self.assertEqual(expect.ok['gbk.tsv'], 4)
        self.assert_success(r, work, expect, before, GBK)
        # the fixed texts must be GBK, not UTF-8 and not '?'
        self.assertIn(f'{BANNER}\r\n'.encode('gbk'), r.stdout)
        self.assertIn(f'{SUCCESS}\r\n'.encode('gbk'), r.stdout)
        self.assertIn(f'{total_line(expect.total)}\r\n'.encode('gbk'),
                      r.stdout)

    def test_gbk_on_terminal(self):
        run_on_terminal(self, GBK)

    def test_gbk_failure_message(self):
        _, indir, work = self.dirs()
        self.write_files(indir, {'a': b'1\n'})
        os.symlink('/nonexistent-target', os.path.join(indir, 'gone'))
        before = snapshot(work)
        r = run_prog([indir, work], GBK)
        expect = Expect({'a': 1}, {os.path.join(indir, 'gone'):
                                   ('gone', errno.ENOENT)})
        self.assert_failure(r, work, JOB_FAILED, expect, before, GBK)

    def test_large_counts_not_grouped(self):
        plain_digits(self, GBK)


def plain_digits(tc, loc):
    """Counts >= 1000 come out as plain digits (no locale grouping)."""
    _, indir, work = tc.dirs()
    files = {'big': b'x\n' * 1234567, 'small': b'y\r\n' * 1001}
    tc.write_files(indir, files)
    before = snapshot(work)
    r = run_prog([indir, work], loc)
    tc.assert_success(r, work, expect_for(files, loc), before, loc)


# ---------------------------------------------------------------------------
# fi: fi_FI.UTF-8
# ---------------------------------------------------------------------------

class Finnish(Checks):
    def setUp(self):
        require_locale(self, FI)

    def test_separators(self):
        for loc in (FI, FI_LANG):
            with self.subTest(locale=repr(loc)):
                _, indir, work = self.dirs()
                self.write_files(indir, GOLDEN_FILES)
                before = snapshot(work)
                r = run_prog([indir, work], loc)
                self.assert_success(r, work, expect_for(GOLDEN_FILES, loc),
                                    before, loc)
                self.assertIn(DURATION_PREFIX.encode('utf-8'), r.stdout)
                self.assertNotRegex(r.stdout, rb'\d\d:\d\d:\d\d')

    def test_large_counts_not_grouped(self):
        plain_digits(self, FI)

    def test_failure_reasons_in_finnish(self):
        root, indir, work = self.dirs()
        self.write_files(indir, {'a': b'1\n2\n'})
        os.symlink(os.path.join(root, 'gone'), os.path.join(indir, 'dangling'))
        before = snapshot(work)
        r = run_prog([indir, work], FI)
        expect = Expect({'a': 2}, {os.path.join(indir, 'dangling'):
                                   ('dangling', errno.ENOENT)})
        self.assert_failure(r, work, JOB_FAILED, expect, before, FI)
        self.assertNotIn(b'No such file', r.stdout)
        r = run_prog([os.path.join(root, 'nope'), work], FI)
        self.assert_failure(r, work, open_dir_failure(os.path.join(root, 'nope')),
                            Expect(), before, FI, jobs='none', reason=errno.ENOENT)


# ---------------------------------------------------------------------------
# endings: line ending table
# ---------------------------------------------------------------------------

def _big_mixed(seed, size):
    rnd = random.Random(seed)
    parts = []
    n = 0
    while n < size:
        line = b'v' * rnd.randrange(0, 40)
        end = rnd.choice([b'\n', b'\r\n', b'\r', b'\r\n', b'\r\r\n'])
        parts.append(line + end)
        n += len(line) + len(end)
    return b''.join(parts)


ENDINGS = [
    # (name, bytes, lines counted by hand)
    ('lf', b'a\nb\n', 2),
    ('crlf', b'a\r\nb\r\n', 2),
    ('lone_cr', b'a\rb\r', 2),
    ('cr_cr_lf', b'a\r\r\n', 2),
    ('lf_cr', b'a\n\rb', 3),
    ('only_breaks', b'\n\r\n\r\r\n\n', 5),
    ('one_lf', b'\n', 1),
    ('one_cr', b'\r', 1),
    ('one_crlf', b'\r\n', 1),
    ('no_final_break', b'a\nb', 2),
    ('one_line_no_break', b'abc', 1),
    ('blank_is_text', b' ', 1),
    ('empty', b'', 0),
    ('crlf_pairs_1000', b'\r\n' * 1000, 1000),
    ('mixed', b'a\nb\r\nc\rd\r\r\ne', 6),
    ('trailing_cr_cr', b'x\r\r', 2),
    ('tabs', b'a\tb\tc\r\n\t\t\r\n', 2),
    ('nul_bytes', b'\x00\n\x00', 2),
    ('utf8_text', '张三\t李四\n王五'.encode('utf-8'), 2),
    ('bom', b'\xef\xbb\xbfa\r\nb', 2),
    ('long_lines', b'x' * 100000 + b'\r\n' + b'y' * 70000, 2),
    ('cr_lf_at_4k', b'z' * 4095 + b'\r\n' + b'z' * 8190 + b'\r\n', 2),
    ('cr_at_64k', b'z' * 65535 + b'\r' + b'z' * 65535 + b'\r\n', 2),
    ('bom_only', testlib.UTF8_BOM, 0),
    ('bom_twice', testlib.UTF8_BOM * 2, 1),
]


class Endings(Checks):
    def test_table(self):
        files = {}
        for name, data, hand in ENDINGS:
            self.assertEqual(testlib.count_lines(data, C_UTF8.bom), hand,
                             f'reference counter on {name}')
            files[name] = data
        _, indir, work = self.dirs()
        self.write_files(indir, files)
        before = snapshot(work)
        r = run_prog([indir, work])
        self.assert_success(r, work, expect_for(files), before)

    def test_each_case_alone(self):
        # one file per run: a count cannot hide behind another file's count
        for name, data, hand in ENDINGS[:16]:
            with self.subTest(case=name):
                _, indir, work = self.dirs()
                self.write_files(indir, {name: data})
                before = snapshot(work)
                r = run_prog([indir, work])
                self.assert_success(r, work, Expect({name: hand}), before)

    def test_big_mixed_files(self):
        # breaks land on every offset of any read buffer
        files = {f'big{i}': _big_mixed(i, 3_000_000) for i in range(3)}
        files['big_cr_only'] = b''.join(b'q' * (i % 97) + b'\r' for i in range(60000))
        files['big_crlf_only'] = b''.join(b'q' * (i % 89) + b'\r\n' for i in range(60000))
        _, indir, work = self.dirs()
        self.write_files(indir, files)
        before = snapshot(work)
        r = run_prog([indir, work])
        self.assert_success(r, work, expect_for(files), before)


# ---------------------------------------------------------------------------
# large: files of tens of MiB, breaks on every power-of-two boundary
# ---------------------------------------------------------------------------

MiB = 1 << 20


def _ranges_file():
    size = 72 * MiB
    buf = bytearray(b'a' * size)
    buf[99:30 * MiB:100] = b'\n' * len(range(99, 30 * MiB, 100))
    buf[30 * MiB - 1] = 0x0A           # then one line of 20 MiB without a break
    dense = range(50 * MiB, 58 * MiB, 2)
    buf[50 * MiB:58 * MiB] = b'\r\n' * len(dense)
    buf[58 * MiB + 76::77] = b'\r' * len(range(58 * MiB + 76, size, 77))
    variants = [b'\r\n', b'\rx', b'\n', b'\r\r\n', b'x\n\r']
    step = 1 << 18
    for i in range(1, size // step):
        off = i * step
        if 30 * MiB - 8 <= off <= 50 * MiB + 8:
            continue  # keep the long line whole
        v = variants[(i + i // 64) % len(variants)]
        buf[off - 1:off - 1 + len(v)] = v  # the break straddles the boundary
    return bytes(buf)


class Large(Checks):
    def test_big_files(self):
        files = {
            'ranges.tsv': _ranges_file(),
            'exact_64MiB': b''.join(b'r' * 999 + b'\n' for _ in range(64 * MiB // 1000))
                           + b'e' * (64 * MiB % 1000),
        }
        self.assertEqual(len(files['exact_64MiB']), 64 * MiB)
        _, indir, work = self.dirs()
        self.write_files(indir, files)
        expect = Expect({k: testlib.count_lines_fast(v, C_UTF8.bom)
                         for k, v in files.items()})
        self.assertGreater(expect.ok['ranges.tsv'], 4_000_000)
        before = snapshot(work)
        r = run_prog([indir, work], timeout=240)
        self.assert_success(r, work, expect, before)


# ---------------------------------------------------------------------------
# listing: what counts as an input file
# ---------------------------------------------------------------------------

class Listing(Checks):
    def test_kinds_of_entries(self):
        root, indir, work = self.dirs()
        counted = {
            'plain.tsv': b'1\n2\n3\n',
            '.hidden': b'h\r\nh\r\n',
            'a 【b】 c.tsv': b'x\ry\r',
            ' leading and trailing ': b'only one',
            '【】': b'1\n2\n3\n4\n',
            '数据表.tsv': b'k\n',
            'L' * 255: b'long\rname\r',
        }
        self.write_files(indir, counted)
        outside = os.path.join(root, 'outside')
        os.mkdir(outside)
        self.write_files(outside, {'target': b'a\nb\nc\nd\ne\n', 'f': b'z\n'})
        os.symlink(os.path.join(outside, 'target'), os.path.join(indir, 'link'))
        os.symlink('plain.tsv', os.path.join(indir, 'rel_link'))
        os.symlink(outside, os.path.join(indir, 'link_to_dir'))
        os.mkdir(os.path.join(indir, 'subdir'))
        self.write_files(os.path.join(indir, 'subdir'), {'inner': b'n\nn\n'})
        os.mkfifo(os.path.join(indir, 'fifo'))
        os.symlink('fifo', os.path.join(indir, 'link_to_fifo'))
        os.symlink('/dev/null', os.path.join(indir, 'link_to_dev_null'))
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.addCleanup(sock.close)
        sock.bind(os.path.join(indir, 'sock'))
        try:
            os.mknod(os.path.join(indir, 'chardev'), 0o666 | stat.S_IFCHR,
                     os.makedev(1, 3))
        except PermissionError:
            print('\n  note: mknod not permitted; device node case covered by '
                  'the symlink to /dev/null only', file=sys.stderr)
        expect = expect_for(counted)
        expect.ok['link'] = 5
        expect.ok['rel_link'] = 3
        before = snapshot(work)
        r = run_prog([indir, work], timeout=30)
        self.assert_success(r, work, expect, before)
        self.assertEqual(expect.total, 3 + 2 + 2 + 1 + 4 + 1 + 2 + 5 + 3)

    def test_invalid_utf8_names(self):
        _, indir, work = self.dirs()
        raw = {
            b'bad\xffname': (b'1\n2\n', 'bad\ufffdname'),
            b'\x80lead': (b'1', '\ufffdlead'),
            b'x\xc3(y': (b'1\r2\r3\r', 'x\ufffd(y'),
            b'tail\xfe': (b'', 'tail\ufffd'),
        }
        self.write_files(indir, {k: v[0] for k, v in raw.items()})
        before = snapshot(work)
        r = run_prog([indir, work])
        expect = Expect({disp: testlib.count_lines(data, C_UTF8.bom)
                         for data, disp in raw.values()})
        self.assert_success(r, work, expect, before)

    def test_format_characters_in_names(self):
        root = self.tree()
        indir = os.path.join(root, 'in%s%n"q')
        os.mkdir(indir)
        files = {'p%s%d%n%%': b'1\n2\n', '{0}{}\\': b'3'}
        self.write_files(indir, files)
        os.symlink('nowhere', os.path.join(indir, 'x%s"'))
        work = os.path.join(root, 'w%s')
        os.mkdir(work)
        before = snapshot(work)
        r = run_prog([indir, work])
        expect = expect_for(files)
        expect.failed[os.path.join(indir, 'x%s"')] = ('x%s"', errno.ENOENT)
        self.assert_failure(r, work, JOB_FAILED, expect, before)
        os.unlink(os.path.join(indir, 'x%s"'))
        r = run_prog([indir, work])
        self.assert_success(r, work, expect_for(files), before)
        missing = os.path.join(root, 'm%s%d')
        r = run_prog([indir, missing])
        self.assert_failure(r, missing, create_failure(os.path.join(missing, 'Parse.Cfg')),
                            expect_for(files), None, jobs='any', reason=errno.ENOENT)

    def test_dangling_symlink_fails_the_run(self):
        # however the input dir is spelled, the path shown is absolute and plain
        for spelling in ('abs', 'in', 'in/', './in/', 'in/../in', 'in//', 'abs/./'):
            with self.subTest(input=spelling):
                root, indir, work = self.dirs()
                good = {'g1': b'a\nb\n', 'g2': b'c\r\n', 'g3': b''}
                self.write_files(indir, good)
                os.symlink(os.path.join(root, 'missing-target'),
                           os.path.join(indir, 'dangling'))
                os.symlink('loop', os.path.join(indir, 'loop'))
                self.write_files(work, {'Parse.Cfg': b'subs=77\r\n'})
                before = snapshot(work)
                arg = {'abs': indir, 'abs/./': indir + '/./'}.get(spelling, spelling)
                r = run_prog([arg, work], cwd=root)
                expect = expect_for(good)
                expect.failed[os.path.join(indir, 'dangling')] = (
                    'dangling', errno.ENOENT)
                expect.failed[os.path.join(indir, 'loop')] = ('loop', errno.ELOOP)
                self.assert_failure(r, work, JOB_FAILED, expect, before)


# ---------------------------------------------------------------------------
# failures: directories, permissions and Parse.Cfg
# ---------------------------------------------------------------------------

class Failures(Checks):
    def test_input_dir_cannot_be_opened(self):
        root = self.tree()
        work = os.path.join(root, 'work')
        os.mkdir(work)
        self.write_files(root, {'plainfile': b'x\n'})
        self.write_files(work, {'Parse.Cfg': b'subs=5\r\n'})
        cases = [
            (os.path.join(root, 'nope'), 'nope', errno.ENOENT),
            (os.path.join(root, 'nope') + '/', 'nope', errno.ENOENT),
            ('nope', 'nope', errno.ENOENT),
            ('nope/', 'nope', errno.ENOENT),
            ('deeper/nope', 'deeper/nope', errno.ENOENT),
            (os.path.join(root, 'plainfile'), 'plainfile', errno.ENOTDIR),
        ]
        for arg, shown, reason in cases:
            with self.subTest(input=arg):
                before = snapshot(work)
                r = run_prog([arg, work], cwd=root)
                self.assert_failure(
                    r, work, open_dir_failure(os.path.join(root, shown)),
                    Expect(), before, jobs='none', reason=reason)

    def test_input_dir_unreadable(self):
        root, indir, work = self.dirs(work_mode=0o777)
        prefix = unprivileged_prefix(self)
        self.write_files(indir, {'a': b'1\n'})
        os.chmod(indir, 0o311)  # searchable, not listable
        before = snapshot(work)
        r = run_prog([indir, work], prefix=prefix)
        self.assert_failure(r, work, open_dir_failure(indir), Expect(), before,
                            jobs='none', reason=errno.EACCES)

    def test_empty_input_dirs(self):
        for extra in ('nothing', 'only_non_files'):
            with self.subTest(content=extra):
                _, indir, work = self.dirs()
                if extra == 'only_non_files':
                    os.mkdir(os.path.join(indir, 'sub'))
                    os.mkfifo(os.path.join(indir, 'pipe'))
                self.write_files(work, {'Parse.Cfg': b'subs=999999\r\n'})
                before = snapshot(work)
                r = run_prog([indir, work], timeout=30)
                self.assert_success(r, work, Expect(), before)

    def test_unreadable_file_among_readable(self):
        root, indir, work = self.dirs(work_mode=0o777)
        prefix = unprivileged_prefix(self)
        good = {f'ok{i}': b'r\n' * i + (b'tail' if i % 2 else b'') for i in range(8)}
        self.write_files(indir, good)
        self.write_files(indir, {'secret': b'1\n2\n'})
        os.chmod(os.path.join(indir, 'secret'), 0)
        self.write_files(work, {'Parse.Cfg': b'subs=42\r\n'})
        os.chmod(os.path.join(work, 'Parse.Cfg'), 0o666)  # the run could change it
        before = snapshot(work)
        r = run_prog([indir, work], prefix=prefix)
        expect = expect_for(good)
        expect.failed[os.path.join(indir, 'secret')] = ('secret', errno.EACCES)
        self.assert_failure(r, work, JOB_FAILED, expect, before)

    def test_work_dir_cannot_take_the_file(self):
        root = self.tree()
        indir = os.path.join(root, 'in')
        os.mkdir(indir)
        files = {'a': b'1\n2\n', 'b': b'3'}
        self.write_files(indir, files)
        os.mkdir(os.path.join(root, 'cfgdir'))
        os.mkdir(os.path.join(root, 'cfgdir', 'Parse.Cfg'))
        self.write_files(os.path.join(root, 'cfgdir'), {'other': b'keep'})
        self.write_files(root, {'afile': b'not a dir'})
        cases = [
            (os.path.join(root, 'nowork'), 'nowork', errno.ENOENT),
            ('nowork', 'nowork', errno.ENOENT),
            ('nowork/', 'nowork', errno.ENOENT),
            (os.path.join(root, 'cfgdir'), 'cfgdir', errno.EISDIR),
            ('cfgdir/', 'cfgdir', errno.EISDIR),
            (os.path.join(root, 'afile'), 'afile', errno.ENOTDIR),
        ]
        for arg, shown, reason in cases:
            with self.subTest(work=arg):
                work = os.path.join(root, shown)
                before = snapshot(work)
                r = run_prog([indir, arg], cwd=root)
                self.assert_failure(
                    r, work, create_failure(os.path.join(root, shown, 'Parse.Cfg')),
                    expect_for(files), before, jobs='any', reason=reason)

    def test_work_dir_read_only(self):
        root, indir, work = self.dirs(work_mode=0o777)
        prefix = unprivileged_prefix(self)
        files = {'a': b'1\n2\n', 'b': b''}
        self.write_files(indir, files)
        for old in (None, b'subs=3\r\n'):
            with self.subTest(old_cfg=old):
                os.chmod(work, 0o777)
                if old is not None:
                    self.write_files(work, {'Parse.Cfg': old})
                    os.chmod(os.path.join(work, 'Parse.Cfg'), 0o444)
                os.chmod(work, 0o555)
                before = snapshot(work)
                r = run_prog([indir, work], prefix=prefix)
                self.assert_failure(
                    r, work, create_failure(os.path.join(work, 'Parse.Cfg')),
                    expect_for(files), before, jobs='any',
                    reason=errno.EACCES)

    def test_overwrite_and_work_dir_spellings(self):
        root = self.tree()
        indir = os.path.join(root, 'in')
        os.mkdir(indir)
        files = {'a': b'1\n2\n3\n'}
        self.write_files(indir, files)
        old = b'subs=123456789012\r\nsome old junk that is longer\r\n'
        for spelling in ('abs', 'abs/', 'rel', 'rel/', './rel'):
            with self.subTest(work=spelling):
                work = os.path.join(root, 'w_' + spelling.replace('/', '_').replace('.', 'd'))
                os.mkdir(work)
                self.write_files(work, {'Parse.Cfg': old, 'unrelated.txt': b'u'})
                base = os.path.basename(work)
                arg = {'abs': work, 'abs/': work + '/', 'rel': base,
                       'rel/': base + '/', './rel': './' + base}[spelling]
                before = snapshot(work)
                r = run_prog([indir, arg], cwd=root)
                self.assert_success(r, work, expect_for(files), before)
                self.assertEqual(open(os.path.join(work, 'unrelated.txt'), 'rb').read(), b'u')

    def test_work_dir_is_input_dir(self):
        # The run's own Parse.Cfg is never an input, however the work
        # directory is spelt, nor a temporary file a killed run left.
        root, indir, _ = self.dirs()
        files = {'a': b'1\n2\n', 'b': b'3\r\n'}
        self.write_files(indir, files)
        self.write_files(indir, {'Parse.Cfg.tmp.123.0': b'subs=9\r\n'})
        before = snapshot(indir)
        r = run_prog([indir, indir])
        self.assert_success(r, indir, expect_for(files), before)
        for work in (indir, indir + '/.', os.path.join(root, 'alias')):
            if work.endswith('alias') and not os.path.exists(work):
                os.symlink(indir, work)
            with self.subTest(work=work):
                before = snapshot(indir)
                r = run_prog([indir, work])
                self.assert_success(r, indir, expect_for(files), before)
        # With -r, a work directory inside the input's tree.
        sub = os.path.join(indir, 'sub')
        os.mkdir(sub)
        self.write_files(sub, {'c': b'1\n'})
        # The input directory's Parse.Cfg, from the runs above, is not
        # this run's own: it is counted.
        tree = dict(files, **{'sub/c': b'1\n', 'Parse.Cfg': b'subs=3\r\n'})
        for _ in range(2):
            before = snapshot(sub)
            r = run_prog(['-r', indir, sub])
            self.assert_success(r, sub, expect_for(tree), before)

    def test_further_arguments_ignored(self):
        _, indir, work = self.dirs()
        files = {'a': b'1\r\n2\r\n'}
        self.write_files(indir, files)
        before = snapshot(work)
        r = run_prog([indir, work, '/nonexistent-third', 'fourth'])
        self.assert_success(r, work, expect_for(files), before)

    def test_second_run_overwrites_own_file(self):
        _, indir, work = self.dirs()
        self.write_files(indir, {f'f{i}': b'x\n' * 40 for i in range(30)})
        before = snapshot(work)
        r = run_prog([indir, work])
        self.assert_success(r, work, expect_for({f'f{i}': b'x\n' * 40 for i in range(30)}), before)
        for i in range(29):
            os.unlink(os.path.join(indir, f'f{i}'))
        before = snapshot(work)
        self.assertEqual(before[1], b'subs=1200\r\n')
        r = run_prog([indir, work])
        self.assert_success(r, work, Expect({'f29': 40}), before)


# ---------------------------------------------------------------------------
# faults: stdout that cannot be written
# ---------------------------------------------------------------------------

class Faults(Checks):
    """Each place the output may go, by format: stdout, stderr, the exit
    status and Parse.Cfg. A reader that closes the pipe ends the output
    quietly and the count is saved; any other write failure says
    "subscount: write error: REASON" and leaves Parse.Cfg alone."""

    # name -> the options that choose the format, and a check of a whole
    # successful output.
    FORMATS = {
        'console': ([], 'check_console'),
        'json': (['--json'], 'check_json'),
    }

    def check_console(self, r, work, files, before):
        self.assert_success(r, work, expect_for(files), before)

    def check_json(self, r, work, files, before):
        if r.rc != 0 or r.stderr:
            self.bad(r, 'expected exit 0 and nothing on stderr')
        events = json_events(self, r)
        ends = {json_bytes(self, e['path']): e['records'] for e in events
                if e['type'] == 'end'}
        self.assertEqual(ends, {k.encode(): testlib.count_lines(v, b'')
                                for k, v in files.items()})
        summary = events[-1]
        total = expect_for(files).total
        self.assertEqual((summary['type'], summary['ok'], summary['records']),
                         ('summary', True, total), summary)
        self.assertEqual(snapshot(work)[1], f'subs={total}\r\n'.encode())

    def formats(self):
        for name, (options, check) in self.FORMATS.items():
            with self.subTest(format=name):
                yield options, getattr(self, check)

    def small_input(self, count=20):
        _, indir, work = self.dirs()
        files = {f'file_with_a_longish_name_{i:05d}.tsv': b'a\nb\n'
                 for i in range(count)}
        self.write_files(indir, files)
        self.write_files(work, {'Parse.Cfg': b'subs=1\r\n'})
        return indir, work, files

    def check_untouched(self, r, work, before, stderr):
        if r.rc != 1:
            self.bad(r, f'exit code {r.rc}, expected 1')
        if r.stderr != stderr:
            self.bad(r, f'stderr is not {stderr!r}')
        if snapshot(work) != before:
            self.bad(r, f'work dir changed: {before!r} -> {snapshot(work)!r}')

    def test_terminal(self):
        for options, check in self.formats():
            indir, work, files = self.small_input()
            before = snapshot(work)
            r = run_on_pty(options + [indir, work])
            check(r, work, files, before)

    def test_slow_reader(self):
        # A reader that takes a few bytes at a time holds the writes back,
        # and gets every byte.
        for options, check in self.formats():
            indir, work, files = self.small_input(300)
            before = snapshot(work)
            t0 = time.time()
            p = subprocess.Popen([BINARY] + options + [indir, work],
                                 stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, env=C_UTF8.env())
            out = b''
            while True:
                chunk = p.stdout.read1(512)
                if not chunk:
                    break
                out += chunk
                time.sleep(0.001)
            err = p.stderr.read()
            p.wait(timeout=RUN_TIMEOUT)
            r = testlib.RunResult(p.returncode, out, err, t0, time.time(),
                                  'slow reader')
            check(r, work, files, before)

    def test_pipe_closed_early(self):
        # The reader takes one line and goes: the rest of the output ends
        # quietly, the count goes on and is saved.
        for options, _ in self.formats():
            indir, work, files = self.small_input(2000)
            with tempfile.TemporaryFile() as errf:
                t0 = time.time()
                p = subprocess.Popen([BINARY] + options + [indir, work],
                                     stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=errf,
                                     env=C_UTF8.env())
                first = p.stdout.readline()
                p.stdout.close()
                try:
                    p.wait(timeout=RUN_TIMEOUT)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
                    self.fail('program hung after its stdout pipe was closed')
                errf.seek(0)
                r = testlib.RunResult(p.returncode, first, errf.read(), t0,
                                      time.time(), 'pipe closed after a line')
            if not first:
                self.bad(r, 'not even one line came')
            if r.rc != 0 or r.stderr:
                self.bad(r, 'expected exit 0 and nothing on stderr')
            want = f'subs={expect_for(files).total}\r\n'.encode()
            if snapshot(work)[1] != want:
                self.bad(r, f'Parse.Cfg is not {want!r}')

    def test_pipe_closed_before_the_start(self):
        # Every write fails: still no word, the count saved, exit 0; a run
        # that fails says so on stderr, whatever the format.
        for options, _ in self.formats():
            indir, work, files = self.small_input()
            for failing in (False, True):
                target = work + '-none' if failing else work
                read_end, write_end = os.pipe()
                os.close(read_end)
                try:
                    p = subprocess.run([BINARY] + options + [indir, target],
                                       stdout=write_end,
                                       stderr=subprocess.PIPE,
                                       stdin=subprocess.DEVNULL,
                                       env=C_UTF8.env(), timeout=RUN_TIMEOUT,
                                       check=False)
                finally:
                    os.close(write_end)
                r = testlib.RunResult(p.returncode, b'', p.stderr, 0, 0,
                                      f'{options!r} into a closed pipe')
                if not failing:
                    if r.rc != 0 or r.stderr:
                        self.bad(r, 'expected exit 0 and nothing on stderr')
                    self.assertEqual(snapshot(work)[1], b'subs=40\r\n')
                    continue
                cfg = os.path.join(target, 'Parse.Cfg')
                reason = create_failure(cfg) + reason_text(C_UTF8, errno.ENOENT)
                if r.rc != 1 or r.stderr != run_failed_line(reason).encode():
                    self.bad(r, 'expected exit 1 and the run\'s failure')

    def test_dev_full(self):
        for options, _ in self.formats():
            indir, work, _ = self.small_input()
            before = snapshot(work)
            with open('/dev/full', 'wb') as full:
                r = run_prog(options + [indir, work], stdout=full)
            self.check_untouched(r, work, before,
                                 write_error_line(errno.ENOSPC).encode())

    def test_dev_full_and_a_failed_run(self):
        # The write error first, then the run's own failure.
        for options, _ in self.formats():
            indir, work, _ = self.small_input()
            missing = indir + '-gone'
            before = snapshot(work)
            with open('/dev/full', 'wb') as full:
                r = run_prog(options + [missing, work], stdout=full)
            reason = open_dir_failure(missing) + reason_text(C_UTF8,
                                                             errno.ENOENT)
            self.check_untouched(r, work, before,
                                 (write_error_line(errno.ENOSPC) +
                                  run_failed_line(reason)).encode())

    def test_stdout_closed(self):
        for options, _ in self.formats():
            for wrapper, stderr in (
                    ('exec 1>&-; exec "$0" "$@"',
                     write_error_line(errno.EBADF).encode()),
                    ('exec 1>&- 2>&-; exec "$0" "$@"', b'')):
                with self.subTest(wrapper=wrapper):
                    indir, work, _ = self.small_input()
                    before = snapshot(work)
                    r = run_prog(options + [indir, work], wrapper=wrapper,
                                 stdout=None)
                    self.check_untouched(r, work, before, stderr)

    def long_input(self):
        """A run that lasts: one bzip2 file of many streams, each of 5 M
        short lines (slow to decompress, small to store)."""
        import bz2
        _, indir, work = self.dirs()
        stream = bz2.compress(b'a\n' * 5_000_000)
        with open(os.path.join(indir, 'big.bz2'), 'wb') as f:
            for _ in range(20):
                f.write(stream)
        return indir, work

    def test_a_line_reaches_the_pipe_while_the_run_goes(self):
        # The file's start comes through the pipe long before the end: the
        # buffer does not hold it until it fills or the run ends.
        for options, _ in self.formats():
            indir, work = self.long_input()
            p = subprocess.Popen([BINARY, '-z'] + options + [indir, work],
                                 stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, env=C_UTF8.env())
            try:
                line = b''
                while b'big.bz2' not in line:
                    ready, _, _ = select.select([p.stdout], [], [], RUN_TIMEOUT)
                    if not ready:
                        self.fail('no line within the time a run may take')
                    line = p.stdout.readline()
                    if not line:
                        self.fail('the output ended without the file\'s start')
                self.assertIsNone(p.poll(), 'the run ended before its '
                                  'first line came through the pipe')
                p.stdout.read()
                self.assertEqual(p.wait(timeout=RUN_TIMEOUT), 0)
            finally:
                if p.poll() is None:
                    p.kill()
                    p.wait()
            self.assertEqual(snapshot(work)[1], b'subs=100000000\r\n')

    def test_termination_signal_writes_what_waits(self):
        # SIGTERM once the file is being read: the log holds its start
        # line, and the process ends by the signal.
        for options, _ in self.formats():
            indir, work = self.long_input()
            log = os.path.join(work, 'log')
            with open(log, 'wb') as out:
                p = subprocess.Popen([BINARY, '-z'] + options + [indir, work],
                                     stdin=subprocess.DEVNULL, stdout=out,
                                     stderr=subprocess.DEVNULL,
                                     env=C_UTF8.env())
            big = os.path.join(indir, 'big.bz2')
            proc = os.path.join('/proc', str(p.pid))
            term_bit = 1 << (signal.SIGTERM - 1)

            def catches_sigterm():
                with open(os.path.join(proc, 'status')) as f:
                    for line in f:
                        if line.startswith('SigCgt:'):
                            return int(line.split()[1], 16) & term_bit != 0
                return False
            def counting():
                # The file's start line goes to the console before the first
                # read past the look at its first 32 bytes for a signature.
                fds = os.path.join(proc, 'fd')
                for fd in os.listdir(fds):
                    if os.readlink(os.path.join(fds, fd)) == big:
                        with open(os.path.join(proc, 'fdinfo', fd)) as f:
                            pos = int(f.readline().split()[1])
                        return pos > 32
                return False
            deadline = time.time() + RUN_TIMEOUT
            while time.time() < deadline and p.poll() is None:
                try:
                    if catches_sigterm() and counting():
                        break
                except OSError:
                    pass
                time.sleep(0.001)
            p.send_signal(signal.SIGTERM)
            self.assertEqual(p.wait(timeout=RUN_TIMEOUT), -signal.SIGTERM)
            with open(log, 'rb') as f:
                self.assertIn(b'big.bz2', f.read())
            self.assertFalse(os.path.exists(os.path.join(work, 'Parse.Cfg')))

    def test_help_and_version(self):
        for option in ('--help', '--version'):
            with self.subTest(option=option):
                with open('/dev/full', 'wb') as full:
                    r = run_prog([option], stdout=full)
                want = write_error_line(errno.ENOSPC).encode()
                if r.rc != 1 or r.stderr != want:
                    self.bad(r, f'expected exit 1 and {want!r}')
                r = run_prog([option], wrapper='exec 1>&-; exec "$0" "$@"',
                             stdout=None)
                want = write_error_line(errno.EBADF).encode()
                if r.rc != 1 or r.stderr != want:
                    self.bad(r, f'expected exit 1 and {want!r}')


# ---------------------------------------------------------------------------
# many: thousands of files in parallel
# ---------------------------------------------------------------------------

class Many(Checks):
    def test_3000_files(self):
        seed = 20240601
        rnd = random.Random(seed)
        words = ['alpha', 'β', '张三', '北京', '0', '12345', '', 'x y']
        files = {}
        for i in range(3000):
            nlines = rnd.choice([0, 0, 1, 1, 2, 3, 5, 8, 13, 40, 200])
            parts = []
            for j in range(nlines):
                text = '\t'.join(rnd.choice(words) for _ in range(rnd.randrange(1, 6)))
                parts.append(text.encode('utf-8'))
                if j < nlines - 1 or rnd.random() < 0.5:
                    parts.append(rnd.choice([b'\n', b'\r\n', b'\r']))
            data = b''.join(parts)
            files[f'rec_{i:04d}_{rnd.randrange(10**6)}.tsv'] = data
        _, indir, work = self.dirs()
        self.write_files(indir, files)
        before = snapshot(work)
        r = run_prog([indir, work], timeout=90)
        expect = expect_for(files)
        self.assertGreater(expect.total, 10000, f'seed {seed}')
        self.assert_success(r, work, expect, before)


# ---------------------------------------------------------------------------
# options: the command line around the two operands
# ---------------------------------------------------------------------------

def project_version():
    """The version in the top-level CMakeLists.txt's project() call."""
    top = os.path.join(os.path.dirname(os.path.dirname(_HERE)), 'CMakeLists.txt')
    with open(top, encoding='utf-8') as f:
        m = re.search(r'project\(\s*subscount\s+VERSION\s+(\d+\.\d+\.\d+)', f.read())
    return m.group(1)


def simd_targets():
    """The SIMD targets the program can be forced to here, the best first,
    as it lists them itself."""
    out = subprocess.run([BINARY, '--internal-query', 'simd-targets'],
                         env=C_UTF8.env(), capture_output=True, check=True,
                         timeout=RUN_TIMEOUT).stdout
    return out.decode('ascii').split()


class EnvLoc:
    """A locale's environment with some variables set as well."""

    def __init__(self, loc, extra):
        self.loc = loc
        self.extra = extra

    def env(self):
        return {**self.loc.env(), **self.extra}

    def __repr__(self):
        return ' '.join([repr(self.loc)] +
                        [f'{k}={v!r}' for k, v in self.extra.items()])


class Options(Checks):
    def test_usage_errors_exit_two_and_touch_nothing(self):
        root, indir, work = self.dirs()
        self.write_files(indir, {'a': b'1\n'})
        self.write_files(work, {'Parse.Cfg': b'subs=7\r\n'})
        missing = os.path.join(root, 'missing')
        cases = [
            (['--frob', indir, work], "unrecognized option '--frob'"),
            ([indir, work, '-x'], "invalid option -- 'x'"),
            (['--jobs', 'zero', indir, work], "invalid number of jobs 'zero': "
             'expected a whole number from 1 to 4096'),
            ([indir, '--jobs', '0', work], "invalid number of jobs '0': "
             'expected a whole number from 1 to 4096'),
            ([indir, work, '-j'], "option requires an argument -- 'j'"),
            ([indir, work, '--jobs'], "option '--jobs' requires an argument"),
            (['--quiet=1', indir, work], "option '--quiet' doesn't allow an argument"),
            (['--json=yes', indir, work], "option '--json' doesn't allow an argument"),
            # The formats that replace the console lines exclude one another.
            (['--tsv', indir, work, '--json'],
             "options '--tsv' and '--json' exclude each other"),
            (['--total', '--tsv', indir, work],
             "options '--total' and '--tsv' exclude each other"),
            (['--json', '-q', '--total', indir, work],
             "options '--json' and '--total' exclude each other"),
            # The error comes before any look at the operands.
            (['-j', '-1', missing, missing], "invalid number of jobs '-1': "
             'expected a whole number from 1 to 4096'),
            # Globs that cannot mean what was typed, and -L without -r.
            (['-g', '[', indir, work], "invalid glob '[': '[' is not closed"),
            (['-g', '\\', indir, work],
             "invalid glob '\\': a trailing '\\' quotes nothing"),
            (['-g', '', indir, work], "invalid glob '': it is empty"),
            (['-g', '!', indir, work],
             "invalid glob '!': '!' needs a glob after it"),
            (['--exclude', '*.{tsv', indir, work],
             "invalid glob '*.{tsv': '{' is not closed"),
            (['-L', indir, work],
             "option '--follow' (-L) needs '--recursive' (-r)"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                before = snapshot(work)
                r = run_prog(args)
                if r.rc != 2:
                    self.bad(r, f'exit code {r.rc}, expected 2')
                if r.stdout:
                    self.bad(r, 'output on stdout')
                expected = f"subscount: {message}\nTry 'subscount --help'.\n"
                if r.stderr != expected.encode():
                    self.bad(r, f'stderr is not {expected!r}')
                if snapshot(work) != before:
                    self.bad(r, 'work dir changed')
                self.assertFalse(os.path.exists(missing))

    def test_help_and_version(self):
        root, indir, work = self.dirs()
        self.write_files(indir, {'a': b'1\n'})
        # The version, then the SIMD target: the one the suite was asked to
        # run on, or any the processor has; then the compression libraries,
        # each with its version number (ISA-L's in the builds that read
        # gzip with it).
        targets = simd_targets()
        forced = os.environ.get(SIMD_TARGET, '').upper()
        number = '[0-9]+(\\.[0-9]+)+\n'
        version = re.compile(
            re.escape(f'subscount {project_version()}\nSIMD target: ')
            + '(' + '|'.join(map(re.escape, [forced] if forced else targets))
            + ')\n' + f'zlib {number}(isa-l {number})?'
            + ''.join(f'{name} {number}' for name in
                      ('zstd', 'liblzma', 'bzip2', 'lz4')) + '\\Z')

        def is_version(out):
            return version.match(out.decode('ascii', 'replace')) is not None
        for args, check in (
                (['--help'], lambda out: out.startswith(
                    b'Usage: subscount [OPTIONS] INPUT_DIR WORK_DIR\n')),
                (['-h', indir, work], lambda out: b'subscount(1)' in out
                 and b'--jobs' in out and b'--quiet' in out
                 and b'--json' in out),
                ([indir, work, '--version'], is_version),
                (['-V'], is_version)):
            with self.subTest(args=args):
                r = run_prog(args)
                if r.rc != 0 or r.stderr or not check(r.stdout):
                    self.bad(r, 'not the help or version text, exit 0')
                self.assertEqual(os.listdir(work), [])

    def test_simd_target_forced_by_the_environment(self):
        """Each target the program lists runs the whole program: --version
        names it and a run under it counts right. A name that is no target
        is a usage error before anything is read or written."""
        files = {'ascii.tsv': b'a\tb\r\n' * 5000 + b'c\td',
                 'utf8.tsv': 'ä\tö\n'.encode() * 3000,
                 'empty': b''}
        _, indir, work = self.dirs()
        self.write_files(indir, files)
        targets = simd_targets()
        self.assertTrue(targets)
        for target in targets + [targets[-1].lower()]:
            with self.subTest(target=target):
                loc = EnvLoc(C_UTF8, {SIMD_TARGET: target})
                r = run_prog(['-V'], loc=loc)
                want = f'\nSIMD target: {target.upper()}\n'.encode()
                if r.rc != 0 or want not in r.stdout:
                    self.bad(r, f'--version does not have {want!r}')
                before = snapshot(work)
                r = run_prog([indir, work], loc=loc)
                self.assert_success(r, work, expect_for(files), before)

        root, indir, work = self.dirs()
        self.write_files(work, {'Parse.Cfg': b'subs=7\r\n'})
        missing = os.path.join(root, 'missing')
        choices = ' '.join(targets)
        for value, why in (('NO_SUCH', "unknown SIMD target 'NO_SUCH'"),
                           ('AVX2 ', "unknown SIMD target 'AVX2 '"),
                           ('Unknown', "unknown SIMD target 'Unknown'")):
            for args in ([missing, work], ['--version']):
                with self.subTest(value=value, args=args):
                    before = snapshot(work)
                    r = run_prog(args, loc=EnvLoc(C_UTF8, {SIMD_TARGET: value}))
                    expected = (f'subscount: {SIMD_TARGET}: {why}; choose one '
                                f"of {choices}\nTry 'subscount --help'.\n")
                    if r.rc != 2 or r.stdout or r.stderr != expected.encode():
                        self.bad(r, f'expected exit 2 and {expected!r}')
                    self.assertEqual(snapshot(work), before)
        # Empty is unset, and --help does not look at the variable.
        r = run_prog(['-V'], loc=EnvLoc(C_UTF8, {SIMD_TARGET: ''}))
        if r.rc != 0 or f'\nSIMD target: {targets[0]}\n'.encode() not in r.stdout:
            self.bad(r, f'empty {SIMD_TARGET}: not the best target')
        r = run_prog(['--help'], loc=EnvLoc(C_UTF8, {SIMD_TARGET: 'NO_SUCH'}))
        if r.rc != 0 or not r.stdout.startswith(b'Usage: '):
            self.bad(r, '--help refused a bad SIMD target')

    def test_quiet_success_prints_nothing(self):
        files = {f'f{i}': b'a\tb\n' * (i + 1) for i in range(12)}
        files['big'] = b'x\r\n' * 100000  # its start line is not held back
        for args in (['-q', 'IN', 'WORK'], ['IN', '--quiet', 'WORK'],
                     ['IN', 'WORK', '-qj2']):
            with self.subTest(args=args):
                _, indir, work = self.dirs()
                self.write_files(indir, files)
                argv = [indir if a == 'IN' else work if a == 'WORK' else a
                        for a in args]
                r = run_prog(argv)
                if r.rc != 0 or r.stdout or r.stderr:
                    self.bad(r, 'expected exit 0 and no output at all')
                self.assertEqual(snapshot(work)[1],
                                 f'subs={expect_for(files).total}\r\n'.encode())

    def test_quiet_failed_run_keeps_its_failure_lines(self):
        root, indir, work = self.dirs(work_mode=0o777)
        prefix = unprivileged_prefix(self)
        self.write_files(indir, {f'ok{i}': b'r\n' * i for i in range(6)})
        self.write_files(indir, {'secret': b'1\n2\n'})
        os.chmod(os.path.join(indir, 'secret'), 0)
        self.write_files(work, {'Parse.Cfg': b'subs=42\r\n'})
        before = snapshot(work)
        r = run_prog(['--quiet', indir, work], prefix=prefix)
        if r.rc != 1 or r.stderr != failed_files_line(1, 7).encode():
            self.bad(r, 'expected exit 1 and the failure on stderr')
        lines = [x.decode('utf-8') for x in self.lines_of(r)]
        reason = reason_text(C_UTF8, errno.EACCES)
        path = os.path.join(indir, 'secret')
        if (len(lines) != 2 or lines[1] != JOB_FAILED
                or not re.fullmatch(r'#\d+:' + re.escape(
                    f'Cannot open file "{path}". {reason}'), lines[0])):
            self.bad(r, 'expected the job failure line, then the run failure')
        self.assertEqual(snapshot(work), before)

        r = run_prog(['-q', os.path.join(root, 'nope'), work])
        expected = open_dir_failure(os.path.join(root, 'nope')) + \
            reason_text(C_UTF8, errno.ENOENT) + '\r\n'
        if r.rc != 1 or r.stdout != expected.encode():
            self.bad(r, f'expected exit 1 and only {expected!r}')
        if r.stderr != run_failed_line(expected[:-2]).encode():
            self.bad(r, 'stderr does not say that the run failed')

    def test_double_dash_reaches_a_directory_named_like_an_option(self):
        root = self.tree()
        files = {'a': b'1\n2\n', 'b': b'3\n'}
        os.mkdir(os.path.join(root, '-x'))
        os.mkdir(os.path.join(root, 'work'))
        self.write_files(os.path.join(root, '-x'), files)
        work = os.path.join(root, 'work')
        before = snapshot(work)
        r = run_prog(['--', '-x', 'work'], cwd=root)
        self.assert_success(r, work, expect_for(files), before)
        # After "--" even "-q" is an operand, the third, which is ignored.
        other = os.path.join(root, 'other')
        os.mkdir(other)
        before = snapshot(other)
        r = run_prog(['-j2', '--', '-x', 'other', '-q'], cwd=root)
        self.assert_success(r, other, expect_for(files), before)

    def test_one_job_counts_a_file_in_ranges(self):
        files = {'ranges.tsv': _ranges_file(),
                 **{f's{i}': b'q\n' * i for i in range(5)}}
        _, indir, work = self.dirs()
        self.write_files(indir, files)
        expect = Expect({k: testlib.count_lines_fast(v, C_UTF8.bom)
                         for k, v in files.items()})
        before = snapshot(work)
        r = run_prog(['-j', '1', indir, work], timeout=240)
        self.assert_success(r, work, expect, before)


# ---------------------------------------------------------------------------
# json: the --json events against counts made here from the files' bytes
# ---------------------------------------------------------------------------

def json_events(tc, r):
    """stdout of a --json run as a list of objects; fails unless it is UTF-8
    and every line is one whole JSON object ending with LF."""
    try:
        text = r.stdout.decode('utf-8')
    except UnicodeDecodeError:
        tc.fail(f'--json output is not UTF-8: {r.stdout[:200]!r}')
    if text and not text.endswith('\n'):
        tc.fail(f'--json output does not end with LF: {text[-100:]!r}')
    events = []
    for line in text.splitlines(keepends=False):
        try:
            event = json.loads(line)
        except ValueError:
            tc.fail(f'not one JSON object a line: {line!r}')
        tc.assertIsInstance(event, dict)
        events.append(event)
    return events


def json_bytes(tc, value):
    """The bytes of a {"text": ...} or {"bytes": BASE64} value; text only
    when the bytes are valid UTF-8, as the format promises."""
    tc.assertIsInstance(value, dict)
    tc.assertEqual(len(value), 1, value)
    if 'text' in value:
        return value['text'].encode('utf-8')
    raw = base64.b64decode(value['bytes'], validate=True)
    try:
        raw.decode('utf-8')
    except UnicodeDecodeError:
        return raw
    tc.fail(f'valid UTF-8 {raw!r} given as bytes')


class Json(Checks):
    def check_file_events(self, events, files, failed=()):
        """The begin/end (and error) events of every file, once each, in
        order per file, with the counts of the reference counter."""
        seen = {}
        for e in events[:-1]:
            self.assertIn(e['type'], ('begin', 'end', 'error'), e)
            self.assertEqual(set(e) - {'message'}, {'type', 'task', 'path'}
                             | ({'records'} if e['type'] == 'end' else set()), e)
            name = json_bytes(self, e['path'])
            seen.setdefault(name, []).append(e)
        self.assertEqual(set(seen), set(files) | set(failed))
        tasks = set()
        for name, evs in seen.items():
            kinds = [e['type'] for e in evs]
            want = ['begin', 'error'] if name in failed else ['begin', 'end']
            self.assertEqual(kinds, want, name)
            self.assertEqual(evs[0]['task'], evs[1]['task'], name)
            self.assertIsInstance(evs[0]['task'], int)
            tasks.add(evs[0]['task'])
            if name in failed:
                self.assertEqual(evs[1]['message'], {'text': failed[name]})
            else:
                self.assertEqual(evs[1]['records'],
                                 testlib.count_lines(files[name], b''), name)
        self.assertEqual(tasks, set(range(1, len(seen) + 1)))

    def check_summary(self, event, ok, files, failed, records, message=None):
        want = {'type': 'summary', 'ok': ok, 'files': files, 'failed': failed,
                'records': records}
        got = {k: v for k, v in event.items() if k in want}
        self.assertEqual(got, want, event)
        self.assertIsInstance(event['seconds'], (int, float))
        self.assertGreaterEqual(event['seconds'], 0)
        if message is None:
            self.assertNotIn('message', event)
        else:
            self.assertEqual(event['message'], {'text': message})

    def files(self):
        return {
            b'plain.tsv': b'id\tname\n1\ta\n2\tb\n',
            b'crlf and lone cr': b'1\r\n2\r3\r\n4',
            b'empty': b'',
            b'no final break': b'x\ny',
            '数据表.tsv'.encode('utf-8'): '一\t二\n三\n'.encode('utf-8'),
            '数据'.encode('gbk'): '一\t二\r\n'.encode('gbk'),
            b'bad\xffname': b'1\n2\n',
            b'new\nline': b'a\n',
            b'tab\there': b'\n\n\n',
            b'big': b'r\tx\r\n' * 1500000,  # counted in byte ranges
        }

    def test_events_match_the_files(self):
        files = self.files()
        for loc in (C_UTF8, GBK):
            with self.subTest(loc=loc):
                if testlib.missing_locale(loc.name) is not None:
                    continue
                _, indir, work = self.dirs()
                self.write_files(indir, files)
                r = run_prog(['--json', indir, work], loc=loc, timeout=120)
                if r.rc != 0 or r.stderr:
                    self.bad(r, 'expected exit 0 and nothing on stderr')
                events = json_events(self, r)
                self.check_file_events(events, files)
                total = sum(testlib.count_lines(v, b'') for v in files.values())
                self.check_summary(events[-1], True, len(files), 0, total)
                self.assertEqual(snapshot(work)[1], f'subs={total}\r\n'.encode())

    def test_summary_names_the_file_it_wrote(self):
        # The absolute path, as every path is given, whatever the spelling
        # of WORK_DIR; absent when no Parse.Cfg was written.
        root, indir, work = self.dirs()
        self.write_files(indir, {'a': b'1\n'})
        odd = os.path.join(root, b'w\xff'.decode('utf-8', 'surrogateescape'))
        os.mkdir(odd)
        cfg = os.path.join(work, 'Parse.Cfg')
        for args, cwd, want in (
                ([indir, work], None, {'text': cfg}),
                (['in', 'work/'], root, {'text': cfg}),
                ([indir, odd], None, {'bytes': base64.b64encode(
                    os.fsencode(os.path.join(odd, 'Parse.Cfg'))).decode()})):
            with self.subTest(args=args):
                r = run_prog(['--json'] + args, cwd=cwd)
                events = json_events(self, r)
                self.assertEqual(events[-1].get('summary_file'), want, events[-1])
        r = run_prog(['--json', indir, os.path.join(root, 'none')])
        events = json_events(self, r)
        self.assertEqual(r.rc, 1)
        self.assertNotIn('summary_file', events[-1])

    def test_quiet_json_is_the_summary_alone(self):
        files = {b'a': b'1\n2\n', b'b': b'3'}
        _, indir, work = self.dirs()
        self.write_files(indir, files)
        r = run_prog(['--json', '-q', indir, work])
        events = json_events(self, r)
        self.assertEqual(len(events), 1, events)
        self.check_summary(events[0], True, 2, 0, 3)

    def test_failed_runs(self):
        root, indir, work = self.dirs(work_mode=0o777)
        prefix = unprivileged_prefix(self)
        good = {b'ok1': b'a\nb\n', b'ok2': b'c'}
        self.write_files(indir, good)
        self.write_files(indir, {'secret': b'1\n2\n'})
        os.chmod(os.path.join(indir, 'secret'), 0)
        self.write_files(work, {'Parse.Cfg': b'subs=42\r\n'})
        before = snapshot(work)
        r = run_prog(['--json', indir, work], prefix=prefix)
        if r.rc != 1 or r.stderr:
            self.bad(r, 'expected exit 1 and nothing on stderr')
        events = json_events(self, r)
        secret = os.path.join(indir, 'secret')
        message = f'Cannot open file "{secret}". ' + reason_text(C_UTF8, errno.EACCES)
        self.check_file_events(events, good, {b'secret': message})
        # A file's failure fails the run; the summary gives no message of
        # its own, and the counted files' records are still told.
        self.check_summary(events[-1], False, 3, 1, 3)
        self.assertEqual(snapshot(work), before)

        missing = os.path.join(root, 'nope')
        r = run_prog(['--json', missing, work])
        events = json_events(self, r)
        self.assertEqual(r.rc, 1)
        self.assertEqual(len(events), 1, events)
        self.check_summary(events[0], False, 0, 0, 0, open_dir_failure(missing)
                           + reason_text(C_UTF8, errno.ENOENT))

        os.chmod(os.path.join(indir, 'secret'), 0o644)
        nowhere = os.path.join(root, 'no-work')
        r = run_prog(['--json', indir, nowhere])
        events = json_events(self, r)
        self.assertEqual(r.rc, 1)
        self.check_file_events(events, {**good, b'secret': b'1\n2\n'})
        self.check_summary(events[-1], False, 3, 0, 5, create_failure(
            os.path.join(nowhere, 'Parse.Cfg')) + reason_text(C_UTF8, errno.ENOENT))


# ---------------------------------------------------------------------------
# plain: --tsv and --total, against counts and escapes made here
# ---------------------------------------------------------------------------

def tsv_escaped(name):
    r"""|name| (bytes) as --tsv writes it: TAB, LF, CR and backslash as
    escapes, each byte that is not part of valid UTF-8 as \xHH. Python's
    own UTF-8 decoder finds those bytes."""
    escapes = {'\t': '\\t', '\n': '\\n', '\r': '\\r', '\\': '\\\\'}
    out = []
    for ch in name.decode('utf-8', 'surrogateescape'):
        if ch in escapes:
            out.append(escapes[ch])
        elif '\udc80' <= ch <= '\udcff':
            out.append('\\x%02X' % (ord(ch) - 0xdc00))
        else:
            out.append(ch)
    return ''.join(out).encode('utf-8')


class Plain(Checks):
    FILES = {
        b'plain.tsv': b'id\tname\n1\ta\n2\tb\n',
        b'empty': b'',
        b'no final break': b'x\ny',
        '数据表.tsv'.encode('utf-8'): '一\t二\n三\n'.encode('utf-8'),
        '数据'.encode('gbk'): '一\t二\r\n'.encode('gbk'),
        b'bad\xffname': b'1\n2\n',
        b'cut\xe6\x95': b'1\n',
        b'new\nline': b'a\n',
        b'tab\there': b'\n\n\n',
        b'cr\rback\\slash': b'1\r\n2',
        b'big': b'r\tx\r\n' * 1500000,  # counted in byte ranges
    }

    def tsv_lines(self, r):
        """stdout of a --tsv run as (records, path) pairs; fails unless each
        line is RECORDS or "-", a TAB, and a path without TAB or CR."""
        self.assertTrue(r.stdout == b'' or r.stdout.endswith(b'\n'), r.stdout)
        pairs = []
        for line in r.stdout.split(b'\n')[:-1]:
            self.assertEqual(line.count(b'\t'), 1, line)
            self.assertNotIn(b'\r', line)
            records, path = line.split(b'\t')
            self.assertTrue(records == b'-' or records.isdigit(), line)
            pairs.append((records, path))
        return pairs

    def test_tsv_lines_match_the_files(self):
        for loc in (C_UTF8, GBK):
            with self.subTest(loc=loc):
                if testlib.missing_locale(loc.name) is not None:
                    continue
                _, indir, work = self.dirs()
                self.write_files(indir, self.FILES)
                r = run_prog(['--tsv', indir, work], loc=loc, timeout=120)
                if r.rc != 0 or r.stderr:
                    self.bad(r, 'expected exit 0 and nothing on stderr')
                pairs = self.tsv_lines(r)
                total = sum(testlib.count_lines(v, b'')
                            for v in self.FILES.values())
                # The total comes last, with an empty path.
                self.assertEqual(pairs[-1], (b'%d' % total, b''))
                want = sorted((b'%d' % testlib.count_lines(v, b''),
                               tsv_escaped(k)) for k, v in self.FILES.items())
                self.assertEqual(sorted(pairs[:-1]), want)
                self.assertEqual(snapshot(work)[1], f'subs={total}\r\n'.encode())

    def test_outcomes_by_format_and_quiet(self):
        """Each format, quiet or not, after a success, a file that fails and
        a run that fails for its own reason (the work directory is missing):
        stdout, stderr, exit status and Parse.Cfg."""
        root, indir, work = self.dirs(work_mode=0o777)
        prefix = unprivileged_prefix(self)
        good = {b'ok1': b'a\nb\n', b'sub\tdir': b'c'}
        self.write_files(indir, good)
        secret = os.path.join(indir, 'secret')
        self.write_files(indir, {'secret': b'1\n2\n'})
        nowhere = os.path.join(root, 'no-work')
        denied = (f'subscount: secret: Cannot open file "{secret}". '
                  + reason_text(C_UTF8, errno.EACCES) + '\n').encode()
        no_work = ('subscount: ' + create_failure(
            os.path.join(nowhere, 'Parse.Cfg'))
            + reason_text(C_UTF8, errno.ENOENT)
            + '; Parse.Cfg was not written\n').encode()
        # After the file's own reason, the driver's line on the run.
        denied += b'subscount: 1 of 3 files failed; Parse.Cfg was not written\n'
        ok_lines = {b'2\tok1\n', b'1\tsub\\tdir\n'}
        all_lines = ok_lines | {b'2\tsecret\n'}
        # situation, options, stdout lines (a set) then the last line,
        # stderr, exit status
        cases = [
            ('ok', ['--tsv'], all_lines, b'5\t\n', b'', 0),
            ('ok', ['--tsv', '-q'], set(), b'', b'', 0),
            ('ok', ['--total'], set(), b'5\n', b'', 0),
            ('ok', ['--total', '-q'], set(), b'', b'', 0),
            ('denied', ['--tsv'], ok_lines | {b'-\tsecret\n'}, b'', denied, 1),
            ('denied', ['--tsv', '-q'], {b'-\tsecret\n'}, b'', denied, 1),
            ('denied', ['--total'], set(), b'', denied, 1),
            ('denied', ['--total', '-q'], set(), b'', denied, 1),
            ('no work', ['--tsv'], all_lines, b'', no_work, 1),
            ('no work', ['--tsv', '-q'], set(), b'', no_work, 1),
            ('no work', ['--total'], set(), b'', no_work, 1),
        ]
        for situation, options, lines, last, err, rc in cases:
            with self.subTest(situation=situation, options=options):
                self.write_files(work, {'Parse.Cfg': b'subs=42\r\n'})
                os.chmod(secret, 0 if situation == 'denied' else 0o644)
                before = snapshot(work)
                target = nowhere if situation == 'no work' else work
                r = run_prog(options + [indir, target], prefix=prefix)
                if r.rc != rc:
                    self.bad(r, f'exit code {r.rc}, expected {rc}')
                if r.stderr != err:
                    self.bad(r, f'stderr is not {err!r}')
                out = r.stdout.splitlines(keepends=True)
                if last:
                    if not out or out[-1] != last:
                        self.bad(r, f'last line is not {last!r}')
                    out = out[:-1]
                if set(out) != lines or len(out) != len(lines):
                    self.bad(r, f'stdout lines are not {sorted(lines)!r}')
                if situation == 'ok':
                    self.assertEqual(snapshot(work)[1], b'subs=5\r\n')
                else:
                    self.assertEqual(snapshot(work), before)


# ---------------------------------------------------------------------------
# progress: the progress line, with terminals made of pseudo-terminals
# ---------------------------------------------------------------------------

ERASE = b'\r\x1b[K'
PROGRESS_TEXT = re.compile(rb'\r\x1b\[K(\d+/\d+ files, [^\r\x1b]*)?')


def run_with_terminals(args, stdout_tty, stderr_tty, loc=C_UTF8):
    """Runs the program with stdout and stderr each a raw pseudo-terminal
    (one and the same when both are) or a pipe. Returns the exit status,
    the terminal's bytes, and the bytes of the pipes (stdout, stderr)."""
    master, slave = pty.openpty()
    tty.setraw(slave)
    p = subprocess.Popen(
        [BINARY] + [os.fsencode(a) for a in args], stdin=subprocess.DEVNULL,
        stdout=slave if stdout_tty else subprocess.PIPE,
        stderr=slave if stderr_tty else subprocess.PIPE, env=loc.env())
    os.close(slave)
    pipes = [f for f in (p.stdout, p.stderr) if f is not None]
    data = {f: b'' for f in pipes + [master]}
    open_ = set(data)
    deadline = time.time() + RUN_TIMEOUT
    while open_ and time.time() < deadline:
        ready, _, _ = select.select(list(open_), [], [], 1)
        for f in ready:
            try:
                chunk = os.read(f if f == master else f.fileno(), 65536)
            except OSError as e:
                if e.errno != errno.EIO:
                    raise
                chunk = b''
            if chunk:
                data[f] += chunk
            else:
                open_.discard(f)
        if not ready and p.poll() is not None and master in open_:
            open_.discard(master)
    os.close(master)
    try:
        rc = p.wait(timeout=10)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()
        raise AssertionError(f'program hung (args {args!r})')
    for f in pipes:
        f.close()
    return (rc, data[master], data[p.stdout] if p.stdout else None,
            data[p.stderr] if p.stderr else None)


class Progress(Checks):
    FILES = {b'a': b'1\n2\n', b'b': b'x' * 3000 + b'\n', b'c': b''}

    def test_drawn_where_someone_watches_and_nowhere_else(self):
        """Where the line is drawn, by stdout and stderr (a terminal or a
        pipe) and the options; what is drawn is erased at the end, and
        takes nothing from stdout's own bytes."""
        _, indir, work = self.dirs()
        self.write_files(indir, self.FILES)
        plain = run_prog(['--tsv', indir, work])
        self.assertEqual(plain.rc, 0)
        console = run_prog([indir, work])
        # stdout terminal, stderr terminal, options, drawn
        cases = [
            (False, True, ['--tsv'], True),
            (False, True, [], True),
            (False, True, ['--json'], True),
            (False, True, ['--tsv', '--no-progress'], False),
            (False, True, ['--progress', '--no-progress', '--tsv'], False),
            (False, True, ['--no-progress', '--progress', '--tsv'], True),
            (False, True, ['--tsv', '-q'], False),
            (False, True, ['--tsv', '-q', '--progress'], False),
            (False, False, ['--tsv', '--progress'], False),
            (True, False, ['--progress'], False),
            (True, True, [], False),
            (True, True, ['--progress'], True),
            (True, True, ['--tsv', '--progress'], True),
        ]
        for out_tty, err_tty, options, drawn in cases:
            with self.subTest(stdout_tty=out_tty, stderr_tty=err_tty,
                              options=options):
                rc, terminal, out, err = run_with_terminals(
                    options + [indir, work], out_tty, err_tty)
                self.assertEqual(rc, 0)
                total = sum(testlib.count_lines(v, b'')
                            for v in self.FILES.values())
                self.assertEqual(snapshot(work)[1], b'subs=%d\r\n' % total)
                if err is not None:
                    self.assertEqual(err, b'')
                shown = PROGRESS_TEXT.findall(terminal)
                if not drawn:
                    self.assertNotIn(b'\x1b', terminal)
                    continue
                # Drawn, and erased before anything else was written and
                # at the end.
                self.assertTrue(shown and shown[0], terminal[:200])
                for m in re.finditer(rb'\r\x1b\[K\d+/3 files, [^\r\x1b]*',
                                     terminal):
                    self.assertTrue(terminal.startswith(ERASE, m.end()),
                                    terminal[m.start():m.end() + 80])
                rest = PROGRESS_TEXT.sub(b'', terminal)
                if out_tty:
                    # The console's lines, whole, with the line erased
                    # around them.
                    want = plain.stdout if '--tsv' in options else None
                    lines = rest.split(b'\n')
                    if want is not None:
                        self.assertEqual(sorted(lines), sorted(want.split(b'\n')))
                    else:
                        self.assertEqual(len(lines), len(console.stdout.split(b'\n')))
                        for line in lines[:-1]:
                            self.assertTrue(line.endswith(b'\r'), line)
                else:
                    self.assertEqual(rest, b'')
                    if '--tsv' in options:
                        self.assertEqual(sorted(out.split(b'\n')),
                                         sorted(plain.stdout.split(b'\n')))


# ---------------------------------------------------------------------------
# inputs: trees, globs and compressed files
# ---------------------------------------------------------------------------

def _zstd(data):
    """|data| as the zstd tool compresses it, or None without the tool."""
    if shutil.which('zstd') is None:
        return None
    return subprocess.run(['zstd', '-q', '-3', '-c'], input=data,
                          stdout=subprocess.PIPE, check=True).stdout


def _sample(lines, seed):
    rnd = random.Random(seed)
    return b''.join(b'%d\t%s\n' % (i, bytes(rnd.choice(b'abcdef') for _ in
                                            range(rnd.randrange(30))))
                    for i in range(lines))


class Inputs(Checks):
    def make_tree(self, indir, outside):
        files = {
            'top.tsv': b'1\n2\n',
            'sub/a.tsv': b'1\n2\n3\n',
            'sub/deeper/b.tsv': b'1\r\n2\r\n3\r\n4\r\n',
            '.hidden/c.tsv': b'x',
            '.hidden/.dot': b'1\n2\n3\n4\n5\n6\n',
            'sub/readme': b'r\n',
        }
        for name, data in files.items():
            os.makedirs(os.path.dirname(os.path.join(indir, name)),
                        exist_ok=True)
            self.write_files(indir, {name: data})
        os.mkdir(os.path.join(indir, 'empty'))
        os.mkdir(outside)
        self.write_files(outside, {'o.tsv': b'o\no\no\no\no\no\no\n'})
        os.symlink(outside, os.path.join(indir, 'sub', 'linked'))
        os.symlink('..', os.path.join(indir, 'sub', 'deeper', 'loop'))
        os.symlink('../top.tsv', os.path.join(indir, 'sub', 'file-link'))
        return files

    def test_tree_with_and_without_following(self):
        root, indir, work = self.dirs()
        files = self.make_tree(indir, os.path.join(root, 'outside'))
        base = expect_for(files)
        base.ok['sub/file-link'] = 2
        top_only = Expect({'top.tsv': 2})
        followed = Expect(dict(base.ok, **{'sub/linked/o.tsv': 7}))
        for args, expect in ((['-j', '2'], top_only),
                             (['-r'], base),
                             (['--recursive', '--follow'], followed),
                             (['-rL', '-j', '1'], followed)):
            with self.subTest(args=args):
                before = snapshot(work)
                r = run_prog(args + [indir, work])
                self.assert_success(r, work, expect, before)

    def test_globs_and_excludes(self):
        root, indir, work = self.dirs()
        files = self.make_tree(indir, os.path.join(root, 'outside'))
        counts = dict(expect_for(files).ok, **{'sub/file-link': 2})
        pick = lambda *names: Expect({n: counts[n] for n in names})
        cases = (
            (['-g', '*.tsv'], pick('top.tsv')),
            (['-r', '-g', '*.tsv'],
             pick('top.tsv', 'sub/a.tsv', 'sub/deeper/b.tsv', '.hidden/c.tsv')),
            (['-r', '--glob=sub/**', '--exclude', 'file-link'],
             pick('sub/a.tsv', 'sub/deeper/b.tsv', 'sub/readme')),
            (['-r', '-g', '*.tsv', '-g', 'readme', '--exclude', '.hidden/**'],
             pick('top.tsv', 'sub/a.tsv', 'sub/deeper/b.tsv', 'sub/readme')),
            # "*" as an exclude prunes every directory by its name: only
            # the top level is listed.
            (['-r', '-g', 'sub/*', '--exclude', '*'], Expect(),
             "1 files left out by 'sub/*', '*'"),
            # Negation, alternation, case-blind globs and pruned directories.
            (['-r', '-g', '*.{tsv,dot}', '-g', '!sub/**'],
             pick('top.tsv', '.hidden/c.tsv', '.hidden/.dot')),
            (['-r', '-g', '!*.tsv', '-g', '!.hidden'],
             pick('sub/readme', 'sub/file-link')),
            (['-r', '--iglob', '*.TSV', '--exclude', 'sub'],
             pick('top.tsv', '.hidden/c.tsv')),
            (['-r', '-g', '*.TSV'], Expect(),
             "7 files left out by '*.TSV'"),
            # "-gz" is the glob "z", not "-g -z".
            (['-gz'], Expect(), "1 files left out by 'z'"),
        )
        for args, expect, *left_out in cases:
            with self.subTest(args=args):
                before = snapshot(work)
                r = run_prog(args + [indir, work])
                # Filters that leave no file of a tree that has some are
                # said on standard error; the run is that of an empty tree.
                want = (f'subscount: warning: no file matched; {left_out[0]}\n'
                        if left_out else '')
                self.assertEqual(r.stderr, want.encode(), r.describe())
                r.stderr = b''
                self.assert_success(r, work, expect, before)
                if left_out:
                    r = run_prog(['-q'] + args + [indir, work])
                    self.assertEqual((r.rc, r.stdout, r.stderr), (0, b'', b''))
                    r = run_prog(['--json'] + args + [indir, work])
                    events = json_events(self, r)
                    self.assertEqual(r.stderr, b'')
                    self.assertEqual(events[0], {
                        'type': 'warning', 'message': {
                            'text': 'no file matched; ' + left_out[0]}})

    def test_files0_from_and_list(self):
        root, indir, work = self.dirs()
        files = self.make_tree(indir, os.path.join(root, 'outside'))
        # What --list --null selects is what --files0-from counts.
        r = run_prog(['--list', '--null', '-r', '-g', '*.tsv', indir, work])
        self.assertEqual((r.rc, r.stderr), (0, b''), r.describe())
        names = r.stdout.split(b'\0')
        self.assertEqual(names[-1], b'')
        want = {os.fsencode(os.path.join(indir, n)) for n in
                ('top.tsv', 'sub/a.tsv', 'sub/deeper/b.tsv', '.hidden/c.tsv')}
        self.assertEqual(set(names[:-1]), want)
        self.assertEqual(os.listdir(work), [])
        lst = os.path.join(root, 'list')
        with open(lst, 'wb') as f:
            f.write(r.stdout)
        before = snapshot(work)
        r = run_prog(['--files0-from', lst, work])
        counts = {os.path.join(indir, n): testlib.count_lines(files[n]) for n in
                  ('top.tsv', 'sub/a.tsv', 'sub/deeper/b.tsv', '.hidden/c.tsv')}
        self.assert_success(r, work, Expect(counts), before)
        # From standard input, relative paths as given; "./" is no part of
        # what the globs see; a name twice is counted twice.
        listed = b'./top.tsv\0sub/a.tsv\0./top.tsv\0sub/readme'
        p = subprocess.run([BINARY, '--files0-from=-', '-g', '!sub/readme',
                            work], input=listed, cwd=indir,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual((p.returncode, p.stderr), (0, b''))
        with open(os.path.join(work, 'Parse.Cfg'), 'rb') as f:
            self.assertEqual(f.read(), b'subs=7\r\n')
        # --list escapes what a line cannot hold.
        odd = os.path.join(indir, 'odd')
        os.mkdir(odd)
        self.write_files(odd, {'t\tn\nb\\': b'1\n'})
        with open(os.path.join(odd, os.fsdecode(b'x\xff')), 'wb') as f:
            f.write(b'1\n')
        r = run_prog(['--list', odd])
        self.assertEqual(sorted(r.stdout.split(b'\n')), sorted([
            b'', os.fsencode(odd) + b'/t\\tn\\nb\\\\',
            os.fsencode(odd) + b'/x\\xFF']), r.describe())

    def test_each_format_is_counted_by_its_decompressed_records(self):
        import bz2
        import gzip
        import lzma
        _, indir, work = self.dirs()
        text = _sample(5000, 1)
        files = {
            'a.tsv.gz': gzip.compress(text),
            'a.tsv.bz2': bz2.compress(text),
            'a.tsv.xz': lzma.compress(text),
            'members.gz': gzip.compress(b'1\n2\n') + gzip.compress(b'') +
                          gzip.compress(b'3\n4\n5'),
            'empty.gz': gzip.compress(b''),
            'short': b'\x1f',
            'plain.tsv': text,
        }
        counts = {name: testlib.count_lines(text) for name in
                  ('a.tsv.gz', 'a.tsv.bz2', 'a.tsv.xz', 'plain.tsv')}
        counts.update({'members.gz': 5, 'empty.gz': 0, 'short': 1})
        zst = _zstd(text)
        if zst is not None:
            files['a.tsv.zst'] = zst
            files['frames.zst'] = _zstd(b'1\n2\n') + _zstd(b'3\n')
            counts.update({'a.tsv.zst': counts['plain.tsv'], 'frames.zst': 3})
        # Legacy .lzma is known by its name; lz4 frames by the lz4 tool.
        files['a.tsv.lzma'] = lzma.compress(text, format=lzma.FORMAT_ALONE)
        counts['a.tsv.lzma'] = counts['plain.tsv']
        if shutil.which('lz4') is not None:
            files['a.tsv.lz4'] = subprocess.run(
                ['lz4', '-q', '-c'], input=text, stdout=subprocess.PIPE,
                check=True).stdout
            counts['a.tsv.lz4'] = counts['plain.tsv']
        # gzip's zero padding, as tape tools leave it.
        files['padded.gz'] = gzip.compress(b'1\n2\n') + bytes(512)
        counts['padded.gz'] = 2
        # A text file that starts with bzip2's signature and no block.
        files['bzh.tsv'] = b'BZh5\tnot bzip2\n2\n'
        counts['bzh.tsv'] = 2
        # Larger than the size from which a plain file is counted in byte
        # ranges: a compressed one is read whole all the same.
        big = _sample(600000, 2)
        files['big.gz'] = gzip.compress(big, compresslevel=1)
        self.assertGreater(len(files['big.gz']), 4 << 20)
        counts['big.gz'] = testlib.count_lines(big)
        self.write_files(indir, files)
        before = snapshot(work)
        r = run_prog(['-z', indir, work])
        self.assert_success(r, work, Expect(counts), before)

    def test_files_that_look_compressed_are_said_once_without_z(self):
        import gzip
        import lzma
        _, indir, work = self.dirs()
        files = {
            'a.gz': gzip.compress(b'1\n2\n'),
            'b.gz': gzip.compress(b'3\n'),
            'c.xz': lzma.compress(b'4\n'),
            'd.tsv': b'BZh9 text\n',
        }
        self.write_files(indir, files)
        line = (b'subscount: warning: 3 files look compressed (gzip, xz); '
                b'counted as bytes; -z decompresses them\n')
        r = run_prog([indir, work])
        self.assertEqual(r.rc, 0, r.stderr)
        self.assertEqual(r.stderr, line)
        plain = run_prog(['-z', indir, work])
        self.assertEqual(plain.stderr, b'')
        quiet = run_prog(['-q', indir, work])
        self.assertEqual((quiet.rc, quiet.stdout, quiet.stderr),
                         (0, b'', b''))
        r = run_prog(['--json', indir, work])
        self.assertEqual(r.stderr, b'')
        events = [json.loads(l) for l in r.stdout.splitlines()]
        warnings = [e for e in events if e['type'] == 'warning']
        self.assertEqual(warnings, [{'type': 'warning', 'message': {
            'text': line[len(b'subscount: warning: '):-1].decode()}}])
        self.assertEqual(events[-1]['type'], 'summary')
        r = run_prog(['--json', '-q', indir, work])
        self.assertNotIn(b'warning', r.stdout)

    def test_corrupt_or_truncated_stream_fails_its_file_and_the_run(self):
        import gzip
        import lzma
        _, indir, work = self.dirs()
        text = _sample(3000, 3)
        packed = gzip.compress(text)
        flipped = bytearray(packed)
        flipped[len(flipped) // 2] ^= 0x55
        files = {
            'truncated.gz': packed[:len(packed) // 2],
            'corrupt.gz': bytes(flipped),
            'truncated.xz': lzma.compress(text)[:-5],
            'fine.tsv.gz': gzip.compress(b'1\n2\n3\n'),
        }
        self.write_files(indir, files)
        self.write_files(work, {'Parse.Cfg': b'subs=41\r\n'})
        before = snapshot(work)
        r = run_prog(['-z', indir, work])
        if r.rc != 1:
            self.bad(r, f'exit code {r.rc}, expected 1')
        lines = self.lines_of(r)
        if lines[-1] != JOB_FAILED.encode():
            self.bad(r, f'last line {lines[-1]!r}, expected the processing '
                        'error')
        failures = {}
        for line in lines:
            m = re.match(rb'#\d+:Cannot read file "(.*)"\. (.*)\Z', line)
            if m:
                failures[os.path.basename(m.group(1)).decode()] = m.group(2)
        self.assertEqual(sorted(failures), ['corrupt.gz', 'truncated.gz',
                                            'truncated.xz'], r.describe())
        self.assertEqual(failures['truncated.gz'],
                         b'gzip: unexpected end of compressed data')
        self.assertTrue(failures['corrupt.gz'].startswith(b'gzip: '))
        self.assertTrue(failures['truncated.xz'].startswith(b'xz: '))
        self.assertTrue(any(re.match(rb'#\d+' + re.escape(finish_text(3).encode()),
                                     line) for line in lines), r.describe())
        self.assertEqual(snapshot(work), before)

    def test_a_record_past_max_record_fails_its_file_and_the_run(self):
        import gzip
        _, indir, work = self.dirs()
        files = {
            # A zero bomb's one record, and a plain file's long line in a
            # file large enough to be counted in byte ranges.
            'zeros.gz': gzip.compress(bytes(8 << 20), compresslevel=1),
            'ranges.tsv': b'1\n' * (3 << 20) + b'x' * (2 << 20) + b'\n',
            'fine.tsv': b'1\n' + b'y' * (1 << 20) + b'\n',
        }
        self.write_files(indir, files)
        self.write_files(work, {'Parse.Cfg': b'subs=41\r\n'})
        before = snapshot(work)
        r = run_prog(['-z', '--max-record=1M', indir, work])
        if r.rc != 1:
            self.bad(r, f'exit code {r.rc}, expected 1')
        failures = {}
        for line in self.lines_of(r):
            m = re.match(rb'#\d+:Cannot read file "(.*)"\. (.*)\Z', line)
            if m:
                failures[os.path.basename(m.group(1)).decode()] = m.group(2)
        self.assertEqual(failures, {
            'zeros.gz': b'Record longer than 1048576 bytes',
            'ranges.tsv': b'Record longer than 1048576 bytes'}, r.describe())
        self.assertEqual(snapshot(work), before)
        r = run_prog(['-z', '--max-record=2M', indir, work])
        self.assertEqual(r.rc, 1, r.describe())
        self.assertEqual(len(re.findall(rb'Record longer than 2097152 bytes',
                                        r.stdout)), 1, r.describe())

    def test_unlistable_subdirectory_fails_the_run(self):
        root, indir, work = self.dirs(work_mode=0o777)
        prefix = unprivileged_prefix(self)
        self.write_files(indir, {'a': b'1\n'})
        locked = os.path.join(indir, 'locked')
        os.mkdir(locked)
        self.write_files(locked, {'b': b'1\n'})
        os.chmod(locked, 0o311)
        self.write_files(work, {'Parse.Cfg': b'subs=3\r\n'})
        before = snapshot(work)
        r = run_prog(['-r', indir, work], prefix=prefix)
        # The directory's line comes before the jobs; every other file is
        # counted; the run fails at its end with Parse.Cfg untouched, and
        # standard error counts the directory among the failures.
        told = b'subscount: 1 of 2 files failed; Parse.Cfg was not written\n'
        if r.rc != 1 or r.stderr != told:
            self.bad(r, f'exit code {r.rc}, expected 1 and {told!r} on stderr')
        lines = self.lines_of(r)
        if lines[-1] != JOB_FAILED.encode():
            self.bad(r, f'last line {lines[-1]!r}, expected {JOB_FAILED!r}')
        want = (open_dir_failure(locked) +
                reason_text(C_UTF8, errno.EACCES)).encode()
        if lines[2] != want:
            self.bad(r, f'line 3 is {lines[2]!r}, expected {want!r}')
        self.check_jobs(r, lines[3:-1], C_UTF8, Expect({'a': 1}))
        r = run_prog(['-r', '--json', indir, work], prefix=prefix)
        events = json_events(self, r)
        errors = [e for e in events if e['type'] == 'error']
        self.assertEqual(len(errors), 1, r.describe())
        self.assertNotIn('task', errors[0])
        self.assertEqual(errors[0]['path'], {'text': 'locked'})
        self.assertEqual(errors[0]['message']['text'],
                         want.decode())
        summary = events[-1]
        self.assertEqual((summary['ok'], summary['files'], summary['failed'],
                          summary['records']), (False, 1, 1, 1), r.describe())
        self.assertEqual(snapshot(work), before)


class Bomb(Checks):
    """1 GiB of line feeds, compressed to about a megabyte: every record is
    counted and the memory stays bounded."""

    GIB = 1 << 30

    def run_bomb(self, name, writer):
        _, indir, work = self.dirs()
        path = os.path.join(indir, name)
        writer(path)
        rss_file = os.path.join(work, '..', 'rss')
        before = snapshot(work)
        r = run_prog(['-z', '-q', indir, work], timeout=600,
                     prefix=['/usr/bin/time', '-f', '%M', '-o', rss_file])
        if r.rc != 0:
            self.bad(r, f'exit code {r.rc}, expected 0')
        self.assertEqual(snapshot(work)[1], b'subs=%d\r\n' % self.GIB)
        with open(rss_file) as f:
            peak_kib = int(f.read().split()[-1])
        print(f'\n  note: {name}: peak RSS {peak_kib} KiB', file=sys.stderr)
        self.assertLess(peak_kib, 64 * 1024)

    def test_gzip_bomb(self):
        import zlib

        def write(path):
            c = zlib.compressobj(9, zlib.DEFLATED, 16 + 15)
            block = b'\n' * (1 << 20)
            with open(path, 'wb') as f:
                for _ in range(self.GIB // len(block)):
                    f.write(c.compress(block))
                f.write(c.flush())
        self.run_bomb('bomb.gz', write)

    def test_zstd_bomb(self):
        if shutil.which('zstd') is None:
            self.skipTest('no zstd tool')

        def write(path):
            with open(path, 'wb') as f:
                p = subprocess.Popen(['zstd', '-q', '-3', '-c'],
                                     stdin=subprocess.PIPE, stdout=f)
                block = b'\n' * (1 << 20)
                for _ in range(self.GIB // len(block)):
                    p.stdin.write(block)
                p.stdin.close()
                self.assertEqual(p.wait(), 0)
        self.run_bomb('bomb.zst', write)

    def test_large_windows_share_one_budget(self):
        # Four streams of 128 MiB windows (zstd --long=27 from a pipe keeps
        # the window whatever the size), each with more than a window of
        # content so that all of it is touched: decompressed all at once
        # they would take half a gigabyte; the budget of 256 MiB lets two
        # run at a time.
        if shutil.which('zstd') is None:
            self.skipTest('no zstd tool')
        _, indir, work = self.dirs()
        lines = 130 << 20
        for i in range(4):
            with open(os.path.join(indir, f'w{i}.zst'), 'wb') as f:
                p = subprocess.Popen(['zstd', '-q', '-1', '--long=27', '-c'],
                                     stdin=subprocess.PIPE, stdout=f)
                block = b'\n' * (1 << 20)
                for _ in range(lines // len(block)):
                    p.stdin.write(block)
                p.stdin.close()
                self.assertEqual(p.wait(), 0)
        rss_file = os.path.join(work, '..', 'rss')
        r = run_prog(['-z', '-q', '-j', '4', indir, work], timeout=600,
                     prefix=['/usr/bin/time', '-f', '%M', '-o', rss_file])
        if r.rc != 0:
            self.bad(r, f'exit code {r.rc}, expected 0')
        self.assertEqual(snapshot(work)[1], b'subs=%d\r\n' % (4 * lines))
        with open(rss_file) as f:
            peak_kib = int(f.read().split()[-1])
        print(f'\n  note: 4 x zstd --long=27: peak RSS {peak_kib} KiB',
              file=sys.stderr)
        self.assertLess(peak_kib, 400 * 1024)


# ---------------------------------------------------------------------------

GROUPS = {
    'golden': Golden,
    'gbk': Gbk,
    'fi': Finnish,
    'endings': Endings,
    'large': Large,
    'listing': Listing,
    'failures': Failures,
    'faults': Faults,
    'many': Many,
    'options': Options,
    'json': Json,
    'plain': Plain,
    'progress': Progress,
    'inputs': Inputs,
    'bomb': Bomb,
}


def main():
    global BINARY
    ap = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    ap.add_argument('--binary', required=True)
    ap.add_argument('--group', action='append', choices=sorted(GROUPS),
                    help='run only this group (repeatable); default all')
    ap.add_argument('--skip-group', action='append', default=[],
                    choices=sorted(GROUPS),
                    help='leave this group out (repeatable)')
    ap.add_argument('-k', dest='pattern', help='only tests whose id contains this')
    ap.add_argument('-v', '--verbose', action='store_true')
    a = ap.parse_args()
    BINARY = os.path.realpath(a.binary)
    if not os.access(BINARY, os.X_OK):
        print(f'run_e2e.py: {BINARY} is not an executable', file=sys.stderr)
        return 2
    loader = unittest.TestLoader()
    suite = unittest.TestSuite()
    for g in a.group or list(GROUPS):
        if g in a.skip_group:
            continue
        for t in loader.loadTestsFromTestCase(GROUPS[g]):
            if a.pattern is None or a.pattern in t.id():
                suite.addTest(t)
    runner = unittest.TextTestRunner(verbosity=2 if a.verbose else 1)
    res = runner.run(suite)
    for t, why in res.skipped:
        print(f'SKIPPED {t.id()}: {why}')
    if not res.wasSuccessful():
        return 1
    if res.testsRun and res.testsRun == len(res.skipped):
        return 77
    return 0


if __name__ == '__main__':
    sys.exit(main())

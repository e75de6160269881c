"""Helpers shared by the end-to-end and the reliability suites: the
reference line counter, the locale probe and the result of one run of the
program.

The counter is written from the rules alone and shares no code with the
program: a line ends at LF, at CR LF (one break) or at a lone CR; text
after the last break is a line; an empty file has no lines; a leading
byte-order mark of the locale's codeset is not part of the text (UTF-8 has
one, GBK has none, so there the same bytes are text of the first line).

The program's fixed texts (the banner, the job lines, the total...) are
read from the one source that holds them, report/messages.cpp, so that the
suites state none of them again.

Standard library only. The suites put this directory on sys.path from
their own location, so they run from any working directory.
"""

import os
import re
import subprocess

UTF8_BOM = b"\xef\xbb\xbf"

# ---------------------------------------------------------------------------
# The program's fixed texts.

_SOURCE = os.path.join(os.path.dirname(os.path.realpath(__file__)),
                       os.pardir, os.pardir, "report")
_DECLARED = re.compile(r"^extern const std::u16string_view (k\w+);", re.M)
_DEFINED = re.compile(
    r'^const std::u16string_view (k\w+) =\s*((?:u"(?:[^"\\]|\\.)*"\s*)+);',
    re.M)
_LITERAL = re.compile(r'u"((?:[^"\\]|\\.)*)"')
_texts = None


def _unescaped(body, name):
    # The texts escape only a quote and a backslash; anything else is
    # refused rather than guessed at.
    out = []
    i = 0
    while i < len(body):
        c = body[i]
        if c == "\\":
            if i + 1 >= len(body) or body[i + 1] not in "\"\\":
                raise ValueError("%s: escape %r not understood" %
                                 (name, body[i:i + 2]))
            c = body[i + 1]
            i += 1
        out.append(c)
        i += 1
    return "".join(out)


def fixed_texts():
    """{name: text} of every messages::k* of report/messages.h, as
    report/messages.cpp defines it (with "%s" where Format() fills in an
    argument). Fails when a declared text has no definition read here."""
    global _texts
    if _texts is None:
        with open(os.path.join(_SOURCE, "messages.h"), encoding="utf-8") as f:
            declared = set(_DECLARED.findall(f.read()))
        with open(os.path.join(_SOURCE, "messages.cpp"),
                  encoding="utf-8") as f:
            source = f.read()
        texts = {}
        for m in _DEFINED.finditer(source):
            texts[m.group(1)] = "".join(
                _unescaped(body, m.group(1))
                for body in _LITERAL.findall(m.group(2)))
        if not declared or set(texts) != declared:
            raise ValueError(
                "report/messages.cpp: texts declared but not read: %s; "
                "read but not declared: %s" %
                (sorted(declared - set(texts)), sorted(set(texts) - declared)))
        _texts = texts
    return _texts


# ---------------------------------------------------------------------------
# Reference line counter.


def count_lines(data, bom=b""):
    """Counts lines one byte at a time with an explicit state machine."""
    if bom and data.startswith(bom):
        data = data[len(bom):]
    lines = 0
    in_line = False  # Bytes seen since the last break.
    after_cr = False  # The previous byte was a CR.
    for byte in data:
        if byte == 0x0A:
            if not after_cr:
                lines += 1
            after_cr = False
            in_line = False
        elif byte == 0x0D:
            lines += 1
            after_cr = True
            in_line = False
        else:
            after_cr = False
            in_line = True
    if in_line:
        lines += 1
    return lines


def count_lines_fast(data, bom=b""):
    """The same count in closed form, for large inputs: every LF and every
    CR is a break, except that CR LF is one break."""
    if bom and data.startswith(bom):
        data = data[len(bom):]
    if not data:
        return 0
    breaks = data.count(b"\n") + data.count(b"\r") - data.count(b"\r\n")
    tail = 0 if data[-1] in (0x0A, 0x0D) else 1
    return breaks + tail


class StreamCounter:
    """count_lines_fast over data that comes in pieces (a CR at the end of
    one piece and an LF at the start of the next are one break)."""

    def __init__(self, bom=b""):
        self.bom = bom
        self.head = b""  # The first bytes, until the mark is decided.
        self.decided = not bom
        self.breaks = 0
        self.last = None  # The last byte seen.

    def feed(self, data):
        if not self.decided:
            self.head += data
            if len(self.head) < len(self.bom) and self.bom.startswith(
                    self.head):
                return
            self.decided = True
            data = self.head
            if data.startswith(self.bom):
                data = data[len(self.bom):]
        if not data:
            return
        self.breaks += (data.count(b"\n") + data.count(b"\r") -
                        data.count(b"\r\n"))
        if self.last == 0x0D and data[0] == 0x0A:
            self.breaks -= 1
        self.last = data[-1]

    def count(self):
        if not self.decided:  # Shorter than the mark: a prefix of it.
            self.decided = True
            data, self.head = self.head, b""
            if data and data != self.bom:
                self.feed(data)
        if self.last is None:
            return 0
        return self.breaks + (0 if self.last in (0x0A, 0x0D) else 1)


# ---------------------------------------------------------------------------
# Locales.


def _normalized(name):
    """|name| as `locale -a` may spell it: base in lower case, codeset in
    lower case without '-' or '_' (zh_CN.GBK -> zh_cn.gbk, fi_FI.UTF-8 ->
    fi_fi.utf8)."""
    base, dot, codeset = name.partition(".")
    codeset = codeset.lower().replace("-", "").replace("_", "")
    return base.lower() + dot + codeset


def locale_codec(name):
    """The Python codec of the codeset that the program reads its input
    files in and writes its console lines in under locale |name|: the
    locale's own codeset, UTF-8 under C and POSIX."""
    codeset = name.partition(".")[2]
    if not codeset:
        return "utf-8"
    codec = codeset.lower().replace("_", "-")
    return "utf-8" if codec in ("utf-8", "utf8") else codec


def input_bom(name):
    """The byte-order mark that the program skips at the very start of an
    input file under locale |name|: UTF-8's, or none for other codesets."""
    return UTF8_BOM if locale_codec(name) == "utf-8" else b""


_installed = None


def locale_installed(name):
    """True when the C library can load |name|: `locale -a` lists it
    (localedef output counts). Asks once per process."""
    global _installed
    if _installed is None:
        try:
            out = subprocess.run(["locale", "-a"], capture_output=True,
                                 check=False, timeout=30).stdout
            _installed = {_normalized(entry) for entry in
                          out.decode("ascii", "replace").split()}
        except (OSError, subprocess.SubprocessError):
            _installed = set()
    return _normalized(name) in _installed


def missing_locale(name):
    """None when |name| is installed, else why a test cannot run, with the
    command that generates the locale."""
    if locale_installed(name):
        return None
    base, _, codeset = name.partition(".")
    return ('locale %s is not installed; generate it with "localedef -i %s '
            '-f %s %s"' % (name, base, codeset or "UTF-8", name))


# ---------------------------------------------------------------------------
# The result of one run.


def crlf_lines(data):
    """|data| cut into console lines at CR LF; nothing after the last CR LF
    makes no line. A lone CR or LF stays inside its line."""
    pieces = data.split(b"\r\n")
    if pieces[-1] == b"":
        pieces.pop()
    return pieces


class RunResult:
    """What one run of the program gave.

    rc: exit code (negative: killed by that signal); stdout, stderr: the
    bytes written; t0, t1: wall-clock time (time.time()) before the start
    and after the end; what: the run in words, for messages; hung: killed
    by a hang guard. A runner that knows the work directory fills cfg (the
    bytes of its Parse.Cfg right after the run, None when there is none);
    one that watches the process from outside also fills maxrss_kib (peak
    RSS), time_notes (what /usr/bin/time said besides it), samples
    (/proc/PID/fd samples taken) and peak_open (the most descriptors seen
    into the watched directory).
    """

    def __init__(self, rc, stdout, stderr, t0, t1, what="", hung=False):
        self.rc = rc
        self.stdout = stdout
        self.stderr = stderr
        self.t0 = t0
        self.t1 = t1
        self.what = what
        self.hung = hung
        self.cfg = None
        self.maxrss_kib = None
        self.time_notes = ""
        self.samples = 0
        self.peak_open = 0

    def lines(self):
        """stdout as console lines (bytes, without their CR LF)."""
        return crlf_lines(self.stdout)

    def describe(self):
        """The run, its exit code, stdout (shortened) and stderr, for a
        failure message."""
        text = self.stdout.decode("utf-8", "backslashreplace")
        if len(text) > 4000:
            text = text[:2000] + "\n[...]\n" + text[-2000:]
        err = self.stderr.decode("utf-8", "backslashreplace")
        return ("\n--- run: %s\n--- exit code: %s\n--- stdout (%d bytes, "
                "shown as UTF-8):\n%s\n--- stderr:\n%s" %
                (self.what, self.rc, len(self.stdout), text, err))

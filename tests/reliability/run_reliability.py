#!/usr/bin/env python3
"""Runs the program over the bad-input corpus and checks every file.

    run_reliability.py BINARY corpus LOCALE   # every dir of make_corpus.py
    run_reliability.py BINARY huge [LOCALE]         # the 256 MiB line
    run_reliability.py BINARY huge-memory [LOCALE]  # its peak RSS
    run_reliability.py BINARY dense-tabs [LOCALE]   # 16 MiB of TABs
    run_reliability.py BINARY dense-tabs-memory [LOCALE]  # its peak RSS

For each input dir: the exit code, the verdict line, the total, one start
and one end line per listed file, the count of each file against the
reference counter, that skipped entries (dirs, FIFOs, sockets, devices)
never show, the message of each file that cannot be opened, and
WORK_DIR/Parse.Cfg: written exactly on success, untouched on failure.
Exit 77 (skipped) when the locale is missing.
"""

import os
import re
import shutil
import sys
import tempfile

sys.dont_write_bytecode = True
_HERE = os.path.dirname(os.path.realpath(__file__))
sys.path[:0] = [_HERE, os.path.join(os.path.dirname(_HERE), "common")]
import make_corpus  # noqa: E402
import rel_common  # noqa: E402
import subscount_testlib as testlib  # noqa: E402

SENTINEL = b"subs=untouched\r\n"


def rss_limit_kib(longest_line):
    """Memory must stay proportional to the longest line: a base of 64 MiB
    plus three times the line (for a 256 MiB line: 832 MiB, under 1 GiB)."""
    return 64 * 1024 + 3 * longest_line // 1024


def predictable_display(name, codec):
    """The name as the start line must show it, or None when the bytes are
    not valid in the locale's code page (they then show as replacements)."""
    if all(b < 0x80 for b in name):
        return name.decode("ascii")
    try:
        # Python's GBK differs from code page 936 at 0x80 only.
        if codec == "gbk" and 0x80 in name:
            return None
        return name.decode(codec)
    except UnicodeDecodeError:
        return None


def loose_display(name):
    """A pattern for a name with bytes the code page may not decode: ASCII
    as it is, each run of other bytes as some non-empty text."""
    parts = re.split(rb"([\x80-\xff]+)", name)
    pattern = ""
    for i, part in enumerate(parts):
        pattern += ".+?" if i % 2 else re.escape(part.decode("ascii"))
    return re.compile(pattern, re.S)


def check_dir(chk, binary, loc, label, in_dir, info, work_root):
    codec = testlib.locale_codec(loc)
    work = rel_common.fresh_dir(work_root, "work-" + label)
    failing = info["expect"] == "failure"
    cfg = os.path.join(work, "Parse.Cfg")
    if failing:
        with open(cfg, "wb") as f:
            f.write(SENTINEL)
    res = rel_common.run(binary, in_dir, work, loc, timeout=300)
    where = "%s [%s]" % (label, loc)
    chk.check(not res.hung, "%s: run did not end (FIFO or socket hang?)" %
              where)
    out = rel_common.Output(res.stdout, codec)
    for p in out.all_problems():
        chk.check(False, "%s: %s" % (where, p))
    chk.check(res.stderr == out.expected_stderr(), "%s: stderr %r" %
              (where, res.stderr[:200]))

    by_tag = {}
    for number, shown in out.starts.items():
        m = re.search(r"f\d{3}-", shown)
        if not chk.check(m is not None, "%s: start line of #%d names no "
                         "corpus file: %r" % (where, number, shown)):
            continue
        tag = m.group(0)
        chk.check(tag not in by_tag, "%s: %s started twice" % (where, tag))
        by_tag[tag] = (number, shown)

    total = 0
    listed = 0
    for e in info["entries"]:
        name = bytes.fromhex(e["name"])
        tag = e["tag"]
        what = "%s: %s %r (%s)" % (where, tag, name, e["what"])
        if e["kind"] == "skip":
            chk.check(tag not in by_tag, "%s: must be left out but was "
                      "read" % what)
            continue
        listed += 1
        if not chk.check(tag in by_tag, "%s: no start line" % what):
            continue
        number, shown = by_tag[tag]
        expect_shown = predictable_display(name, codec)
        if expect_shown is not None and not out.stub_texts:
            chk.check(shown == expect_shown, "%s: shown as %r, expected %r" %
                      (what, shown, expect_shown))
        else:
            chk.check(loose_display(name).fullmatch(shown) is not None,
                      "%s: shown as %r" % (what, shown))
        if e["kind"] == "count":
            want = e["counts"][loc]
            total += want
            got = out.done.get(number)
            chk.check(got == (want, 0, 0), "%s: finish line %r, expected "
                      "(%d, 0, 0)" % (what, got, want))
        else:
            got = out.open_failures.get(number)
            if not chk.check(got is not None, "%s: no 'Cannot open file' "
                             "line" % what):
                continue
            path = os.path.join(os.fsencode(in_dir), name)
            want_path = predictable_display(path, codec)
            if want_path is not None and not out.stub_texts:
                chk.check(got[0] == want_path, "%s: path %r, expected %r" %
                          (what, got[0], want_path))
            else:
                chk.check(loose_display(path).fullmatch(got[0]) is not None,
                          "%s: path %r" % (what, got[0]))
            if codec == "utf-8":
                reason = os.strerror(e["errno"]).rstrip(". ")
                chk.check(got[1] == reason, "%s: reason %r, expected %r" %
                          (what, got[1], reason))
    chk.check(len(out.starts) == listed, "%s: %d start lines for %d listed "
              "files" % (where, len(out.starts), listed))

    left = sorted(os.listdir(work))
    if failing:
        chk.check(res.rc == 1, "%s: exit code %d, expected 1" % (where,
                                                                  res.rc))
        chk.check(out.failed_last, "%s: last line is not the failure" %
                  where)
        chk.check(out.total is None, "%s: a total was printed" % where)
        chk.check(res.cfg == SENTINEL, "%s: Parse.Cfg was changed" % where)
        chk.check(left == ["Parse.Cfg"], "%s: work dir holds %r" %
                  (where, left))
    else:
        chk.check(res.rc == 0, "%s: exit code %d, expected 0" % (where,
                                                                  res.rc))
        chk.check(out.success, "%s: no success verdict" % where)
        chk.check(out.total == total, "%s: total %r, expected %d" %
                  (where, out.total, total))
        chk.check(left == ["Parse.Cfg"], "%s: work dir holds %r" %
                  (where, left))
        chk.check(res.cfg == b"subs=%d\r\n" % total, "%s: Parse.Cfg is %r" %
                  (where, res.cfg))
    print("%s: rc=%d, %d files listed, total %r, peak RSS %d KiB" %
          (where, res.rc, listed, out.total, res.maxrss_kib), flush=True)
    return res


def main(argv):
    if len(argv) < 3:
        raise SystemExit(__doc__)
    binary, suite = os.path.abspath(argv[1]), argv[2]
    loc = argv[3] if len(argv) > 3 else "C.UTF-8"
    if loc not in rel_common.LOCALES:
        raise SystemExit("unknown locale %s" % loc)
    why = testlib.missing_locale(loc)
    if why is not None:
        rel_common.skip(why)
    root = tempfile.mkdtemp(prefix="subscount-rel-", dir=rel_common.scratch_base())
    chk = rel_common.Checker("reliability %s %s" % (suite, loc))
    try:
        corpus = os.path.join(root, "corpus")
        memory = suite.endswith("-memory")
        base = suite[:-len("-memory")] if memory else suite
        manifest, n = make_corpus.build(corpus, huge=(base == "huge"),
                                        dense=(base == "dense-tabs"))
        if suite == "corpus":
            print("corpus: %d entries" % n)
            for label in sorted(manifest):
                if label in ("huge", "dense-tabs"):
                    continue
                check_dir(chk, binary, loc, label,
                          os.path.join(corpus, label), manifest[label], root)
        elif base in ("huge", "dense-tabs"):
            # The count and verdict, or (the -memory suites) the peak RSS
            # alone, so that a known memory bug can be an expected failure
            # without hiding a wrong count.
            target = rel_common.Checker("discarded") if memory else chk
            res = check_dir(target, binary, loc, base,
                            os.path.join(corpus, base), manifest[base], root)
            size = manifest[base]["bytes"]
            limit = rss_limit_kib(size)
            print("%s: one line of %d bytes, peak RSS %.1f MiB (%.2f x the "
                  "line), limit %.1f MiB" %
                  (base, size, res.maxrss_kib / 1024.0,
                   res.maxrss_kib * 1024.0 / size, limit / 1024.0))
            if memory:
                chk.check(res.rc == 0 and not res.hung,
                          "the run failed: rc %d" % res.rc)
                chk.check(res.maxrss_kib < limit,
                          "peak RSS %d KiB is not below %d KiB" %
                          (res.maxrss_kib, limit))
        else:
            raise SystemExit("unknown suite %s" % suite)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return chk.finish()


if __name__ == "__main__":
    sys.exit(main(sys.argv))

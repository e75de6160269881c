#!/usr/bin/env python3
"""Builds the bad-input corpus of the reliability suite.

    make_corpus.py OUT_DIR [--huge] [--dense]

OUT_DIR receives:
  good/            inputs the program must count without failing: binary
                   bytes, invalid UTF-8, GBK and UTF-8 text, GBK lead bytes
                   before breaks, UTF-16, breaks across read chunks, odd file
                   names, symlinks, a FIFO, a socket, subdirectories;
  fail-*/          one directory per input that must make the run fail
                   (dangling symlink, symlink loop, ...), each also holding
                   files that are still counted;
  targets/         what some symlinks point to (outside the input dirs);
  huge/            with --huge only: one line of 256 MiB;
  dense-tabs/      with --dense only: one record of 16 MiB of TABs;
  manifest.json    for every entry: its name bytes, its tag, what the
                   program must do with it and, per locale, its line count.

Every count comes from the reference counter of
tests/common/subscount_testlib.py, never from the program. Every entry's
name carries a unique ASCII tag "fNNN-" so that the runner can find it in
the output whatever the rest of the name shows as.
"""

import json
import os
import random
import socket
import sys

sys.dont_write_bytecode = True
_HERE = os.path.dirname(os.path.realpath(__file__))
sys.path[:0] = [_HERE, os.path.join(os.path.dirname(_HERE), "common")]
import rel_common  # noqa: E402
import subscount_testlib as testlib  # noqa: E402

# Where breaks are placed: on multiples of 256 KiB, which are also chunk
# boundaries for every smaller power-of-two read size (the program reads 64
# KiB at a time now). Counts never depend on it.
CHUNK = 256 * 1024
HUGE_LINE = 256 * 1024 * 1024


def counts_for(data):
    """Expected counts per locale, cross-checked between both counters."""
    result = {}
    for loc in rel_common.LOCALES:
        bom = testlib.input_bom(loc)
        fast = testlib.count_lines_fast(data, bom)
        if len(data) <= 4 * 1024 * 1024:
            slow = testlib.count_lines(data, bom)
            if slow != fast:
                raise SystemExit("reference counters disagree on %d bytes: "
                                 "%d vs %d" % (len(data), slow, fast))
        stream = testlib.StreamCounter(bom)
        for i in range(0, len(data), 4093):
            stream.feed(data[i:i + 4093])
        if stream.count() != fast:
            raise SystemExit("streaming counter disagrees on %d bytes: %d "
                             "vs %d" % (len(data), stream.count(), fast))
        result[loc] = fast
    return result


def chunk_boundary_file():
    """Breaks placed on and around read-chunk boundaries: for each piece,
    once with its first break byte as the last byte of a chunk and once as
    the first byte of the next one."""
    out = bytearray()
    pieces = [b"\r\n", b"\r", b"\n", b"\x81\r\n", b"\r\r\n", b"\xe4\r"]
    k = 0
    for brk in pieces:
        first_break = min(i for i, c in enumerate(brk) if c in (10, 13))
        for shift in (-1, 0):
            k += 1
            out += b"p" * (k * CHUNK + shift - first_break - len(out))
            out += brk
            out += b"q" * 7 + b"\n"
    return bytes(out)


RANGE = 2 * 1024 * 1024  # Files from 4 MiB are counted in ranges this big.


def range_edge_file():
    """12 MiB with a BOM, then at each range boundary B another break
    pattern: CR at B-1 and LF at B, LF at B-1, LF at B, a GBK lead byte at
    B-1 before a CR at B, invalid UTF-8 across B, and a line that runs
    over two boundaries."""
    out = bytearray(testlib.UTF8_BOM + b"first\tline")
    patterns = [(-1, b"\r\n"), (-1, b"\n"), (0, b"\n"), (-1, b"\x81\r"),
                (-2, b"\xe4\xb8\n\xad"), (-1, b"\r\r")]
    for k, (shift, pat) in enumerate(patterns, start=1):
        at = k * RANGE + shift
        while len(out) < at - 200:
            out += b"r\tr" * 10 + b"\n"
        out += b"p" * (at - len(out))
        out += pat
    out += b"z" * (2 * RANGE + 5) + b"\r\nend"
    return bytes(out)


def good_entries(rng):
    """(name bytes, content bytes, description) of the plain files."""
    gbk_text = "\u4e2d\u6587,\u6d4b\u8bd5\t\u5b57\u6bb5".encode("gbk")
    utf8_text = "\u4e2d\u6587\t\u6d4b\u8bd5\U0001F600".encode("utf-8")
    invalid_utf8 = [b"\xc0\x80", b"\xc1\xbf", b"\xc0\x8a", b"\xc0\x8d",
                    b"\xe0\x80\x8a", b"\xed\xa0\x80", b"\xf5\x80\x80\x80",
                    b"\xf8\x88\x80\x80\x80", b"\xff", b"\xfe", b"\x80",
                    b"\xbf\xbf", b"\xe4\xb8", b"\xf0\x9f\x98", b"\xf4\x90\x80"
                    b"\x80"]
    binary = bytes(rng.randrange(256) for _ in range(20000))
    alphabet = b"a\r\n\x81\x00\xe4\xb8\t"
    mix = bytes(rng.choice(alphabet) for _ in range(100000))
    long_lines = b"".join(
        bytes([97 + i]) * (600 * 1024 + i) + brk
        for i, brk in enumerate([b"\r\n", b"\r", b"\n"]))
    utf16_text = ("\ufeffline1\r\nline2\n\u0a0d\u0d0a\u0a0a\rend")
    return [
        (b"f000-empty", b"", "empty file"),
        (b"f001-lf", b"\n", "one LF"),
        (b"f002-only-cr", b"\r" * 1000, "only CRs"),
        (b"f003-crlf", b"\r\n" * 5, "only CR LF pairs"),
        (b"f004-lfcr", b"\n\r", "LF then CR: two breaks"),
        (b"f005-mixed", b"a\nb\r\nc\rd", "all three breaks, open end"),
        (b"f006-open-end", b"abc", "no break at all"),
        (b"f007-binary", binary, "random binary bytes with NULs"),
        (b"f008-nuls", b"\x00" * 4096, "only NUL bytes"),
        (b"f009-nul-lines", b"\x00\n\x00\x00\n\x00", "NULs between LFs"),
        (b"f010-bad-utf8", b"\n".join(invalid_utf8) + b"\r\n",
         "invalid UTF-8: overlongs (also of LF/CR), surrogates, >U+10FFFF, "
         "lone continuation bytes, truncated sequences"),
        (b"f011-cut-utf8", b"\xe4\n\xe4\xb8\r\n\xf0\x9f\r\xe4",
         "truncated UTF-8 sequences right before LF / CR LF / CR / EOF"),
        (b"f012-gbk-text", (gbk_text + b"\r\n") * 50 + gbk_text,
         "GBK text"),
        (b"f013-gbk-lead-lf", b"\x81\n\xfe\nabc\xd6\n", "GBK lead before LF"),
        (b"f014-gbk-lead-cr", b"abc\x81\rdef\xfe\r\xd6\r",
         "GBK lead before lone CR"),
        (b"f015-gbk-lead-crlf", b"\xd6\r\n\x81\r\nx\xfe\r\n\x81",
         "GBK lead before CR LF and at EOF"),
        (b"f016-utf8-text", (utf8_text + b"\n") * 50,
         "UTF-8 text (GBK locale: foreign bytes)"),
        (b"f017-utf16le-bom", utf16_text.encode("utf-16-le"),
         "UTF-16LE with BOM, counted at byte level"),
        (b"f018-utf16be", utf16_text[1:].encode("utf-16-be"),
         "UTF-16BE without BOM, counted at byte level"),
        (b"f019-bom-only", testlib.UTF8_BOM,
         "a UTF-8 BOM alone: no line under UTF-8, one under GBK"),
        (b"f020-bom-text", testlib.UTF8_BOM + b"a\nb", "BOM then text"),
        (b"f021-bom-lf", testlib.UTF8_BOM + b"\n", "BOM then LF"),
        (b"f022-half-bom", b"\xef\xbb", "first two BOM bytes only"),
        (b"f023-two-boms", testlib.UTF8_BOM * 2, "BOM twice"),
        (b"f024-bom-cr", testlib.UTF8_BOM + b"\r\n\r", "BOM then breaks"),
        (b"f025-not-breaks",
         "a\u2028b\u2029c\x85d\x0be\x0cf\x1ag".encode("utf-8") + b"\x85",
         "U+2028, U+2029, NEL, VT, FF, SUB are not breaks"),
        (b"f026-chunk-edges", chunk_boundary_file(),
         "CR LF, CR, LF split across read chunks"),
        (b"f027-long-lines", long_lines, "lines longer than a read chunk"),
        (b"f028-empty-lines", b"\n\n\r\r\n\r\n\n\r\r", "empty lines"),
        (b"f029-random-mix", mix, "random mix of breaks, NUL, lead bytes"),
        (b"f030-tabs", b"\t" * 10000 + b"\n\t\r\t", "TAB-only records"),
        (b"f031-ctrl-z", b"a\x1a\nb\x1a", "Ctrl-Z is not an end of file"),
        (b"f032-range-edges", range_edge_file(),
         "breaks and bad bytes on the boundaries of the ranges a large file "
         "is counted in"),
        (b"f033-all-cr-4mib", b"\r" * (2 * RANGE),
         "4 MiB of CRs: every range starts right after a break"),
        (b"f034-split-crlf", b"x" + b"\r\n" * RANGE,
         "CR LF pairs cut by every range boundary"),
        # Odd names.
        (b"f040-\xff\xfe\x80", b"1\n2\n3\n", "name with invalid UTF-8"),
        (b"f041-a\nb", b"x\ny", "name with a newline"),
        ("f042-\u3010\u540d\u3011".encode("utf-8"), b"1\r\n2",
         "name with the brackets the start line uses"),
        ("f043-\u4e2d\u6587".encode("gbk"), b"q\rr\rs", "name in GBK bytes"),
        (b"f044-a\rb", b"1\n", "name with a CR"),
        (b"f045-%s%d%n", b"a\nb\nc\nd", "name with format directives"),
        (b"f046- \"q\" 'x'", b"z", "name with quotes and spaces"),
        (b".f047-hidden", b"h\nh\n", "hidden file"),
        (b"f048-" + b"n" * 250, b"long\n", "name of 255 bytes"),
        (b"f049-\\\t", b"\t\n\t", "name with a backslash and a TAB"),
        (b"-f050-dash", b"d\n", "name starting with a dash"),
    ]


def write_file(path, data):
    with open(path, "wb") as f:
        f.write(data)


def make_good(root, rng, manifest):
    good = os.path.join(root, "good")
    targets = os.path.join(root, "targets")
    os.makedirs(good)
    os.makedirs(targets, exist_ok=True)
    entries = []

    def add(name, kind, data=None, what=""):
        entry = {"name": name.hex(), "tag": tag_of(name), "kind": kind,
                 "what": what}
        if kind == "count":
            entry["counts"] = counts_for(data)
        entries.append(entry)

    for name, data, what in good_entries(rng):
        write_file(os.path.join(good, os.fsdecode(name)), data)
        add(name, "count", data, what)

    gb = os.fsencode(good)
    tgt = os.fsencode(targets)
    # Symlinks that lead to regular files are counted as those files.
    t1 = b"a\nb\nc\r\nd\re"
    write_file(os.path.join(tgt, b"t1"), t1)
    os.symlink(os.path.join(tgt, b"t1"), os.path.join(gb, b"f060-link"))
    add(b"f060-link", "count", t1, "absolute symlink to a file")
    os.symlink(os.path.join(tgt, b"t1"), os.path.join(tgt, b"t1-chain"))
    os.symlink(os.path.join(tgt, b"t1-chain"),
               os.path.join(gb, b"f061-chain"))
    add(b"f061-chain", "count", t1, "symlink to a symlink to a file")
    os.symlink(b"f005-mixed", os.path.join(gb, b"f062-rel"))
    add(b"f062-rel", "count", b"a\nb\r\nc\rd",
        "relative symlink to a file of the same dir")
    os.link(os.path.join(gb, b"f009-nul-lines"), os.path.join(gb,
                                                              b"f063-hard"))
    add(b"f063-hard", "count", b"\x00\n\x00\x00\n\x00", "hard link")
    # Entries that are left out.
    os.makedirs(os.path.join(tgt, b"adir"), exist_ok=True)
    write_file(os.path.join(tgt, b"adir", b"f099-inside"), b"no\n")
    os.symlink(os.path.join(tgt, b"adir"), os.path.join(gb, b"f070-dirlink"))
    add(b"f070-dirlink", "skip", what="symlink to a directory")
    os.mkfifo(os.path.join(tgt, b"fifo"))
    os.symlink(os.path.join(tgt, b"fifo"), os.path.join(gb, b"f071-fifolink"))
    add(b"f071-fifolink", "skip", what="symlink to a FIFO")
    os.symlink(b"/dev/null", os.path.join(gb, b"f072-devnull"))
    add(b"f072-devnull", "skip", what="symlink to a character device")
    os.mkfifo(os.path.join(gb, b"f073-fifo"))
    add(b"f073-fifo", "skip", what="FIFO without a writer")
    make_socket(gb, b"f074-socket")
    add(b"f074-socket", "skip", what="UNIX socket")
    os.makedirs(os.path.join(gb, b"f075-subdir"))
    write_file(os.path.join(gb, b"f075-subdir", b"f098-nested"), b"1\n2\n")
    add(b"f075-subdir", "skip", what="subdirectory (its files are not read)")
    os.makedirs(os.path.join(gb, b".f076-hiddendir"))
    add(b".f076-hiddendir", "skip", what="hidden subdirectory")
    manifest["good"] = {"expect": "success", "entries": entries}


def make_socket(dir_bytes, name):
    here = os.getcwd()
    os.chdir(dir_bytes)  # A relative bind keeps under the path length limit.
    try:
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.bind(name)
        s.close()  # The socket file stays behind.
    finally:
        os.chdir(here)


FAIL_CASES = [
    # (dir, [(name, how)], what); how: ("dangling", target) | ("loop",)
    ("fail-dangling", [(b"f100-dangling", ("dangling", b"missing"))],
     "dangling symlink"),
    ("fail-loop", [(b"f101-loop", ("loop",))], "symlink pointing to itself"),
    ("fail-format", [(b"f102-%s%s%n\"", ("dangling", b"gone"))],
     "dangling symlink whose name holds format directives and a quote"),
    ("fail-nonascii", [(b"f103-\xff\xd6\xd0\xe3\x80", ("dangling", b"x"))],
     "dangling symlink with a non-UTF-8 name"),
    ("fail-notdir", [(b"f104-notdir", ("dangling", b"t1/sub"))],
     "symlink through a regular file (ENOTDIR)"),
    ("fail-two", [(b"f105-first", ("dangling", b"a")),
                  (b"f106-second", ("dangling", b"b"))],
     "two dangling symlinks"),
]


def make_failures(root, manifest):
    tgt = os.fsencode(os.path.join(root, "targets"))
    for dir_name, bad, what in FAIL_CASES:
        d = os.fsencode(os.path.join(root, dir_name))
        os.makedirs(d)
        entries = []
        for name, data in [(b"f110-good", b"1\n2\r\n3"), (b"f111-empty", b"")]:
            write_file(os.path.join(d, name), data)
            entries.append({"name": name.hex(), "tag": tag_of(name),
                            "kind": "count", "counts": counts_for(data),
                            "what": "ordinary file beside the failing one"})
        for name, how in bad:
            path = os.path.join(d, name)
            if how[0] == "loop":
                os.symlink(name, path)
                err = 40  # ELOOP
            else:
                os.symlink(os.path.join(tgt, how[1]), path)
                err = 20 if b"/" in how[1] else 2  # ENOTDIR / ENOENT
            entries.append({"name": name.hex(), "tag": tag_of(name),
                            "kind": "open-error", "errno": err, "what": what})
        manifest[dir_name] = {"expect": "failure", "entries": entries,
                              "what": what}


def make_huge(root, manifest):
    """One record of 256 MiB: TABs every 4 KiB, CR as the last byte of a
    read chunk and its LF as the first byte of the next. Written and counted
    in pieces, so that this process stays small (a child forked from it
    would otherwise start with its memory as its peak)."""
    d = os.path.join(root, "huge")
    os.makedirs(d)
    block = (b"x" * 4095 + b"\t") * 1024  # 4 MiB.
    pieces = HUGE_LINE // len(block)
    name = b"f200-huge-line"
    counters = {loc: testlib.StreamCounter(testlib.input_bom(loc))
                for loc in rel_common.LOCALES}
    size = 0
    with open(os.path.join(os.fsencode(d), name), "wb") as f:
        for i in range(pieces):
            piece = block if i + 1 < pieces else block[:-1] + b"\r\n"
            f.write(piece)
            size += len(piece)
            for c in counters.values():
                c.feed(piece)
    assert (size - 2) % CHUNK == CHUNK - 1
    counts = {loc: c.count() for loc, c in counters.items()}
    manifest["huge"] = {"expect": "success", "bytes": size, "entries": [
        {"name": name.hex(), "tag": tag_of(name), "kind": "count",
         "counts": counts, "what": "one line of 256 MiB"}]}


def make_dense_tabs(root, manifest, size=16 * 1024 * 1024):
    """One record of |size| TABs: as many fields as bytes."""
    d = os.path.join(root, "dense-tabs")
    os.makedirs(d)
    data = b"\t" * size + b"\n"
    name = b"f201-dense-tabs"
    write_file(os.path.join(os.fsencode(d), name), data)
    counts = {loc: testlib.count_lines_fast(data, testlib.input_bom(loc))
              for loc in rel_common.LOCALES}
    manifest["dense-tabs"] = {"expect": "success", "bytes": len(data),
                              "entries": [
        {"name": name.hex(), "tag": tag_of(name), "kind": "count",
         "counts": counts, "what": "one record of 16 MiB TABs"}]}


def tag_of(name):
    i = name.index(b"f")
    tag = name[i:i + 5].decode("ascii")
    assert tag[1:4].isdigit() and tag[4] == "-", name
    return tag


def build(out_dir, huge=False, dense=False):
    rng = random.Random(20261220)
    os.makedirs(out_dir, exist_ok=True)
    manifest = {}
    make_good(out_dir, rng, manifest)
    make_failures(out_dir, manifest)
    if huge:
        make_huge(out_dir, manifest)
    if dense:
        make_dense_tabs(out_dir, manifest)
    tags = [e["tag"] for d in manifest.values() for e in d["entries"]]
    by_dir = {}
    for d, info in manifest.items():
        for e in info["entries"]:
            by_dir.setdefault(d, []).append(e["tag"])
    for d, t in by_dir.items():
        assert len(t) == len(set(t)), "duplicate tag in %s" % d
    with open(os.path.join(out_dir, "manifest.json"), "w") as f:
        json.dump(manifest, f, indent=1, sort_keys=True)
    return manifest, len(tags)


def main(argv):
    args = [a for a in argv[1:] if not a.startswith("--")]
    if len(args) != 1:
        raise SystemExit(__doc__)
    manifest, n = build(args[0], huge="--huge" in argv,
                        dense="--dense" in argv)
    print("corpus: %d entries in %d dirs under %s" % (n, len(manifest),
                                                       args[0]))


if __name__ == "__main__":
    main(sys.argv)

#!/usr/bin/python3
"""fontinfo on fixture fonts: face lines, code-point runs, catalogue coverage, errors.

usage: cli_test.py FONTINFO MAKE_FONT_FIXTURES_SCRIPT
"""
import os
import subprocess
import sys
import tempfile


def run(*args):
    p = subprocess.run(args, capture_output=True, text=True)
    return p.returncode, p.stdout, p.stderr


def expect(what, got, want):
    if got != want:
        print(f"FAIL {what}:\n  got  {got!r}\n  want {want!r}")
        return 1
    return 0


def main():
    tool, maker = sys.argv[1], sys.argv[2]
    bad = 0
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(["/usr/bin/python3", maker, tmp], check=True)
        names, coll = os.path.join(tmp, "names.ttf"), os.path.join(tmp, "first_unnamed.ttc")

        bad += expect("faces", run(tool, names, coll),
                      (0, f"{names}\t0\tFixture Sans;HanDwritten;Padded Name;Song黑;Trailing;宋体;测试黑体\n"
                          f"{coll}\t1\tSecond Face\n", ""))
        bad += expect("own coverage", run(tool, coll, names, "--face", "fixture sans"),
                      (0, "0041-005A\n0061-007A\n4E00-9FA5\n1F600-1F600\n20000-2000F\n", ""))
        bad += expect("by index", run(tool, coll, "--index", "1"), (0, "3400-4DB5\n", ""))
        bad += expect("unnamed index", run(tool, coll, "--index", "0"), (0, "", ""))
        code, out, err = run(tool, names, "--face", "Nobody")
        bad += expect("unknown face", (code, out, err), (1, "", "fontinfo: no font named Nobody\n"))
        missing = os.path.join(tmp, "none.ttf")
        code, out, err = run(tool, missing, names)
        bad += expect("unopenable file", (code, err),
                      (1, f"fontinfo: {missing}: Failed on Create OTFF: CreateFile"
                          " (No such file or directory)\n"))
        bad += expect("other files still listed", out.count("\n"), 1)
        bad += expect("folder", run(tool, tmp)[::2],
                      (1, f"fontinfo: {tmp}: Failed on Create OTFF: CreateFile (Is a directory)\n"))

        # Files that open but are no sound font: each is named with what is wrong with it,
        # whatever the tool was asked to do with it.
        with open(names, "rb") as f:
            whole = f.read()
        text = os.path.join(tmp, "notes.ttf")
        with open(text, "w") as f:
            f.write("these are notes, not a font; long enough to look like a directory\n")
        cut = os.path.join(tmp, "cut.ttf")
        with open(cut, "wb") as f:
            f.write(whole[:len(whole) // 2])
        for path, reason in ((text, "not a TrueType or OpenType font"),
                             (cut, "past the end of the file")):
            for args in ((path,), (path, "--index", "0"), (path, "--face", "Fixture Sans")):
                code, out, err = run(tool, *args)
                bad += expect(f"damaged {args}", (code, err.startswith(f"fontinfo: {path}: "),
                                                  reason in err), (1, True, True))
        bad += expect("index past the last font", run(tool, coll, "--index", "2"),
                      (1, "", f"fontinfo: {coll}: no font at index 2, the file holds 2\n"))
        bad += expect("index of a single font", run(tool, names, "--index", "1")[::2],
                      (1, f"fontinfo: {names}: no font at index 1, the file holds 1\n"))
        for args in ([], ["--index", "x", names], ["--settings"], [names, "--fontconfig"],
                     ["--bogus", names]):
            bad += expect(f"usage {args}", run(tool, *args)[0], 2)

        ini = os.path.join(tmp, "fonts.ini")
        with open(ini, "w") as f:
            f.write("[Folders]\nmain=catalogue\n[Settings]\nDefaultFace=Default Face\n"
                    "[SystemLink]\nOther Face=link.ttc,Link A\n")
        code, out, err = run(tool, "--settings", ini)
        bad += expect("catalogue lines", (code, sorted(l.split("\t")[2] for l in out.splitlines())),
                      (0, sorted(["Default Face", "Global One", "Global Two", "Link A", "Link B",
                                  "Other Face", "Own Face;本体", "Plane One", "Plane Two"])))
        bad += expect("catalogue coverage", run(tool, "--settings", ini, "--face", "other face"),
                      (0, "0030-0039\n3040-304F\n4E00-4E0F\n",
                       "Other Face{本身}|Default Face{缺省}|Link A{链接}\n"))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())

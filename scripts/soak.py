#!/usr/bin/env python3
"""Soak run of the card link: tvcard against selksim with random line faults.

Started by scripts/soak, which builds the programs; see there for the rules
each step is checked against. Usage:
    soak.py --bin BUILD/bin --minutes M [--seed N] [--rate P] [--verify] [--noise] [--keep]
--verify runs get and put with --verify; --noise adds line noise the 8-bit
sum misses (a +1/-1 byte pair) to READ replies and implies --verify, since
only a second read can tell such a block from the true one.
"""
import argparse
import collections
import os
import random
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# close ends the emulator (a device switched off), so it comes ten times rarer.
# A delay holds a reply back 2.1 to 10 s; it comes half as often as the others.
# dup sends a reply twice, back to back.
KINDS = "badsum+badheader+cut+drop+delay*0.5+refuse+long+dup+close*0.1"
DELAY = "2100..10000"
# With --noise: a +1/-1 pair in READ data (the sum misses it), ten times as
# often as each other kind, as READs are most of the replies.
NOISE_KINDS = "+noise@0x3F*10"
DELAY_MAX = 10.0  # seconds
# Puts and mkdirs give way to rm above this many card entries, so the card
# stays under the 256 items tvcard copies in one go.
ITEM_CEILING = 240
RUN_TIMEOUT = 600  # seconds one tvcard run may take before it counts as hung


class Sim:
    """selksim on a link in the work folder; restarted when a fault closed the line."""

    def __init__(self, binary, work, card, seed, rate, kinds):
        self.binary, self.work, self.card = binary, work, card
        self.seed, self.rate, self.kinds = seed, rate, kinds
        self.link = os.path.join(work, "tty")
        self.report = os.path.join(work, "faults")
        self.proc = None
        self.starts = 0
        self.report_offset = 0
        open(self.report, "w").close()

    def start(self):
        # Every frame goes to the emulator's log in the work folder, kept with
        # SOAK_KEEP=1, so a violation can be followed on the wire.
        args = [self.binary, "--link", self.link, "--no-pacing",
                "--log", os.path.join(self.work, "frames-%d.jsonl" % self.starts),
                "--device", "id=1,cat=7,name=SOAKCAM,free=100000:8:512,card=" + self.card,
                "--random-faults",
                "rate=%g,seed=%d,kinds=%s,delay=%s,proto=both,report=%s" % (
                    self.rate, self.seed + self.starts, self.kinds, DELAY, self.report)]
        self.starts += 1
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        ready, _, _ = select.select([self.proc.stdout], [], [], 30)
        line = self.proc.stdout.readline().decode() if ready else ""
        if not line.startswith("READY"):
            raise SystemExit("soak: selksim did not start: " + self.proc.stderr.read().decode())

    def ensure_running(self):
        """Restarts the emulator after a close fault ended it (a device switched off and on)."""
        if self.proc.poll() is not None:
            self.start()
            return True
        return False

    def new_faults(self):
        """The faults drawn since the last call, as (kind, text) pairs."""
        with open(self.report) as f:
            f.seek(self.report_offset)
            text = f.read()
        # Only whole lines; a line being written is taken next time.
        end = text.rfind("\n") + 1
        self.report_offset += len(text[:end].encode())
        faults = []
        for line in text[:end].splitlines():
            parts = line.split()
            if len(parts) >= 5:
                faults.append((parts[1], " ".join(parts[1:])))
        return faults

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def snapshot(root):
    """The card or a PC folder: ({relative path: bytes}, {relative folder paths})."""
    files, dirs = {}, set()
    for here, subdirs, names in os.walk(root):
        rel = os.path.relpath(here, root)
        for d in subdirs:
            dirs.add(os.path.normpath(os.path.join(rel, d)))
        for n in names:
            with open(os.path.join(here, n), "rb") as f:
                files[os.path.normpath(os.path.join(rel, n))] = f.read()
    return files, dirs


def content(rng, size):
    return bytes(rng.getrandbits(8) for _ in range(size))


def pick_size(rng):
    r = rng.random()
    if r < 0.05:
        return 0
    if r < 0.85:
        return rng.randint(1, 3000)
    return rng.randint(3000, 12000)


def describe_diff(want, got, limit=4):
    """Short text naming what differs between two snapshots."""
    wf, wd = want
    gf, gd = got
    out = []
    for p in sorted(set(wf) - set(gf)):
        out.append("missing " + p)
    for p in sorted(set(gf) - set(wf)):
        out.append("extra " + p)
    for p in sorted(set(wf) & set(gf)):
        if wf[p] != gf[p]:
            out.append("wrong bytes %s (%d bytes, want %d)" % (p, len(gf[p]), len(wf[p])))
    for p in sorted(wd - gd):
        out.append("missing folder " + p)
    for p in sorted(gd - wd):
        out.append("extra folder " + p)
    more = len(out) - limit
    return "; ".join(out[:limit]) + (" (+%d more)" % more if more > 0 else "")


def card_path(rel):
    return "/" if rel in ("", ".") else "/" + rel


class Soak:
    def __init__(self, args):
        self.args = args
        self.rng = random.Random(args.seed)
        self.work = tempfile.mkdtemp(prefix="soak-")
        self.card = os.path.join(self.work, "card")
        self.pc = os.path.join(self.work, "pc")
        self.registry = os.path.join(self.work, "machine.reg")
        os.makedirs(self.card)
        os.makedirs(self.pc)
        self.tvcard = os.path.join(args.bin, "tvcard")
        self.verify = ["--verify"] if args.verify or args.noise else []
        self.sim = Sim(os.path.join(args.bin, "selksim"), self.work, self.card, args.seed, args.rate,
                       KINDS + (NOISE_KINDS if args.noise else ""))
        self.counter = 0
        self.runs = 0
        self.steps = collections.Counter()       # (kind, outcome) -> count
        self.faults = collections.Counter()      # fault kind -> count
        self.violations = []
        self.notes = collections.Counter()
        self.failures = collections.Counter()    # (kind, error) -> count of failed steps
        self.step_no = 0
        self.log = open(os.path.join(self.work, "steps.log"), "w")

    # ----- setting up -----

    def fresh_name(self, prefix, ext=""):
        self.counter += 1
        return "%s%05d%s" % (prefix, self.counter, ext)

    def make_card(self):
        rng = random.Random(self.args.seed * 7 + 1)
        folders = ["", "DCIM", "DCIM/100SOAK", "DCIM/101SOAK", "DOCS", "MISC", "MISC/SUB"]
        for f in folders[1:]:
            os.makedirs(os.path.join(self.card, f))
        # About 220 files: a whole-card copy stays under tvcard's 256-item copy list.
        counts = [15, 3, 90, 50, 30, 15, 15]
        exts = [".TXT", ".JPG", ".BIN", ".DAT"]
        for folder, count in zip(folders, counts):
            for i in range(count):
                name = "F%03d%s" % (i, rng.choice(exts))
                with open(os.path.join(self.card, folder, name), "wb") as out:
                    out.write(content(rng, pick_size(rng)))

    def write_registry(self):
        with open(self.registry, "w") as reg:
            reg.write("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Marlo\\SELK\\INIT]\n"
                      '"DEVICES"=dword:00000001\n"ID0"=dword:00000001\n"CurID"=dword:00000001\n'
                      '"BAUDRATE"=dword:0001c200\n')

    # ----- running tvcard -----

    def run(self, args):
        """Runs tvcard without a terminal; returns (exit, stderr, faults drawn meanwhile)."""
        self.sim.ensure_running()
        self.sim.new_faults()  # anything left over belongs to no run
        argv = [self.tvcard, "--port", self.sim.link] + args
        env = dict(os.environ, MARLO_REGISTRY=self.registry, LANG="C.UTF-8")
        env.pop("LC_ALL", None)
        self.runs += 1
        proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, env=env)
        try:
            _, err = proc.communicate(timeout=RUN_TIMEOUT)
            code = proc.returncode
        except subprocess.TimeoutExpired:
            proc.send_signal(signal.SIGTERM)
            try:
                _, err = proc.communicate(timeout=20)
            except subprocess.TimeoutExpired:
                proc.kill()
                _, err = proc.communicate()
            code = "hang"
        faults = self.sim.new_faults()
        pending = faults
        while pending:
            # Requests the program left behind may still be carried out after
            # a late reply; let the emulator finish them before looking.
            time.sleep(DELAY_MAX + 0.5 if any(k == "delay" for k, _ in pending) else 0.3)
            pending = self.sim.new_faults()
            faults += pending
        for kind, _ in faults:
            self.faults[kind] += 1
        return code, err.decode(errors="replace").strip(), faults

    def violation(self, kind, argv, code, err, faults, what):
        self.violations.append({
            "step": self.step_no, "kind": kind, "cmd": "tvcard " + " ".join(argv), "exit": code,
            "stderr": err.splitlines()[-1] if err else "", "faults": [t for _, t in faults], "what": what})

    # ----- the steps -----

    def card_folders(self, files, dirs):
        return [""] + sorted(dirs)

    def step_get(self, whole):
        before = snapshot(self.card)
        files, dirs = before
        dest = os.path.join(self.pc, "get%05d" % self.step_no)
        os.makedirs(dest)
        if whole or not dirs:
            src, kind = "", "get-all"
        else:
            src, kind = self.rng.choice(sorted(dirs)), "get-folder"
        argv = ["get"] + self.verify + [card_path(src), dest]
        # What the copy must hold: the subtree under the source's own name.
        base = os.path.basename(src)
        want_files, want_dirs = {}, set()
        for p, b in files.items():
            if src == "" or p.startswith(src + "/"):
                want_files[os.path.normpath(os.path.join(base, os.path.relpath(p, src or ".")))] = b
        if src:
            want_dirs.add(base)
        for d in dirs:
            if src == "" or d.startswith(src + "/"):
                want_dirs.add(os.path.normpath(os.path.join(base, os.path.relpath(d, src or "."))))
        code, err, faults = self.run(argv)
        got = snapshot(dest)
        after = snapshot(self.card)
        problems = []
        if after != before:
            problems.append("the card changed during a read: " + describe_diff(before, after))
        if code == 0:
            if got != (want_files, want_dirs):
                problems.append("exit 0 but the copy is not exact: " + describe_diff((want_files, want_dirs), got))
        else:
            # A failed copy may leave files out, but each file it left must be whole and true.
            gf, gd = got
            bad = [p for p in gf if p not in want_files or gf[p] != want_files[p]]
            if bad:
                problems.append("failed copy left damaged or unknown PC files: " +
                                describe_diff({p: want_files.get(p, b"") for p in bad}, ({p: gf[p] for p in bad}, set())))
            extra_dirs = gd - want_dirs
            if extra_dirs:
                problems.append("failed copy made unknown PC folders: " + ", ".join(sorted(extra_dirs)[:4]))
        made = got == (want_files, want_dirs)
        self.judge(kind, argv, code, err, faults, problems, made and code != 0)
        shutil.rmtree(dest, ignore_errors=True)

    def step_put(self):
        before = snapshot(self.card)
        files, dirs = before
        if len(files) + len(dirs) > ITEM_CEILING:
            return self.step_rm()
        target = self.rng.choice(self.card_folders(files, dirs))
        existing = sorted(p for p in files if os.path.dirname(p) == target)
        stage = os.path.join(self.pc, "put%05d" % self.step_no)
        os.makedirs(stage)
        want = dict(files)
        new_dirs = set()
        sources = []
        n_replace = self.rng.randint(0, min(2, len(existing)))
        for p in self.rng.sample(existing, n_replace):
            name = os.path.basename(p)
            data = content(self.rng, pick_size(self.rng))
            with open(os.path.join(stage, name), "wb") as out:
                out.write(data)
            sources.append(os.path.join(stage, name))
            want[p] = data
        for _ in range(self.rng.randint(0 if n_replace else 1, 3)):
            name = self.fresh_name("P", ".BIN")
            data = content(self.rng, pick_size(self.rng))
            with open(os.path.join(stage, name), "wb") as out:
                out.write(data)
            sources.append(os.path.join(stage, name))
            want[os.path.normpath(os.path.join(target, name))] = data
        if self.rng.random() < 0.2:
            # A new folder with a few files in it.
            folder = self.fresh_name("D")
            os.makedirs(os.path.join(stage, folder))
            rel = os.path.normpath(os.path.join(target, folder))
            new_dirs.add(rel)
            for _ in range(self.rng.randint(1, 3)):
                name = self.fresh_name("Q", ".TXT")
                data = content(self.rng, pick_size(self.rng))
                with open(os.path.join(stage, folder, name), "wb") as out:
                    out.write(data)
                want[os.path.join(rel, name)] = data
            sources.append(os.path.join(stage, folder))
        argv = ["-y", "put"] + self.verify + sources + [card_path(target)]
        code, err, faults = self.run(argv)
        after = snapshot(self.card)
        af, ad = after
        expected = (want, dirs | new_dirs)
        problems, made = [], after == expected
        if code == 0:
            if not made:
                problems.append("exit 0 but the card is not as written: " + describe_diff(expected, after))
        else:
            touched = {p for p in want if files.get(p) != want[p]}
            for p in sorted(set(files) | set(af)):
                if p in touched:
                    if p in af and af[p] != want[p] and af[p] != files.get(p):
                        if p in files:
                            problems.append("failed put left a damaged file %s (%d bytes, old %d, new %d)" % (
                                p, len(af[p]), len(files[p]), len(want[p])))
                        else:
                            problems.append("failed put left a partial new file %s (%d of %d bytes)" % (
                                p, len(af[p]), len(want[p])))
                    elif p in files and p not in af:
                        problems.append("failed put lost the old file " + p)
                elif p in files and af.get(p) != files[p]:
                    problems.append("failed put changed an untouched file " + p)
                elif p not in files:
                    problems.append("failed put left a stray entry " + p)
            if ad - dirs - new_dirs or dirs - ad:
                problems.append("failed put changed folders: " + describe_diff(({}, dirs), ({}, ad)))
        self.judge("put", argv, code, err, faults, problems, made and code != 0)
        shutil.rmtree(stage, ignore_errors=True)

    def step_mkdir(self):
        before = snapshot(self.card)
        files, dirs = before
        if len(files) + len(dirs) > ITEM_CEILING:
            return self.step_rm()
        parent = self.rng.choice(self.card_folders(files, dirs))
        rel = os.path.normpath(os.path.join(parent, self.fresh_name("M")))
        argv = ["mkdir", card_path(rel)]
        code, err, faults = self.run(argv)
        self.check_change("mkdir", argv, code, err, faults, before, (files, dirs | {rel}), [])

    def step_mv(self):
        before = snapshot(self.card)
        files, dirs = before
        entries = sorted(files) + sorted(dirs)
        if not entries:
            return self.step_mkdir()
        # Folders now and then, files mostly.
        src = self.rng.choice(sorted(dirs)) if dirs and self.rng.random() < 0.2 else self.rng.choice(entries)
        ext = os.path.splitext(src)[1] if src in files else ""
        new = os.path.normpath(os.path.join(os.path.dirname(src), self.fresh_name("R", ext)))
        moved = lambda p: new + p[len(src):] if p == src or p.startswith(src + "/") else p
        after_want = ({moved(p): b for p, b in files.items()}, {moved(d) for d in dirs})
        argv = ["mv", card_path(src), os.path.basename(new)]
        code, err, faults = self.run(argv)
        self.check_change("mv", argv, code, err, faults, before, after_want, [])

    def step_rm(self):
        before = snapshot(self.card)
        files, dirs = before
        small = [d for d in dirs if sum(1 for p in files if p.startswith(d + "/")) <= 12]
        if small and self.rng.random() < 0.2:
            target = self.rng.choice(sorted(small))
        elif files:
            target = self.rng.choice(sorted(files))
        else:
            return self.step_put()
        inside = lambda p: p == target or p.startswith(target + "/")
        after_want = ({p: b for p, b in files.items() if not inside(p)}, {d for d in dirs if not inside(d)})
        argv = ["rm", card_path(target)]
        code, err, faults = self.run(argv)
        # A failed delete of a folder may have taken part of it: every entry
        # under it is then either gone or untouched.
        partial = (
            {p: b for p, b in files.items() if not inside(p)},
            {d for d in dirs if not inside(d)},
            {p: b for p, b in files.items() if inside(p)},
            {d for d in dirs if inside(d)})
        self.check_change("rm", argv, code, err, faults, before, after_want, [], partial)

    def check_change(self, kind, argv, code, err, faults, before, want, problems, partial=None):
        after = snapshot(self.card)
        made = after == want
        if code == 0:
            if not made:
                problems.append("exit 0 but the card is not right: " + describe_diff(want, after))
        elif after != before and not made:
            ok = False
            if partial is not None:
                keep_f, keep_d, part_f, part_d = partial
                af, ad = after
                ok = (all(af.get(p) == b for p, b in keep_f.items()) and keep_d <= ad and
                      all(p in keep_f or part_f.get(p) == b for p, b in af.items()) and
                      all(d in keep_d or d in part_d for d in ad))
            if not ok:
                problems.append("failed %s left the card changed in part: %s" % (kind, describe_diff(before, after)))
        self.judge(kind, argv, code, err, faults, problems, made and code != 0)

    def judge(self, kind, argv, code, err, faults, problems, made_but_failed):
        closed = any(k == "close" for k, _ in faults)
        if code == "hang":
            problems.append("no end after %d s" % RUN_TIMEOUT)
        elif code < 0:
            problems.append("ended by signal %d" % -code)
        elif code == 2:
            problems.append("a valid command was refused as a usage error")
        if made_but_failed:
            if closed:
                self.notes["change made, reported failed after the line was closed"] += 1
            else:
                problems.append("made change reported as failed")
        if closed:
            # The device went away: leftovers it could not clean are noted, not counted.
            for what in ("stray entry", "partial new file"):
                kept = [p for p in problems if what not in p]
                if len(kept) < len(problems):
                    self.notes[what + " after the line was closed"] += len(problems) - len(kept)
                problems = kept
        outcome = "ok" if code == 0 else "exit %s" % code
        self.steps[(kind, outcome)] += 1
        if code != 0:
            last = err.splitlines()[-1] if err else ""
            if last.startswith("tvcard: "):
                last = last[len("tvcard: "):]
            self.failures[(kind, last.split(":")[0] if last.startswith("error 0x") else last[:60])] += 1
        self.log.write("step %d %s: exit %s: tvcard %s\n" % (self.step_no, kind, code, " ".join(argv)))
        if err:
            self.log.write("    stderr: %s\n" % err.splitlines()[-1])
        for _, text in faults:
            self.log.write("    fault: %s\n" % text)
        for p in problems:
            self.log.write("    VIOLATION: %s\n" % p)
        self.log.flush()
        for p in problems:
            self.violation(kind, argv, code, err, faults, p)
        self.check_usable(faults)

    def check_usable(self, step_faults):
        """The next clean command must find the device; one recovery run is allowed."""
        for attempt in (1, 2):
            code, err, faults = self.run(["status"])
            if code != 0:
                self.log.write("  status after step %d: exit %s: %s%s\n" % (
                    self.step_no, code, err.splitlines()[-1] if err else "",
                    "".join("\n    fault: " + t for _, t in faults)))
                self.failures[("status", err.splitlines()[-1].split(":")[0] if err else "")] += 1
            if code != 2:
                self.steps[("status", "ok" if code == 0 else "exit %s" % code)] += 1
                return
            self.steps[("status", "exit 2")] += 1
        self.violation("status", ["status"], code, err, step_faults + faults,
                       "device not usable after the step (status exit 2 twice; faults listed are the step's and the check's)")
        # Switch the device off and on, so the run goes on.
        self.sim.stop()
        self.sim.start()
        self.notes["device switched off and on after it was left unusable"] += 1

    # ----- the loop -----

    def main(self):
        self.make_card()
        self.write_registry()
        self.sim.start()
        print("soak: %d files on the card, %g min, seed %d, rate %g per kind, work folder %s" % (
            len(snapshot(self.card)[0]), self.args.minutes, self.args.seed, self.args.rate, self.work), flush=True)
        steps = [(self.step_get, (True,), 12), (self.step_get, (False,), 13), (self.step_put, (), 25),
                 (self.step_mkdir, (), 10), (self.step_mv, (), 15), (self.step_rm, (), 25)]
        weights = [w for _, _, w in steps]
        end = time.monotonic() + self.args.minutes * 60
        try:
            while time.monotonic() < end:
                self.step_no += 1
                fn, fargs, _ = self.rng.choices(steps, weights)[0]
                fn(*fargs)
                if self.step_no % 10 == 0:
                    print("soak: %d steps, %d violations" % (self.step_no, len(self.violations)), flush=True)
        finally:
            self.sim.stop()
        return self.summary()

    def summary(self):
        print("\n=== soak summary ===")
        print("steps: %d   tvcard runs: %d   emulator starts: %d" % (self.step_no, self.runs, self.sim.starts))
        print("steps by kind and outcome:")
        for (kind, outcome), n in sorted(self.steps.items()):
            print("  %-11s %-8s %d" % (kind, outcome, n))
        if self.failures:
            print("failed steps by error:")
            for (kind, error), n in sorted(self.failures.items()):
                print("  %-11s %-14s %d" % (kind, error, n))
        print("faults injected: %d (%s)" % (sum(self.faults.values()),
              ", ".join("%s %d" % kv for kv in sorted(self.faults.items())) or "none"))
        for note, n in sorted(self.notes.items()):
            print("note: %s: %d" % (note, n))
        print("violations: %d" % len(self.violations))
        by_what = collections.Counter(v["kind"] + ": " + v["what"].split(":")[0] for v in self.violations)
        for what, n in by_what.most_common():
            print("  %4d  %s" % (n, what))
        for v in self.violations:
            print("- step %d %s exit %s: %s\n    %s\n    stderr: %s\n    faults: %s" % (
                v["step"], v["kind"], v["exit"], v["what"], v["cmd"], v["stderr"],
                "; ".join(v["faults"]) or "none"))
        self.log.close()
        if self.args.keep or self.violations:
            print("work folder kept (steps.log: every step): " + self.work)
        else:
            shutil.rmtree(self.work, ignore_errors=True)
        return 1 if self.violations else 0


def main():
    p = argparse.ArgumentParser(description="card link soak run")
    p.add_argument("--bin", required=True, help="folder with tvcard and selksim")
    p.add_argument("--minutes", type=float, default=10)
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--rate", type=float, default=0.0002, help="chance per reply of each fault kind")
    p.add_argument("--verify", action="store_true", help="get and put with --verify")
    p.add_argument("--noise", action="store_true", help="line noise on READ replies (implies --verify)")
    p.add_argument("--keep", action="store_true", help="keep the work folder")
    sys.exit(Soak(p.parse_args()).main())


if __name__ == "__main__":
    main()

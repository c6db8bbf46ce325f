#!/usr/bin/env python3
"""Runs the guest's case table in a QEMU virtual machine.

Builds an initramfs (static busybox, tvcard with its shared libraries, the
USB serial modules, the guest scripts and the expected card files), starts
two selksim instances on pseudo-terminals and QEMU with a 16550 UART and an
FTDI USB adapter wired to them, and reads the guest's console. The guest
prints "VMTEST-RESULT PASS|FAIL name detail" per case and asks for the
adapter to be pulled or put back with "VMTEST-HOST pull|plug"; those go to
the QEMU monitor as device_del / device_add. Every process started here is
ended by its id; QEMU is bounded by a time limit.
"""

import argparse
import gzip
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))

# Modules the guest loads, each after what it depends on (from modules.dep).
MODULES = ["xhci-pci", "ftdi_sio"]

# The whole run in the guest; software emulation is slow but bounded.
RUN_LIMIT_S = 900
BOOT_LIMIT_S = 240
# A guest whose kernel has said nothing by then does not run with this
# accelerator (KVM that is there but does not work, e.g. nested).
FIRST_OUTPUT_LIMIT_S = 30


def log(msg):
    print("vmtest: " + msg, file=sys.stderr, flush=True)


def module_files(kroot, kver):
    """Module paths (relative to lib/modules/KVER) in load order."""
    base = os.path.join(kroot, "lib", "modules", kver)
    deps = {}
    with open(os.path.join(base, "modules.dep")) as f:
        for line in f:
            name, _, rest = line.partition(":")
            deps[name.strip()] = rest.split()
    by_stem = {}
    for path in deps:
        stem = os.path.basename(path).split(".ko")[0]
        by_stem[stem.replace("_", "-")] = path
    order = []

    def add(path):
        if path in order:
            return
        # modules.dep lists every dependency, the deepest last.
        for dep in reversed(deps.get(path, [])):
            add(dep)
        order.append(path)

    for stem in MODULES:
        path = by_stem.get(stem.replace("_", "-"))
        if path is None:
            raise SystemExit("vmtest: module %s not in the kernel package" % stem)
        add(path)
    return base, order


def shared_libraries(binary):
    """The shared libraries `binary` loads, with the loader (absolute paths)."""
    out = subprocess.run(["ldd", binary], capture_output=True, text=True, check=True).stdout
    libs = []
    for line in out.splitlines():
        m = re.search(r"(/\S+)\s*\(0x", line)
        if m:
            libs.append(m.group(1))
    return libs


def make_card(folder, seed):
    """A small card: a file holding every byte value, a bigger file for the
    pulled-adapter copy, a folder tree."""
    if os.path.isdir(folder):
        shutil.rmtree(folder)
    os.makedirs(os.path.join(folder, "DCIM", "100"))
    with open(os.path.join(folder, "ALL.BIN"), "wb") as f:
        f.write(bytes(range(256)) * 24 + bytes(reversed(range(256))) * 8)
    state = seed
    big = bytearray()
    for _ in range(120000):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        big.append((state >> 16) & 0xFF)
    with open(os.path.join(folder, "BIG.BIN"), "wb") as f:
        f.write(bytes(big))
    for i in range(3):
        with open(os.path.join(folder, "DCIM", "100", "P%d.JPG" % i), "wb") as f:
            f.write(bytes((i * 37 + k) & 0xFF for k in range(700 + i * 300)))
    with open(os.path.join(folder, "README.TXT"), "wb") as f:
        f.write(b"card %d\r\n" % seed)


def build_initramfs(args, work, cards):
    root = os.path.join(work, "initramfs")
    if os.path.isdir(root):
        shutil.rmtree(root)
    for d in ("bin", "dev", "proc", "sys", "tmp", "etc", "opt/tvcard", "expected", "lib/modules"):
        os.makedirs(os.path.join(root, d), exist_ok=True)
    shutil.copy2("/bin/busybox", os.path.join(root, "bin", "busybox"))
    tvcard = os.path.join(args.bin, "tvcard")
    shutil.copy2(tvcard, os.path.join(root, "opt", "tvcard", "tvcard"))
    shutil.copy2(os.path.join(args.bin, "tv10.cpt"), os.path.join(root, "opt", "tvcard", "tv10.cpt"))
    for lib in shared_libraries(tvcard):
        dest = os.path.join(root, lib.lstrip("/"))
        os.makedirs(os.path.dirname(dest), exist_ok=True)
        shutil.copy2(os.path.realpath(lib), dest)
    base, order = module_files(args.kernel_root, args.kernel_version)
    with open(os.path.join(root, "lib", "modules", "order"), "w") as f:
        for rel in order:
            dest = os.path.join(root, "lib", "modules", os.path.basename(rel))
            shutil.copy2(os.path.join(base, rel), dest)
            f.write(os.path.basename(rel) + "\n")
    for name, folder in cards.items():
        shutil.copytree(folder, os.path.join(root, "expected", name))
    shutil.copy2(os.path.join(HERE, "init"), os.path.join(root, "init"))
    shutil.copy2(os.path.join(HERE, "cases.sh"), os.path.join(root, "cases.sh"))
    os.chmod(os.path.join(root, "init"), 0o755)
    with open(os.path.join(root, "etc", "passwd"), "w") as f:
        f.write("root:x:0:0:root:/root:/bin/sh\nalice:x:1001:1001::/tmp:/bin/sh\nbob:x:1002:1002::/tmp:/bin/sh\n")
    with open(os.path.join(root, "etc", "group"), "w") as f:
        f.write("root:x:0:\ndialout:x:20:bob\nalice:x:1001:\nbob:x:1002:\n")
    with open(os.path.join(root, "cases-filter"), "w") as f:
        f.write(args.cases + "\n")
    image = os.path.join(work, "initramfs.cpio.gz")
    files = subprocess.run(["find", "."], cwd=root, capture_output=True, check=True).stdout
    cpio = subprocess.run(["cpio", "-o", "-H", "newc", "--quiet"], cwd=root, input=files,
                          capture_output=True, check=True).stdout
    with gzip.open(image, "wb", compresslevel=1) as f:
        f.write(cpio)
    return image


class Sim:
    """One selksim on a pseudo-terminal."""

    def __init__(self, binary, work, name, card):
        self.log_path = os.path.join(work, name + ".log")
        out_path = os.path.join(work, name + ".out")
        link = os.path.join(work, name + ".link")
        if os.path.lexists(link):
            os.unlink(link)
        with open(out_path, "w") as out:
            self.proc = subprocess.Popen(
                [binary, "--link", link, "--log", self.log_path,
                 "--device", "id=1,cat=7,name=CAMERA,status=00010010,card=" + card],
                stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
        self.pty = None
        deadline = time.monotonic() + 20
        while self.pty is None and time.monotonic() < deadline and self.proc.poll() is None:
            with open(out_path) as f:
                m = re.search(r"READY (\S+)", f.read())
            if m:
                self.pty = m.group(1)
            else:
                time.sleep(0.1)
        if self.pty is None:
            self.stop()
            with open(out_path) as f:
                raise SystemExit("vmtest: selksim did not start: " + f.read().strip())

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def kvm_usable():
    try:
        fd = os.open("/dev/kvm", os.O_RDWR)
    except OSError:
        return False
    os.close(fd)
    return True


def monitor(sock_path, command):
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.settimeout(5)
        s.connect(sock_path)
        s.recv(4096)  # the banner
        s.sendall((command + "\n").encode())
        time.sleep(0.3)
        try:
            return s.recv(4096).decode(errors="replace")
        except socket.timeout:
            return ""


def run_vm(args, work, image, sims, accel):
    kernel = os.path.join(args.kernel_root, "boot", "vmlinuz-" + args.kernel_version)
    mon = os.path.join(work, "monitor.sock")
    if os.path.exists(mon):
        os.unlink(mon)
    cmd = ["qemu-system-x86_64", "-nodefaults", "-display", "none", "-no-reboot", "-m", "384",
           "-accel", accel, "-kernel", kernel, "-initrd", image,
           "-append", "console=ttyS0 panic=-1 loglevel=4",
           "-chardev", "stdio,id=con,signal=off", "-serial", "chardev:con",
           "-chardev", "serial,id=uart,path=" + sims[0].pty, "-serial", "chardev:uart",
           "-chardev", "serial,id=usb,path=" + sims[1].pty,
           "-device", "qemu-xhci,id=xhci",
           "-device", "usb-serial,id=ftdi,bus=xhci.0,chardev=usb",
           "-monitor", "unix:" + mon + ",server=on,wait=off"]
    if accel == "kvm":
        cmd += ["-cpu", "host"]
    log("starting QEMU (%s)" % accel)
    start = time.monotonic()
    proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    results = []
    booted = False
    ended = False
    spoke = False
    buf = b""
    console = open(os.path.join(work, "console.log"), "wb")
    try:
        while True:
            elapsed = time.monotonic() - start
            limit = RUN_LIMIT_S if booted else BOOT_LIMIT_S
            if elapsed > limit or (accel == "kvm" and not spoke and elapsed > FIRST_OUTPUT_LIMIT_S):
                log("time limit reached after %d s%s" % (elapsed, "" if booted else " (the guest did not boot)"))
                break
            ready, _, _ = select.select([proc.stdout], [], [], 1.0)
            if not ready:
                if proc.poll() is not None:
                    break
                continue
            chunk = os.read(proc.stdout.fileno(), 65536)
            if not chunk:
                break
            console.write(chunk)
            console.flush()
            buf += chunk
            while b"\n" in buf:
                raw, buf = buf.split(b"\n", 1)
                line = raw.decode(errors="replace").strip("\r")
                # The kernel's own lines or the guest's (QEMU's warnings do not count).
                if re.search(r"^\[\s*\d+\.\d+\]|VMTEST", line):
                    spoke = True
                if "VMTEST-BOOTED" in line:
                    booted = True
                    log("guest up after %.1f s" % (time.monotonic() - start))
                m = re.search(r"VMTEST-RESULT (PASS|FAIL) (\S+) ?(.*)", line)
                if m:
                    results.append((m.group(1), m.group(2), m.group(3)))
                    print("%s %s%s" % (m.group(1), m.group(2), " - " + m.group(3) if m.group(3) else ""), flush=True)
                m = re.search(r"VMTEST-HOST (pull|plug)", line)
                if m:
                    command = ("device_del ftdi" if m.group(1) == "pull"
                               else "device_add usb-serial,id=ftdi,bus=xhci.0,chardev=usb")
                    answer = monitor(mon, command)
                    log("monitor: %s -> %s" % (command, answer.strip().splitlines()[-1:] if answer else ""))
                if "VMTEST-END" in line:
                    ended = True
            if ended:
                break
    finally:
        console.close()
        if proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
    log("QEMU ran %.1f s" % (time.monotonic() - start))
    return booted, ended, results


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--kernel-root", required=True)
    ap.add_argument("--kernel-version", required=True)
    ap.add_argument("--bin", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--cases", default="")
    args = ap.parse_args()
    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)
    cards = {"uart": os.path.join(work, "card-uart"), "usb": os.path.join(work, "card-usb")}
    make_card(cards["uart"], 1)
    make_card(cards["usb"], 2)
    image = build_initramfs(args, work, cards)
    selksim = os.path.join(args.bin, "selksim")
    sims = []
    try:
        sims.append(Sim(selksim, work, "sim-uart", cards["uart"]))
        sims.append(Sim(selksim, work, "sim-usb", cards["usb"]))
        accels = ["kvm", "tcg"] if kvm_usable() else ["tcg"]
        booted = ended = False
        results = []
        for accel in accels:
            booted, ended, results = run_vm(args, work, image, sims, accel)
            if booted:
                break
            log("the guest did not boot with %s" % accel)
    finally:
        for sim in sims:
            sim.stop()
    passed = sum(1 for r in results if r[0] == "PASS")
    failed = len(results) - passed
    if not booted:
        log("the virtual machine did not boot; see %s/console.log" % work)
        failed += 1
    elif not ended:
        log("the guest did not finish its cases; see %s/console.log" % work)
        failed += 1
    elif not results:
        log("no case ran")
        failed += 1
    print("%d passed, %d failed" % (passed, failed), flush=True)
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())

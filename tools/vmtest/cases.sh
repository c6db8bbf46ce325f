# The case table, run in the guest. Each case prints one
# "VMTEST-RESULT PASS|FAIL name detail" line on the console; the host asks
# nothing but reads these lines, and pulls or puts back the USB adapter when
# the guest says "VMTEST-HOST pull|plug".
filter=$(cat /cases-filter 2>/dev/null)

result() {  # PASS|FAIL name detail...
    echo "VMTEST-RESULT $*"
}

wanted() {
    [ -z "$filter" ] || echo "$1" | grep -Eq "$filter"
}

# Waits up to $2 tenths of a second for the shell test "$1" to hold.
wait_for() {
    n=0
    while ! eval "$1"; do
        n=$((n + 1))
        [ "$n" -ge "$2" ] && return 1
        usleep 100000
    done
}

# Milliseconds since boot.
now_ms() {
    awk '{ printf "%d\n", $1 * 1000 }' /proc/uptime
}

short() {
    tr '\n' ' ' | head -c 300
}

# check NAME COMMAND...: PASS when COMMAND exits 0, else FAIL with what it printed.
check() {
    name=$1
    shift
    wanted "$name" || return 0
    if out=$("$@" 2>&1); then
        result PASS "$name"
    else
        result FAIL "$name" "$(echo "$out" | short)"
    fi
}

# Compares every file under the expected card with the copy under $2.
same_tree() {
    (cd "$1" && find . -type f) | while read -r f; do
        cmp "$1/$f" "$2/$f" || { echo "differs: $f"; return 1; }
    done
}

wait_for '[ -e /dev/ttyUSB0 ]' 100 || echo "VMTEST-NOTE /dev/ttyUSB0 did not appear"

# The by-id link udev would make for the adapter, from what the kernel reports.
usbdev=$(readlink -f /sys/class/tty/ttyUSB0/device/../..)
maker=$(cat "$usbdev/manufacturer" 2>/dev/null | tr ' ' '_')
product=$(cat "$usbdev/product" 2>/dev/null | tr ' ' '_')
serial=$(cat "$usbdev/serial" 2>/dev/null | tr ' ' '_')
byid=/dev/serial/by-id/usb-${maker}_${product}_${serial}-if00-port0
mkdir -p /dev/serial/by-id
ln -sf ../../ttyUSB0 "$byid"

tv() {  # tvcard on $dev with the device of ID 1
    tvcard --port "$dev" --id 1 "$@"
}

case_ls() {
    out=$(tv ls / 2>&1) && echo "$out" | grep -q "ALL.BIN" && echo "$out" | grep -q "DCIM" || { echo "$out"; return 1; }
}

case_ls_r() {
    out=$(tv ls -R / 2>&1) && echo "$out" | grep -q "P2.JPG" || { echo "$out"; return 1; }
}

case_get() {
    rm -rf /tmp/get && mkdir -p /tmp/get || return 1
    tv get / /tmp/get || return 1
    same_tree "/expected/$card" /tmp/get
}

case_put() {
    head -c 3000 /expected/$card/ALL.BIN >/tmp/PUT1.BIN
    tv put /tmp/PUT1.BIN / || return 1
    rm -rf /tmp/back && mkdir /tmp/back && tv get /PUT1.BIN /tmp/back && cmp /tmp/PUT1.BIN /tmp/back/PUT1.BIN
}

case_mkdir() {
    tv mkdir /NEWDIR1 || return 1
    out=$(tv ls / 2>&1) && echo "$out" | grep -q "NEWDIR1" || { echo "$out"; return 1; }
}

case_status() {
    out=$(tv status 2>&1) && echo "$out" | grep -q "block size" || { echo "$out"; return 1; }
}

case_scan() {
    rm -f "$MARLO_REGISTRY"
    out=$(tvcard --port "$dev" scan 2>&1) && echo "$out" | grep -q "CAMERA" || { echo "$out"; return 1; }
    tvcard --port "$dev" ls / >/dev/null
}

# The line as the driver holds it during a copy and after it: 8 data bits,
# odd parity, one stop bit, parity checked and marked, nothing stripped.
case_line() {
    rm -rf /tmp/line && mkdir /tmp/line
    tv get /BIG.BIN /tmp/line >/tmp/line.out 2>&1 &
    pid=$!
    wait_for '[ -e /tmp/line/.BIG.BIN.tvpart ]' 300
    during=$(stty -F "$dev" -a 2>&1)
    wait $pid || { echo "the copy failed: $(cat /tmp/line.out)"; return 1; }
    after=$(stty -F "$dev" -a 2>&1)
    for s in "$during" "$after"; do
        for w in cs8 parenb parodd -cstopb inpck parmrk -ignpar -istrip -ixon -crtscts; do
            echo "$s" | tr ' ;' '\n\n' | grep -qx -- "$w" || { echo "no $w in: $s"; return 1; }
        done
    done
    echo "$during" | grep -q "115200" || { echo "not 115200 during: $during"; return 1; }
    echo "$after" | grep -q "9600" || { echo "not 9600 after: $after"; return 1; }
}

case_noperm() {
    chgrp 20 "$dev" && chmod 660 "$dev" || return 1
    out=$(su -s /bin/sh -c "MARLO_REGISTRY=/tmp/alice.reg /opt/tvcard/tvcard --port $dev --id 1 ls /" alice 2>&1)
    rc=$?
    [ $rc -eq 1 ] && echo "$out" | grep -q "dialout" || { echo "exit $rc: $out"; return 1; }
}

case_group() {
    chgrp 20 "$dev" && chmod 660 "$dev" || return 1
    out=$(su -s /bin/sh -c "MARLO_REGISTRY=/tmp/bob.reg /opt/tvcard/tvcard --port $dev --id 1 ls /" bob 2>&1) ||
        { echo "$out"; return 1; }
}

case_busy() {
    rm -rf /tmp/busy && mkdir /tmp/busy
    tv get /BIG.BIN /tmp/busy >/dev/null 2>&1 &
    pid=$!
    usleep 500000
    out=$(tv ls / 2>&1)
    rc=$?
    wait $pid || { echo "the first copy failed"; return 1; }
    [ $rc -eq 1 ] && echo "$out" | grep -q "in use" || { echo "exit $rc: $out"; return 1; }
    cmp /expected/$card/BIG.BIN /tmp/busy/BIG.BIN
}

case_reader() {
    cat "$dev" >/dev/null &
    pid=$!
    usleep 200000
    out=$(tv ls / 2>&1)
    rc=$?
    kill $pid
    wait $pid 2>/dev/null
    [ $rc -eq 1 ] && echo "$out" | grep -q "in use" && echo "$out" | grep -q "cat ($pid)" ||
        { echo "exit $rc: $out"; return 1; }
    tv ls / >/dev/null
}

for port in ttyS1 ttyUSB0; do
    case $port in ttyS1) card=uart ;; *) card=usb ;; esac
    export MARLO_REGISTRY=/tmp/reg-$port
    dev=/dev/$port
    check "scan-$port" case_scan
    check "ls-$port" case_ls
    check "ls-R-$port" case_ls_r
    check "get-$port" case_get
    check "put-$port" case_put
    check "mkdir-$port" case_mkdir
    check "status-$port" case_status
    check "line-$port" case_line
    check "noperm-$port" case_noperm
    check "group-$port" case_group
    check "busy-$port" case_busy
    check "reader-$port" case_reader
done
export MARLO_REGISTRY=/tmp/reg-other

case_ports() {
    out=$(tvcard ports 2>&1) || { echo "$out"; return 1; }
    echo "$out" | grep -q "ttyUSB0.*$(cat "$usbdev/product")" || { echo "no adapter: $out"; return 1; }
    echo "$out" | grep -q "ttyS1 " || { echo "no UART: $out"; return 1; }
    echo "$out" | grep -q "$byid" || { echo "no by-id link: $out"; return 1; }
    # COM 3 is /dev/ttyS2, a node without a UART.
    echo "$out" | grep "COM 3" | grep -q "no serial hardware" || { echo "ttyS2 not marked: $out"; return 1; }
    ! echo "$out" | grep -q "^  /dev/ttyS2 " || { echo "ttyS2 listed as a port: $out"; return 1; }
}
check ports case_ports

case_missing() {
    out=$(tvcard --port /dev/ttyUSB7 --id 1 ls / 2>&1)
    rc=$?
    [ $rc -eq 1 ] && echo "$out" | grep -q "does not exist" || { echo "exit $rc: $out"; return 1; }
}
check missing-node case_missing

case_nouart() {
    out=$(tvcard --port /dev/ttyS2 --id 1 ls / 2>&1)
    rc=$?
    [ $rc -eq 1 ] && echo "$out" | grep -q "No serial hardware answers" || { echo "exit $rc: $out"; return 1; }
}
check no-uart case_nouart

case_byid() {
    out=$(tvcard --port "$byid" --id 1 ls / 2>&1) && echo "$out" | grep -q "ALL.BIN" || { echo "$out"; return 1; }
}
check by-id-link case_byid

# The adapter pulled during a copy: the fault is reported in under a second
# as a disconnected adapter, the partial copy is kept, and once the adapter
# is back the same get goes on and is exact.
case_pull() {
    dev=/dev/ttyUSB0
    rm -rf /tmp/pull && mkdir /tmp/pull
    tvcard --port "$dev" --id 1 get /BIG.BIN /tmp/pull >/tmp/pull.out 2>&1 &
    pid=$!
    wait_for '[ -e /tmp/pull/.BIG.BIN.tvpart ] && [ "$(stat -c %s /tmp/pull/.BIG.BIN.tvpart)" -gt 4096 ]' 300 ||
        { echo "the copy did not start"; kill $pid; return 1; }
    echo "VMTEST-HOST pull" >/dev/console
    wait_for '[ ! -e /sys/class/tty/ttyUSB0 ]' 100 || { echo "the adapter did not go"; return 1; }
    gone=$(now_ms)
    wait_for '! kill -0 $pid 2>/dev/null' 100
    ended=$(now_ms)
    wait $pid
    rc=$?
    echo "VMTEST-HOST plug" >/dev/console
    took=$((ended - gone))
    grep -q "disconnected" /tmp/pull.out || { echo "exit $rc after $took ms: $(cat /tmp/pull.out)"; return 1; }
    [ $rc -eq 3 ] || { echo "exit $rc"; return 1; }
    [ $took -lt 1000 ] || { echo "noticed after $took ms"; return 1; }
    [ -e /tmp/pull/.BIG.BIN.tvpart ] || { echo "the partial copy is gone"; return 1; }
    wait_for '[ -e /dev/ttyUSB0 ]' 200 || { echo "the adapter did not come back"; return 1; }
    usleep 500000
    tvcard --port "$dev" --id 1 get /BIG.BIN /tmp/pull >/tmp/pull2.out 2>&1 || { cat /tmp/pull2.out; return 1; }
    cmp /expected/usb/BIG.BIN /tmp/pull/BIG.BIN
}
check pulled-adapter case_pull

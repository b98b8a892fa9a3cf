#!/bin/sh
# First process of the test machine that run-vm-tests.sh boots: mounts the kernel's file
# systems, loads the sound modules, runs the test program with the arguments packed beside it
# and powers off. Its lines starting with "torvex-vm:" are what the host side reads:
#   torvex-vm: setup failed: <why>
#   torvex-vm: test program exit status <n>
export PATH=/sbin:/usr/sbin:/bin:/usr/bin HOME=/root TERM=dumb

# busybox finds its own path for the applet links through /proc. Links are not made over
# kmod's tools and the shell, which are there already.
/bin/busybox mount -t proc proc /proc
/bin/busybox --install -s
mount -t devtmpfs devtmpfs /dev
exec </dev/console >/dev/console 2>&1
mount -t sysfs sysfs /sys
mount -t tmpfs tmpfs /tmp

. /test/config

# poweroff -f does not return; should it fail, init ending makes the kernel panic, and the
# machine (panic=-1, qemu -no-reboot) stops all the same.
finish() {
    sync
    poweroff -f
    sleep 5
    exit 1
}

setup_failed() {
    echo "torvex-vm: setup failed: $*"
    finish
}

for module in $sound_modules; do
    modprobe "$module" || setup_failed "cannot load the kernel module $module"
done
[ -c /dev/snd/seq ] || setup_failed "no /dev/snd/seq after loading the sound modules"
echo "torvex-vm: sound modules loaded $(cut -d ' ' -f 1 /proc/uptime) s after boot"

set --
while IFS= read -r argument; do
    set -- "$@" "$argument"
done </test/arguments

if [ "$host_root" = 1 ]; then
    # The host's file system, read-only, with the kernel's file systems and fresh writable
    # folders of its own; the program runs in it (chroot). The gadget is made here, where the
    # module tools find this kernel's modules.
    for module in $host_root_modules; do
        modprobe "$module" || setup_failed "cannot load the kernel module $module"
    done
    /test/usb-midi-gadget.sh setup || setup_failed "cannot make the USB-MIDI gadget"
    mkdir -p /host
    mount -t 9p -o trans=virtio,version=9p2000.L,cache=loose,msize=524288,ro hostroot /host ||
        setup_failed "cannot mount the host's file system"
    mkdir -p /dev/shm
    mount -o bind /dev /host/dev || setup_failed "cannot bind /dev"
    mount -t proc proc /host/proc
    mount -t sysfs sysfs /host/sys
    mount -t configfs none /host/sys/kernel/config
    for folder in /tmp /run /root /dev/shm; do
        mount -t tmpfs tmpfs "/host$folder" || setup_failed "cannot mount a tmpfs on $folder"
    done
    # The page's server and the browser's debugging connection are on 127.0.0.1.
    ip link set lo up || setup_failed "cannot bring the loopback interface up"
    echo "torvex-vm: the host's file system mounted $(cut -d ' ' -f 1 /proc/uptime) s after boot"
fi

cd /tmp || setup_failed "no /tmp"
if [ "$host_root" = 1 ]; then
    chroot /host /bin/sh -c 'cd /tmp && exec "$0" "$@"' "$program" "$@" </dev/null &
else
    "$program" "$@" </dev/null &
fi
pid=$!
# A hanging test must still end with a result line rather than with the host's time limit.
(
    sleep "$program_timeout"
    echo "torvex-vm: the test program is still running after $program_timeout s; stopping it"
    kill -TERM "$pid"
    sleep 5
    kill -KILL "$pid"
) 2>/dev/null &
watchdog=$!
wait "$pid"
status=$?
kill "$watchdog" 2>/dev/null
echo "torvex-vm: test program exit status $status"
finish

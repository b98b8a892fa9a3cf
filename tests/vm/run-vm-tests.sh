#!/usr/bin/env bash
# Runs a GoogleTest program against a real kernel ALSA sequencer: boots Debian's kernel in a
# small qemu virtual machine (software emulation, no KVM), loads the sound modules, runs the
# program there and turns its result into this script's exit status.
#
# Usage: tests/vm/run-vm-tests.sh [--timeout SECONDS] [--with PROGRAM]... [--host-root] PROGRAM [ARGUMENTS...]
#   e.g. tests/vm/run-vm-tests.sh build/tests/vm/midi_vm_tests --gtest_filter='VmSequencer*'
# --with puts another program (with its libraries) beside the test program in /test, for tests
# that run it as a process (the command-line companion).
# --host-root runs PROGRAM (a path of this machine, a script as well) in this machine's own file
# system, shared read-only into the virtual machine over 9p, with fresh empty /tmp, /run, /root
# and /dev/shm: for programs too big to pack, a browser and node. The USB-MIDI gadget is made
# (not plugged) before, as the module tools find no modules of the machine's kernel there.
# Needs the packages of `scripts/install-deps.sh vm`, and the network the first time.
#
# The kernel image package that linux-image-amd64 depends on is fetched with apt-get download
# and prepared once (sound modules, module index) in the cache folder: $TORVEX_VM_CACHE, else
# /var/cache/torvex-vm when writable, else ~/.cache/torvex-vm. Every run then packs an
# initramfs with busybox, kmod, the modules, alsa-lib's configuration, the program and the
# shared libraries ldd names for it, and boots it with the console on this script's output.
# Only one machine runs at a time on a computer; a second run waits for the first. The
# program's sanitizer and GTEST_* environment variables, TORVEX_SOAK_CYCLES and TORVEX_VMTEST_*
# are passed on into the machine.
# Environment: TORVEX_VM_TIMEOUT (seconds for the virtual machine, default 300),
# TORVEX_VM_MEMORY (default 1024M), TORVEX_VM_CPUS (default 2), TORVEX_VM_KEEP=1 keeps the
# work folder.
#
# Exit status: the program's own status; 1 when the machine could not be prepared or booted,
# did not report a result, or did not finish in time.
set -euo pipefail

die() {
    echo "run-vm-tests: $*" >&2
    exit 1
}

script_dir=$(cd "$(dirname "$0")" && pwd)
export PATH=$PATH:/usr/sbin:/sbin # depmod and modprobe, for users without them on PATH
vm_timeout=${TORVEX_VM_TIMEOUT:-300}
extra_programs=()
host_root=0
while [[ ${1:-} == --timeout || ${1:-} == --with || ${1:-} == --host-root ]]; do
    if [[ $1 == --host-root ]]; then
        host_root=1
        shift
        continue
    fi
    if [[ $1 == --timeout ]]; then
        vm_timeout=${2:?--timeout needs a number of seconds}
    else
        extra_programs+=("${2:?--with needs a program}")
    fi
    shift 2
done
program=${1:?usage: run-vm-tests.sh [--timeout SECONDS] [--with PROGRAM]... PROGRAM [GTEST_ARGUMENTS...]}
shift
[[ -x $program && -f $program ]] || die "the test program '$program' is not an executable file"
[[ $vm_timeout =~ ^[0-9]+$ && $vm_timeout -ge 30 ]] || die "the time limit must be at least 30 seconds, got '$vm_timeout'"
memory=${TORVEX_VM_MEMORY:-1024M}
cpus=${TORVEX_VM_CPUS:-2}

# Modules in load order. modprobe brings in what each one depends on as well.
sound_modules=(soundcore snd snd-timer snd-hrtimer snd-seq-device snd-rawmidi snd-seq
    snd-seq-midi-event snd-seq-midi snd-seq-dummy snd-seq-virmidi snd-virmidi)
# The USB-MIDI path: prepared with the others, loaded by usb-midi-gadget.sh when a test needs it.
usb_midi_modules=(configfs libcomposite dummy_hcd usb_f_midi snd-usb-audio)
# The host's root file system over 9p (--host-root).
host_root_modules=(virtio_pci 9pnet_virtio 9p)
prepared_modules=("${sound_modules[@]}" "${usb_midi_modules[@]}" "${host_root_modules[@]}")

missing=()
for tool in qemu-system-x86_64 busybox dash cpio kmod depmod dpkg-deb apt-get apt-cache ldd flock timeout; do
    command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
[[ ${#missing[@]} -eq 0 ]] || die "missing tools: ${missing[*]} (run: scripts/install-deps.sh vm)"
busybox_path=$(command -v busybox)
# A dynamically linked busybox would need its libraries in the initramfs too.
if ldd "$busybox_path" >/dev/null 2>&1; then
    die "$busybox_path is not statically linked (install busybox-static)"
fi
alsa_config_dir=/usr/share/alsa
[[ -f $alsa_config_dir/alsa.conf ]] || die "$alsa_config_dir/alsa.conf is missing (install libasound2-data)"

work=
cleanup() {
    if [[ -n $work && -d $work ]]; then
        if [[ ${TORVEX_VM_KEEP:-0} == 1 ]]; then
            echo "run-vm-tests: work folder kept: $work"
        else
            rm -rf "$work"
        fi
    fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
work=$(mktemp -d "${TMPDIR:-/tmp}/torvex-vm.XXXXXX")

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }

# ---- The kernel: fetched and prepared once per kernel package version ----------------------

if [[ -n ${TORVEX_VM_CACHE:-} ]]; then
    cache=$TORVEX_VM_CACHE
elif mkdir -p /var/cache/torvex-vm 2>/dev/null && [[ -w /var/cache/torvex-vm ]]; then
    cache=/var/cache/torvex-vm
else
    cache=${XDG_CACHE_HOME:-$HOME/.cache}/torvex-vm
fi
mkdir -p "$cache" || die "cannot create the cache folder $cache"

# Prints "package version" of the kernel image that linux-image-amd64 currently depends on. The
# metapackage's record names both ("Depends: linux-image-6.1.0-58-amd64 (= 6.1.194-1)"), which
# one apt-cache call reads faster than "apt-cache depends" and a second query would.
kernel_package_from_apt() {
    local pkg version
    read -r pkg version < <(apt-cache show --no-all-versions linux-image-amd64 2>/dev/null | awk '
        $1 == "Depends:" && match($0, /linux-image-[0-9][^ ,]*( \(= [^)]*\))?/) {
            split(substr($0, RSTART, RLENGTH), part, /[ ()=]+/); print part[1], part[2]; exit
        }') || true
    if [[ -n ${pkg:-} && -z ${version:-} ]]; then
        version=$(apt-cache show --no-all-versions "$pkg" 2>/dev/null | awk '$1 == "Version:" { print $2; exit }')
    fi
    [[ -n ${pkg:-} && -n ${version:-} ]] || return 1
    echo "$pkg $version"
}

refresh_package_lists() {
    if [[ $(id -u) -eq 0 ]]; then
        echo "run-vm-tests: updating the package lists"
        timeout 300 apt-get update -qq || true
    fi
}

# Downloads and unpacks the package into $cache/$key, keeping only the kernel image and the
# modules the sequencer needs, with their dependencies and a module index (depmod) of them.
prepare_kernel() {
    local pkg=$1 version=$2 key=$3 kernel_version
    kernel_version=${pkg#linux-image-}
    local tmp
    rm -rf "$cache"/prepare.* # left by a run that was killed; the lock is ours
    tmp=$(mktemp -d "$cache/prepare.XXXXXX")
    # shellcheck disable=SC2064 # the folder's name is fixed now
    trap "rm -rf '$tmp'; cleanup" EXIT

    local deb
    deb=$(find "$cache" -maxdepth 1 -name "${pkg}_*.deb" -print -quit)
    if [[ -z $deb ]]; then
        echo "run-vm-tests: downloading $pkg $version"
        if ! (cd "$tmp" && timeout 600 apt-get download -q "$pkg=$version" >/dev/null 2>"$tmp/apt.err"); then
            refresh_package_lists
            (cd "$tmp" && timeout 600 apt-get download -q "$pkg=$version" >/dev/null 2>"$tmp/apt.err") || {
                cat "$tmp/apt.err" >&2
                die "cannot download the kernel package $pkg $version"
            }
        fi
        deb=$(find "$tmp" -maxdepth 1 -name "${pkg}_*.deb" -print -quit)
        [[ -n $deb ]] || die "apt-get download left no ${pkg}_*.deb"
    fi

    echo "run-vm-tests: unpacking $(basename "$deb")"
    local full=$tmp/full
    mkdir -p "$full"
    # All modules, so that depmod sees where every symbol the sound modules use comes from.
    dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$full" --wildcards './boot/vmlinuz-*' './lib/modules/*' ||
        die "cannot unpack $deb"
    local vmlinuz=$full/boot/vmlinuz-$kernel_version
    local module_root=$full/lib/modules/$kernel_version
    [[ -f $vmlinuz ]] || die "$deb has no boot/vmlinuz-$kernel_version"
    [[ -d $module_root ]] || die "$deb has no lib/modules/$kernel_version"
    depmod -b "$full" "$kernel_version" || die "depmod failed on the unpacked kernel"

    local out=$tmp/out
    local out_modules=$out/lib/modules/$kernel_version
    mkdir -p "$out_modules"
    cp "$vmlinuz" "$out/vmlinuz"
    local meta
    for meta in modules.order modules.builtin modules.builtin.modinfo; do
        [[ -f $module_root/$meta ]] && cp "$module_root/$meta" "$out_modules/"
    done
    local module line file
    for module in "${prepared_modules[@]}"; do
        # Lines are "insmod /path/to/module.ko[.xz] [options]" or "builtin name".
        line=$(modprobe -d "$full" -S "$kernel_version" --show-depends "$module" 2>&1) ||
            die "the kernel package has no module $module: $line"
        while read -r kind file _; do
            [[ $kind == insmod ]] || continue
            mkdir -p "$out_modules/$(dirname "${file#"$module_root"/}")"
            cp "$file" "$out_modules/${file#"$module_root"/}"
        done <<<"$line"
    done
    depmod -b "$out" "$kernel_version" || die "depmod failed on the sound modules"
    echo "$kernel_version" >"$out/kernel-version"
    printf '%s\n' "${prepared_modules[@]}" >"$out/prepared-modules"

    rm -rf "${cache:?}/$key"
    mv "$out" "$cache/$key"
    # Keep the package for a rebuild of the prepared folder; drop older kernels.
    if [[ $deb == "$tmp"/* ]]; then
        mv "$deb" "$cache/"
    fi
    local old
    for old in "$cache"/linux-image-*; do
        [[ $old == "$cache/$key" || $old == "$cache/$(basename "$deb")" ]] && continue
        rm -rf "$old"
    done
    rm -rf "$tmp"
    trap cleanup EXIT
}

# Whether the list of prepared modules LIST has every module wanted now.
modules_prepared() {
    local module
    [[ -f $1 ]] || return 1
    for module in "${prepared_modules[@]}"; do
        grep -q -x -F "$module" "$1" || return 1
    done
}

prepare_start=$(now)
if ! read -r kernel_pkg kernel_pkg_version < <(kernel_package_from_apt); then
    refresh_package_lists
    read -r kernel_pkg kernel_pkg_version < <(kernel_package_from_apt) || true
fi
exec 9>"$cache/lock"
flock 9 # one preparation at a time when several builds run their tests together
if [[ -n ${kernel_pkg:-} ]]; then
    kernel_key="${kernel_pkg}_${kernel_pkg_version//[^A-Za-z0-9.+~-]/_}"
    # A folder prepared for fewer modules (an older list) is prepared again; one prepared for
    # more serves as well.
    if [[ ! -f $cache/$kernel_key/kernel-version ]] ||
        ! modules_prepared "$cache/$kernel_key/prepared-modules"; then
        prepare_kernel "$kernel_pkg" "$kernel_pkg_version" "$kernel_key"
    fi
else
    # Without package lists (offline, no root for apt-get update) a kernel prepared earlier will do.
    kernel_key=$(cd "$cache" && find . -maxdepth 2 -name kernel-version -printf '%h\n' | sed 's|^\./||' | sort -V | tail -n 1)
    [[ -n $kernel_key ]] ||
        die "apt-cache knows no package linux-image-amd64 (run apt-get update) and no kernel was prepared before in $cache"
    echo "run-vm-tests: linux-image-amd64 unknown to apt-cache; using the prepared $kernel_key"
fi
flock -u 9
kernel_dir=$cache/$kernel_key
kernel_version=$(cat "$kernel_dir/kernel-version")

# ---- The initramfs: busybox, kmod, modules, alsa-lib's configuration, the program ----------

root=$work/root
mkdir -p "$root"/{bin,sbin,usr/bin,usr/sbin,dev,proc,sys,tmp,root,etc,lib/modules,test}

# Copies a file to the same path below the root, following symbolic links.
copy_into_root() {
    local src=$1
    [[ -e $root$src ]] && return 0
    mkdir -p "$root$(dirname "$src")"
    cp -L "$src" "$root$src"
}

# Copies a dynamically linked program's libraries, the dynamic loader included.
copy_libraries() {
    local binary=$1 listing
    listing=$(ldd "$binary" 2>&1) || die "ldd failed on $binary: $listing"
    if grep -q 'not found' <<<"$listing"; then
        die "libraries of $binary not found: $(grep 'not found' <<<"$listing" | tr -s ' \t' ' ')"
    fi
    local lib
    # "libx.so => /path/libx.so (0x...)" or "/lib64/ld-linux-x86-64.so.2 (0x...)"; linux-vdso has no file.
    for lib in $(awk '$2 == "=>" && $3 ~ /^\// { print $3 } $1 ~ /^\// { print $1 }' <<<"$listing"); do
        copy_into_root "$lib"
    done
}

cp "$busybox_path" "$root/bin/busybox"
# Debian's static busybox runs its own applets for the names it knows whatever PATH says, so
# its shell would run its own modprobe, whose "-r" fails on modules still in use as
# dependencies. The shell is dash (which searches PATH) and the module tools are kmod's.
dash_path=$(command -v dash)
cp "$dash_path" "$root/bin/sh"
copy_libraries "$dash_path"
kmod_path=$(command -v kmod)
cp "$kmod_path" "$root/bin/kmod"
copy_libraries "$kmod_path"
for tool in modprobe insmod rmmod lsmod modinfo depmod; do
    ln -s ../bin/kmod "$root/sbin/$tool"
done

cp -a "$kernel_dir/lib/modules/$kernel_version" "$root/lib/modules/"
echo 'root:x:0:0:root:/root:/bin/sh' >"$root/etc/passwd"
echo 'root:x:0:' >"$root/etc/group"

# alsa-lib reads alsa.conf and the folders it refers to; the UCM and topology files are for
# sound cards' mixers only.
mkdir -p "$root$alsa_config_dir"
for entry in "$alsa_config_dir"/*; do
    case $(basename "$entry") in ucm | ucm2 | topology) continue ;; esac
    cp -a "$entry" "$root$alsa_config_dir/"
done

if [[ $host_root == 1 ]]; then
    program_path=$(realpath "$program")
else
    program_name=$(basename "$program")
    program_path=/test/$program_name
    cp "$program" "$root/test/$program_name"
    copy_libraries "$program"
fi
for extra in ${extra_programs[@]+"${extra_programs[@]}"}; do
    [[ -x $extra && -f $extra ]] || die "the program '$extra' is not an executable file"
    cp "$extra" "$root/test/$(basename "$extra")"
    copy_libraries "$extra"
done

# The USB-MIDI gadget's helper, and amidi (alsa-utils) for comparing a client we did not write.
cp "$script_dir/usb-midi-gadget.sh" "$root/test/usb-midi-gadget.sh"
chmod 755 "$root/test/usb-midi-gadget.sh"
if amidi_path=$(command -v amidi); then
    cp "$amidi_path" "$root/usr/bin/amidi"
    copy_libraries "$amidi_path"
else
    echo "run-vm-tests: no amidi on this machine (alsa-utils): the tests that compare with it are skipped"
fi

printf '%s\n' "$@" >"$root/test/arguments"
[[ $# -gt 0 ]] || : >"$root/test/arguments"
# The init stops the program this many seconds before the machine's own limit, so that its
# output and the result marker still reach the console.
cat >"$root/test/config" <<EOF
program=$program_path
program_timeout=$((vm_timeout - 25))
sound_modules="${sound_modules[*]}"
host_root=$host_root
host_root_modules="${host_root_modules[*]}"
EOF
# The sanitizers' and GoogleTest's settings of this environment apply inside as well, and the
# hot-plug soak's number of cycles.
while IFS= read -r name; do
    value=${!name}
    printf "export %s='%s'\n" "$name" "${value//\'/\'\\\'\'}" >>"$root/test/config"
done < <(compgen -e | grep -E '^([AUL]SAN|TSAN|MSAN)_OPTIONS$|^GTEST_|^TORVEX_SOAK_CYCLES$|^TORVEX_USB_CYCLES$|^TORVEX_VMTEST_' || true)
cp "$script_dir/vm-init.sh" "$root/init"
chmod 755 "$root/init"
# The kernel opens /dev/console for init before anything is mounted; init reopens it on
# devtmpfs as well, so an archive packed without root still works.
if [[ $(id -u) -eq 0 ]]; then
    mknod -m 600 "$root/dev/console" c 5 1
fi

initramfs=$work/initramfs.cpio
(cd "$root" && find . -print0 | LC_ALL=C sort -z | cpio --null -o -H newc --quiet >"$initramfs") ||
    die "cannot pack the initramfs"
prepare_end=$(now)
echo "run-vm-tests: kernel $kernel_version; prepared in $(elapsed "$prepare_start" "$prepare_end") s;" \
    "initramfs $(($(stat -c %s "$initramfs") / 1048576)) MB"

# ---- Boot -----------------------------------------------------------------------------------

# One machine at a time on this computer (several build folders may run their tests at
# once): two emulated machines on a small computer starve each other, and the tests inside
# measure time.
exec 8>"$cache/vm.lock"
if ! flock -n 8; then
    echo "run-vm-tests: waiting for another test machine to finish"
    flock -w "$vm_timeout" 8 || die "another test machine has been running for more than $vm_timeout s"
fi

log=$work/console.log
vm_start=$(now)
set +e
# The serial console is this script's output, with the carriage returns removed (sed -u does
# not buffer, so a hanging test shows how far it got).
share=()
if [[ $host_root == 1 ]]; then
    share=(-virtfs local,path=/,mount_tag=hostroot,security_model=none,multidevs=remap,readonly=on)
fi
timeout -k 10 "$vm_timeout" qemu-system-x86_64 \
    -accel tcg -m "$memory" -smp "$cpus" "${share[@]}" \
    -nodefaults -no-user-config -display none -serial stdio -no-reboot \
    -kernel "$kernel_dir/vmlinuz" -initrd "$initramfs" \
    -append "console=ttyS0 quiet panic=-1" </dev/null 2>&1 |
    sed -u 's/\r$//' | tee "$log"
qemu_status=${PIPESTATUS[0]}
set -e
vm_end=$(now)
echo "vm wall time: $(elapsed "$vm_start" "$vm_end") s"

# Not anchored at the line's start: the program's last line may lack its newline.
result=$(sed -n 's/.*torvex-vm: test program exit status \([0-9][0-9]*\)$/\1/p' "$log" | tail -n 1)
if [[ $qemu_status -eq 124 || $qemu_status -eq 137 ]]; then
    die "the virtual machine did not finish within $vm_timeout s${result:+ (the test program had exited with status $result)}"
fi
if grep -q '^torvex-vm: setup failed' "$log"; then
    die "the virtual machine could not be set up (see the console output above)"
fi
if [[ -z $result ]]; then
    die "the virtual machine ended (qemu status $qemu_status) without a result from the test program"
fi
if [[ $qemu_status -ne 0 ]]; then
    die "qemu ended with status $qemu_status"
fi
if [[ $result -ne 0 ]]; then
    echo "run-vm-tests: the test program failed in the virtual machine (exit status $result)" >&2
    exit "$result"
fi
exit 0

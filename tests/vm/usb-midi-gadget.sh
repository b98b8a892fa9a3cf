#!/bin/sh
# A USB-MIDI device on the test machine's virtual USB bus: the MIDI gadget function (usb_f_midi)
# made through configfs on the dummy gadget controller (dummy_hcd), which is also the host
# controller that the USB audio class driver (snd-usb-audio) binds it on. Run inside the machine
# that run-vm-tests.sh boots, as root.
#
# Usage: usb-midi-gadget.sh setup|plug|unplug|state
#   setup   loads the modules, mounts configfs and makes the gadget (not yet plugged in); again: nothing
#   plug    binds the gadget to the dummy controller: the host enumerates it
#   unplug  unbinds it: the host sees a disconnect
#   state   prints "plugged" or "unplugged"
# The gadget side's ALSA card has the id GadgetSide (/proc/asound/GadgetSide); its raw MIDI
# device receives what the host sends. The host side's card and sequencer client are named after
# the product string "Gadget MIDI".
set -eu

gadget=/sys/kernel/config/usb_gadget/torvexmidi
udc=dummy_udc.0
modules="configfs libcomposite dummy_hcd usb_f_midi snd-usb-audio"

fail() {
    echo "usb-midi-gadget: $*" >&2
    exit 1
}

setup() {
    for module in $modules; do
        modprobe "$module" || fail "cannot load the kernel module $module"
    done
    if ! grep -q ' /sys/kernel/config ' /proc/mounts; then
        mount -t configfs none /sys/kernel/config || fail "cannot mount configfs"
    fi
    [ -d "$gadget" ] && return 0
    mkdir "$gadget"
    echo 0x1d6b >"$gadget/idVendor"  # the kernel's own vendor id, as its gadget examples use
    echo 0x0104 >"$gadget/idProduct" # "Multifunction Composite Gadget"
    echo 0x0100 >"$gadget/bcdDevice"
    mkdir "$gadget/strings/0x409"
    echo "Test Bench" >"$gadget/strings/0x409/manufacturer"
    echo "Gadget MIDI" >"$gadget/strings/0x409/product"
    echo "0001" >"$gadget/strings/0x409/serialnumber"
    mkdir "$gadget/functions/midi.usb0"
    echo GadgetSide >"$gadget/functions/midi.usb0/id"
    echo 1 >"$gadget/functions/midi.usb0/in_ports"
    echo 1 >"$gadget/functions/midi.usb0/out_ports"
    mkdir "$gadget/configs/c.1"
    mkdir "$gadget/configs/c.1/strings/0x409"
    echo "MIDI" >"$gadget/configs/c.1/strings/0x409/configuration"
    ln -s "$gadget/functions/midi.usb0" "$gadget/configs/c.1/"
    [ -e "/sys/class/udc/$udc" ] || fail "no gadget controller $udc"
}

case ${1:-} in
setup) setup ;;
plug)
    [ -d "$gadget" ] || fail "no gadget: run setup first"
    echo "$udc" >"$gadget/UDC"
    ;;
unplug)
    [ -d "$gadget" ] || fail "no gadget: run setup first"
    echo "" >"$gadget/UDC"
    ;;
state)
    if [ -n "$(cat "$gadget/UDC" 2>/dev/null)" ]; then echo plugged; else echo unplugged; fi
    ;;
*) fail "usage: usb-midi-gadget.sh setup|plug|unplug|state" ;;
esac

#!/usr/bin/env bash
# The window with a real screen reader: Orca, speaking through speech-dispatcher and espeak-ng into
# a file (ALSA's file plugin: no sound card), under openbox, on a private session bus with the
# accessibility bus. Keys are typed with xdotool; what Orca says is read from its debug file (its
# "SPEECH OUTPUT:" lines) and checked by orca_session.py, key by key.
#
#   orca_test.sh              the editor (the test command runs this)
#   orca_test.sh --reference  a GTK 3 window of the same controls instead (reference_window.py):
#                             records what Orca says for GTK with the same keys, checks nothing
#
# The transcripts are written to $TORVEX_E2E_OUT/orca-transcript.txt (orca-reference.txt).
if [[ -z ${TORVEX_SESSION_BUS:-} ]]; then
    TORVEX_SESSION_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi
source "$(dirname "$0")/../lib.sh"
HERE=$(cd "$(dirname "$0")" && pwd)
MODE=editor
[[ ${1:-} == --reference ]] && MODE=reference
for tool in orca speech-dispatcher espeak-ng openbox unshare; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps.sh screenreader)"
done
export TORVEX_VIRTUAL_MIDI_RECORD="$E2E_TMP/sent.bin"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
ORCA_LOG="$E2E_TMP/orca-debug.txt"
SPEECH_FILE="$E2E_TMP/speech.raw"

# Speech: espeak-ng through speech-dispatcher's ALSA output into a file.
mkdir -p "$XDG_CONFIG_HOME/speech-dispatcher/modules"
cat >"$XDG_CONFIG_HOME/speech-dispatcher/speechd.conf" <<CONF
AudioOutputMethod "alsa"
AddModule "espeak-ng" "sd_espeak-ng" "espeak-ng.conf"
DefaultModule espeak-ng
LogLevel 3
LogDir "$E2E_TMP"
CONF
cp /etc/speech-dispatcher/modules/espeak-ng.conf "$XDG_CONFIG_HOME/speech-dispatcher/modules/"
cat >"$HOME/.asoundrc" <<CONF
pcm.!default { type file slave.pcm "null" file "$SPEECH_FILE" format "raw" }
CONF

# The session reads Orca's debug file while Orca writes it: line by line, not in blocks.
mkdir -p "$XDG_DATA_HOME/orca"
cat >"$XDG_DATA_HOME/orca/orca-customizations.py" <<'PY'
from orca import debug
if debug.debugFile is not None:
    debug.debugFile.reconfigure(line_buffering=True)
PY

start_xvfb
openbox >"$E2E_TMP/openbox.log" 2>&1 &
OPENBOX_PID=$!
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
LAUNCHER_PID=$!
ORCA_PID=""
stop_helpers() {
    [[ -f $ORCA_LOG ]] && cp "$ORCA_LOG" "$E2E_OUT/orca-debug${MODE/editor/}.txt"
    # Orca and the speech server it started live in their own PID namespace: ending its first
    # process (unshare's child) ends them all.
    [[ -n $ORCA_PID ]] && kill "$ORCA_PID" 2>/dev/null
    [[ -n ${REFERENCE_PID:-} ]] && kill "$REFERENCE_PID" 2>/dev/null
    kill "$LAUNCHER_PID" "$OPENBOX_PID" 2>/dev/null
    cleanup
}
trap stop_helpers EXIT

# Orca refuses to start beside another Orca of the same user: its own PID namespace hides the
# others (a developer's, or another test's).
unshare --pid --mount-proc --fork --kill-child orca --debug-file="$ORCA_LOG" >"$E2E_TMP/orca.log" 2>&1 &
ORCA_PID=$!
for _ in $(seq 1 300); do
    grep -q "SPEECH OUTPUT: 'Screen reader on.'" "$ORCA_LOG" 2>/dev/null && break
    kill -0 "$ORCA_PID" 2>/dev/null || fail "Orca ended at once: $(cat "$E2E_TMP/orca.log")"
    sleep 0.1
done
grep -q "SPEECH OUTPUT: 'Screen reader on.'" "$ORCA_LOG" || fail "Orca did not start within 30 s"

DRIVER=(/usr/bin/python3 "$HERE/orca_session.py" --log "$ORCA_LOG")
if [[ $MODE == reference ]]; then
    /usr/bin/python3 "$HERE/reference_window.py" "Torvex MIDI 5" &
    REFERENCE_PID=$!
    "${DRIVER[@]}" --reference --transcript "$E2E_OUT/orca-reference.txt"
    cat "$E2E_OUT/orca-reference.txt"
    exit 0
fi

# 1. Without zenity or kdialog on its PATH the program uses JUCE's own chooser.
mkdir -p "$E2E_TMP/bin" "$E2E_TMP/docs"
cp "$HERE/../../../fuzz/corpus/dump/mixed-types.syx" "$E2E_TMP/docs/orca-open.syx"
cp "$HERE/../../../fuzz/corpus/dump/mixed-types.syx" "$E2E_TMP/docs/zenity-open.syx"
control_centre open
PATH="$E2E_TMP/bin" "$TORVEX_APP" >"$E2E_TMP/app.log" 2>&1 &
APP_PID=$!
wait_window
"${DRIVER[@]}" --window "$WIN" --transcript "$E2E_OUT/orca-transcript.txt" \
    --open "$E2E_TMP/docs/orca-open.syx" --open-button "${CENTRE[@]}" editor
[[ ! -s $TORVEX_VIRTUAL_MIDI_RECORD ]] || fail "answering No sent $(stat -c %s "$TORVEX_VIRTUAL_MIDI_RECORD") bytes"
close_window
wait_app_end

# 2. With zenity: the desktop's chooser.
command -v zenity >/dev/null || fail "zenity is not installed (scripts/install-deps.sh screenreader)"
start_app
"${DRIVER[@]}" --window "$WIN" --transcript "$E2E_OUT/orca-transcript-zenity.txt" \
    --open "$E2E_TMP/docs/zenity-open.syx" --open-button "${CENTRE[@]}" zenity
close_window
wait_app_end


speech_bytes=$(stat -c %s "$SPEECH_FILE" 2>/dev/null || echo 0)
echo "espeak-ng wrote $speech_bytes bytes of speech"
((speech_bytes > 0)) || fail "speech-dispatcher wrote no speech (log: $E2E_TMP/speech-dispatcher.log)"
echo "PASS"

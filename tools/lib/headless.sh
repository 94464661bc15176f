# Sourced by the scripts that run the game without a screen, not run: a private Xvfb at 320 x 240 and a HOME
# whose ALSA output goes to the null device, both removed when the script exits. start_headless
# stops the script with one line when Xvfb does not start.
#
# Usage: . tools/lib/headless.sh; start_headless; ...; hold_key KEY SECONDS
start_headless() {
    headless_home=$(mktemp -d)
    printf 'pcm.!default { type null }\n' >"$headless_home/.asoundrc"
    # Xvfb picks a free display and writes its number once it accepts clients.
    Xvfb -displayfd 1 -screen 0 320x240x24 -nolisten tcp >"$headless_home/display" 2>"$headless_home/xvfb.log" &
    headless_xvfb=$!
    trap 'kill "$headless_xvfb" 2>/dev/null || true; rm -rf "$headless_home"' EXIT
    for _ in $(seq 100); do
        [ -s "$headless_home/display" ] && break
        kill -0 "$headless_xvfb" 2>/dev/null || break
        sleep 0.1
    done
    if [ ! -s "$headless_home/display" ]; then
        echo "cannot start Xvfb, so there is no screen to run the game on: $(tail -n 1 "$headless_home/xvfb.log" 2>/dev/null)" \
             "(tools/setup.sh installs it)" >&2
        exit 1
    fi
    export DISPLAY=:$(head -n 1 "$headless_home/display") HOME=$headless_home
    # Without a window manager the key focus follows the pointer.
    xdotool mousemove 160 120
}

# hold_key KEY SECONDS: long enough for many frames to see it.
hold_key() {
    xdotool keydown "$1"
    sleep "$2"
    xdotool keyup "$1"
}

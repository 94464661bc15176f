# Sourced by the scripts that run the game without a screen: a private Xvfb at 320 x 240 and a HOME
# whose ALSA output goes to the null device, both removed when the script exits.
start_headless() {
    local display=:$((100 + RANDOM % 800))
    Xvfb "$display" -screen 0 320x240x24 -nolisten tcp >/dev/null 2>&1 &
    headless_xvfb=$!
    headless_home=$(mktemp -d)
    printf 'pcm.!default { type null }\n' >"$headless_home/.asoundrc"
    trap 'kill "$headless_xvfb" 2>/dev/null || true; rm -rf "$headless_home"' EXIT
    export DISPLAY=$display HOME=$headless_home
    for _ in $(seq 50); do
        xdotool getmouselocation >/dev/null 2>&1 && break
        sleep 0.1
    done
    # Without a window manager the key focus follows the pointer.
    xdotool mousemove 160 120
}

# hold_key KEY SECONDS: long enough for many frames to see it.
hold_key() {
    xdotool keydown "$1"
    sleep "$2"
    xdotool keyup "$1"
}

#!/usr/bin/env bash
# A launcher, run from another folder with stand-ins for its program, sync and the menu: it must
# start the program in its own folder with the arguments it is given, then sync what was written
# to the card, then exec the menu, whatever the program returned.
# Usage: gp2x_launcher_test.sh LAUNCHER PROGRAM [ARGUMENT...]
#   (charge.gpe runs charge 1000, charge-measure.gpe charge-measure alone)
set -euo pipefail
launcher=$1 program=$2
shift 2
arguments="$*"

. "$(dirname "$0")/../helpers/shell_test.sh"

for game_status in 0 1 3 139; do
    case_dir="$scratch/$game_status"
    mkdir -p "$case_dir/sd/charge" "$case_dir/menu" "$case_dir/elsewhere" "$case_dir/bin"
    cp "$launcher" "$case_dir/sd/charge/launcher.gpe"
    log="$case_dir/log"
    cat >"$case_dir/sd/charge/$program" <<STANDIN
#!/bin/sh
echo "game \$(pwd)\${*:+ \$*}" >>"$log"
exit $game_status
STANDIN
    cat >"$case_dir/menu/gp2xmenu" <<STANDIN
#!/bin/sh
echo "menu \$(pwd)" >>"$log"
exit 42
STANDIN
    cat >"$case_dir/bin/sync" <<STANDIN
#!/bin/sh
echo "sync" >>"$log"
STANDIN
    chmod +x "$case_dir/sd/charge/$program" "$case_dir/menu/gp2xmenu" "$case_dir/bin/sync"

    # A relative path to the launcher, as from a shell in another folder.
    status=0
    (cd "$case_dir/elsewhere" && PATH="$case_dir/bin:$PATH" GP2X_MENU_DIR="$case_dir/menu" sh ../sd/charge/launcher.gpe) ||
        status=$?
    expected="game $case_dir/sd/charge${arguments:+ $arguments}
sync
menu $case_dir/menu"
    actual=$(cat "$log")
    if [ "$actual" != "$expected" ]; then
        echo "game exiting $game_status: expected"; echo "$expected"; echo "got"; echo "$actual"
        fail=1
    fi
    # exec: the menu's status is the launcher's, the game's status is not.
    if [ "$status" -ne 42 ]; then
        echo "game exiting $game_status: launcher ended with $status, not the menu's 42"
        fail=1
    fi
done

# The menu is exec'd, not run as a child: it takes over the launcher's process.
mkdir -p "$scratch/exec/sd/charge" "$scratch/exec/menu"
cp "$launcher" "$scratch/exec/sd/charge/launcher.gpe"
printf '#!/bin/sh\nexit 0\n' >"$scratch/exec/sd/charge/$program"
printf '#!/bin/sh\necho $$ >"%s"\n' "$scratch/exec/menu.pid" >"$scratch/exec/menu/gp2xmenu"
chmod +x "$scratch/exec/sd/charge/$program" "$scratch/exec/menu/gp2xmenu"
GP2X_MENU_DIR="$scratch/exec/menu" sh "$scratch/exec/sd/charge/launcher.gpe" &
launcher_pid=$!
wait "$launcher_pid"
if [ "$(cat "$scratch/exec/menu.pid")" != "$launcher_pid" ]; then
    echo "the menu ran as a child, not in the launcher's place"
    fail=1
fi
exit $fail

#!/bin/sh
# Runs a command on a virtual screen of its own with a window manager, as the
# display tests need: xvfb-openbox.sh [--screen WxHxD] command [args...]
# (1024 x 768, 24 bits by default). The screen is named here, never taken
# from the caller's environment, so that a test run's outer settings do not
# reach the tests.
screen=1024x768x24
if [ "$1" = "--screen" ]; then
  screen="$2"
  shift 2
fi
if [ "$1" != "--inside" ]; then
  # The free-number search of -a races between runs started together; each
  # run starts its search at a number of its own.
  exec xvfb-run -a -n $((100 + $$ % 800)) -s "-screen 0 $screen -nolisten tcp" "$0" --inside "$@"
fi
shift
# The virtual screen is the only display the tests may find.
unset WAYLAND_DISPLAY SDL_VIDEODRIVER SDL_VIDEO_X11_XRANDR SDL_VIDEO_X11_VISUALID XDG_SESSION_TYPE
openbox --sm-disable --config-file "$(cd "$(dirname "$0")" && pwd)/xvfb-openbox.xml" >/dev/null 2>&1 &
wm=$!
i=0
while [ $i -lt 200 ] && ! wmctrl -m >/dev/null 2>&1; do sleep 0.05; i=$((i + 1)); done
"$@"
rc=$?
kill $wm 2>/dev/null
wait $wm 2>/dev/null
exit $rc

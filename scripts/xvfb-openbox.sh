#!/bin/sh
# Runs a command on a virtual screen (1024 x 768, 24 bits, unless
# TL_XVFB_SCREEN says WxHxD) with a window manager, as the display tests
# need: xvfb-openbox.sh command [args...]
if [ -z "$TL_XVFB_INNER" ]; then
  # The free-number search of -a races between runs started together; each
  # run starts its search at a number of its own.
  TL_XVFB_INNER=1 exec xvfb-run -a -n $((100 + $$ % 800)) -s "-screen 0 ${TL_XVFB_SCREEN:-1024x768x24} -nolisten tcp" "$0" "$@"
fi
openbox --sm-disable --config-file "$(cd "$(dirname "$0")" && pwd)/xvfb-openbox.xml" >/dev/null 2>&1 &
wm=$!
i=0
while [ $i -lt 200 ] && ! wmctrl -m >/dev/null 2>&1; do sleep 0.05; i=$((i + 1)); done
"$@"
rc=$?
kill $wm 2>/dev/null
wait $wm 2>/dev/null
exit $rc

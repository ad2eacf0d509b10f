#!/usr/bin/env bash
# retry-once.sh CMD... : run CMD; if it fails, say so and run it once more.
# Only for the end-to-end test through a real user-mode sound server: its delivery
# timing depends on how loaded the machine is, and one drop-out too many fails it.
"$@" && exit 0
echo "retry-once: first run failed (exit $?); running once more" >&2
exec "$@"

#!/usr/bin/env bash
# A stop during a stalled unix: link: how long tarvex's window thread waits (see the .py).
exec python3 "$(dirname "$0")/stall_stop_wait.py" "${1:-build}"

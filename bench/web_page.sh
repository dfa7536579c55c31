#!/usr/bin/env bash
# The web page benchmarks (bench/web/page_bench.py) in Debian's headless chromium.
exec /usr/bin/python3 "$(dirname "$0")/web/page_bench.py" "${1:-build}"

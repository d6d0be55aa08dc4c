#!/usr/bin/env python3
"""The bare cost of the scan cache's lookup queries, for scan_cache_bench.

usage: sqlite_lookup_peer.py DATABASE PATHS_FILE [REPEAT]

Runs, for every path of PATHS_FILE, the cache's lookup query with one
connection per lookup (open, the two per-connection PRAGMAs, the query, the
row fetched, close), single-threaded, with Python's sqlite3 module. The files'
identities are read before the clock starts. Prints the best total in ms.
"""
import os
import sqlite3
import sys
import time

QUERY = ("SELECT path, complete, cnn, result, header, stars, bgmap FROM frames\n"
         "WHERE size = $size AND mtime = $mtime AND version = $version\n"
         "  AND (path = $path OR name = $name)\n"
         "ORDER BY path = $path DESC LIMIT 1")
EPOCH_TICKS = 621355968000000000


def main():
    database, paths_file = sys.argv[1], sys.argv[2]
    repeat = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    with open(paths_file) as f:
        paths = [line.rstrip("\n") for line in f if line.strip()]
    params = []
    for p in paths:
        st = os.stat(p)
        params.append({"size": st.st_size, "mtime": st.st_mtime_ns // 100 + EPOCH_TICKS, "version": 13,
                       "path": p, "name": os.path.basename(p)})
    best = None
    found = 0
    for _ in range(repeat):
        start = time.perf_counter()
        found = 0
        for p in params:
            con = sqlite3.connect(database)
            con.execute("PRAGMA synchronous=NORMAL")
            con.execute("PRAGMA busy_timeout=5000")
            row = con.execute(QUERY, p).fetchone()
            if row is not None:
                found += 1
            con.close()
        elapsed = (time.perf_counter() - start) * 1000
        best = elapsed if best is None or elapsed < best else best
    if found != len(params):
        print(f"warning: {len(params) - found} lookups missed", file=sys.stderr)
    print(f"{best:.1f}")


if __name__ == "__main__":
    main()

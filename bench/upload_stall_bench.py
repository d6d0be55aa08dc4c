#!/usr/bin/python3
"""The UI thread during the upload of one large group, side by side.

    /usr/bin/python3 bench/upload_stall_bench.py --bin DIR [--bin DIR ...]
        [--frames 5000] [--slow-ms 2] [--rounds 3] [--frames-dir DIR]

Each --bin is a build's bin folder holding upload_stall_bench and slow_open.so
(two builds: name them NAME=DIR, e.g. before=/tmp/old/build/bin). Writes the
frame files once (51,200 random bytes each, what a record's checksum reads),
starts tools/fake_service/fake_service.py on loopback, and runs, round after
round, every build with the frames' reads slowed by --slow-ms (slow_open.so
in LD_PRELOAD) and with the library loaded but no delay. Prints each run's
JSON line with "build" and "slow_ms" added, then the best of the rounds per
build and setting (lowest total_ms; max stalls as their worst).
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
FAKE = os.path.join(HERE, '..', 'tools', 'fake_service', 'fake_service.py')


def control(base, method, path, body=None):
    data = None if body is None else json.dumps(body).encode()
    request = urllib.request.Request(base + path, data=data, method=method,
                                     headers={'Content-Type': 'application/json'})
    with urllib.request.urlopen(request) as answer:
        return answer.read()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--bin', action='append', required=True)
    parser.add_argument('--frames', type=int, default=5000)
    parser.add_argument('--slow-ms', type=float, default=2.0)
    parser.add_argument('--rounds', type=int, default=3)
    parser.add_argument('--frames-dir')
    args = parser.parse_args()

    builds = []
    for i, item in enumerate(args.bin):
        name, _, folder = item.rpartition('=')
        builds.append((name or 'build%d' % (i + 1), os.path.abspath(folder)))

    frames_dir = args.frames_dir or tempfile.mkdtemp(prefix='upload-stall-')
    os.makedirs(frames_dir, exist_ok=True)
    for i in range(args.frames):
        path = os.path.join(frames_dir, 'frame_%05d.fits' % i)
        if not os.path.exists(path):
            with open(path, 'wb') as f:
                f.write(os.urandom(51200))

    fake = subprocess.Popen(['/usr/bin/python3', FAKE], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    port = int(fake.stdout.readline().split()[1])
    base = 'http://127.0.0.1:%d' % port
    runs = []
    try:
        for _ in range(args.rounds):
            for name, folder in builds:
                for slow in (args.slow_ms, 0.0):
                    control(base, 'POST', '/_control/reset')
                    control(base, 'POST', '/_control/answers',
                            {'path': '/api/v1/nina/upload/bulk',
                             'json': {'success': True, 'received': args.frames, 'failed': 0}})
                    env = dict(os.environ)
                    env['LD_PRELOAD'] = os.path.join(folder, 'slow_open.so')
                    env['SLOW_OPEN_PREFIX'] = frames_dir + '/'
                    env['SLOW_OPEN_US'] = str(int(slow * 1000))
                    out = subprocess.run([os.path.join(folder, 'upload_stall_bench'), '--server', base,
                                          '--frames-dir', frames_dir, '--frames', str(args.frames)],
                                         env=env, capture_output=True, text=True)
                    if out.returncode != 0:
                        sys.exit('%s failed: %s%s' % (name, out.stdout, out.stderr))
                    sys.stderr.write(out.stderr)
                    line = json.loads(out.stdout.strip().splitlines()[-1])
                    line['build'] = name
                    line['slow_ms'] = slow
                    print(json.dumps(line), flush=True)
                    runs.append(line)
    finally:
        fake.stdin.close()
        fake.wait()

    print()
    print('| build | slow read | total ms (best) | max stall ms (worst) | stall while building ms (worst) | compress ms |')
    print('|---|---|---|---|---|---|')
    for name, _ in builds:
        for slow in (args.slow_ms, 0.0):
            mine = [r for r in runs if r['build'] == name and r['slow_ms'] == slow]
            print('| %s | %s ms | %.0f (%s) | %.1f | %.1f | %.0f |' % (
                name, slow, min(r['total_ms'] for r in mine), ' / '.join('%.0f' % r['total_ms'] for r in mine),
                max(r['max_stall_ms'] for r in mine), max(r['build_max_stall_ms'] or 0 for r in mine),
                min(r['compress_ms'] for r in mine)))


if __name__ == '__main__':
    main()

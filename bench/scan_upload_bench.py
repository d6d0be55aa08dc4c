#!/usr/bin/python3
"""scan_bench --upload against the fake service on loopback: a first run
that uploads every group of FRAMES (made by tools/fixtures/gen_scan_upload.py
--many), then a second run over the same per-user folders, which must send
nothing. The fake is scripted so that the lists match the groups, every
upload is accepted and staging completes at the first poll.

    bench/scan_upload_bench.py [--bench PATH] [--threads N] FRAMES CACHE

CACHE must not exist yet (it becomes scan_bench's --cache folder). Prints
scan_bench's summary and upload lines, checks each request against what the
fake received (records, NDJSON bytes, Content-Length), and a Markdown table.
"""
import argparse
import collections
import json
import pathlib
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tools" / "fake_service"))
sys.path.insert(0, str(HERE.parent / "tools" / "fixtures"))
from fake_client import FakeService  # noqa: E402
from gen_scan_upload import service_lists  # noqa: E402

BULK = "/api/v1/nina/upload/bulk"
STAGING = "/api/v1/nina/staging/progress"
TOKEN = "bench-token"


def script(fake, group_sizes):
    fake.answer([{"path": "/api/auth/validate", "json": {}}, *service_lists()])
    for i, size in enumerate(group_sizes):
        fake.answer({"path": BULK, "json": {"success": True, "received": size, "staged": size, "failed": 0,
                                           "batchId": f"b-{i + 1}"}})
        fake.answer({"path": STAGING, "json": {"success": True, "total": size, "counts": {"completed": size}}})


def run(bench, fake, frames, cache, threads):
    args = [bench, "--cache", str(cache), "--server", fake.base_url, "--groups", "--upload", str(frames)]
    if threads:
        args[1:1] = ["--threads", str(threads)]
    done = subprocess.run(args, input=(TOKEN + "\n").encode(), capture_output=True, timeout=1800)
    lines = [json.loads(line) for line in done.stdout.splitlines()]
    if done.returncode != 0:
        sys.exit(f"scan_bench ended with {done.returncode}: {done.stderr.decode()[-2000:]}")
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bench", default=str(HERE.parent / "build" / "bin" / "scan_bench"))
    parser.add_argument("--threads", type=int, default=0)
    parser.add_argument("frames")
    parser.add_argument("cache")
    args = parser.parse_args()
    cache = pathlib.Path(args.cache)
    if cache.exists():
        sys.exit(f"{cache} exists: the first run needs fresh per-user folders")

    # One group a site/rig/target folder. The fake answers bulk uploads in
    # arrival order, so every group must have the same size.
    counts = collections.Counter(p.parent for p in pathlib.Path(args.frames).rglob("*.fits"))
    if len(set(counts.values())) != 1:
        sys.exit("every group must hold the same number of frames")
    with FakeService() as fake:
        script(fake, list(counts.values()))
        first = run(args.bench, fake, args.frames, cache, args.threads)
        uploads = fake.requests(BULK)
        polls = fake.requests(STAGING)

        fake.reset()
        script(fake, list(counts.values()))
        second = run(args.bench, fake, args.frames, cache, args.threads)
        again = fake.requests(BULK)

    for line in first:
        if line["kind"] in ("summary", "upload"):
            print(json.dumps(line))
    groups = [line for line in first if line["kind"] == "upload" and line["key"] is not None]
    total = next(line for line in first if line["kind"] == "upload" and line["key"] is None)

    # What the fake received, request by request, against the upload lines.
    if len(uploads) != len(groups):
        sys.exit(f"{len(uploads)} requests for {len(groups)} groups")
    for group, request in zip(groups, uploads):
        length = [int(v) for n, v in request["headers"] if n.lower() == "content-length"]
        decoded = request["decoded"].encode()
        if (len(request["ndjson"]), len(decoded), length) != (group["frames"], group["ndjson_bytes"],
                                                              [group["gzip_bytes"]]):
            sys.exit(f"request and upload line differ for {group['key']}")
    print(f"requests checked: {len(uploads)} bulk uploads ({sum(len(r['ndjson']) for r in uploads)} records), "
          f"{len(polls)} staging polls; second run: {len(again)} bulk uploads, upload line "
          + json.dumps(next(line for line in second if line['kind'] == 'upload' and line['key'] is None)))

    print()
    print("| group (target / site / rig) | frames | NDJSON bytes | gzip bytes | ratio | send wall ms | send CPU ms | CPU ms/frame | filed ms |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    for g in groups:
        site, _, rig = g["key"].split("|")
        print(f"| {g['target']} / {site} / {rig.split(chr(31))[0]} | {g['frames']} | {g['ndjson_bytes']:,} | "
              f"{g['gzip_bytes']:,} | {g['gzip_bytes'] / g['ndjson_bytes']:.3f} | {g['send_wall_ms']:.1f} | "
              f"{g['send_cpu_ms']:.1f} | {g['cpu_ms_per_frame']:.3f} | {g['filed_ms']:.0f} |")
    print()
    print(f"whole run: {total['groups']} groups, {total['frames']} frames; sends {total['sends_wall_ms']:.0f} ms wall, "
          f"{total['sends_cpu_ms']:.0f} ms CPU ({total['cpu_ms_per_frame']:.3f} ms CPU and "
          f"{total['wall_ms_per_frame']:.3f} ms wall a frame; {total['cpu_ms_per_group']:.1f} ms CPU and "
          f"{total['wall_ms_per_group']:.1f} ms wall a group); with the staging wait "
          f"{total['total_wall_ms']:.0f} ms wall, {total['total_cpu_ms']:.0f} ms CPU; status {total['status']!r}")


if __name__ == "__main__":
    main()

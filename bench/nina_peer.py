#!/usr/bin/env python3
"""N.I.N.A. session files for nina_bench, and Python's json.load over them.

usage: nina_peer.py generate DIR [IMAGES] [NIGHTS]
       nina_peer.py load DIR [REPEAT]

generate writes NIGHTS folders DIR/night_NN, each with an ImageMetaData.json
of IMAGES / NIGHTS image records and a WeatherData.json with one sample a
minute over the night, shaped as N.I.N.A.'s session metadata plugin writes
them (Windows paths, seven fraction digits, every property N.I.N.A. writes).

load parses every ImageMetaData*.json and WeatherData*.json under DIR with
json.load, REPEAT times, and prints the best total in ms and the number of
records.
"""
import datetime
import json
import pathlib
import random
import sys
import time


def _iso(t):
    return t.strftime("%Y-%m-%dT%H:%M:%S.") + "%07d" % (t.microsecond * 10 + random.randrange(10))


def generate(outdir, images, nights):
    rnd = random.Random(15)
    per_night = images // nights
    for n in range(nights):
        folder = pathlib.Path(outdir) / ("night_%02d" % n)
        folder.mkdir(parents=True, exist_ok=True)
        start = datetime.datetime(2024, 1, 1, 20, 0) + datetime.timedelta(days=n)
        records = []
        for i in range(per_night):
            t = start + datetime.timedelta(seconds=i * 32 + rnd.random())
            records.append({
                "ExposureNumber": i + 1,
                "FilePath": "C:\\Users\\astro\\Documents\\N.I.N.A\\M31\\%s\\LIGHT\\M31_%s_%04d.fits"
                            % (start.date(), "L", i + 1),
                "FilterName": rnd.choice(["L", "R", "G", "B", "Ha"]),
                "ExposureStart": _iso(t + datetime.timedelta(hours=1)),
                "ExposureStartUTC": _iso(t) + "Z",
                "Duration": 30.0, "Binning": "1x1", "CameraTemp": -10.0 + rnd.random() * 0.2,
                "CameraTargetTemp": -10.0, "Gain": 100, "Offset": 50,
                "ADUStDev": rnd.uniform(10, 50), "ADUMean": rnd.uniform(900, 1500),
                "ADUMedian": rnd.uniform(900, 1500), "ADUMin": rnd.randrange(200, 400), "ADUMax": 65535,
                "DetectedStars": rnd.randrange(100, 3000), "HFR": rnd.uniform(1.5, 4),
                "HFRStDev": rnd.uniform(0.1, 1), "FWHM": rnd.choice(["NaN", rnd.uniform(2, 6)]),
                "Eccentricity": rnd.uniform(0.2, 0.7),
                "GuidingRMS": rnd.uniform(0.3, 1), "GuidingRMSArcSec": rnd.uniform(0.3, 1.5),
                "GuidingRMSRA": rnd.uniform(0.2, 0.8), "GuidingRMSRAArcSec": rnd.uniform(0.2, 1.2),
                "GuidingRMSDEC": rnd.uniform(0.2, 0.8), "GuidingRMSDECArcSec": rnd.uniform(0.2, 1.2),
                "FocuserPosition": rnd.randrange(10000, 20000), "FocuserTemp": rnd.uniform(0, 15),
                "RotatorPosition": "NaN", "PierSide": rnd.choice(["pierEast", "pierWest"]),
                "Airmass": rnd.uniform(1, 2.5),
            })
        (folder / "ImageMetaData.json").write_text(json.dumps(records, indent=2))
        weather = []
        for m in range(per_night * 32 // 60):
            t = start + datetime.timedelta(minutes=m)
            weather.append({
                "ExposureStart": _iso(t + datetime.timedelta(hours=1)),
                "Temperature": rnd.uniform(0, 15), "DewPoint": rnd.uniform(-5, 5),
                "Humidity": rnd.uniform(40, 90), "Pressure": rnd.uniform(990, 1030),
                "WindSpeed": rnd.uniform(0, 8), "WindDirection": rnd.uniform(0, 360),
                "WindGust": rnd.uniform(0, 12), "CloudCover": rnd.uniform(0, 100),
                "SkyTemperature": rnd.uniform(-30, -10), "SkyBrightness": rnd.uniform(0, 1),
                "SkyQuality": rnd.uniform(18, 22),
            })
        (folder / "WeatherData.json").write_text(json.dumps(weather, indent=2))


def load(outdir, repeat):
    files = sorted(pathlib.Path(outdir).glob("*/ImageMetaData*.json")) + \
        sorted(pathlib.Path(outdir).glob("*/WeatherData*.json"))
    best, count = None, 0
    for _ in range(repeat):
        began = time.perf_counter()
        count = 0
        for f in files:
            with open(f, encoding="utf-8") as stream:
                count += len(json.load(stream))
        elapsed = (time.perf_counter() - began) * 1000
        best = elapsed if best is None else min(best, elapsed)
    print("%.1f %d" % (best, count))


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in ("generate", "load"):
        sys.exit(__doc__)
    if sys.argv[1] == "generate":
        generate(sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 20000,
                 int(sys.argv[4]) if len(sys.argv) > 4 else 40)
    else:
        load(sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 5)


if __name__ == "__main__":
    main()

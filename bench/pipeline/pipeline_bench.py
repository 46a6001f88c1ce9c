#!/usr/bin/env python3
"""Delivered frame rate and motion-to-video latency of the whole pipeline.

For each picture size and each runtime build named, xr-sample renders
through the OpenXR loader and that build's runtime, at the stream's own
rate (the production defaults: a 90 fps stream on a 90 Hz panel), and
headset-sim (of this build) receives and decodes the stream on loopback.
Then the x265 command line encodes pictures of the same stream with the
settings the runtime's encoder used, alone, on the same machine. A run
reports:

  - the delivered frame rate: pictures a second arriving at headset-sim;
  - motion-to-video latency p50 and p95: from headset-sim sending the
    tracking sample a frame was rendered with to its picture leaving
    headset-sim's decoder;
  - the x265 command line's frame rate for the same size and settings,
    and the delivered rate against it;
  - the share of the two cores that headset-sim's decoding took, and what
    the runtime's mailbox did (frames submitted, taken, replaced);
  - the pose error at display p50, p95 and max: the angle between each
    picture's render pose and headset-sim's scripted head at the moment the
    picture is shown (decoded + 11 ms), and the position error p50.

Each size runs each head motion (--motions: yaw, 30 degrees over 4 s; circle,
30 cm radius over 4 s) under each prediction horizon (--horizons): "fixed"
sets KEST_PREDICT_MS to the production 55 ms, so the runtime predicts a fixed
time ahead; "measured" leaves it unset, so the runtime follows its own
measured latency.

  pipeline_bench.py --tools BUILD [--runtime LABEL=BUILD ...] [--sizes 768x720,1520x1424]
                    [--seconds N] [--stages] [--work DIR] [--motions yaw,circle]
                    [--horizons fixed,measured]
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

# Targets on an otherwise idle two-core machine, by picture size per eye.
TARGETS = {
    "1520x1424": {"ratio": 0.6, "p50": 250.0},
    "768x720": {"fps": 45.0, "p50": 60.0},
}


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def run_waiting(argv, env, log_path, timeout):
    """Runs a program to its end; returns (status, cpu seconds, wall seconds)."""
    start = time.monotonic()
    with open(log_path, "w") as log:
        proc = subprocess.Popen(argv, env=env, stdout=log, stderr=subprocess.STDOUT)
        deadline = start + timeout
        while True:
            pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
            if pid == proc.pid:
                break
            if time.monotonic() > deadline:
                proc.kill()
                pid, status, usage = os.wait4(proc.pid, 0)
                break
            time.sleep(0.05)
    proc.returncode = os.waitstatus_to_exitcode(status)
    return proc.returncode, usage.ru_utime + usage.ru_stime, time.monotonic() - start


def x265_settings(runtime_log, runtime_build, width, height, env):
    """The settings the runtime's encoder used: from its log line, or, for a
    build that does not log them, from that build's encode benchmark."""
    with open(runtime_log, errors="replace") as f:
        found = re.findall(r"encoder x265 settings: (.*)", f.read())
    if found:
        return found[-1].strip()
    bench = os.path.join(runtime_build, "bench", "encode", "bench_encode")
    if not os.path.exists(bench):
        return None
    out = subprocess.run([bench, "--width-per-eye", str(width), "--height", str(height), "--frames", "4",
                          "--repeat", "1", "--work-dir", os.path.join(env["HOME"], "bench_encode")],
                         env=env, capture_output=True, text=True)
    found = re.findall(r"^x265 settings: (.*)$", out.stdout, re.M)
    return found[-1].strip() if found else None


def x265_fps(settings, hevc, frames, work):
    """Frames a second of the x265 program on `frames` pictures of the
    received stream (decoded back to the encoder's input format)."""
    raw = os.path.join(work, "pictures.yuv")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", hevc, "-frames:v", str(frames), "-f", "rawvideo",
                    "-pix_fmt", "yuv420p16le", raw], check=True)
    size = os.path.getsize(raw)
    m = re.search(r"--input-res (\d+)x(\d+)", settings)
    frame_bytes = int(m.group(1)) * int(m.group(2)) * 3  # 4:2:0, two bytes a sample
    n = size // frame_bytes
    if n == 0:
        return None, 0
    # Read once, so that the timed run reads from the page cache.
    with open(raw, "rb") as f:
        while f.read(1 << 24):
            pass
    argv = ["x265"] + settings.split() + ["--input", raw, "--frames", str(n), "--output", os.devnull]
    start = time.monotonic()
    done = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    seconds = time.monotonic() - start
    os.remove(raw)
    if done.returncode != 0:
        sys.stderr.write(f"pipeline: x265 failed: {done.stderr}\n")
        return None, n
    return n / seconds, n


def mailbox(runtime_log):
    with open(runtime_log, errors="replace") as f:
        found = re.findall(r"encode worker stopped — submitted=(\d+) taken=(\d+) replaced=(\d+)", f.read())
    return tuple(int(v) for v in found[-1]) if found else None


HORIZON_ENV = {"fixed": {"KEST_PREDICT_MS": "55"}, "measured": {}}


def one_run(label, runtime_build, tools, size, seconds, work, stages, motion="yaw", horizon="measured", refresh=""):
    width, height = (int(v) for v in size.split("x"))
    os.makedirs(work)
    env = dict(os.environ)
    env.update({"HOME": work, "XDG_STATE_HOME": os.path.join(work, "state"),
                "XDG_CONFIG_HOME": os.path.join(work, "config"),
                "XR_RUNTIME_JSON": os.path.join(runtime_build, "runtime", "quorvane_runtime.json")})
    env.pop("KEST_PREDICT_MS", None)
    env.update(HORIZON_ENV[horizon])
    env.pop("KEST_REFRESH", None)
    if refresh:
        env["KEST_REFRESH"] = refresh
    if stages:
        env["KEST_STAGE_TRACE"] = os.path.join(work, "runtime_marks.txt")
    summary_path = os.path.join(work, "summary.json")
    hevc = os.path.join(work, "stream.hevc")
    sim_argv = [os.path.join(tools, "tools", "headset-sim", "headset-sim"), "--duration", str(seconds + 8),
                "--quiet", "--summary-json", summary_path, "--dump-hevc", hevc,
                "--motion", motion, "--amplitude", "30", "--period", "4"]
    if stages:
        sim_argv += ["--stage-trace", os.path.join(work, "headset_marks.txt")]
    load_before = load()
    sim_start = time.monotonic()
    sim = subprocess.Popen(sim_argv, env=env, stdout=open(os.path.join(work, "sim.txt"), "w"),
                           stderr=subprocess.STDOUT)
    time.sleep(0.5)
    app_log = os.path.join(work, "runtime.log")
    app_status, app_cpu, app_wall = run_waiting(
        [os.path.join(runtime_build, "tools", "xr-sample", "xr-sample"), "--seconds", str(seconds),
         "--frames", "1000000", "--size", size, "--quiet"], env, app_log, seconds + 60)
    _, status, usage = os.wait4(sim.pid, 0)
    sim_wall = time.monotonic() - sim_start
    sim_cpu = usage.ru_utime + usage.ru_stime
    load_after = load()
    result = {"label": label, "size": size, "load": f"{load_before} -> {load_after}", "app_status": app_status,
              "motion": motion, "horizon": horizon, "refresh": refresh}
    if app_status != 0 or not os.path.exists(summary_path):
        result["error"] = f"xr-sample status {app_status} or no summary (work folder {work})"
        return result
    with open(summary_path) as f:
        summary = json.load(f)
    stream = summary.get("stream", {})
    if stream.get("width") != 2 * (width // 16 * 16) or stream.get("height") != height // 16 * 16:
        # The ports are fixed: another program streaming on this machine answers instead.
        result["error"] = (f"headset-sim received a {stream.get('width')}x{stream.get('height')} stream, not this "
                           f"run's (another program streams on this machine?)")
        return result
    interval = summary["video"]["frame_interval_ms"]
    latency = summary["decode"]["motion_to_decoded_ms"]
    result.update({
        "fps": 1000.0 / interval["mean"] if interval["n"] else 0.0,
        "decoded": summary["decode"]["decoded"],
        "p50": latency["p50"], "p95": latency["p95"], "latency_n": latency["n"],
        # headset-sim ran longer than the stream; its share is of the two
        # cores over the time the application ran.
        "sim_share": sim_cpu / app_wall / 2.0,
        "app_share": app_cpu / app_wall / 2.0,
        "mailbox": mailbox(app_log),
    })
    pose = summary.get("pose_error_at_display", {})
    angle = pose.get("angle_deg", {})
    if angle.get("n"):
        result.update({"pose_p50": angle["p50"], "pose_p95": angle["p95"], "pose_max": angle["max"],
                       "pos_p50_mm": pose["position_mm"]["p50"]})
    settings = x265_settings(app_log, runtime_build, width, height, env)
    result["settings"] = settings
    if settings and os.path.getsize(hevc) > 0:
        frames = min(result["decoded"], 120 if width * height <= 768 * 720 else 60)
        result["x265_fps"], result["x265_frames"] = x265_fps(settings, hevc, frames, work)
    os.remove(hevc)
    if stages:
        period = 1000.0 / max(result["fps"], 1e-3)
        table = subprocess.run([sys.executable, os.path.join(os.path.dirname(__file__), "stage_table.py"),
                                env["KEST_STAGE_TRACE"], os.path.join(work, "headset_marks.txt"), f"{period:.6f}"],
                               capture_output=True, text=True)
        result["stages"] = table.stdout + table.stderr
    return result


def verdict(r):
    target = TARGETS.get(r["size"])
    if target is None or "error" in r or not r.get("latency_n"):
        return "n/a"
    checks = []
    if "ratio" in target:
        x = r.get("x265_fps")
        checks.append(x is not None and r["fps"] >= target["ratio"] * x)
    if "fps" in target:
        checks.append(r["fps"] >= target["fps"])
    checks.append(r["p50"] <= target["p50"])
    checks.append(r["p95"] <= 2.0 * r["p50"])
    return "met" if all(checks) else "NOT met"


def print_table(results):
    print("size/eye   runtime/motion/horizon    delivered  x265 CLI  deliv/x265  m2v p50  m2v p95  p95/p50  sim CPU  app CPU"
          "  submitted/taken/replaced  targets")
    for r in results:
        name = f"{r['label']}/{r.get('motion', '')}/{r.get('horizon', '')}"
        if r.get("refresh"):
            name += f"/{r['refresh']}"
        if "error" in r:
            print(f"{r['size']:<10} {name:<24} {r['error']}")
            continue
        x = r.get("x265_fps")
        ratio = f"{r['fps'] / x:10.2f}" if x else "       n/a"
        xs = f"{x:8.1f}" if x else "     n/a"
        mb = "/".join(str(v) for v in r["mailbox"]) if r["mailbox"] else "n/a"
        print(f"{r['size']:<10} {name:<24} {r['fps']:9.1f} {xs}  {ratio} {r['p50']:8.1f} {r['p95']:8.1f}"
              f" {r['p95'] / max(r['p50'], 1e-9):8.2f} {100 * r['sim_share']:7.0f}% {100 * r['app_share']:7.0f}%"
              f"  {mb:>24}  {verdict(r)}")
    print("  delivered: pictures a second arriving at headset-sim; x265 CLI: the x265 program alone on pictures of "
          "the same stream with the encoder's settings, right after the run; m2v: ms from sending the tracking "
          "sample to the decoded picture; CPU: share of the two cores (headset-sim's decoding; xr-sample with the "
          "runtime and its encoder)")
    print("  targets: 1520x1424 delivered >= 0.6 x x265 CLI, p50 <= 250 ms; 768x720 delivered >= 45 fps, "
          "p50 <= 60 ms; both p95 <= 2 x p50")
    print_pose_table(results)
    for r in results:
        print(f"  {r['size']} {r['label']}: load average {r['load']}; x265 settings: {r.get('settings')}")
        if r.get("stages"):
            print(r["stages"])


POSE_TARGETS = {"768x720": {"p50": 0.5, "p95": 1.5}, "1520x1424": {"p50": 1.0}}


def print_pose_table(results):
    """The pose error at display, the horizons side by side for each size,
    motion and runtime."""
    print()
    print("size/eye   motion  runtime    horizon    pose p50  pose p95  pose max  pos p50 mm  m2v p50  targets")
    fixed = {(r["size"], r["motion"], r["label"]): r for r in results if r.get("horizon") == "fixed"}
    for r in results:
        if "error" in r or "pose_p50" not in r:
            print(f"{r['size']:<10} {r['motion']:<7} {r['label']:<10} {r['horizon']:<10} "
                  f"{r.get('error', 'no pose error measured')}")
            continue
        verdict = "n/a"
        target = POSE_TARGETS.get(r["size"])
        peer = fixed.get((r["size"], r["motion"], r["label"]))
        if target and r["motion"] == "yaw" and r["horizon"] == "measured":
            checks = [r["pose_p50"] <= target["p50"], r["pose_p95"] <= target.get("p95", float("inf"))]
            if peer and "pose_p50" in peer:
                checks.append(r["pose_p50"] < peer["pose_p50"])
            verdict = "met" if all(checks) else "NOT met"
        ratio = ""
        if peer is not r and peer and peer.get("pose_p50"):
            ratio = f" ({r['pose_p50'] / peer['pose_p50']:.2f} x fixed)"
        print(f"{r['size']:<10} {r['motion']:<7} {r['label']:<10} {r['horizon']:<10} {r['pose_p50']:8.2f}"
              f"  {r['pose_p95']:8.2f}  {r['pose_max']:8.2f}  {r['pos_p50_mm']:10.1f} {r['p50']:8.1f}  {verdict}{ratio}")
    print("  pose: degrees between the render pose and the scripted head when the picture is shown (decoded + "
          "11 ms); pos: the same for the position, in mm; horizon fixed: KEST_PREDICT_MS=55, measured: unset")
    print("  targets (yaw, measured horizon): 768x720 p50 <= 0.5 deg, p95 <= 1.5 deg; 1520x1424 p50 <= 1.0 deg; "
          "both below the fixed horizon's p50")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tools", required=True, help="build folder with headset-sim")
    parser.add_argument("--runtime", action="append", default=[], help="LABEL=BUILD: runtime and xr-sample to run")
    parser.add_argument("--sizes", default="768x720,1520x1424")
    parser.add_argument("--seconds", type=int, default=12)
    parser.add_argument("--stages", action="store_true", help="also print the per-stage table of each run")
    parser.add_argument("--work", help="keep the runs' files in this folder")
    parser.add_argument("--motions", default="yaw,circle", help="head motions of headset-sim, comma-separated")
    parser.add_argument("--horizons", default="fixed,measured", help="prediction horizons: fixed, measured")
    parser.add_argument("--refresh", default="",
                        help="KEST_REFRESH values to run in turn, e.g. keyframe,intra (default: the runtime's own)")
    args = parser.parse_args()
    runtimes = [tuple(r.split("=", 1)) for r in args.runtime] or [("current", args.tools)]
    if not shutil.which("x265") or not shutil.which("ffmpeg"):
        sys.exit("pipeline: needs the x265 and ffmpeg programs")
    work = args.work or tempfile.mkdtemp(prefix="qv_pipeline_")
    results = []
    horizons = args.horizons.split(",")
    if any(h not in HORIZON_ENV for h in horizons):
        sys.exit(f"pipeline: horizons are {', '.join(HORIZON_ENV)}")
    for size in args.sizes.split(","):
        for motion in args.motions.split(","):
            for label, build in runtimes:
                for horizon, refresh in ((h, f) for h in horizons for f in args.refresh.split(",")):
                    r = one_run(label, build, args.tools, size, args.seconds,
                                os.path.join(work, f"{size}-{motion}-{label}-{horizon}{'-' + refresh if refresh else ''}"),
                                args.stages, motion, horizon, refresh)
                    results.append(r)
                    print(f"[{size} {motion} {label} {horizon} {refresh}: {r.get('fps', 0):.1f} fps delivered, p50 "
                          f"{r.get('p50', 0):.1f} ms, pose error p50 {r.get('pose_p50', float('nan')):.2f} deg]",
                          flush=True)
    print()
    print_table(results)
    if not args.work:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Frames shown over a lossy link, scheduled keyframes against the intra refresh.

For each loss and round, xr-sample streams to headset-sim twice, once with
KEST_REFRESH=keyframe (an IDR picture every gop frames) and once with
KEST_REFRESH=intra (a refresh wave every gop frames), the same fragments
dropped by the same seed (--loss, --loss-seed) and a keyframe request sent on
every unit lost (--idr-on-loss). headset-sim judges each frame: shown when it
is complete and on a complete reference chain; a loss is healed by the next
IDR picture or, with the intra refresh, by the end of the first wave after it
(--refresh-period, the gop).

  loss_bench.py --build BUILD [--seconds N] [--rounds N] [--losses 0.5,2] [--size 768x720] [--gop 12] [--work DIR]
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

MODES = ("keyframe", "intra")
TARGETS = {0.5: {"shown": 0.95, "longest_ms": 200.0}, 2.0: {"shown": 0.70, "longest_ms": 400.0}}
PORTS = re.compile(r":99(4[3-9]|5[0-2])\s")


def ports_in_use():
    """Other programs holding the stream's fixed ports (they would take part of the stream)."""
    out = subprocess.run(["ss", "-uanp"], capture_output=True, text=True).stdout
    return [line.split()[-1] for line in out.splitlines() if PORTS.search(line + " ")]


def one_run(build, mode, loss, seed, size, gop, seconds, work):
    os.makedirs(work)
    env = dict(os.environ)
    env.update({"HOME": work, "XDG_STATE_HOME": os.path.join(work, "state"),
                "XDG_CONFIG_HOME": os.path.join(work, "config"),
                "XR_RUNTIME_JSON": os.path.join(build, "runtime", "quorvane_runtime.json"),
                "KEST_REFRESH": mode, "KEST_GOP": str(gop)})
    busy = ports_in_use()
    summary_path = os.path.join(work, "summary.json")
    sim_argv = [os.path.join(build, "tools", "headset-sim", "headset-sim"), "--duration", str(seconds + 30),
                "--quiet", "--no-decode", "--summary-json", summary_path, "--loss", str(loss),
                "--loss-seed", str(seed), "--idr-on-loss", "--refresh-period", str(gop if mode == "intra" else 0)]
    sim = subprocess.Popen(sim_argv, env=env, stdout=open(os.path.join(work, "sim.txt"), "w"),
                           stderr=subprocess.STDOUT)
    time.sleep(0.5)
    with open(os.path.join(work, "runtime.log"), "w") as log:
        app = subprocess.run([os.path.join(build, "tools", "xr-sample", "xr-sample"), "--seconds", str(seconds),
                              "--frames", "1000000", "--size", size, "--quiet"], env=env, stdout=log,
                             stderr=subprocess.STDOUT, timeout=seconds + 90)
    sim.terminate()
    sim.wait(timeout=30)
    result = {"mode": mode, "loss": loss, "seed": seed}
    if app.returncode != 0 or not os.path.exists(summary_path):
        result["error"] = f"xr-sample status {app.returncode} or no summary (work folder {work})"
        return result
    with open(summary_path) as f:
        summary = json.load(f)
    server_log = os.path.join(work, "state", "quorvane", "logs", "server.log")
    foreign = 0
    if os.path.exists(server_log):
        with open(server_log, errors="replace") as f:
            foreign = sum("not the stream's peer" in line for line in f)
    health = summary["video"]["health"]
    interval = summary["video"]["frame_interval_ms"]
    result.update(health)
    result["fps"] = 1000.0 / interval["mean"] if interval["n"] else 0.0
    result["bytes_per_unit"] = summary["video"]["bytes"] / max(summary["video"]["frames"], 1)
    if busy or foreign > 2:
        result["disturbed"] = f"ports held by {','.join(sorted(set(busy))) or 'none'}; {foreign} foreign datagrams"
    return result


def cell(r):
    if r is None:
        return f"{'':>40}"
    if "error" in r:
        return f"{r['error'][:40]:>40}"
    return (f"{100 * r['shown_share']:6.1f}% {r['longest_damaged_ms']:7.0f} ms {r['keyframe_requests']:5d}"
            f" {r['idrs_received']:5d} {r['fps']:5.1f}{'*' if 'disturbed' in r else ' '}")


def mean(values):
    values = list(values)
    return sum(values) / len(values) if values else float("nan")


def print_table(results, losses):
    print()
    print("loss   round  keyframe: shown  longest  reqs  IDRs   fps    intra:    shown  longest  reqs  IDRs   fps")
    for loss in losses:
        rows = sorted({r["seed"] for r in results if r["loss"] == loss})
        for seed in rows:
            pick = {r["mode"]: r for r in results if r["loss"] == loss and r["seed"] == seed}
            print(f"{loss:4.1f}%  {seed:5d}  {cell(pick.get('keyframe'))}  {cell(pick.get('intra'))}")
    print()
    print("loss   mode      frames shown  longest damaged run  units lost  bytes/unit  intra/keyframe shown  target")
    for loss in losses:
        summary = {}
        for mode in MODES:
            runs = [r for r in results if r["loss"] == loss and r["mode"] == mode and "error" not in r]
            if not runs:
                continue
            summary[mode] = {"shown": mean(r["shown_share"] for r in runs),
                             "longest_ms": max(r["longest_damaged_ms"] for r in runs),
                             "lost": mean(r["lost"] / max(r["frames"], 1) for r in runs),
                             "bytes": mean(r["bytes_per_unit"] for r in runs)}
        for mode, s in summary.items():
            ratio = ""
            if mode == "intra" and "keyframe" in summary and summary["keyframe"]["shown"] > 0:
                ratio = f"{s['shown'] / summary['keyframe']['shown']:.2f}"
            target = TARGETS.get(loss)
            verdict = ""
            if mode == "intra" and target:
                verdict = "met" if s["shown"] >= target["shown"] and s["longest_ms"] <= target["longest_ms"] else "NOT met"
                verdict += f" (>= {100 * target['shown']:.0f} %, <= {target['longest_ms']:.0f} ms)"
            print(f"{loss:4.1f}%  {mode:<8}  {100 * s['shown']:11.1f}%  {s['longest_ms']:16.0f} ms  "
                  f"{100 * s['lost']:9.1f}%  {s['bytes']:10.0f}  {ratio:>20}  {verdict}")
    print("  shown: frames complete and on a complete reference chain, of all the stream's frames; longest: the "
          "longest run of frames not shown (the largest over the rounds); reqs: keyframe requests sent for lost "
          "units; IDRs: IDR pictures received whole; * a run disturbed by another program on the stream's ports")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True)
    parser.add_argument("--seconds", type=int, default=10)
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("--losses", default="0.5,2")
    parser.add_argument("--size", default="768x720")
    parser.add_argument("--gop", type=int, default=12)
    parser.add_argument("--work")
    args = parser.parse_args()
    losses = [float(v) for v in args.losses.split(",")]
    work = args.work or tempfile.mkdtemp(prefix="qv_loss_")
    results = []
    for loss in losses:
        for round_index in range(args.rounds):
            seed = 7 + round_index
            # Taking turns: which mode goes first alternates with the round.
            modes = MODES if round_index % 2 == 0 else tuple(reversed(MODES))
            for mode in modes:
                r = one_run(args.build, mode, loss, seed, args.size, args.gop, args.seconds,
                            os.path.join(work, f"{loss}-{seed}-{mode}"))
                results.append(r)
                print(f"[{loss} % seed {seed} {mode}: {cell(r).strip()}]", flush=True)
    print_table(results, losses)
    if not args.work:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()

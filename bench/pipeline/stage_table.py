#!/usr/bin/env python3
"""Per-frame stage table of the streaming pipeline.

Reads the stage marks the runtime wrote (KEST_STAGE_TRACE) and those
headset-sim wrote (--stage-trace): lines "frame stage value", values in
steady-clock nanoseconds shared by both processes, except the *_ns and
"fragments" entries, which are amounts. Joins them by source frame index and
prints mean, p50 and p95 of every stage over the frames that went all the
way through, the share of the frame period that is not the encoder's own
time, and each stage against the encoder measured in the same run.

  stage_table.py RUNTIME_MARKS HEADSET_MARKS PERIOD_MS
"""
import sys
from collections import defaultdict

# Marks every complete frame has, in the order they happen.
REQUIRED = ["endframe", "taken", "snapshot", "dequeue", "convert", "converted", "submit", "callback", "sent",
            "first_fragment", "received", "decode", "decoded"]


def read_marks(paths):
    frames = defaultdict(dict)
    for path in paths:
        with open(path) as f:
            for line in f:
                parts = line.split()
                if len(parts) != 3:
                    continue
                frame, stage, value = int(parts[0]), parts[1], int(parts[2])
                # A frame index seen twice (a second stream in one process) keeps its first marks.
                frames[frame].setdefault(stage, value)
    return frames


def percentile(sorted_values, q):
    if not sorted_values:
        return float("nan")
    return sorted_values[min(len(sorted_values) - 1, int(q * len(sorted_values)))]


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    frames = read_marks(sys.argv[1:3])
    period = float(sys.argv[3])
    ordered = sorted(frames.items())
    # The encoder's one thread also runs the output callback, which sends: a
    # frame submitted before the previous unit was sent waits for it.
    previous_sent = None
    for _, m in ordered:
        if "submit" in m and "callback" in m:
            start = m["submit"] if previous_sent is None else max(m["submit"], min(previous_sent, m["callback"]))
            m["encoder_start"] = start
        if "sent" in m:
            previous_sent = m["sent"]
    complete = [m for _, m in ordered if all(k in m for k in REQUIRED)]
    encoded = sum(1 for m in frames.values() if "callback" in m)
    if not complete:
        sys.exit("stage_table: no frame has every mark (was the stream connected?)")

    ms = lambda a, b: lambda m: (m[b] - m[a]) / 1e6
    # (label, per-frame function, level): level 0 rows are the stages, 1 their parts.
    rows = [
        ("xrEndFrame hand-off to encode submit", ms("endframe", "submit"), 0),
        ("mailbox until the encode thread takes it", ms("endframe", "taken"), 1),
        ("snapshot copy wait", ms("taken", "snapshot"), 1),
        ("pixel buffer dequeue", ms("dequeue", "convert"), 1),
        ("colour conversion", ms("convert", "converted"), 1),
        ("rest (fovea axes, metadata, keyframe)", lambda m: (m["submit"] - m["taken"]) / 1e6
         - (m["snapshot"] - m["taken"]) / 1e6 - (m["convert"] - m["dequeue"]) / 1e6
         - (m["converted"] - m["convert"]) / 1e6, 1),
        ("encode: submit to output callback", ms("submit", "callback"), 0),
        ("waiting behind the previous frame", ms("submit", "encoder_start"), 1),
        ("encoding this frame", ms("encoder_start", "callback"), 1),
        ("callback to last fragment sent", ms("callback", "sent"), 0),
        ("of which pacing waits", lambda m: m.get("pace_wait_ns", 0) / 1e6, 1),
        ("loopback delivery (last sent to unit complete)", ms("sent", "received"), 0),
        ("receipt to decoded (headset-sim)", ms("received", "decoded"), 0),
        ("waiting for the decoder thread", ms("received", "decode"), 1),
        ("decode", ms("decode", "decoded"), 1),
        ("(reassembly: first to last fragment)", ms("first_fragment", "received"), 1),
    ]
    encoder = [ms("submit", "callback")(m) for m in complete]
    totals = [ms("endframe", "decoded")(m) for m in complete]
    others = [t - e for t, e in zip(totals, encoder)]
    enc_mean = sum(encoder) / len(encoder)

    print("stage                                               mean      p50      p95  % period  x encoder")
    def line(label, values, indent):
        s = sorted(values)
        mean = sum(values) / len(values)
        name = ("  " * indent + label)[:48]
        print(f"  {name:<48} {mean:8.3f} {percentile(s, 0.5):8.3f} {percentile(s, 0.95):8.3f}"
              f"  {100 * mean / period:7.1f}  {mean / enc_mean:8.3f}")
    for label, f, level in rows:
        line(label, [f(m) for m in complete], level)
    line("end to end (xrEndFrame to decoded)", totals, 0)
    line("everything but the encoder", others, 0)
    frag = [m.get("fragments", 0) for m in complete]
    print(f"  frames: {encoded} encoded, {len(complete)} through every stage; "
          f"{sum(frag) / len(frag):.1f} fragments per unit on average")
    idle = [t - e for m, t, e in zip(complete, totals, encoder) if m["encoder_start"] == m["submit"]]
    if idle:
        s = sorted(idle)
        print(f"  frames that found the encoder idle ({len(idle)}): everything but the encoder mean "
              f"{sum(idle) / len(idle):.3f} ms, p50 {percentile(s, 0.5):.3f}, p95 {percentile(s, 0.95):.3f}")
    share = 100 * (sum(others) / len(others)) / period
    verdict = "met" if share < 15.0 else "NOT met"
    print(f"everything but the encoder's own time: {sum(others) / len(others):.3f} ms = {share:.1f} % of the "
          f"{period:.2f} ms frame period (target < 15 %: {verdict})")


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""The receivers' curves over the simulated radio channel: the gray error
and the share of frame syncs found against the signal to noise ratio, for
noise alone and the good, moderate and poor fading profiles, on both
fading models, for both receivers. Reads the fading benchmark's JSON:

  build/bench/morvane-bench --benchmark_filter=Fading \
      --benchmark_out=fading.json --benchmark_out_format=json
  scripts/channel_curves.py fading.json docs/channel-curves.png

Needs matplotlib (Debian: python3-matplotlib).
"""
import json
import re
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

CLEAN_AT = 40  # where "clean" sits on the SNR axis


def read(path):
    """{(model, profile, receiver): {snr: (gray, syncs)}} from the benchmark's JSON."""
    with open(path, encoding="utf-8") as f:
        runs = json.load(f)["benchmarks"]
    curves = {}
    pattern = re.compile(r"^Fading/(?:(watterson|jakes)_)?(none|good|moderate|poor)_(clean|\d+dB)/(exact|enhanced)(?:/|$)")
    for run in runs:
        m = pattern.match(run["name"])
        if not m:
            continue
        model, profile, level, receiver = m.groups()
        snr = CLEAN_AT if level == "clean" else int(level[:-2])
        curves.setdefault((model or "none", profile, receiver), {})[snr] = (run["gray_diff"], run["syncs_found"])
    return curves


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: channel_curves.py BENCHMARK.json OUT.png")
    curves = read(sys.argv[1])
    if not curves:
        sys.exit(f"{sys.argv[1]}: no Fading results in it (run morvane-bench --benchmark_filter=Fading)")
    profiles = [("none", "noise alone (SSB filter)"), ("good", "good: 0.5 ms, 0.1 Hz"),
                ("moderate", "moderate: 1 ms, 0.5 Hz"), ("poor", "poor: 2 ms, 1 Hz")]
    fig, axes = plt.subplots(2, 4, figsize=(16, 7), sharex=True)
    colours = {"exact": "tab:red", "enhanced": "tab:blue"}
    dashes = {"none": "-", "watterson": "-", "jakes": "--"}
    for column, (profile, title) in enumerate(profiles):
        for (model, p, receiver), points in sorted(curves.items()):
            if p != profile:
                continue
            snrs = sorted(points)
            label = receiver if model == "none" else f"{receiver}, {model}"
            for row in (0, 1):
                axes[row][column].plot(snrs, [points[s][row] * (100 if row else 1) for s in snrs],
                                       dashes[model], color=colours[receiver], marker="o", markersize=3,
                                       label=label)
        axes[0][column].set_title(title)
        axes[0][column].set_ylim(0, 60)
        axes[1][column].set_ylim(0, 105)
        axes[1][column].set_xlabel("SNR in 2.5 kHz, dB")
        axes[0][column].legend(fontsize=8)
        for row in (0, 1):
            ax = axes[row][column]
            ax.grid(True, alpha=0.3)
            ax.set_xticks([5, 10, 15, 20, 30, CLEAN_AT])
            ax.set_xticklabels(["5", "10", "15", "20", "30", "clean"])
    axes[0][0].set_ylabel("mean |gray| error, last 4 of 16 frames")
    axes[1][0].set_ylabel("frame syncs found, %")
    fig.suptitle("Morvane's receivers over simulated HF channels (mean of 4 seeds)")
    fig.tight_layout()
    fig.savefig(sys.argv[2], dpi=80)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Fits the listening rejection score.

usage: fit.py TUNE_LABELS TUNE_FEATURES [BENCH_LABELS BENCH_FEATURES]

Labels come from `listen_corpus tune DIR` (file, kind, word, voice, rate);
features from `brunavelo-escucha --rasgos DIR/*.wav`. A logistic regression
(Newton's method, light L2) on the features, with one offset and one weight
of the near-word feature per command word, gives the score. The cut puts the
score's zero where 99.5 % of the tuning commands pass (in leave-two-voices-out
trials on the tuning set this kept more commands of unseen voices for a small
rise in words taken); "Goodbye" gets its own
stricter cut. Utterances whose tone feature is above the gate are never
commands and are left out of the fit. Prints the constants for
character/service/listen/scoring.cpp and, given the bench set, how they do
there (a look only: nothing is chosen on it). Plain Python, no packages.
"""
import csv
import math
import sys

COMMANDS = ["Maximize", "Clipboard", "Today", "Hour", "Day", "Mail", "Goodbye"]
STRICT = {"Goodbye": 0.98}    # share of that command's tuning utterances kept
KEEP = 0.995
TONE_GATE = 0.12               # kToneGate in scoring.h: above it, never a command
L2 = 1e-3


def load(labels_path, features_path):
    labels = {r[0]: r for r in csv.reader(open(labels_path), delimiter="\t")}
    rows = []
    with open(features_path) as f:
        reader = csv.DictReader(f, delimiter="\t")
        names = [n for n in reader.fieldnames if n not in (
            "file", "utterance", "candidate", "rival", "score", "cpu_ms")]
        for r in reader:
            base = r["file"].split("/")[-1]
            lab = labels[base]
            rows.append({
                "file": base, "kind": lab[1], "word": lab[2], "voice": lab[3],
                "candidate": r["candidate"],
                "x": [float(r[n]) for n in names],
            })
    return labels, rows, names


RIVAL = "near_word"


def design(row, nfeat, rival=None):
    """Bias, the features (the near-word one left at 0), then per command
    word its offset and its near-word weight."""
    x = row["x"][:nfeat]
    r = x[rival] if rival is not None else 0.0
    shared = [0.0 if i == rival else v for i, v in enumerate(x)]
    one_hot = [1.0 if row["candidate"] == c else 0.0 for c in COMMANDS]
    return [1.0] + shared + one_hot + [h * r for h in one_hot]


def solve(a, b):
    n = len(b)
    m = [a[i][:] + [b[i]] for i in range(n)]
    for c in range(n):
        p = max(range(c, n), key=lambda r: abs(m[r][c]))
        m[c], m[p] = m[p], m[c]
        for r in range(n):
            if r != c and m[c][c] != 0:
                k = m[r][c] / m[c][c]
                for j in range(c, n + 1):
                    m[r][j] -= k * m[c][j]
    return [m[i][n] / m[i][i] for i in range(n)]


def fit(xs, ys):
    d = len(xs[0])
    # Standardise the features for a well-behaved solve.
    mean = [sum(x[j] for x in xs) / len(xs) for j in range(d)]
    sd = [math.sqrt(sum((x[j] - mean[j]) ** 2 for x in xs) / len(xs)) or 1.0 for j in range(d)]
    for j in range(d):
        if j == 0 or all(x[j] in (0.0, 1.0) for x in xs):
            mean[j], sd[j] = 0.0, 1.0
    z = [[(x[j] - mean[j]) / sd[j] for j in range(d)] for x in xs]
    w = [0.0] * d
    for _ in range(50):
        grad = [0.0] * d
        hess = [[0.0] * d for _ in range(d)]
        for x, y in zip(z, ys):
            s = sum(wi * xi for wi, xi in zip(w, x))
            p = 1 / (1 + math.exp(-max(-30, min(30, s))))
            for i in range(d):
                grad[i] += (p - y) * x[i]
                for j in range(d):
                    hess[i][j] += p * (1 - p) * x[i] * x[j]
        for i in range(1, d):
            grad[i] += L2 * len(xs) * w[i]
            hess[i][i] += L2 * len(xs)
        step = solve(hess, grad)
        w = [wi - si for wi, si in zip(w, step)]
        if max(abs(s) for s in step) < 1e-8:
            break
    # Back to the raw features.
    raw = [0.0] * d
    for j in range(1, d):
        raw[j] = w[j] / sd[j]
        raw[0] -= w[j] * mean[j] / sd[j]
    raw[0] += w[0]
    return raw


def score(w, row, nfeat):
    return sum(wi * xi for wi, xi in zip(w, design(row, nfeat)))


def quantile_cut(scores, keep):
    s = sorted(scores)
    i = int(math.floor((1 - keep) * len(s)))
    return s[max(0, min(len(s) - 1, i))] - 1e-6


def main():
    labels, rows, names = load(sys.argv[1], sys.argv[2])
    nfeat = len(names)
    rival = names.index(RIVAL)
    global design
    plain_design = design
    design = lambda row, n: plain_design(row, n, rival)
    tone = names.index("tone")
    usable = [r for r in rows if r["candidate"] and r["x"][tone] <= TONE_GATE]
    ys = [1.0 if r["kind"] == "command" and r["candidate"] == r["word"] else 0.0 for r in usable]
    xs = [design(r, nfeat) for r in usable]
    w = fit(xs, ys)
    pos = [score(w, r, nfeat) for r, y in zip(usable, ys) if y]
    cut = quantile_cut(pos, KEEP)
    cuts = {}
    for c, keep in STRICT.items():
        mine = [score(w, r, nfeat) for r, y in zip(usable, ys) if y and r["candidate"] == c]
        cuts[c] = max(cut, quantile_cut(mine, keep))
    k = len(COMMANDS)
    offsets = [w[1 + nfeat + i] - (cuts.get(c, cut) - cut) for i, c in enumerate(COMMANDS)]
    rivals = [w[1 + nfeat + k + i] for i in range(k)]
    print("// Fitted by bench/listen/fit.py on the tuning voices.")
    print("constexpr double kBias = %.6g;" % (w[0] - cut))
    print("constexpr std::array<double, kFeatureCount> kWeights{%s};" %
          ", ".join("%.6g" % v for v in w[1:1 + nfeat]))
    print("constexpr WordTerms kWords[] = {")
    for c, o, r in zip(COMMANDS, offsets, rivals):
        print('    {"%s", %.6g, %.6g},' % (c.lower(), o, r))
    print("};")
    print("constexpr WordTerms kOtherWord = {\"\", %.6g, %.6g};" % (sum(offsets) / k, sum(rivals) / k))

    def evaluate(title, rs, labs):
        by_file = {}
        for r in rs:
            s = score(w, r, nfeat) - cut - (cuts.get(r["candidate"], cut) - cut)
            ok = r["candidate"] and s > 0 and r["x"][tone] <= TONE_GATE
            prev = by_file.get(r["file"])
            if ok and (prev is None or s > prev[1]):
                by_file[r["file"]] = (r["candidate"], s)
        groups = {}
        for f, lab in labs.items():
            kind, word, voice = lab[1], lab[2], lab[3]
            held = voice in ("en-gb-scotland+m4", "en-us+f5")
            got = by_file.get(f)
            if kind == "command":
                hit = got is not None and got[0] == word
            else:
                hit = got is not None
            key = kind + (" held-out" if held and kind == "command" else "")
            n, h = groups.get(key, (0, 0))
            groups[key] = (n + 1, h + (1 if hit else 0))
        print("# " + title)
        for k in sorted(groups):
            n, h = groups[k]
            print("#   %-20s %4d / %4d  %.1f %%" % (k, h, n, 100.0 * h / n))

    evaluate("tuning set (accepted)", rows, labels)
    if len(sys.argv) > 4:
        blabels, brows, _ = load(sys.argv[3], sys.argv[4])
        evaluate("bench set (accepted)", brows, blabels)


if __name__ == "__main__":
    main()

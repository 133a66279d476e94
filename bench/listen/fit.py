#!/usr/bin/env python3
"""Fits the listening rejection score.

usage: fit.py [--features a,b,...] [--keep SHARE] [--spanish-weight W] [--trial] TUNE_LABELS TUNE_FEATURES [BENCH_LABELS BENCH_FEATURES]

Labels come from `listen_corpus tune DIR` (file, kind, word, voice, rate,
cents, held/tuned); features from `brunavelo-escucha --rasgos DIR/*.wav`.
A logistic regression (Newton's method, light L2) on the features, with one
offset and one weight of the near-word feature per command word, gives the
score. Utterances are weighted so that the voices built from recordings of
people (flite, festival) weigh as much in the fit, and in the cut, as
espeak-ng's, commands and other words each. The cut puts the score's zero
where 99.5 % of the tuning commands pass; "Goodbye" gets its own stricter
cut. Utterances the tone gate takes for no voice are never commands and are
left out of the fit, as are voices held out of tuning. Real people's
recordings (`listen_corpus people DIR`: kind "people", voice
"people:FAMILY:LANGUAGE") stand among the other words, each family weighing
as much as espeak-ng's other words; held-out families (asterisk-ru, and all
Spanish) are left out like held-out voices. Their labels and features are
given after the tuning set's, appended to its files.

--keep sets the share of tuning commands the cut keeps (0.995).
--spanish-weight sets how much each Spanish utterance weighs (1).
--features keeps only the named features (the others get weight 0; the
near-word one is always per word). --trial fits on one family of the tuning
set and measures on the other, both ways: how the choice holds on a family
it never saw. Prints the constants for character/service/listen/scoring.cpp
and, given the bench set, how they do there (a look only: nothing is chosen
on it). Plain Python, no packages.
"""
import csv
import math
import sys

COMMANDS = ["Maximize", "Clipboard", "Today", "Hour", "Day", "Mail", "Goodbye"]
STRICT = {"Goodbye": 0.98}    # share of that command's tuning utterances kept
KEEP = 0.995
L2 = 1e-3
NOT_FEATURES = ("file", "utterance", "candidate", "rival", "is_voice", "score", "cpu_ms", "tone_share",
                "tone_elsewhere", "tone_change", "word_share", "word_elsewhere", "word_change", "tone_hz", "word_hz")
RIVAL = "near_word"
# The tuning words that sound like a command; the others are far from all.
CLOSE = set("Fail Sail Hay Way Shower Sour Gray Daily Wait Minimize Clipper Buy Dial Mild Bay Gate Hi Tuesday "
            "Maxim Clip Good Goodbyes Hours Days Mailing Okay Flour Pale Deal".split())
SPANISH_WEIGHT = 1.0


def family(voice):
    if voice.startswith("people:"):
        return voice.split(":")[1]     # a family of real people's recordings (listen_corpus people)
    if voice.startswith("flite:"):
        return "flite"
    if voice.startswith("festival:"):
        return "festival"
    return "espeak-ng" if voice else ""


def load(labels_path, features_path):
    labels = {r[0]: r for r in csv.reader(open(labels_path), delimiter="\t")}
    rows = []
    with open(features_path) as f:
        reader = csv.DictReader(f, delimiter="\t")
        names = [n for n in reader.fieldnames if n not in NOT_FEATURES]
        for r in reader:
            base = r["file"].split("/")[-1]
            lab = labels[base]
            rows.append({
                "file": base, "kind": lab[1], "word": lab[2], "voice": lab[3],
                "family": family(lab[3]), "held": len(lab) > 6 and lab[6] == "held",
                "candidate": r["candidate"], "is_voice": r.get("is_voice", "1") == "1",
                "x": [float(r[n]) for n in names],
            })
    return labels, rows, names


class Model:
    """Which features enter the score; the near-word one goes per word."""

    def __init__(self, names, keep):
        self.names = names
        self.rival = names.index(RIVAL)
        self.used = [i for i, n in enumerate(names) if i != self.rival and (keep is None or n in keep)]

    def design(self, row):
        x = row["x"]
        one_hot = [1.0 if row["candidate"] == c else 0.0 for c in COMMANDS]
        return [1.0] + [x[i] for i in self.used] + one_hot + [h * x[self.rival] for h in one_hot]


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
    return [m[i][n] / m[i][i] if m[i][i] else 0.0 for i in range(n)]


def fit(xs, ys, ws):
    d = len(xs[0])
    total = sum(ws)
    # Standardise the features for a well-behaved solve.
    mean = [sum(w * x[j] for x, w in zip(xs, ws)) / total for j in range(d)]
    sd = [math.sqrt(sum(w * (x[j] - mean[j]) ** 2 for x, w in zip(xs, ws)) / total) or 1.0 for j in range(d)]
    for j in range(d):
        if j == 0 or all(x[j] in (0.0, 1.0) for x in xs):
            mean[j], sd[j] = 0.0, 1.0
    z = [[(x[j] - mean[j]) / sd[j] for j in range(d)] for x in xs]
    w = [0.0] * d
    for _ in range(50):
        grad = [0.0] * d
        hess = [[0.0] * d for _ in range(d)]
        for x, y, wt in zip(z, ys, ws):
            s = sum(wi * xi for wi, xi in zip(w, x))
            p = 1 / (1 + math.exp(-max(-30, min(30, s))))
            for i in range(d):
                grad[i] += wt * (p - y) * x[i]
                for j in range(i, d):
                    hess[i][j] += wt * p * (1 - p) * x[i] * x[j]
        for i in range(d):
            for j in range(i):
                hess[i][j] = hess[j][i]
        for i in range(1, d):
            grad[i] += L2 * total * w[i]
            hess[i][i] += L2 * total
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


def weights(rows, ys):
    """Each family of English voices weighs as much as espeak-ng's, among the
    commands and among the other words apart; noises weigh 1, Spanish
    SPANISH_WEIGHT."""
    count = {}
    for r, y in zip(rows, ys):
        if r["kind"] in ("spanish", "noise"):
            continue
        key = (r["family"], y)
        count[key] = count.get(key, 0) + 1
    out = []
    for r, y in zip(rows, ys):
        if r["kind"] in ("spanish", "noise"):
            out.append(SPANISH_WEIGHT if r["kind"] == "spanish" else 1.0)
        elif r["kind"] in ("people", "spanish-people"):
            # Each family of real people's recordings weighs, among the other
            # words, as much as espeak-ng's other words, however many it has.
            ref = count.get(("espeak-ng", y)) or count[(r["family"], y)]
            out.append(ref / count[(r["family"], y)])
        else:
            ref = count.get(("espeak-ng", y)) or count[(r["family"], y)]
            out.append(max(1.0, ref / count[(r["family"], y)]))
    return out


def weighted_cut(scores, ws, keep):
    """The score below which a (1 - keep) share of the weight lies."""
    pairs = sorted(zip(scores, ws))
    total = sum(ws)
    acc = 0.0
    for s, w in pairs:
        acc += w
        if acc > (1 - keep) * total:
            return s - 1e-6
    return pairs[-1][0] - 1e-6


class Fitted:
    def __init__(self, model, rows):
        self.model = model
        usable = [r for r in rows if r["candidate"] and r["is_voice"] and not r["held"]]
        ys = [1.0 if r["kind"] == "command" and r["candidate"] == r["word"] else 0.0 for r in usable]
        ws = weights(usable, ys)
        self.w = fit([model.design(r) for r in usable], ys, ws)
        pos = [(self.raw(r), wt) for r, y, wt in zip(usable, ys, ws) if y]
        self.cut = weighted_cut([p for p, _ in pos], [wt for _, wt in pos], KEEP)
        self.cuts = {}
        for c, keep in STRICT.items():
            mine = [(self.raw(r), wt) for r, y, wt in zip(usable, ys, ws) if y and r["candidate"] == c]
            self.cuts[c] = max(self.cut, weighted_cut([p for p, _ in mine], [wt for _, wt in mine], keep))

    def raw(self, row):
        return sum(wi * xi for wi, xi in zip(self.w, self.model.design(row)))

    def score(self, row):
        return self.raw(row) - self.cuts.get(row["candidate"], self.cut)

    def accepted(self, rows):
        """file -> (command, score) for what would be acted on."""
        by_file = {}
        for r in rows:
            if not r["candidate"] or not r["is_voice"]:
                continue
            s = self.score(r)
            prev = by_file.get(r["file"])
            if s > 0 and (prev is None or s > prev[1]):
                by_file[r["file"]] = (r["candidate"], s)
        return by_file

    def print_constants(self):
        names, used = self.model.names, self.model.used
        nf = len(used)
        k = len(COMMANDS)
        full = [0.0] * len(names)
        for j, i in enumerate(used):
            full[i] = self.w[1 + j]
        offsets = [self.w[1 + nf + i] - (self.cuts.get(c, self.cut) - self.cut) for i, c in enumerate(COMMANDS)]
        rivals = [self.w[1 + nf + k + i] for i in range(k)]
        print("// Fitted by bench/listen/fit.py on the tuning voices.")
        print("constexpr double kBias = %.6g;" % (self.w[0] - self.cut))
        print("constexpr std::array<double, kFeatureCount> kWeights{%s};" % ", ".join("%.6g" % v for v in full))
        print("constexpr WordTerms kWords[] = {")
        for c, o, r in zip(COMMANDS, offsets, rivals):
            print('    {"%s", %.6g, %.6g},' % (c.lower(), o, r))
        print("};")
        print("constexpr WordTerms kOtherWord = {\"\", %.6g, %.6g};" % (sum(offsets) / k, sum(rivals) / k))


def evaluate(title, fitted, rows, labs):
    got = fitted.accepted(rows)
    groups = {}
    for f, lab in labs.items():
        kind, word, voice = lab[1], lab[2], lab[3]
        held = len(lab) > 6 and lab[6] == "held"
        hit = f in got and (kind != "command" or got[f][0] == word)
        fam = family(voice) or "-"
        if kind == "tuning":
            kind = "close" if word in CLOSE else "far"
        key = "%-9s %-9s %s" % (fam, "held-out" if held else "tuning", kind)
        n, h = groups.get(key, (0, 0))
        groups[key] = (n + 1, h + (1 if hit else 0))
    print("# " + title)
    for key in sorted(groups):
        n, h = groups[key]
        print("#   %-34s %4d / %4d  %5.1f %%" % (key, h, n, 100.0 * h / n))


def trial(model, rows, labels):
    """Fit on one family of English voices (with the Spanish and the noises),
    measure on the other."""
    for train, test in (("espeak-ng", "flite"), ("flite", "espeak-ng")):
        part = [r for r in rows if r["family"] == train or r["kind"] in ("spanish", "noise")]
        fitted = Fitted(model, part)
        other = {f: l for f, l in labels.items() if family(l[3]) == test and l[1] != "spanish"}
        test_rows = [r for r in rows if r["family"] == test and r["kind"] != "spanish"]
        evaluate("fitted on %s, measured on %s" % (train, test), fitted, test_rows, other)
        # The same scores with the cut moved to keep 97 % of the unseen
        # family's commands: how well the score separates, whatever its cut.
        best = {}
        for r in test_rows:
            if r["candidate"] and r["is_voice"]:
                right = r["kind"] == "command" and r["candidate"] == r["word"]
                if r["kind"] != "command" or right:
                    best[r["file"]] = max(best.get(r["file"], -1e9), fitted.score(r))
        pos = sorted(v for f, v in best.items() if other[f][1] == "command")
        n_pos = sum(1 for l in other.values() if l[1] == "command")
        cut = pos[max(0, len(pos) - int(0.97 * n_pos))] if pos else 0
        neg = [v for f, v in best.items() if other[f][1] != "command"]
        n_neg = sum(1 for l in other.values() if l[1] != "command")
        print("#   at 97 %% of its commands kept: other words taken %.1f %%" %
              (100.0 * sum(1 for v in neg if v >= cut) / max(1, n_neg)))


def main():
    args = sys.argv[1:]
    keep = None
    do_trial = False
    while args and args[0].startswith("--"):
        if args[0] == "--features":
            keep = set(args[1].split(","))
            args = args[2:]
        elif args[0] == "--keep":
            global KEEP
            KEEP = float(args[1])
            args = args[2:]
        elif args[0] == "--spanish-weight":
            global SPANISH_WEIGHT
            SPANISH_WEIGHT = float(args[1])
            args = args[2:]
        elif args[0] == "--trial":
            do_trial = True
            args = args[1:]
        else:
            sys.exit(__doc__)
    labels, rows, names = load(args[0], args[1])
    model = Model(names, keep)
    if do_trial:
        trial(model, rows, labels)
        return
    fitted = Fitted(model, rows)
    fitted.print_constants()
    evaluate("tuning set (accepted)", fitted, rows, labels)
    if len(args) > 3:
        blabels, brows, _ = load(args[2], args[3])
        evaluate("bench set (accepted)", fitted, brows, blabels)


if __name__ == "__main__":
    main()

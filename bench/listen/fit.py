#!/usr/bin/env python3
"""Fits the listening rejection score.

usage: fit.py [options] TUNE_LABELS TUNE_FEATURES [PEOPLE_LABELS PEOPLE_FEATURES]

Labels come from `listen_corpus tune DIR` (file, kind, word, voice, rate,
cents, held/tuned) and `listen_corpus people DIR` (the same, and each
recording's place among its folder's files); features from
`brunavelo-escucha --rasgos FILE.wav...`, one line per utterance as the cutter
hands them on.

A logistic regression (Newton's method, light L2) on the features, with one
offset and one weight of the near-word feature per command word, gives the
score. In the fit every family weighs alike: the voices built from
recordings of people (flite) as much as espeak-ng's, commands and other
words each; each family of real people's recordings (asterisk-fr,
asterisk-it, klettres, ktuberling) as much as espeak-ng's other words,
utterance by utterance as the cutter hands them on. Held out of every fit:
the synthetic voices held out of tuning, asterisk-ru, all real Spanish, and
every third recording of each real folder (the ones `bench/run listen`
decides: people.h). The cut keeps KEEP of the tuning commands; "Goodbye" has
its own stricter cut. Utterances the tone gate takes for no voice are never
commands and are left out.

Options:
  --keep SHARE          share of the tuning commands the cut keeps (0.98)
  --goodbye-keep SHARE  share of the tuning "Goodbye"s its own cut keeps (0.98)
  --features a,b,...    keep only the named features (the near-word one is
                        always in, per word)
  --extra a,b,...       add measures printed besides the features (EXTRA below)
  --spanish-weight W    how much each synthetic Spanish utterance weighs (1)
  --people-weight W     how much each real family weighs against espeak-ng's
                        other words (1; 0 leaves them out of the fit)
  --balance B           the commands weigh, all together, B times the other
                        words (0: as they come)
  --word-cuts MIN       a cut per command, each keeping at least MIN of its
                        own tuning utterances, chosen to refuse the most other
                        words at the share of commands KEEP keeps
  --max-speech F        refuse an utterance with more than F frames of speech
  --max-loud F          refuse an utterance with more than F loud frames
  --max-syllables N     refuse an utterance of more than N syllables
  --goodbye-syllables N refuse a "Goodbye" of fewer than N syllables
  --bench LABELS FEATURES
                        also measure on the benchmark's synthetic set (a look
                        only: nothing is chosen on it)
  --goodbye-over-people "Goodbye"'s cut above every real piece fitted on that
                        was taken for it
  --word-glide          the glide feature weighs per command word, as near_word does
  --trial               fit on one family of synthetic voices, measure on the other
  --trial-people        fit without one real family, measure on it, for each
  --constants           print the constants for character/service/listen/scoring.cpp
Plain Python, no packages.
"""
import csv
import math
import sys

COMMANDS = ["Maximize", "Clipboard", "Today", "Hour", "Day", "Mail", "Goodbye"]
L2 = 1e-3
RIVAL = "near_word"
# The features of the score, as brunavelo-escucha --rasgos names them.
FEATURES = ["gap", "gap_per_frame", "word_gap", "word_fit", "pace", "pace_squared", "phone_share",
            "quiet_in_word", "near_word", "tone", "phone_mismatch", "spanish_won", "glide"]
# Measures besides the features that may be tried as more of them.
EXTRA = {
    "speech_s": lambda r: float(r["speech_frames"]) / 100,
    "outside_s": lambda r: float(r["speech_outside"]) / 100,
    "outside_share": lambda r: float(r["speech_outside"]) / max(1.0, float(r["speech_frames"])),
    "length_s": lambda r: float(r["frames"]) / 100,
    "loud_s": lambda r: float(r.get("loud_frames") or 0) / 100,
    "syllables": lambda r: float(r.get("syllables") or 0),
}
# The tuning words that sound like a command; the others are far from all.
CLOSE = set("Fail Sail Hay Way Shower Sour Gray Daily Wait Minimize Clipper Buy Dial Mild Bay Gate Hi Tuesday "
            "Maxim Clip Good Goodbyes Hours Days Mailing Okay Flour Pale Deal".split())
REAL_FAMILIES = ["asterisk-fr", "asterisk-it", "klettres", "ktuberling"]

opts = {"keep": 0.98, "goodbye_keep": 0.98, "features": None, "extra": [], "people_weight": 1.0,
        "max_speech": None, "max_loud": None, "max_syllables": None, "goodbye_syllables": None,
        "balance": 0.0, "word_cuts": None, "spanish_weight": 1.0, "word_glide": False,
        "goodbye_over_people": False, "glide_cap": None}


def family(voice):
    if voice.startswith("people:"):
        return voice.split(":")[1]
    if voice.startswith("flite:"):
        return "flite"
    if voice.startswith("festival:"):
        return "festival"
    return "espeak-ng" if voice else ""


def load(labels_path, features_path):
    labels = {r[0]: r for r in csv.reader(open(labels_path), delimiter="\t")}
    rows = []
    with open(features_path) as f:
        for r in csv.DictReader(f, delimiter="\t"):
            base = r["file"].split("/")[-1]
            lab = labels.get(base)
            if lab is None or None in r.values():
                continue   # not in the labels, or a line cut short
            people = lab[1] in ("people", "spanish-people")
            row = {
                "file": base, "utt": r["utterance"], "kind": lab[1], "word": lab[2], "voice": lab[3],
                "family": family(lab[3]), "held": len(lab) > 6 and lab[6] == "held", "people": people,
                # Every third recording of each real folder is the benchmark's.
                "bench": people and len(lab) > 7 and int(lab[7]) % 3 == 0,
                "candidate": r["candidate"], "is_voice": r.get("is_voice", "1") == "1",
                "now": float(r["score"]), "speech": int(r.get("speech_frames") or 0),
                "loud": int(r.get("loud_frames") or 0), "syllables": int(r.get("syllables") or 0),
                "f": {n: float(r.get(n, 0)) for n in FEATURES},
            }
            if "spanish" in r:   # as an earlier brunavelo-escucha printed them
                row["f"]["phone_mismatch"] = min(3.0, float(r["phone_mismatch"]))
                row["f"]["spanish_won"] = float(r["spanish"])
            if opts["glide_cap"] is not None:
                row["f"]["glide"] = min(row["f"]["glide"], opts["glide_cap"])
            for n, fn in EXTRA.items():
                row["f"][n] = fn(r) if r.get("frames") else 0.0
            rows.append(row)
    return labels, rows


class Model:
    """Which features enter the score; the near-word one goes per word."""

    def __init__(self):
        keep = opts["features"]
        self.used = [n for n in FEATURES if n != RIVAL and (keep is None or n in keep)
                     and not (opts["word_glide"] and n == "glide")] + opts["extra"]

    def design(self, row):
        x = row["f"]
        one_hot = [1.0 if row["candidate"] == c else 0.0 for c in COMMANDS]
        per_word = [h * x[RIVAL] for h in one_hot]
        if opts["word_glide"]:
            per_word += [h * x["glide"] for h in one_hot]
        return [1.0] + [x[n] for n in self.used] + one_hot + per_word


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
            g = wt * (p - y)
            h = wt * p * (1 - p)
            for i in range(d):
                xi = x[i]
                if xi == 0.0:
                    continue
                grad[i] += g * xi
                hx = h * xi
                row = hess[i]
                for j in range(i, d):
                    row[j] += hx * x[j]
        for i in range(d):
            for j in range(i):
                hess[i][j] = hess[j][i]
        for i in range(1, d):
            grad[i] += L2 * total * w[i]
            hess[i][i] += L2 * total
        step = solve(hess, grad)
        w = [wi - si for wi, si in zip(w, step)]
        if max(abs(s) for s in step) < 1e-7:
            break
    # Back to the raw features.
    raw = [0.0] * d
    for j in range(1, d):
        raw[j] = w[j] / sd[j]
        raw[0] -= w[j] * mean[j] / sd[j]
    raw[0] += w[0]
    return raw


def weights(rows, ys):
    """Each synthetic family of English voices weighs as much as espeak-ng's,
    among the commands and among the other words apart; each real family as
    much as espeak-ng's other words; synthetic Spanish and noises 1 each."""
    count = {}
    for r, y in zip(rows, ys):
        key = (r["family"], y)
        count[key] = count.get(key, 0) + 1
    out = []
    for r, y in zip(rows, ys):
        if r["kind"] in ("spanish", "noise"):
            out.append(opts["spanish_weight"] if r["kind"] == "spanish" else 1.0)
        elif r["people"]:
            ref = count.get(("espeak-ng", 0.0)) or count[(r["family"], y)]
            out.append(opts["people_weight"] * ref / count[(r["family"], y)])
        else:
            ref = count.get(("espeak-ng", y)) or count[(r["family"], y)]
            out.append(max(1.0, ref / count[(r["family"], y)]))
    if opts["balance"]:
        # The commands weigh, all together, that share of the other words.
        pos = sum(w for w, y in zip(out, ys) if y)
        neg = sum(w for w, y in zip(out, ys) if not y)
        out = [w * opts["balance"] * neg / pos if y else w for w, y in zip(out, ys)]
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


def fittable(r):
    return r["candidate"] and r["is_voice"] and not r["held"] and not r["bench"] and \
        (not r["people"] or opts["people_weight"] > 0)


def refused_by_rule(r):
    def over(name, value):
        return opts[name] is not None and value > opts[name]
    return over("max_speech", r["speech"]) or over("max_loud", r["loud"]) or \
        over("max_syllables", r["syllables"]) or \
        (opts["goodbye_syllables"] is not None and r["candidate"] == "Goodbye" and
         r["syllables"] < opts["goodbye_syllables"])


class Fitted:
    def __init__(self, model, rows):
        self.model = model
        usable = [r for r in rows if fittable(r)]
        ys = [1.0 if r["kind"] == "command" and r["candidate"] == r["word"] else 0.0 for r in usable]
        ws = weights(usable, ys)
        self.w = fit([model.design(r) for r in usable], ys, ws)
        pos = [(self.raw(r), wt) for r, y, wt in zip(usable, ys, ws) if y and not refused_by_rule(r)]
        self.cut = weighted_cut([p for p, _ in pos], [wt for _, wt in pos], opts["keep"])
        mine = [(self.raw(r), wt) for r, y, wt in zip(usable, ys, ws) if y and r["candidate"] == "Goodbye"]
        self.cuts = {"Goodbye": max(self.cut, weighted_cut([p for p, _ in mine], [wt for _, wt in mine],
                                                           opts["goodbye_keep"]))}
        if opts["word_cuts"] is not None:
            self.cuts = self.word_cuts(usable, ys, ws)
        if opts["goodbye_over_people"]:
            # Above every real piece fitted on that was taken for "Goodbye".
            real = [self.raw(r) for r in usable if r["people"] and r["candidate"] == "Goodbye"
                    and not refused_by_rule(r)]
            if real:
                self.cuts["Goodbye"] = max(self.cuts.get("Goodbye", self.cut), max(real) + 1e-6)

    def word_cuts(self, usable, ys, ws):
        """A cut per command: each step raises the cut of the command whose
        next command lost refuses the most weight of other words, until the
        share of the tuning commands kept falls to KEEP; no command keeps
        less than --word-cuts of its own; "Goodbye" keeps no more than
        --goodbye-keep of its own."""
        pos_total = sum(w for w, y in zip(ws, ys) if y)
        budget = (1 - opts["keep"]) * pos_total
        per = {}
        for r, y, w in zip(usable, ys, ws):
            per.setdefault(r["candidate"], ([], []))[0 if y else 1].append((self.raw(r), w))
        state = {}
        for c, (pos, neg) in per.items():
            pos.sort()
            state[c] = {"pos": pos, "neg": sorted(neg), "i": 0, "lost": 0.0,
                        "total": sum(w for _, w in pos)}
        lost = 0.0
        # "Goodbye" keeps no more than its own share first.
        st = state.get("Goodbye")
        while st and st["i"] + 1 < len(st["pos"]) and \
                st["total"] - st["lost"] - st["pos"][st["i"]][1] >= opts["goodbye_keep"] * st["total"] - 1e-9 and \
                (st["total"] - st["lost"]) / st["total"] > opts["goodbye_keep"]:
            st["lost"] += st["pos"][st["i"]][1]
            lost += st["pos"][st["i"]][1]
            st["i"] += 1

        def gain(c):
            st = state[c]
            if st["i"] >= len(st["pos"]):
                return None
            # The cut now lies just below pos[i]; raising it past pos[i]
            # loses that command and refuses the other words up to pos[i + 1].
            s, w = st["pos"][st["i"]]
            if st["i"] + 1 >= len(st["pos"]):
                return None
            if (st["lost"] + w) / st["total"] > 1 - opts["word_cuts"]:
                return None
            upto = st["pos"][st["i"] + 1][0]
            refused = sum(nw for ns, nw in st["neg"] if s <= ns < upto)
            return refused / w

        while True:
            best = max(((gain(c), c) for c in state if gain(c) is not None), default=None)
            if best is None:
                break
            c = best[1]
            w = state[c]["pos"][state[c]["i"]][1]
            if lost + w > budget:
                break
            state[c]["i"] += 1
            state[c]["lost"] += w
            lost += w
        cuts = {c: st["pos"][st["i"]][0] - 1e-6 for c, st in state.items() if st["pos"]}
        self.cut = sum(cuts.values()) / len(cuts)
        return cuts

    def raw(self, row):
        return sum(wi * xi for wi, xi in zip(self.w, self.model.design(row)))

    def score(self, row):
        if refused_by_rule(row):
            return -10.0
        return self.raw(row) - self.cuts.get(row["candidate"], self.cut)

    def print_constants(self):
        used = self.model.used
        nf = len(used)
        k = len(COMMANDS)
        offsets = [self.w[1 + nf + i] - (self.cuts.get(c, self.cut) - self.cut) for i, c in enumerate(COMMANDS)]
        rivals = [self.w[1 + nf + k + i] for i in range(k)]
        glides = [self.w[1 + nf + 2 * k + i] if opts["word_glide"] else 0.0 for i in range(k)]
        print("// Fitted by bench/listen/fit.py.")
        print("constexpr double kBias = %.6g;" % (self.w[0] - self.cut))
        full = [self.w[1 + used.index(n)] if n in used else 0.0 for n in FEATURES]
        print("constexpr std::array<double, kFeatureCount> kWeights{%s};" % ", ".join("%.6g" % v for v in full))
        for n in opts["extra"]:
            print("// %s: %.6g" % (n, self.w[1 + used.index(n)]))
        print("constexpr WordTerms kWords[] = {")
        for c, o, r, g in zip(COMMANDS, offsets, rivals, glides):
            print('    {"%s", %.6g, %.6g, %.6g},' % (c.lower(), o, r, g))
        print("};")
        print("constexpr WordTerms kOtherWord = {\"\", %.6g, %.6g, %.6g};" %
              (sum(offsets) / k, sum(rivals) / k, sum(glides) / k))


class Now:
    """The score the program gives now (brunavelo-escucha's own)."""

    def score(self, row):
        if refused_by_rule(row):
            return -10.0
        return row["now"]


def synthetic_figures(scorer, rows, labels):
    """Per group of synthetic recordings: the share acted on (commands: as
    themselves), the most confident utterance of each file counting."""
    got = {}
    for r in rows:
        if r["people"] or not r["candidate"] or not r["is_voice"]:
            continue
        s = scorer.score(r)
        if s > 0 and (r["file"] not in got or s > got[r["file"]][1]):
            got[r["file"]] = (r["candidate"], s)
    groups = {}
    for f, lab in labels.items():
        kind, word, voice = lab[1], lab[2], lab[3]
        if kind in ("people", "spanish-people"):
            continue
        held = len(lab) > 6 and lab[6] == "held"
        hit = f in got and (kind != "command" or got[f][0] == word)
        if kind == "tuning":
            kind = "close" if word in CLOSE else "far"
        key = "%-9s %-9s %s" % (family(voice) or "-", "held-out" if held else "tuning", kind)
        n, h = groups.get(key, (0, 0))
        groups[key] = (n + 1, h + (1 if hit else 0))
    return groups


def people_figures(scorer, rows, only=None):
    """Per real set: pieces, acted on, taken for "Goodbye" (above its cut)."""
    out = {}
    for r in rows:
        if not r["people"] or (only is not None and not only(r)):
            continue
        lang = r["voice"].split(":")[2]
        s = scorer.score(r) if r["candidate"] and r["is_voice"] else -10.0
        acted = s > 0
        bye = acted and r["candidate"] == "Goodbye"
        names = [r["family"] + (" (es)" if lang == "es" else "") + (", bench" if r["bench"] else ", fitted")]
        names.append("all real, bench pieces" if r["bench"] else "all real, fitted pieces")
        for n in names:
            t = out.setdefault(n, [0, 0, 0])
            t[0] += 1
            t[1] += acted
            t[2] += bye
    return out


def print_groups(title, groups):
    print("# " + title)
    for key in sorted(groups):
        n, h = groups[key]
        print("#   %-34s %4d / %4d  %5.1f %%" % (key, h, n, 100.0 * h / max(1, n)))


def print_people(title, figures):
    print("# " + title)
    for key in sorted(figures):
        n, a, b = figures[key]
        print("#   %-34s %4d / %4d  %5.1f %%  Goodbye %d" % (key, a, n, 100.0 * a / max(1, n), b))


def trial(model, rows, labels):
    """Fit on one family of synthetic voices (with the Spanish, the noises
    and the real people), measure on the other."""
    for train, test in (("espeak-ng", "flite"), ("flite", "espeak-ng")):
        part = [r for r in rows if r["family"] != test]
        fitted = Fitted(model, part)
        other = {f: l for f, l in labels.items() if family(l[3]) == test}
        print_groups("fitted without %s, measured on it" % test,
                     synthetic_figures(fitted, [r for r in rows if r["family"] == test], other))


def trial_people(model, rows, labels):
    """Each real family left out of the fit in turn and measured whole."""
    total = [0, 0, 0]
    for left in REAL_FAMILIES:
        fitted = Fitted(model, [r for r in rows if r["family"] != left])
        fig = people_figures(fitted, rows, lambda r: r["family"] == left)
        n = sum(v[0] for k, v in fig.items() if not k.startswith("all"))
        a = sum(v[1] for k, v in fig.items() if not k.startswith("all"))
        b = sum(v[2] for k, v in fig.items() if not k.startswith("all"))
        syn = synthetic_figures(fitted, rows, labels)
        cmd = [v for k, v in syn.items() if k.endswith("command")]
        kept = 100.0 * sum(h for _, h in cmd) / max(1, sum(n for n, _ in cmd))
        print("# left out %-12s acted on %4d / %4d  %5.1f %%  Goodbye %d   (tuning commands kept %.1f %%)" %
              (left, a, n, 100.0 * a / max(1, n), b, kept))
        total = [total[0] + n, total[1] + a, total[2] + b]
    print("# left out, all     acted on %4d / %4d  %5.1f %%  Goodbye %d" %
          (total[1], total[0], 100.0 * total[1] / max(1, total[0]), total[2]))


def main():
    # Options that take one number: where it goes, and how it is read.
    NUMBERS = {"--keep": ("keep", float), "--goodbye-keep": ("goodbye_keep", float),
               "--spanish-weight": ("spanish_weight", float), "--word-cuts": ("word_cuts", float),
               "--balance": ("balance", float), "--people-weight": ("people_weight", float),
               "--max-speech": ("max_speech", int), "--max-loud": ("max_loud", int),
               "--max-syllables": ("max_syllables", int), "--glide-cap": ("glide_cap", float), "--goodbye-syllables": ("goodbye_syllables", int)}
    args = sys.argv[1:]
    do_trial = do_people = constants = False
    bench = None
    while args and args[0].startswith("--"):
        a = args.pop(0)
        if a == "--features":
            opts["features"] = set(args.pop(0).split(","))
        elif a == "--extra":
            opts["extra"] = [e for e in args.pop(0).split(",") if e]
        elif a in NUMBERS:
            name, kind = NUMBERS[a]
            opts[name] = kind(args.pop(0))
        elif a == "--bench":
            bench = (args.pop(0), args.pop(0))
        elif a == "--goodbye-over-people":
            opts["goodbye_over_people"] = True
        elif a == "--word-glide":
            opts["word_glide"] = True
        elif a == "--trial":
            do_trial = True
        elif a == "--trial-people":
            do_people = True
        elif a == "--constants":
            constants = True
        else:
            sys.exit(__doc__)
    if len(args) not in (2, 4):
        sys.exit(__doc__)
    labels, rows = load(args[0], args[1])
    if len(args) == 4:
        plabels, prows = load(args[2], args[3])
        labels.update(plabels)
        rows += prows
    model = Model()
    if do_trial:
        trial(model, rows, labels)
    if do_people:
        trial_people(model, rows, labels)
    if do_trial or do_people:
        return
    brows = blabels = None
    if bench:
        blabels, brows = load(*bench)
    for name, scorer in (("as the program scores now", Now()), ("refitted", Fitted(model, rows))):
        if isinstance(scorer, Fitted) and constants:
            scorer.print_constants()
        print_groups("%s: tuning set" % name, synthetic_figures(scorer, rows, labels))
        print_people("%s: real people" % name, people_figures(scorer, rows))
        if bench:
            print_groups("%s: bench set" % name, synthetic_figures(scorer, brows, blabels))


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""The Python package against Python's own tools, on the same names in one
run: sorting by diacase.sort_key against str.casefold and PyICU's collator
keys (secondary strength), and making those keys alone, diacase.equal against casefold equality, and sets
of diacase.Key against sets of casefolded names.

    PYTHONPATH=build/dev/python taskset -c 3 /usr/bin/python3 bench/python_bench.py

Each candidate runs --runs times, interleaved with its peers; the figures are
medians, and the ratios are ratios of medians. Every run gets fresh str
objects, as names read from a file are (CPython caches a str's UTF-8 form in
the object, which diacase then reuses; the first call on a new non-ASCII str
makes it).
"""

import argparse
import pickle
import random
import statistics
import time

import diacase

# Words of file names and people's names, with accents, as the C++
# benchmarks use.
WORDS = ["Résumé", "Übersicht", "façade", "Photo", "IMG", "report", "Entwürfe", "Café", "naïve",
         "été", "Budget", "draft", "Müller", "señor", "Projekt", "final", "Österreich", "Notes",
         "école", "Größe", "Zoé", "Ångström", "Dupont", "Émile", "Øresund", "Œuvre"]


def flip(c):
    up = diacase.upper(c)
    return diacase.lower(c) if up == c else up


def make_names(count, seed=2026):
    """Names of one to three words and a number, a fifth of the letters
    flipped in case, a tenth duplicates of an earlier name in other case."""
    rng = random.Random(seed)
    names = []
    for i in range(count):
        if i and rng.random() < 0.1:
            names.append("".join(flip(c) if rng.random() < 0.5 else c
                                 for c in names[rng.randrange(len(names))]))
            continue
        name = rng.choice(WORDS)
        if rng.random() < 0.5:
            name += " " + rng.choice(WORDS)
        if rng.random() < 0.5:
            name += f" {rng.randrange(10000)}"
        names.append("".join(flip(c) if rng.random() < 0.2 else c for c in name))
    return names


def fresh(names):
    """New str objects with the same text, without a cached UTF-8 form."""
    return pickle.loads(pickle.dumps(names))


def timed(fn, data):
    start = time.perf_counter()
    fn(data)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--names", type=int, default=1_000_000)
    parser.add_argument("--pairs", type=int, default=1_000_000)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()

    names = make_names(args.names)
    rng = random.Random(7)
    # Pairs as a deduplication meets them: half case variants, half others.
    pairs = []
    for _ in range(args.pairs):
        a = rng.choice(names)
        b = a.swapcase() if rng.random() < 0.5 else rng.choice(names)
        pairs.append((a, b))

    try:
        import icu
        collator = icu.Collator.createInstance(icu.Locale.getRoot())
        collator.setStrength(icu.Collator.SECONDARY)
    except ImportError:
        collator = None

    casefold = str.casefold
    equal = diacase.equal
    key_type = diacase.Key

    def equal_diacase(ps):
        for a, b in ps:
            equal(a, b)

    def equal_casefold(ps):
        for a, b in ps:
            casefold(a) == casefold(b)  # noqa: B015

    groups = {
        "sort 1M names": {
            "sorted(key=diacase.sort_key)": (lambda d: sorted(d, key=diacase.sort_key), names),
            "sorted(key=str.casefold)": (lambda d: sorted(d, key=casefold), names),
        },
        "sort keys of 1M names, without the sort": {
            "[diacase.sort_key(n)]": (lambda d: [diacase.sort_key(n) for n in d], names),
            "[n.casefold()]": (lambda d: [casefold(n) for n in d], names),
        },
        "equal per call": {
            "diacase.equal(a, b)": (equal_diacase, pairs),
            "a.casefold() == b.casefold()": (equal_casefold, pairs),
        },
        "set of 1M names": {
            "{diacase.Key(n)}": (lambda d: {key_type(n) for n in d}, names),
            "{n.casefold()}": (lambda d: {casefold(n) for n in d}, names),
        },
    }
    if collator is not None:
        groups["sort 1M names"]["sorted(key=ICU getSortKey, secondary)"] = (
            lambda d: sorted(d, key=collator.getSortKey), names)
        groups["sort keys of 1M names, without the sort"]["[ICU getSortKey(n)], secondary"] = (
            lambda d: [collator.getSortKey(n) for n in d], names)

    times = {name: [] for group in groups.values() for name in group}
    for _ in range(args.runs):
        for group in groups.values():
            for name, (fn, data) in group.items():
                times[name].append(timed(fn, fresh(data)))

    for title, group in groups.items():
        base = next(iter(group))
        print(f"{title} (medians of {args.runs} runs)")
        for name in group:
            median = statistics.median(times[name])
            ratio = median / statistics.median(times[base])
            per = len(group[name][1])
            print(f"  {name:42} {median:8.3f} s  {median / per * 1e9:7.1f} ns each  "
                  f"{ratio:5.2f}x of {base}")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Deterministic benchmark data for trelvin: reference contigs, one SAM file
per individual as an aligner writes it (reads in random contig and position
order, not sorted), and the names file that lists them.

Each individual carries two haplotypes drawn from population variants (SNPs
and short indels); reads come from one haplotype, get sequencing errors
(substitutions, rare 1-base indels), sometimes a soft clip, and are clipped
where they run over a contig end. A few reads are unmapped. Every mapped line
has correct NM and MD tags, plus AS and XS.

Standard library only; the same arguments and seed give the same bytes.
"""

import argparse
import bisect
import json
import math
import multiprocessing
import os
import random
import sys

BASES = "ACGT"
OTHER_BASES = {b: [c for c in BASES if c != b] for b in BASES}

PRESETS = {
    "tiny": dict(contigs=6, min_length=200, max_length=3000, individuals=2, reads=3000),
    "medium": dict(contigs=500, min_length=200, max_length=20000, individuals=6, reads=1_000_000),
    "long": dict(contigs=3, min_length=1_000_000, max_length=3_000_000, individuals=6, reads=600_000),
    "deep": dict(contigs=50, min_length=2000, max_length=2000, individuals=6, depth=2000),
}

MIN_ALIGNED = 30  # shortest aligned part of a mapped read
CHUNK = 20000  # SAM lines written at once
MAPQS = [60] * 12 + [0, 1, 3, 12, 25, 40, 52]


def parse_args(argv):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("out", help="output directory (created)")
    p.add_argument("--preset", choices=sorted(PRESETS), help="named sizes; explicit options override them")
    p.add_argument("--seed", type=int, default=20240611)
    p.add_argument("--contigs", type=int, help="number of contigs")
    p.add_argument("--min-length", type=int, help="shortest contig (lengths spread on a log scale)")
    p.add_argument("--max-length", type=int, help="longest contig")
    p.add_argument("--individuals", type=int, help="individuals, one SAM file each")
    p.add_argument("--reads", type=int, help="reads over all individuals")
    p.add_argument("--depth", type=float, help="mean depth over all individuals (instead of --reads)")
    p.add_argument("--read-length", type=int, default=150)
    p.add_argument("--snp-rate", type=float, default=0.005, help="population SNPs per reference base")
    p.add_argument("--indel-rate", type=float, default=0.0005, help="population indels (1-6 bp) per base")
    p.add_argument("--error-rate", type=float, default=0.004, help="sequencing substitutions per base")
    p.add_argument("--seq-indel-rate", type=float, default=0.0002, help="sequencing 1-bp indels per base")
    p.add_argument("--softclip-rate", type=float, default=0.05, help="reads with a clipped end (adapter)")
    p.add_argument("--unmapped-rate", type=float, default=0.01)
    p.add_argument("--species", default="spA")
    p.add_argument("--jobs", type=int, default=os.cpu_count() or 1, help="worker processes")
    args = p.parse_args(argv)
    preset = PRESETS.get(args.preset, {})
    for key in ("contigs", "min_length", "max_length", "individuals", "reads", "depth"):
        if getattr(args, key) is None:
            setattr(args, key, preset.get(key))
    missing = [k for k in ("contigs", "min_length", "max_length", "individuals") if getattr(args, k) is None]
    if missing or (args.reads is None and args.depth is None):
        p.error("give --preset or all of --contigs --min-length --max-length --individuals --reads/--depth")
    if args.min_length < MIN_ALIGNED or args.max_length < args.min_length:
        p.error(f"contig lengths must satisfy {MIN_ALIGNED} <= min <= max")
    return args


# ---------------------------------------------------------------- reference


def make_reference(rng, args):
    """Contig lengths spread evenly on a log scale from min to max, in shuffled order."""
    lo, hi = math.log(args.min_length), math.log(args.max_length)
    steps = max(1, args.contigs - 1)
    lengths = [round(math.exp(lo + (hi - lo) * k / steps)) for k in range(args.contigs)]
    rng.shuffle(lengths)
    return [(f"contig{k + 1}", "".join(rng.choices(BASES, k=n))) for k, n in enumerate(lengths)]


def make_variants(rng, seq, args):
    """Population variants of one contig, sorted: (pos, kind, data, frequency)."""
    n = len(seq)
    snps = rng.sample(range(n), min(n, round(n * args.snp_rate)))
    indels = rng.sample(range(1, n - 8), min(n - 9, round(n * args.indel_rate))) if n > 10 else []
    found = []
    for pos in snps:
        found.append((pos, "X", rng.choice(OTHER_BASES[seq[pos]])))
    for pos in indels:
        size = rng.randint(1, 6)
        if rng.random() < 0.5:
            found.append((pos, "I", "".join(rng.choices(BASES, k=size))))
        else:
            found.append((pos, "D", size))
    found.sort(key=lambda v: v[0])
    variants, blocked = [], -1  # no variant inside a deletion, one per position
    for pos, kind, data in found:
        if pos <= blocked:
            continue
        frequency = min(0.95, max(0.03, rng.betavariate(0.6, 0.6)))
        variants.append((pos, kind, data, frequency))
        blocked = pos + data if kind == "D" else pos
    return variants


def write_reference(path, contigs):
    with open(path, "w") as out:
        for name, seq in contigs:
            out.write(f">{name}\n")
            out.write("".join(seq[i : i + 60] + "\n" for i in range(0, len(seq), 60)))


# ---------------------------------------------------------------- reads

# Filled before the workers fork, so they share it without copying.
CONTIGS = []
VARIANTS = []


class Read:
    """Builds one mapped read walking the reference and its haplotype's events."""

    def __init__(self, rng, seq, ev_pos, events, err_rate, indel_share):
        self.rng, self.ref, self.ev_pos, self.events = rng, seq, ev_pos, events
        self.err_rate, self.indel_share = err_rate, indel_share
        self.parts, self.cigar = [], []
        self.md, self.md_run, self.nm = [], 0, 0
        self.start = None

    def op(self, kind, count):
        if self.cigar and self.cigar[-1][0] == kind:
            self.cigar[-1][1] += count
        else:
            self.cigar.append([kind, count])

    def mismatch_or_deletion(self, text):
        self.md.append(str(self.md_run))
        self.md.append(text)
        self.md_run = 0

    def next_error(self):
        if self.err_rate <= 0:
            return 1 << 60
        return int(math.log(1.0 - self.rng.random()) / math.log(1.0 - self.err_rate))

    def walk(self, cur, need):
        """Lays need read bases from reference position cur; returns bases left over at the contig end."""
        ref, ev_pos, events, rng = self.ref, self.ev_pos, self.events, self.rng
        n = len(ref)
        i = bisect.bisect_left(ev_pos, cur)
        gap = self.next_error()
        while need > 0 and cur < n:
            while i < len(ev_pos) and ev_pos[i] < cur:
                i += 1
            nxt = ev_pos[i] if i < len(ev_pos) else n
            run = min(nxt - cur, need, n - cur, gap)
            if run > 0:
                if self.start is None:
                    self.start = cur
                self.parts.append(ref[cur : cur + run])
                self.op("M", run)
                self.md_run += run
                cur += run
                need -= run
                gap -= run
                continue
            begun = self.start is not None
            if gap == 0:
                gap = self.next_error()
                if begun and cur + 1 < n and rng.random() < self.indel_share:
                    if rng.random() < 0.5 and need > 1:
                        self.parts.append(rng.choice(BASES))
                        self.op("I", 1)
                        self.nm += 1
                        need -= 1
                    else:
                        self.delete(cur, 1)
                        cur += 1
                    continue
                self.substitute(cur, rng.choice(OTHER_BASES[ref[cur]]))
                cur += 1
                need -= 1
                continue
            kind, data = events[i]
            i += 1
            if kind == "X":
                self.substitute(cur, data)
                cur += 1
                need -= 1
                gap -= 1
            elif kind == "I":
                size = min(len(data), need - 1)
                if begun and size > 0:
                    self.parts.append(data[:size])
                    self.op("I", size)
                    self.nm += size
                    need -= size
            else:
                if begun:
                    self.delete(cur, data)
                cur += data
        return need

    def substitute(self, cur, base):
        if self.start is None:
            self.start = cur
        self.parts.append(base)
        self.op("M", 1)
        self.mismatch_or_deletion(self.ref[cur])
        self.nm += 1

    def delete(self, cur, size):
        if self.cigar[-1][0] == "D":  # joins the deletion just before
            self.md[-1] += self.ref[cur : cur + size]
        else:
            self.mismatch_or_deletion("^" + self.ref[cur : cur + size])
        self.op("D", size)
        self.nm += size


def junk(rng, size):
    return "".join(rng.choices(BASES, k=size))


def mapped_line(rng, args, name, hap_events, contig, qual):
    """One mapped SAM line and the (accepted, recorded bases) that trelvin would see."""
    L = args.read_length
    seq = CONTIGS[contig][1]
    n = len(seq)
    start = rng.randint(-(L - MIN_ALIGNED), n - MIN_ALIGNED)
    left = max(0, -start)
    right = 0
    if rng.random() < args.softclip_rate:
        clip = rng.randint(5, 40)
        if rng.random() < 0.5:
            left += clip
        else:
            right = clip
    if L - left - right < MIN_ALIGNED:
        right = 0
        left = min(left, L - MIN_ALIGNED)
    total_err = args.error_rate + args.seq_indel_rate
    ev_pos, events = hap_events[contig][rng.randrange(2)]
    read = Read(rng, seq, ev_pos, events, total_err, args.seq_indel_rate / total_err if total_err else 0)
    right += read.walk(max(0, start), L - left - right)
    cigar = read.cigar
    if left:
        cigar.insert(0, ["S", left])
    if right:
        cigar.append(["S", right])
    text = "".join(read.parts)
    text = junk(rng, left) + text + junk(rng, right)
    md = "".join(read.md) + str(read.md_run)
    cigar_text = "".join(f"{c}{k}" for k, c in cigar)
    score = L - left - right - 5 * read.nm
    flag = 16 if rng.random() < 0.5 else 0
    line = (
        f"{name}\t{flag}\t{CONTIGS[contig][0]}\t{read.start + 1}\t{rng.choice(MAPQS)}\t{cigar_text}\t*\t0\t0\t"
        f"{text}\t{qual}\tNM:i:{read.nm}\tMD:Z:{md}\tAS:i:{score}\tXS:i:{max(0, score - rng.randint(10, 80))}\n"
    )
    accepted = not (left or right) and read.start + 1 + L <= L * 0.1 + n
    recorded = sum(k for c, k in cigar if c in "MD") if accepted else 0
    return line, accepted, recorded


def haplotypes(rng):
    """Per contig, the two haplotypes of an individual: (positions, events)."""
    result = []
    for variants in VARIANTS:
        pair = []
        for _ in range(2):
            carried = [(pos, kind, data) for pos, kind, data, freq in variants if rng.random() < freq]
            pair.append(([v[0] for v in carried], [(v[1], v[2]) for v in carried]))
        result.append(pair)
    return result


def quality_pool(rng, length):
    pool = []
    for _ in range(512):
        q = [min(41, max(2, round(rng.gauss(36, 4)))) for _ in range(length)]
        pool.append("".join(chr(33 + v) for v in q))
    return pool


def write_individual(task):
    """Writes one individual's SAM file; returns its counts."""
    args, index, reads, path = task
    rng = random.Random(args.seed * 1_000_003 + index + 1)
    hap_events = haplotypes(rng)
    quals = quality_pool(rng, args.read_length)
    cum, total = [], 0
    for name, seq in CONTIGS:  # start positions per contig, overhangs included
        total += len(seq) + args.read_length - 2 * MIN_ALIGNED + 1
        cum.append(total)
    nc = len(CONTIGS)
    accepted, recorded, lines = [0] * nc, [0] * nc, [0] * nc
    unmapped = 0
    with open(path, "w") as out:
        out.write("@HD\tVN:1.6\tSO:unsorted\tGO:query\n")
        out.write("".join(f"@SQ\tSN:{name}\tLN:{len(seq)}\n" for name, seq in CONTIGS))
        out.write(f"@RG\tID:ind{index + 1}\tSM:ind{index + 1}\tPL:ILLUMINA\n")
        out.write(f"@PG\tID:aligner\tPN:gen_data\tVN:1\tCL:gen_data.py --seed {args.seed}\n")
        chunk = []
        for r in range(reads):
            name = f"read{r + 1}"
            qual = quals[rng.randrange(len(quals))]
            if rng.random() < args.unmapped_rate:
                text = junk(rng, args.read_length)
                chunk.append(f"{name}\t4\t*\t0\t0\t*\t*\t0\t0\t{text}\t{qual}\n")
                unmapped += 1
            else:
                contig = bisect.bisect_right(cum, rng.random() * total)
                line, ok, bases = mapped_line(rng, args, name, hap_events, contig, qual)
                chunk.append(line)
                lines[contig] += 1
                accepted[contig] += ok
                recorded[contig] += bases
            if len(chunk) >= CHUNK:
                out.write("".join(chunk))
                chunk.clear()
        out.write("".join(chunk))
    return dict(unmapped=unmapped, lines=lines, accepted=accepted, recorded=recorded, bytes=os.path.getsize(path))


# ---------------------------------------------------------------- main


def main(argv):
    args = parse_args(argv)
    os.makedirs(args.out, exist_ok=True)
    rng = random.Random(args.seed)
    CONTIGS.extend(make_reference(rng, args))
    VARIANTS.extend(make_variants(rng, seq, args) for _, seq in CONTIGS)
    ref_length = sum(len(s) for _, s in CONTIGS)
    reads = args.reads if args.reads is not None else round(args.depth * ref_length / args.read_length)
    share = [reads // args.individuals + (i < reads % args.individuals) for i in range(args.individuals)]

    out = os.path.abspath(args.out)
    write_reference(os.path.join(out, "reference.fasta"), CONTIGS)
    sams = [os.path.join(out, f"ind{i + 1}.sam") for i in range(args.individuals)]
    tasks = [(args, i, share[i], sams[i]) for i in range(args.individuals)]
    with multiprocessing.get_context("fork").Pool(max(1, min(args.jobs, len(tasks)))) as pool:
        counts = pool.map(write_individual, tasks)
    with open(os.path.join(out, "names.txt"), "w") as names:
        names.write("[samfiles]\n")
        names.write("".join(f"{sam}\t{args.species}\tind{i + 1}\n" for i, sam in enumerate(sams)))

    per_contig = [sum(c["recorded"][k] for c in counts) for k in range(len(CONTIGS))]
    stats = dict(
        reads=reads,
        alignment_lines=reads,
        mapped_lines=sum(sum(c["lines"]) for c in counts),
        unmapped_lines=sum(c["unmapped"] for c in counts),
        accepted_reads=sum(sum(c["accepted"]) for c in counts),
        recorded_bases=sum(per_contig),
        max_contig_recorded_bases=max(per_contig),
        sam_bytes=sum(c["bytes"] for c in counts),
        contigs=len(CONTIGS),
        reference_length=ref_length,
        max_contig_length=max(len(s) for _, s in CONTIGS),
        individuals=args.individuals,
        read_length=args.read_length,
    )
    with open(os.path.join(out, "stats.json"), "w") as f:
        json.dump(stats, f, indent=1)
    print(json.dumps(stats))


if __name__ == "__main__":
    main(sys.argv[1:])

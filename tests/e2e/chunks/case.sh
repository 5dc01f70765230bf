#!/usr/bin/env bash
# Converts examples/reference.fasta in chunks of whole contigs as the README
# shows: one run per chunk with the given options, outputs joined in chunk
# order into example.vek, example.fasta, example.cov and standard output.
# Exits with a failing run's status, or 1 when the chunks are not the two
# meant: contig_1, then contig_2 and contig_3.
#
# Usage: case.sh TRELVIN OPTIONS...
set -u
trelvin=$1
shift
status=0

awk -v size=300 '/^>/ && (c == 0 || n >= size) {close(f); f = sprintf("chunk%03d.fa", ++c); n = 0} !/^>/ {n += length($0)} {print > f}' examples/reference.fasta
chunks=$(grep -H '^>' chunk*.fa)
if [ "$chunks" != $'chunk001.fa:>contig_1\nchunk002.fa:>contig_2\nchunk002.fa:>contig_3' ]; then
  echo "$chunks" >&2
  status=1
fi
for r in chunk*.fa; do
  "$trelvin" "$@" -r "$r" -o "${r%.fa}" >"${r%.fa}.out" || status=$?
done
for x in vek fasta cov; do cat chunk*."$x" >example."$x"; done
cat chunk*.out
rm -f chunk*
exit "$status"

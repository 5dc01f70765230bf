#!/usr/bin/env bash
# Generates the large inputs of a hostile case in its directory; the runner
# passes the case's NAME.
set -eu

# repeat N CHARACTER: the character written N times.
repeat() { head -c "$1" /dev/zero | tr '\0' "$2"; }

case "$1" in
  long-lines)
    # Lines of 1 MB: a header, an optional tag, a QUAL, and the SEQ of a read
    # that ends past its contig.
    {
      printf '@CO\t%s\n' "$(repeat 1000000 x)"
      printf 'r1\t0\tc1\t1\t60\t4M\t*\t0\t0\tACGT\tIIII\tXX:Z:%s\n' "$(repeat 1000000 A)"
      printf 'r2\t0\tc1\t3\t60\t3M\t*\t0\t0\tGTT\t%s\n' "$(repeat 1000000 I)"
      printf 'r3\t0\tc1\t1\t60\t1000000M\t*\t0\t0\t%s\t*\n' "$(repeat 1000000 C)"
    } >long-lines.sam
    ;;
  long-read)
    # A read of 100000 bases (G, 90008 A, C, 9990 T): on a contig of 4 it
    # ends past the contig; on a contig of 90010 sites on one line (A, gaps,
    # N) its run stops at the last site, on the C.
    read="G$(repeat 90008 A)C$(repeat 9990 T)"
    printf '>short\nACGT\n>long\nA%sN\n' "$(repeat 90008 -)" >long-read.fa
    {
      printf 'spA|one|r1\t0\tshort\t1\t60\t100000M\t*\t0\t0\t%s\t*\n' "$read"
      printf 'spA|one|r2\t0\tlong\t1\t60\t100000M\t*\t0\t0\t%s\t*\n' "$read"
    } >long-read.sam
    ;;
esac

# bench/encoders' summary: each preset and tuning at the SSIM that the reference (the old
# default) reaches, and the settings that the three proposed rules pick for each size.
#
#   perl bench/encoders.pl ROWS.tsv REFERENCE_PRESET REFERENCE_CRF OVERHEADS
# ROWS.tsv: bench/encoders' rows (size, preset, tuning, crf, seconds, realtime, kB, kb/s, PSNR,
# SSIM, G mean, G p5, max R|B). OVERHEADS: what a whole render spends besides its encode, in
# seconds per second of sound (bench/e2e: lumetra's MP4 time less x264 alone, over the sound's
# length), as "WxH=SECONDS ..." and one plain SECONDS for the other sizes. On two cores the
# drawing, the conversion and the sound take time the encoder's threads would use, so a render
# takes its encode's time plus that: its real-time factor is 1 / (1 / encode's + overhead).
#
# The rules, per size, against the reference (the old default, which `--speed small` still is
# below 4K) at that size:
#   fast      at the reference's SSIM (each preset and tuning interpolated between the crf values
#             measured, linearly in SSIM, the file size in its logarithm), the fastest; the lines'
#             colour is not guarded;
#   balanced  of the settings measured, those with at least the reference's SSIM that keep
#             bench/colour's goal for the black beside the lines (no unlit pixel redder or bluer
#             than 24, the reason lumetra tunes x264) and whose render meets the speed goal (4x
#             real time up to 1920x1080, 1x above): the fastest. When none meets the goal, the
#             fastest of the others, saying so;
#   small     of the settings measured with at least the reference's SSIM and that colour, the
#             smallest file (the reference itself when it is within 2% of that), whatever its speed.
# It also shows what a plainer rule picks, the fastest at the reference's SSIM whose file is within
# 25% of the smallest there: on these pictures that rule can miss the speed goal (4K) and never
# looks at the lines' colour, which is why the rules above guard both.
use strict;
use warnings;
use List::Util qw(min);

my ($tsv, $referencePreset, $referenceCrf, $overheads) = @ARGV;
die "usage: encoders.pl ROWS.tsv PRESET CRF OVERHEADS\n" unless defined $overheads;
my %overhead = (any => 0);
for (split ' ', $overheads) {
  if (/^(\d+x\d+)=([\d.]+)$/) { $overhead{$1} = $2 }
  elsif (/^[\d.]+$/) { $overhead{any} = $_ }
}
my $hazeLimit = 24;

open(my $in, '<', $tsv) or die "encoders.pl: cannot read $tsv\n";
<$in>;
my (%rows, @sizes);
my @order = qw(ultrafast superfast veryfast faster fast medium slow slower veryslow placebo);
my %rank = map { $order[$_] => $_ } 0 .. $#order;
while (<$in>) {
  chomp;
  my ($size, $preset, $tuning, $crf, $seconds, $realtime, $kb, $kbps, $psnr, $ssim, $gmean, $gp5, $maxrb) = split /\t/;
  push @sizes, $size unless exists $rows{$size};
  push @{$rows{$size}{"$preset $tuning"}}, {
    name => "$preset $tuning", crf => $crf, seconds => $seconds, realtime => $realtime, kb => $kb, psnr => $psnr,
    ssim => $ssim, gp5 => $gp5, maxrb => $maxrb,
  };
}

sub goal { my ($w, $h) = split /x/, $_[0]; return $w * $h > 1920 * 1080 ? 1 : 4 }
sub byPreset {
  my ($pa, $ta) = split ' ', $a;
  my ($pb, $tb) = split ' ', $b;
  return ($rank{$pa} // 99) <=> ($rank{$pb} // 99) || $ta cmp $tb;
}

for my $size (@sizes) {
  my $curves = $rows{$size};
  my ($reference) = grep { $_->{crf} == $referenceCrf } @{$curves->{"$referencePreset ours"} || []};
  next unless $reference;
  my $target = $reference->{ssim};
  my ($goal, $overhead) = (goal($size), $overhead{$size} // $overhead{any});
  my $render = sub { my $e = $_[0]{realtime}; return $e > 0 ? 1 / (1 / $e + $overhead) : 0 };
  my $need = 1 / $goal - $overhead;  # seconds of encoding a second of sound may take
  my $duration = $reference->{realtime} * $reference->{seconds};

  my @equal;
  for my $name (sort byPreset keys %$curves) {
    my @c = sort { $a->{crf} <=> $b->{crf} } @{$curves->{$name}};
    my $p;
    for my $i (0 .. $#c - 1) {
      my ($x, $y) = @c[$i, $i + 1];
      next unless $x->{ssim} >= $target && $target >= $y->{ssim};
      my $f = $x->{ssim} == $y->{ssim} ? 0 : ($x->{ssim} - $target) / ($x->{ssim} - $y->{ssim});
      my $lerp = sub { $_[0] + $f * ($_[1] - $_[0]) };
      $p = {
        crf => $lerp->($x->{crf}, $y->{crf}), kb => exp($lerp->(log($x->{kb}), log($y->{kb}))),
        seconds => $lerp->($x->{seconds}, $y->{seconds}), psnr => $lerp->($x->{psnr}, $y->{psnr}),
        gp5 => $lerp->($x->{gp5}, $y->{gp5}), maxrb => $lerp->($x->{maxrb}, $y->{maxrb}), note => '',
      };
      last;
    }
    # Still above the target at the largest crf measured: that point, an upper bound on size.
    $p = {%{$c[-1]}, note => 'SSIM still above at the largest crf measured'} if !$p && @c && $c[-1]{ssim} > $target;
    next unless $p;
    $p->{name} = $name;
    $p->{realtime} = $p->{seconds} > 0 ? $duration / $p->{seconds} : 0;
    push @equal, $p;
  }
  next unless @equal;
  my $smallest = min(map { $_->{kb} } @equal);
  printf "%s: each preset and tuning at SSIM %.5f, what the reference (the old default: %s with lumetra's\n"
      . "  x264-params at crf %s) reaches; speed goal %dx real time for the render, %s for the encode\n"
      . "  (a render adds %.3f s a second of sound to it)\n",
      $size, $target, $referencePreset, $referenceCrf, $goal,
      $need > 0 ? sprintf('%.2fx', 1 / $need) : 'out of reach', $overhead;
  printf "  %-17s %5s %8s %9s %8s %8s %6s %8s\n", 'preset tuning', 'crf', 'kB', 'smallest', 'realtime', 'PSNR', 'G p5',
      'max R|B';
  for my $p (@equal) {
    printf "  %-17s %5.1f %8d %8.2fx %7.2fx %8.2f %6.0f %8.0f %s\n", $p->{name}, $p->{crf}, $p->{kb}, $p->{kb} / $smallest,
        $p->{realtime}, $p->{psnr}, $p->{gp5}, $p->{maxrb}, $p->{note};
  }

  my @bySpeed = sort { $b->{realtime} <=> $a->{realtime} } @equal;
  my $fast = $bySpeed[0];
  my ($plain) = grep { $_->{kb} <= 1.25 * $smallest } @bySpeed;
  my @measured = map { @{$curves->{$_}} } keys %$curves;
  my @keeping = grep { $_->{ssim} >= $target && $_->{maxrb} ne '-' && $_->{maxrb} <= $hazeLimit } @measured;
  my @quick = grep { $render->($_) >= $goal } @keeping;
  my ($balanced) = sort { $b->{realtime} <=> $a->{realtime} } (@quick ? @quick : @keeping);
  my ($small) = sort { $a->{kb} <=> $b->{kb} } @keeping;
  # Files within 2% of each other are the same size here: the reference then stays.
  $small = $reference if $small && grep({ $_ == $reference } @keeping) && $reference->{kb} <= 1.02 * $small->{kb};
  my $show = sub {
    my ($label, $p, $why) = @_;
    return printf "  %-9s nothing measured qualifies\n", $label unless $p;
    printf "  %-9s %s, crf %.1f: %d kB (%.2fx the reference's), encode %.2fx real time (a render about %.2fx),\n"
        . "            PSNR %.2f dB, G p5 %.0f, max R|B %.0f; %s\n",
        $label, $p->{name}, $p->{crf}, $p->{kb}, $p->{kb} / $reference->{kb}, $p->{realtime}, $render->($p),
        $p->{psnr}, $p->{gp5}, $p->{maxrb}, $why;
  };
  printf "  proposed (the reference, the old default: %s ours, crf %s: %d kB, encode %.2fx real time,\n"
      . "            PSNR %.2f dB, G p5 %s, max R|B %s)\n",
      $referencePreset, $referenceCrf, $reference->{kb}, $reference->{realtime}, $reference->{psnr}, $reference->{gp5},
      $reference->{maxrb};
  $show->('fast', $fast, 'the fastest at the reference\'s SSIM');
  $show->('balanced', $balanced, @quick ? 'the fastest that keeps the SSIM and the colour and meets the speed goal'
                                        : 'nothing that keeps the SSIM and the colour meets the speed goal: the fastest of them');
  $show->('small', $small, 'the smallest file that keeps the SSIM and the colour');
  $show->('25% rule', $plain, 'the fastest at the reference\'s SSIM within 25% of the smallest file there');
  print "\n";
}

#!/usr/bin/perl
# Draws tamrock's icon and writes it as an .ico file: a database drum with an hourglass
# in front of it. Run by the build (only perl-base is needed):
#   perl draw_icon.pl <output.ico>
#
# The file holds four images, in this order: 32x32 and 16x16 with 16 colours (4 bits
# per pixel, the standard VGA palette), 32x32 and 48x48 with 256 colours (8 bits per
# pixel). Each image is a BITMAPINFOHEADER with double height, its palette, the colour
# bitmap and the 1-bit transparency mask (1 = transparent), rows bottom up and padded
# to four bytes, as the icon format wants.
use strict;
use warnings;

my $output = shift @ARGV or die "usage: $0 <output.ico>\n";

# --- The picture, in a unit square, y downwards -----------------------------------

# Colours of the 256-colour images; the 16-colour ones map each part to a VGA colour.
my %colour = (
    outline => [24, 32, 56],
    body    => [64, 112, 176],
    top     => [150, 190, 235],
    band    => [40, 72, 128],
    frame   => [120, 72, 32],
    glass   => [228, 240, 250],
    sand    => [240, 176, 40],
);
my %vga = (
    outline => 0,  # black
    body    => 12, # blue, lighter at the highlight and darker at the right edge
    top     => 7,  # silver
    band    => 0,  # black
    frame   => 1,  # maroon
    glass   => 15, # white
    sand    => 11, # yellow
);

# The standard 16-colour palette, as RGB, in the order of the 4-bit images.
my @vga_palette = (
    [0, 0, 0],       [128, 0, 0],   [0, 128, 0],   [128, 128, 0],
    [0, 0, 128],     [128, 0, 128], [0, 128, 128], [192, 192, 192],
    [128, 128, 128], [255, 0, 0],   [0, 255, 0],   [255, 255, 0],
    [0, 0, 255],     [255, 0, 255], [0, 255, 255], [255, 255, 255],
);

# The drum: a cylinder with an elliptic top and two bands.
my ($cx, $rx, $ry, $top, $bottom) = (0.40, 0.34, 0.10, 0.17, 0.76);
# The hourglass, in the lower right corner over the drum.
my ($hx0, $hx1, $hy0, $hy1) = (0.58, 0.96, 0.46, 0.98);

sub in_ellipse {
    my ($x, $y, $ex, $ey, $ax, $ay) = @_;
    my ($dx, $dy) = (($x - $ex) / $ax, ($y - $ey) / $ay);
    return $dx * $dx + $dy * $dy <= 1;
}

sub in_drum {
    my ($x, $y, $grow) = @_;
    my ($ax, $ay) = ($rx + $grow, $ry + $grow);
    return 1 if in_ellipse($x, $y, $cx, $top, $ax, $ay);
    return 1 if in_ellipse($x, $y, $cx, $bottom, $ax, $ay);
    return abs($x - $cx) <= $ax && $y >= $top && $y <= $bottom;
}

# Part of the picture at a point: a colour name, or undef for the background.
sub part_at {
    my ($x, $y) = @_;
    my $part;
    if (in_drum($x, $y, 0.035)) {
        $part = 'outline';
        if (in_drum($x, $y, 0)) {
            $part = 'body';
            for my $band ($top + 0.20, $top + 0.40) {
                # The lower half of an ellipse: a band around the drum.
                my $dx = ($x - $cx) / $rx;
                if (abs($dx) <= 1) {
                    my $edge = $band + $ry * sqrt(1 - $dx * $dx);
                    $part = 'band' if $y >= $edge - 0.018 && $y <= $edge + 0.018;
                }
            }
            $part = 'top' if in_ellipse($x, $y, $cx, $top, $rx - 0.02, $ry - 0.02);
        }
    }
    # The hourglass: a bar at the top and bottom, two glass triangles between them.
    my $mid = ($hx0 + $hx1) / 2;
    my $bar = 0.07;
    if ($x >= $hx0 && $x <= $hx1 && $y >= $hy0 && $y <= $hy1) {
        if ($y <= $hy0 + $bar || $y >= $hy1 - $bar) {
            return 'frame';
        }
        my $half = ($hy1 - $hy0) / 2 - $bar;
        my $centre = ($hy0 + $hy1) / 2;
        my $t = abs($y - $centre) / $half; # 0 at the neck, 1 at the bars
        my $width = 0.03 + $t * (($hx1 - $hx0) / 2 - 0.05);
        if (abs($x - $mid) <= $width + 0.03) {
            return 'frame' if abs($x - $mid) > $width;
            # Sand fills the lower glass and the bottom of the upper one.
            return 'sand' if $y > $centre + $half * 0.35;
            return 'sand' if $y < $centre && $y > $centre - $half * 0.45;
            return 'glass';
        }
    }
    return $part;
}

# Colour of a part at a point of the 256-colour images: the drum's body is lit from
# the left, so that it reads as round.
sub shade {
    my ($part, $x) = @_;
    my @c = @{$colour{$part}};
    if ($part eq 'body' || $part eq 'band') {
        my $u = ($x - ($cx - $rx)) / (2 * $rx); # 0 at the left edge, 1 at the right
        my $light = 1.25 - 0.9 * abs($u - 0.32);
        @c = map { my $v = $_ * $light; $v > 255 ? 255 : $v } @c;
    }
    return @c;
}

# --- Rendering -------------------------------------------------------------------

# The 256-colour palette: the VGA colours, shade ramps of every part, and greys.
sub palette256 {
    my @palette = @vga_palette;
    for my $name (sort keys %colour) {
        my @base = @{$colour{$name}};
        for my $step (0 .. 29) {
            my $f = 0.15 + $step * 0.05; # 0.15 to 1.6 of the base colour
            push @palette, [map { my $v = int($_ * $f + 0.5); $v > 255 ? 255 : $v } @base];
        }
    }
    push @palette, [$_ * 255 / 29, $_ * 255 / 29, $_ * 255 / 29] for 0 .. 29;
    $_ = [map { int($_ + 0.5) } @$_] for @palette;
    push @palette, [0, 0, 0] while @palette < 256;
    return @palette[0 .. 255];
}

sub nearest {
    my ($palette, @c) = @_;
    my ($best, $distance) = (0, 1e9);
    for my $i (0 .. $#$palette) {
        my $p = $palette->[$i];
        my $d = ($p->[0] - $c[0])**2 + ($p->[1] - $c[1])**2 + ($p->[2] - $c[2])**2;
        ($best, $distance) = ($i, $d) if $d < $distance;
    }
    return $best;
}

# Palette indexes and transparency of a size x size image, rows top down.
sub render {
    my ($size, $bits, $palette) = @_;
    my (@index, @clear);
    my $samples = $bits == 4 ? 1 : 4; # the 16-colour images are not smoothed
    for my $row (0 .. $size - 1) {
        for my $col (0 .. $size - 1) {
            my ($covered, @sum) = (0, 0, 0, 0);
            my %votes;
            for my $sy (0 .. $samples - 1) {
                for my $sx (0 .. $samples - 1) {
                    my $x = ($col + ($sx + 0.5) / $samples) / $size;
                    my $y = ($row + ($sy + 0.5) / $samples) / $size;
                    my $part = part_at($x, $y) // next;
                    ++$covered;
                    if ($bits == 4) {
                        my $i = $vga{$part};
                        # The highlight of the drum in the lighter blue.
                        if ($part eq 'body') {
                            my $u = ($x - ($cx - $rx)) / (2 * $rx);
                            $i = $u > 0.12 && $u < 0.36 ? 14 : $u > 0.8 ? 4 : 12;
                        }
                        $votes{$i}++;
                    } else {
                        my @c = shade($part, $x);
                        $sum[$_] += $c[$_] for 0 .. 2;
                    }
                }
            }
            my $opaque = $covered * 2 >= $samples * $samples;
            push @clear, $opaque ? 0 : 1;
            if (!$opaque) {
                push @index, 0;
            } elsif ($bits == 4) {
                my ($i) = sort { $votes{$b} <=> $votes{$a} || $a <=> $b } keys %votes;
                push @index, $i;
            } else {
                push @index, nearest($palette, map { $_ / $covered } @sum);
            }
        }
    }
    return (\@index, \@clear);
}

# One image as the icon format stores it.
sub image_bytes {
    my ($size, $bits) = @_;
    my @palette = $bits == 4 ? @vga_palette : palette256();
    my ($index, $clear) = render($size, $bits, \@palette);
    my $xor_row = int(($size * $bits + 31) / 32) * 4;
    my $and_row = int(($size + 31) / 32) * 4;
    my ($xor, $and) = ('', '');
    for my $row (reverse 0 .. $size - 1) { # bottom up
        my @pixels = @$index[$row * $size .. $row * $size + $size - 1];
        my @mask = @$clear[$row * $size .. $row * $size + $size - 1];
        my $bytes = $bits == 8 ? pack('C*', @pixels)
                               : pack('C*', map { $pixels[2 * $_] << 4 | ($pixels[2 * $_ + 1] // 0) }
                                                0 .. $size / 2 - 1);
        $xor .= $bytes . ("\0" x ($xor_row - length $bytes));
        my $bits_text = join '', @mask;
        my $mask_bytes = pack('B*', $bits_text);
        $and .= $mask_bytes . ("\0" x ($and_row - length $mask_bytes));
    }
    my $colours = 1 << $bits;
    my $header = pack('VllvvVVllVV', 40, $size, 2 * $size, 1, $bits, 0,
                      length($xor) + length($and), 0, 0, $colours, 0);
    my $table = join '', map { pack('CCCC', $_->[2], $_->[1], $_->[0], 0) } @palette;
    return $header . $table . $xor . $and;
}

my @images = ([32, 4], [16, 4], [32, 8], [48, 8]);
my @data = map { image_bytes(@$_) } @images;
my $offset = 6 + 16 * @images;
my $file = pack('vvv', 0, 1, scalar @images);
for my $i (0 .. $#images) {
    my ($size, $bits) = @{$images[$i]};
    $file .= pack('CCCCvvVV', $size, $size, $bits == 4 ? 16 : 0, 0, 1, $bits,
                  length $data[$i], $offset);
    $offset += length $data[$i];
}
$file .= join '', @data;

open(my $out, '>:raw', $output) or die "$0: cannot write $output: $!\n";
print $out $file;
close($out) or die "$0: cannot write $output: $!\n";

SELECT a << 1 | b & c >> 2 % 3 / 4 || 'x' <> y != z == w <= v >= u < s > r;

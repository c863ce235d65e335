SELECT [a b], "c d", `e f`, 'g', X'00ff', 1.5e-3, .5, 0x1F, ?, ?1, :a, @b, $c, CURRENT_TIMESTAMP, TRUE, FALSE, NULL;

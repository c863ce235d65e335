SELECT CAST(x AS UNSIGNED BIG INT), CAST(y AS VARCHAR(10)), (1, 2, 3) = (a, b, c), x BETWEEN a*2 AND 5, j->'a', j->>'$.b', x IS NOT DISTINCT FROM y, x IN (), name COLLATE NOCASE = 'a';

UPDATE OR REPLACE main.t AS q INDEXED BY i SET a = 1, (b, c) = (SELECT 1, 2) FROM u WHERE t.id = u.id RETURNING *;

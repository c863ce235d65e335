PRAGMA cache_size = -2000; PRAGMA main.table_info('t'); ANALYZE; ANALYZE main.t; REINDEX; REINDEX nocase; VACUUM; VACUUM main INTO 'a' || 'b';

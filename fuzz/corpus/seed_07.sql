ATTACH DATABASE 'f' || '.db' AS aux KEY 'secret'; DETACH DATABASE aux; DETACH ?;

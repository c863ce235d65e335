CREATE VIRTUAL TABLE v USING fts5(title, body, tokenize = 'porter', x=f(1, 2));

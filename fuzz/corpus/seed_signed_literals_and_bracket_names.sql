CREATE TABLE [br[ack] ([br[ack] INTEGER DEFAULT -'hello', b DEFAULT +NULL, c DEFAULT -x'01', d DEFAULT -CURRENT_TIME, PRIMARY KEY ([br[ack] AUTOINCREMENT));
ALTER TABLE t1 ADD COLUMN e TEXT DEFAULT -'hello';
SELECT count(all a), sum(ALL [br[ack]), count(DISTINCT a) FROM [br[ack] AS [x[y];

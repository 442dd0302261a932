-- Version 4: the duplicate look-ups ask for publications by title or by
-- canonical title; without an index each of them reads the whole table, so an
-- import that checks every record grew with the square of the library. A new
-- library gets both indexes from the entity model already.
CREATE INDEX IF NOT EXISTS Publication_title_IDX ON Publication (title);
CREATE INDEX IF NOT EXISTS Publication_canonical_title_IDX ON Publication (canonical_title);

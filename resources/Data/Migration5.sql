-- Version 5: keywords are found by their canonical name, once for each
-- keyword of every imported record; without an index each look-up read the
-- whole table, so an import grew with the square of the library's keywords.
-- A new library gets the index from the entity model already.
CREATE INDEX IF NOT EXISTS Keyword_canonical_name_IDX ON Keyword (canonical_name);

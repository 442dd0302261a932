#!/bin/sh
# Writes a mobile-device library file (the older, version-1 data model) for
# the device import tests and benchmark, with the sqlite3 tool.
#
#   make-device-library.sh OUTPUT PUBLICATIONS LIBRARY_ID
#
# OUTPUT        the file to write (replaced)
# PUBLICATIONS  how many ordinary publications (1..100000)
# LIBRARY_ID    the identifier of the desktop library that the device's sync
#               events name as sender
#
# What the file holds, for N publications (DEV-PUB-00001 ... numbered by i):
# - 5 journals (type 100, DEV-JOUR-1..5) with detail rows and ISSNs, and a
#   sixth journal without detail row (DEV-JOUR-6);
# - publication i: type 0, title "Device study i", created at
#   1600000000 + i * 3600 seconds (every 50th after 2038: 2200000000 + i),
#   in journal (i % 5) + 1 when i % 3 = 0; a detail row (subtype 400, year,
#   volume) except when i % 97 = 0; authors "Author(i % 40)" and, when
#   i % 2 = 0, "Author((i + 7) % 40)" after it; every 41st is marked deleted;
# - DEV-PUB-ORPHAN: in DEV-JOUR-6 (its container has no detail row);
#   DEV-PUB-TYPE150: type 150, never imported;
# - sync events sent by LIBRARY_ID for i = 1..10 (deviceid DEV-PUB-i,
#   remoteid LIB-PUB-i);
# - collections: Reading (root, priority 61) > Methods > Statistics,
#   Projects (root, priority 61), Hidden (root, priority 0), and a smart
#   "Unfiled Publications" (root, priority 61); i % 5 = 0 in Reading,
#   i % 7 = 0 in Methods, i % 11 = 0 in Statistics, i % 13 = 0 in Projects,
#   i % 17 = 0 in Hidden;
# - for i % 4 = 0 a note (page 1, contents "Note i") and a highlight (page 2,
#   rectangles "R-i", text "Marked i"); for i % 20 = 0 an exact copy of the
#   highlight and of the note (newer rows); for i % 24 = 0 a highlight with
#   the same rectangles but other text (not a duplicate); for i % 8 = 0 an
#   underline (type 3, never read).
set -eu
out=$1
count=$2
library=$3
case $count in
    ''|*[!0-9]*) echo "PUBLICATIONS must be a number" >&2; exit 2 ;;
esac
if [ "$count" -lt 1 ] || [ "$count" -gt 100000 ]; then
    echo "PUBLICATIONS must lie in 1..100000" >&2
    exit 2
fi
case $library in
    *"'"*) echo "LIBRARY_ID must not hold a quote" >&2; exit 2 ;;
esac
rm -f "$out"
sqlite3 "$out" <<SQL
PRAGMA journal_mode = DELETE;
BEGIN;
CREATE TABLE Metadata (ROWID INTEGER PRIMARY KEY, key TEXT, value TEXT);
CREATE TABLE Publication (ROWID INTEGER PRIMARY KEY, uuid TEXT UNIQUE NOT NULL, type INTEGER, title TEXT,
    created_at INTEGER, updated_at REAL, markeddeleted INTEGER DEFAULT 0, bundle INTEGER);
CREATE TABLE PublicationDetail (ROWID INTEGER PRIMARY KEY, uuid TEXT, publication INTEGER, subtype INTEGER,
    year TEXT, volume TEXT, number TEXT, startpage TEXT, endpage TEXT, doi TEXT, summary TEXT, issn TEXT);
CREATE TABLE Author (ROWID INTEGER PRIMARY KEY, uuid TEXT, lastname TEXT, firstname TEXT);
CREATE TABLE OrderedAuthor (ROWID INTEGER PRIMARY KEY, uuid TEXT, publication INTEGER, author INTEGER,
    priority INTEGER, type INTEGER);
CREATE TABLE Collection (ROWID INTEGER PRIMARY KEY, uuid TEXT, name TEXT, type INTEGER, priority INTEGER,
    parent INTEGER);
CREATE TABLE CollectionItem (ROWID INTEGER PRIMARY KEY, uuid TEXT, publication INTEGER, collection INTEGER);
CREATE TABLE Annotation (ROWID INTEGER PRIMARY KEY, uuid TEXT, created_at INTEGER, updated_at REAL,
    extensible_properties BLOB, type INTEGER, color INTEGER, created_by TEXT, dictionary TEXT, external INTEGER,
    flagged INTEGER, hidden INTEGER, is_mine INTEGER, object_id INTEGER, page_nr INTEGER, privacy_level INTEGER,
    searchresult INTEGER, contents TEXT, "left" REAL, "top" REAL, width REAL, height REAL,
    first_text_index INTEGER, text_range_length INTEGER, rectangles TEXT, text TEXT);
CREATE TABLE SyncEvent (ROWID INTEGER PRIMARY KEY, uuid TEXT, deviceid TEXT, remoteid TEXT, senderid TEXT);

INSERT INTO Metadata (key, value) VALUES ('uuid', 'DEVICE-0001'), ('version', '1');

WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6)
INSERT INTO Publication (ROWID, uuid, type, title, created_at, markeddeleted)
    SELECT 100000 + i, 'DEV-JOUR-' || i, 100, 'Journal of Device Studies ' || i, 1500000000 + i, 0 FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5)
INSERT INTO PublicationDetail (uuid, publication, subtype, issn)
    SELECT 'DEV-JOUR-DETAIL-' || i, 100000 + i, -100, printf('1234-%04d', i) FROM n;

WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $count)
INSERT INTO Publication (ROWID, uuid, type, title, created_at, updated_at, markeddeleted, bundle)
    SELECT i, printf('DEV-PUB-%05d', i), 0, 'Device study ' || i,
        CASE WHEN i % 50 = 0 THEN 2200000000 + i ELSE 1600000000 + i * 3600 END, 1600000000.5 + i,
        CASE WHEN i % 41 = 0 THEN 1 ELSE 0 END,
        CASE WHEN i % 3 = 0 THEN 100000 + (i % 5) + 1 ELSE NULL END
    FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $count)
INSERT INTO PublicationDetail (uuid, publication, subtype, year, volume)
    SELECT printf('DEV-DETAIL-%05d', i), i, 400, CAST(1990 + i % 30 AS TEXT), CAST(i % 60 AS TEXT)
    FROM n WHERE i % 97 <> 0;
INSERT INTO Publication (ROWID, uuid, type, title, created_at, bundle)
    VALUES (200001, 'DEV-PUB-ORPHAN', 0, 'Device orphan in a journal without details', 1700000000, 100006),
           (200002, 'DEV-PUB-TYPE150', 150, 'Device record of another kind', 1700000001, NULL);
INSERT INTO PublicationDetail (uuid, publication, subtype, year) VALUES
    ('DEV-DETAIL-ORPHAN', 200001, 400, '2001'), ('DEV-DETAIL-TYPE150', 200002, 400, '2002');

WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 39)
INSERT INTO Author (ROWID, uuid, lastname, firstname)
    SELECT i + 1, 'DEV-AUTHOR-' || i, 'Author' || i, 'Given' || i FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $count)
INSERT INTO OrderedAuthor (uuid, publication, author, priority, type)
    SELECT 'DEV-OA-A-' || i, i, (i % 40) + 1, 0, 0 FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $count)
INSERT INTO OrderedAuthor (uuid, publication, author, priority, type)
    SELECT 'DEV-OA-B-' || i, i, ((i + 7) % 40) + 1, 1, 0 FROM n WHERE i % 2 = 0;

WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < MIN(10, $count))
INSERT INTO SyncEvent (uuid, deviceid, remoteid, senderid)
    SELECT 'DEV-SYNC-' || i, printf('DEV-PUB-%05d', i), printf('LIB-PUB-%05d', i), '$library' FROM n;

INSERT INTO Collection (ROWID, uuid, name, type, priority, parent) VALUES
    (1, 'DEV-COLL-READING', 'Reading', 0, 61, NULL),
    (2, 'DEV-COLL-METHODS', 'Methods', 0, 0, 1),
    (3, 'DEV-COLL-STATISTICS', 'Statistics', 0, 0, 2),
    (4, 'DEV-COLL-PROJECTS', 'Projects', 0, 61, NULL),
    (5, 'DEV-COLL-HIDDEN', 'Hidden', 0, 0, NULL),
    (6, 'DEV-COLL-UNFILED', 'Unfiled Publications', 5, 61, NULL);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $count),
    m(collection, modulus) AS (VALUES (1, 5), (2, 7), (3, 11), (4, 13), (5, 17))
INSERT INTO CollectionItem (uuid, publication, collection)
    SELECT printf('DEV-ITEM-%d-%05d', collection, i), i, collection FROM n, m WHERE i % modulus = 0;

WITH RECURSIVE n(i) AS (SELECT 4 UNION ALL SELECT i + 4 FROM n WHERE i + 4 <= $count)
INSERT INTO Annotation (uuid, created_at, type, object_id, page_nr, contents, "left", "top", width, height)
    SELECT printf('DEV-NOTE-%05d', i), 1650000000 + i, 0, i, 1, 'Note ' || i, 10, 20, 30, 40 FROM n;
WITH RECURSIVE n(i) AS (SELECT 4 UNION ALL SELECT i + 4 FROM n WHERE i + 4 <= $count)
INSERT INTO Annotation (uuid, created_at, type, object_id, page_nr, rectangles, text, first_text_index,
        text_range_length)
    SELECT printf('DEV-HIGHLIGHT-%05d', i), 1650000000 + i, 2, i, 2, 'R-' || i, 'Marked ' || i, i, 8 FROM n;
INSERT INTO Annotation (uuid, created_at, type, object_id, page_nr, rectangles, text, first_text_index,
        text_range_length, contents, "left", "top", width, height)
    SELECT uuid || '-COPY', created_at, type, object_id, page_nr, rectangles, text, first_text_index,
        text_range_length, contents, "left", "top", width, height
    FROM Annotation WHERE object_id % 20 = 0 AND type IN (0, 2);
INSERT INTO Annotation (uuid, created_at, type, object_id, page_nr, rectangles, text, first_text_index,
        text_range_length)
    SELECT uuid || '-OTHER', created_at + 5, 2, object_id, page_nr, rectangles, 'Other text ' || object_id,
        first_text_index, text_range_length
    FROM Annotation WHERE object_id % 24 = 0 AND type = 2 AND uuid NOT LIKE '%-COPY';
INSERT INTO Annotation (uuid, created_at, type, object_id, page_nr, rectangles, text)
    SELECT printf('DEV-UNDERLINE-%05d', object_id), created_at, 3, object_id, 3, rectangles, text
    FROM Annotation WHERE object_id % 8 = 0 AND type = 2 AND uuid NOT LIKE '%-%-%-%';
COMMIT;
SQL

-- Version 3: metadata rows are identified by a uuid like every other row, and
-- the library keeps the change log and the revision log that synchronisation
-- reads. The capture triggers are installed right after this script, so both
-- logs exist by then. changeLog.modValue has no declared type: a value keeps
-- its storage class.
ALTER TABLE Metadata ADD COLUMN uuid TEXT;
-- Rows from before get an identifier of the same form (random, version 4),
-- made with SQLite's own functions so that the script also runs on a plain
-- connection.
UPDATE Metadata SET uuid = upper(hex(randomblob(4)) || '-' || hex(randomblob(2)) || '-4' || substr(hex(randomblob(2)), 2) || '-' || substr('89AB', 1 + abs(random() % 4), 1) || substr(hex(randomblob(2)), 2) || '-' || hex(randomblob(6))) WHERE uuid IS NULL;
CREATE UNIQUE INDEX Metadata_uuid_IDX ON Metadata (uuid);
CREATE TABLE IF NOT EXISTS changeLog (ROWID INTEGER PRIMARY KEY , modifiedDate REAL NOT NULL, modTable TEXT NOT NULL, modUUID TEXT NOT NULL, modType INTEGER NOT NULL, modColumn TEXT, modValue, device TEXT, dbRevision TEXT);
CREATE INDEX IF NOT EXISTS changeLog_dbRevision_IDX ON changeLog (dbRevision);
CREATE INDEX IF NOT EXISTS changeLog_modUUID_IDX ON changeLog (modUUID);
CREATE TABLE IF NOT EXISTS revisionLog (ROWID INTEGER PRIMARY KEY , modifiedDate REAL NOT NULL, uuid TEXT UNIQUE NOT NULL, localParent TEXT, remoteParent TEXT, device TEXT);
CREATE INDEX IF NOT EXISTS revisionLog_device_IDX ON revisionLog (device);

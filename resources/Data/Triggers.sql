-- Change capture of the synchronised tables: every entity table of the
-- library (Metadata and LocalMetadata are bookkeeping; patches carry them whole).
--
-- Each captured change writes one changeLog row: an insertion (modType 0) or a
-- deletion (1) names the row by its uuid; an update (2) writes one row per
-- column whose value changed, in column-name order, with the new value in
-- modValue (the column has no type, so the value keeps its storage class). One
-- update trigger per table compares every column: far cheaper than a trigger
-- per column when a save writes the whole row. Rows are written only while
-- enableTransactionLog() answers 1, with the writing device and the current
-- revision as device() and dbRevision() give them. modifiedDate is seconds since
-- 1970 with millisecond resolution. A row's uuid names it and is not captured as
-- an update.
--
-- Every trigger is dropped before it is made, so the script can run again after
-- a migration has changed a table. Column names are quoted: several are SQL
-- keywords.

-- Publication
DROP TRIGGER IF EXISTS Publication_inserted;
CREATE TRIGGER Publication_inserted AFTER INSERT ON Publication WHEN enableTransactionLog() = 1
BEGIN
  INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType, device, dbRevision)
  VALUES (CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER) / 1000.0, 'Publication', NEW.uuid, 0, device(), dbRevision());
END;
DROP TRIGGER IF EXISTS Publication_deleted;
CREATE TRIGGER Publication_deleted AFTER DELETE ON Publication WHEN enableTransactionLog() = 1
BEGIN
  INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType, device, dbRevision)
  VALUES (CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER) / 1000.0, 'Publication', OLD.uuid, 1, device(), dbRevision());
END;
DROP TRIGGER IF EXISTS Publication_updated;
CREATE TRIGGER Publication_updated AFTER UPDATE ON Publication WHEN enableTransactionLog() = 1
BEGIN
  INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType, modColumn, modValue, device, dbRevision)
  SELECT CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER) / 1000.0, 'Publication', NEW.uuid, 2, changed.name, changed.value, device(), dbRevision()
  FROM (SELECT NULL AS name, NULL AS value WHERE 0
    UNION ALL SELECT 'abbreviation', NEW."abbreviation" WHERE NEW."abbreviation" IS NOT OLD."abbreviation"
    UNION ALL SELECT 'accepted_date', NEW."accepted_date" WHERE NEW."accepted_date" IS NOT OLD."accepted_date"
    UNION ALL SELECT 'attributed_subtitle', NEW."attributed_subtitle" WHERE NEW."attributed_subtitle" IS NOT OLD."attributed_subtitle"
    UNION ALL SELECT 'attributed_title', NEW."attributed_title" WHERE NEW."attributed_title" IS NOT OLD."attributed_title"
    UNION ALL SELECT 'author_string', NEW."author_string" WHERE NEW."author_string" IS NOT OLD."author_string"
    UNION ALL SELECT 'author_year_string', NEW."author_year_string" WHERE NEW."author_year_string" IS NOT OLD."author_year_string"
    UNION ALL SELECT 'body', NEW."body" WHERE NEW."body" IS NOT OLD."body"
    UNION ALL SELECT 'bundle', NEW."bundle" WHERE NEW."bundle" IS NOT OLD."bundle"
    UNION ALL SELECT 'bundle_string', NEW."bundle_string" WHERE NEW."bundle_string" IS NOT OLD."bundle_string"
    UNION ALL SELECT 'canonical_title', NEW."canonical_title" WHERE NEW."canonical_title" IS NOT OLD."canonical_title"
    UNION ALL SELECT 'citekey', NEW."citekey" WHERE NEW."citekey" IS NOT OLD."citekey"
    UNION ALL SELECT 'citekey_base', NEW."citekey_base" WHERE NEW."citekey_base" IS NOT OLD."citekey_base"
    UNION ALL SELECT 'copyright', NEW."copyright" WHERE NEW."copyright" IS NOT OLD."copyright"
    UNION ALL SELECT 'created_at', NEW."created_at" WHERE NEW."created_at" IS NOT OLD."created_at"
    UNION ALL SELECT 'document_number', NEW."document_number" WHERE NEW."document_number" IS NOT OLD."document_number"
    UNION ALL SELECT 'doi', NEW."doi" WHERE NEW."doi" IS NOT OLD."doi"
    UNION ALL SELECT 'draft', NEW."draft" WHERE NEW."draft" IS NOT OLD."draft"
    UNION ALL SELECT 'editor_string', NEW."editor_string" WHERE NEW."editor_string" IS NOT OLD."editor_string"
    UNION ALL SELECT 'endpage', NEW."endpage" WHERE NEW."endpage" IS NOT OLD."endpage"
    UNION ALL SELECT 'extensible_properties', NEW."extensible_properties" WHERE NEW."extensible_properties" IS NOT OLD."extensible_properties"
    UNION ALL SELECT 'factor', NEW."factor" WHERE NEW."factor" IS NOT OLD."factor"
    UNION ALL SELECT 'flagged', NEW."flagged" WHERE NEW."flagged" IS NOT OLD."flagged"
    UNION ALL SELECT 'full_author_string', NEW."full_author_string" WHERE NEW."full_author_string" IS NOT OLD."full_author_string"
    UNION ALL SELECT 'full_editor_string', NEW."full_editor_string" WHERE NEW."full_editor_string" IS NOT OLD."full_editor_string"
    UNION ALL SELECT 'full_photographer_string', NEW."full_photographer_string" WHERE NEW."full_photographer_string" IS NOT OLD."full_photographer_string"
    UNION ALL SELECT 'full_translator_string', NEW."full_translator_string" WHERE NEW."full_translator_string" IS NOT OLD."full_translator_string"
    UNION ALL SELECT 'imported_date', NEW."imported_date" WHERE NEW."imported_date" IS NOT OLD."imported_date"
    UNION ALL SELECT 'initial', NEW."initial" WHERE NEW."initial" IS NOT OLD."initial"
    UNION ALL SELECT 'institution', NEW."institution" WHERE NEW."institution" IS NOT OLD."institution"
    UNION ALL SELECT 'keyword_string', NEW."keyword_string" WHERE NEW."keyword_string" IS NOT OLD."keyword_string"
    UNION ALL SELECT 'kind', NEW."kind" WHERE NEW."kind" IS NOT OLD."kind"
    UNION ALL SELECT 'label', NEW."label" WHERE NEW."label" IS NOT OLD."label"
    UNION ALL SELECT 'language', NEW."language" WHERE NEW."language" IS NOT OLD."language"
    UNION ALL SELECT 'lastread_date', NEW."lastread_date" WHERE NEW."lastread_date" IS NOT OLD."lastread_date"
    UNION ALL SELECT 'location', NEW."location" WHERE NEW."location" IS NOT OLD."location"
    UNION ALL SELECT 'manuscript', NEW."manuscript" WHERE NEW."manuscript" IS NOT OLD."manuscript"
    UNION ALL SELECT 'marked_deleted', NEW."marked_deleted" WHERE NEW."marked_deleted" IS NOT OLD."marked_deleted"
    UNION ALL SELECT 'marked_duplicate', NEW."marked_duplicate" WHERE NEW."marked_duplicate" IS NOT OLD."marked_duplicate"
    UNION ALL SELECT 'marked_edited', NEW."marked_edited" WHERE NEW."marked_edited" IS NOT OLD."marked_edited"
    UNION ALL SELECT 'matched', NEW."matched" WHERE NEW."matched" IS NOT OLD."matched"
    UNION ALL SELECT 'newly_added', NEW."newly_added" WHERE NEW."newly_added" IS NOT OLD."newly_added"
    UNION ALL SELECT 'notes', NEW."notes" WHERE NEW."notes" IS NOT OLD."notes"
    UNION ALL SELECT 'number', NEW."number" WHERE NEW."number" IS NOT OLD."number"
    UNION ALL SELECT 'open_access', NEW."open_access" WHERE NEW."open_access" IS NOT OLD."open_access"
    UNION ALL SELECT 'photographer_string', NEW."photographer_string" WHERE NEW."photographer_string" IS NOT OLD."photographer_string"
    UNION ALL SELECT 'place', NEW."place" WHERE NEW."place" IS NOT OLD."place"
    UNION ALL SELECT 'printed_date', NEW."printed_date" WHERE NEW."printed_date" IS NOT OLD."printed_date"
    UNION ALL SELECT 'privacy_level', NEW."privacy_level" WHERE NEW."privacy_level" IS NOT OLD."privacy_level"
    UNION ALL SELECT 'publication_count', NEW."publication_count" WHERE NEW."publication_count" IS NOT OLD."publication_count"
    UNION ALL SELECT 'publication_date', NEW."publication_date" WHERE NEW."publication_date" IS NOT OLD."publication_date"
    UNION ALL SELECT 'publication_string', NEW."publication_string" WHERE NEW."publication_string" IS NOT OLD."publication_string"
    UNION ALL SELECT 'publisher', NEW."publisher" WHERE NEW."publisher" IS NOT OLD."publisher"
    UNION ALL SELECT 'quality', NEW."quality" WHERE NEW."quality" IS NOT OLD."quality"
    UNION ALL SELECT 'rating', NEW."rating" WHERE NEW."rating" IS NOT OLD."rating"
    UNION ALL SELECT 'read_status', NEW."read_status" WHERE NEW."read_status" IS NOT OLD."read_status"
    UNION ALL SELECT 'refreshed_at', NEW."refreshed_at" WHERE NEW."refreshed_at" IS NOT OLD."refreshed_at"
    UNION ALL SELECT 'revision_date', NEW."revision_date" WHERE NEW."revision_date" IS NOT OLD."revision_date"
    UNION ALL SELECT 'searchresult', NEW."searchresult" WHERE NEW."searchresult" IS NOT OLD."searchresult"
    UNION ALL SELECT 'startpage', NEW."startpage" WHERE NEW."startpage" IS NOT OLD."startpage"
    UNION ALL SELECT 'status', NEW."status" WHERE NEW."status" IS NOT OLD."status"
    UNION ALL SELECT 'submission_date', NEW."submission_date" WHERE NEW."submission_date" IS NOT OLD."submission_date"
    UNION ALL SELECT 'subtitle', NEW."subtitle" WHERE NEW."subtitle" IS NOT OLD."subtitle"
    UNION ALL SELECT 'subtype', NEW."subtype" WHERE NEW."subtype" IS NOT OLD."subtype"
    UNION ALL SELECT 'summary', NEW."summary" WHERE NEW."summary" IS NOT OLD."summary"
    UNION ALL SELECT 'tag_string', NEW."tag_string" WHERE NEW."tag_string" IS NOT OLD."tag_string"
    UNION ALL SELECT 'times_cited', NEW."times_cited" WHERE NEW."times_cited" IS NOT OLD."times_cited"
    UNION ALL SELECT 'times_read', NEW."times_read" WHERE NEW."times_read" IS NOT OLD."times_read"
    UNION ALL SELECT 'title', NEW."title" WHERE NEW."title" IS NOT OLD."title"
    UNION ALL SELECT 'translator_string', NEW."translator_string" WHERE NEW."translator_string" IS NOT OLD."translator_string"
    UNION ALL SELECT 'type', NEW."type" WHERE NEW."type" IS NOT OLD."type"
    UNION ALL SELECT 'update_count', NEW."update_count" WHERE NEW."update_count" IS NOT OLD."update_count"
    UNION ALL SELECT 'updated_at', NEW."updated_at" WHERE NEW."updated_at" IS NOT OLD."updated_at"
    UNION ALL SELECT 'user_label', NEW."user_label" WHERE NEW."user_label" IS NOT OLD."user_label"
    UNION ALL SELECT 'version', NEW."version" WHERE NEW."version" IS NOT OLD."version"
    UNION ALL SELECT 'volume', NEW."volume" WHERE NEW."volume" IS NOT OLD."volume") AS changed;
END;

-- Author
DROP TRIGGER IF EXISTS Author_inserted;
CREATE TRIGGER Author_inserted AFTER INSERT ON Author WHEN enableTransactionLog() = 1
BEGIN
  INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType, device, dbRevision)
  VALUES (CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER) / 1000.0, 'Author', NEW.uuid, 0, device(), dbRevision());
END;
DROP TRIGGER IF EXISTS Author_deleted;
CREATE TRIGGER Author_deleted AFTER DELETE ON Author WHEN enableTransactionLog() = 1
BEGIN
  INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType, device, dbRevision)
  VALUES (CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER) / 1000.0, 'Author', OLD.uuid, 1, device(), dbRevision());
END;
DROP TRIGGER IF EXISTS Author_updated;
CREATE TRIGGER Author_updated AFTER UPDATE ON Author WHEN enableTransactionLog() = 1
BEGIN
  INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType, modColumn, modValue, device, dbRevision)
  SELECT CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER) / 1000.0, 'Author', NEW.uuid, 2, changed.name, changed.value, device(), dbRevision()
  FROM (SELECT NULL AS name, NULL AS value WHERE 0
    UNION ALL SELECT 'affiliation', NEW."affiliation" WHERE NEW."affiliation" IS NOT OLD."affiliation"
    UNION ALL SELECT 'created_at', NEW."created_at" WHERE NEW."created_at" IS NOT OLD."created_at"
    UNION ALL SELECT 'email', NEW."email" WHERE NEW."email" IS NOT OLD."email"
    UNION ALL SELECT 'extensible_properties', NEW."extensible_properties" WHERE NEW."extensible_properties" IS NOT OLD."extensible_properties"
    UNION ALL SELECT 'flagged', NEW."flagged" WHERE NEW."flagged" IS NOT OLD."flagged"
    UNION ALL SELECT 'fullname', NEW."fullname" WHERE NEW."fullname" IS NOT OLD."fullname"
    UNION ALL SELECT 'initial', NEW."initial" WHERE NEW."initial" IS NOT OLD."initial"
    UNION ALL SELECT 'institutional', NEW."institutional" WHERE NEW."institutional" IS NOT OLD."institutional"
    UNION ALL SELECT 'is_me', NEW."is_me" WHERE NEW."is_me" IS NOT OLD."is_me"
    UNION ALL SELECT 'label', NEW."label" WHERE NEW."label" IS NOT OLD."label"
    UNION ALL SELECT 'location', NEW."location" WHERE NEW."location" IS NOT OLD."location"
    UNION ALL SELECT 'name_string', NEW."name_string" WHERE NEW."name_string" IS NOT OLD."name_string"
    UNION ALL SELECT 'nickname', NEW."nickname" WHERE NEW."nickname" IS NOT OLD."nickname"
    UNION ALL SELECT 'notes', NEW."notes" WHERE NEW."notes" IS NOT OLD."notes"
    UNION ALL SELECT 'post_title', NEW."post_title" WHERE NEW."post_title" IS NOT OLD."post_title"
    UNION ALL SELECT 'pre_title', NEW."pre_title" WHERE NEW."pre_title" IS NOT OLD."pre_title"
    UNION ALL SELECT 'prename', NEW."prename" WHERE NEW."prename" IS NOT OLD."prename"
    UNION ALL SELECT 'privacy_level', NEW."privacy_level" WHERE NEW."privacy_level" IS NOT OLD."privacy_level"
    UNION ALL SELECT 'publication_count', NEW."publication_count" WHERE NEW."publication_count" IS NOT OLD."publication_count"
    UNION ALL SELECT 'refreshed_at', NEW."refreshed_at" WHERE NEW."refreshed_at" IS NOT OLD."refreshed_at"
    UNION ALL SELECT 'role1', NEW."role1" WHERE NEW."role1" IS NOT OLD."role1"
    UNION ALL SELECT 'role2', NEW."role2" WHERE NEW."role2" IS NOT OLD."role2"
    UNION ALL SELECT 'role3', NEW."role3" WHERE NEW."role3" IS NOT OLD."role3"
    UNION ALL SELECT 'role4', NEW."role4" WHERE NEW."role4" IS NOT OLD."role4"
    UNION ALL SELECT 'role5', NEW."role5" WHERE NEW."role5" IS NOT OLD."role5"
    UNION ALL SELECT 'searchresult', NEW."searchresult" WHERE NEW."searchresult" IS NOT OLD."searchresult"
    UNION ALL SELECT 'standard_name', NEW."standard_name" WHERE NEW."standard_name" IS NOT OLD."standard_name"
    UNION ALL SELECT 'surname', NEW."surname" WHERE NEW."surname" IS NOT OLD."surname"
    UNION ALL SELECT 'type', NEW."type" WHERE NEW."type" IS NOT OLD."type"
    UNION ALL SELECT 'updated_at', NEW."updated_at" WHERE NEW."updated_at" IS NOT OLD."updated_at") AS changed;
END;

-- OrderedAuthor
DROP TRIGGER IF EXISTS OrderedAuthor_inserted;
CREATE TRIGGER OrderedAuthor_inserted AFTER INSERT ON OrderedAuthor WHEN enableTransactionLog() = 1
BEGIN
  INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType, device, dbRevision)
  VALUES (CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER) / 1000.0, 'OrderedAuthor', NEW.uuid, 0, device(), dbRevision());
END;
DROP TRIGGER IF EXISTS OrderedAuthor_deleted;
CREATE TRIGGER OrderedAuthor_deleted AFTER DELETE ON OrderedAuthor WHEN enableTransactionLog() = 1
BEGIN
  INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType, device, dbRevision)
  VALUES (CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER) / 1000.0, 'OrderedAuthor', OLD.uuid, 1, device(), dbRevision());
END;
DROP TRIGGER IF EXISTS OrderedAuthor_updated;
CREATE TRIGGER OrderedAuthor_updated AFTER UPDATE ON OrderedAuthor WHEN enableTransactionLog() = 1
BEGIN
  INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType, modColumn, modValue, device, dbRevision)
  SELECT CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER) / 1000.0, 'OrderedAuthor', NEW.uuid, 2, changed.name, changed.value, device(), dbRevision()
  FROM (SELECT NULL AS name, NULL AS value WHERE 0
    UNION ALL SELECT 'author_id', NEW."author_id" WHERE NEW."author_id" IS NOT OLD."author_id"
    UNION ALL SELECT 'created_at', NEW."created_at" WHERE NEW."created_at" IS NOT OLD."created_at"
    UNION ALL SELECT 'extensible_properties', NEW."extensible_properties" WHERE NEW."extensible_properties" IS NOT OLD."extensible_properties"
    UNION ALL SELECT 'is_primary', NEW."is_primary" WHERE NEW."is_primary" IS NOT OLD."is_primary"
    UNION ALL SELECT 'object_id', NEW."object_id" WHERE NEW."object_id" IS NOT OLD."object_id"
    UNION ALL SELECT 'priority', NEW."priority" WHERE NEW."priority" IS NOT OLD."priority"
    UNION ALL SELECT 'type', NEW."type" WHERE NEW."type" IS NOT OLD."type"
    UNION ALL SELECT 'updated_at', NEW."updated_at" WHERE NEW."updated_at" IS NOT OLD."updated_at") AS changed;
END;

-- NameVariant
DROP TRIGGER IF EXISTS NameVariant_inserted;
CREATE TRIGGER NameVariant_inserted AFTER INSERT ON NameVariant WHEN enableTransactionLog() = 1
BEGIN
  INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType, device, dbRevision)
  VALUES (CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER) / 1000.0, 'NameVariant', NEW.uuid, 0, device(), dbRevision());
END;
DROP TRIGGER IF EXISTS NameVariant_deleted;
CREATE TRIGGER NameVariant_deleted AFTER DELETE ON NameVariant WHEN enableTransactionLog() = 1
BEGIN
  INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType, device, dbRevision)
  VALUES (CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER) / 1000.0, 'NameVariant', OLD.uuid, 1, device(), dbRevision());
END;
DROP TRIGGER IF EXISTS NameVariant_updated;
CREATE TRIGGER NameVariant_updated AFTER UPDATE ON NameVariant WHEN enableTransactionLog() = 1
BEGIN
  INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType, modColumn, modValue, device, dbRevision)
  SELECT CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER) / 1000.0, 'NameVariant', NEW.uuid, 2, changed.name, changed.value, device(), dbRevision()
  FROM (SELECT NULL AS name, NULL AS value WHERE 0
    UNION ALL SELECT 'canonical_name', NEW."canonical_name" WHERE NEW."canonical_name" IS NOT OLD."canonical_name"
    UNION ALL SELECT 'created_at', NEW."created_at" WHERE NEW."created_at" IS NOT OLD."created_at"
    UNION ALL SELECT 'extensible_properties', NEW."extensible_properties" WHERE NEW."extensible_properties" IS NOT OLD."extensible_properties"
    UNION ALL SELECT 'name', NEW."name" WHERE NEW."name" IS NOT OLD."name"
    UNION ALL SELECT 'object_id', NEW."object_id" WHERE NEW."object_id" IS NOT OLD."object_id"
    UNION ALL SELECT 'preferred', NEW."preferred" WHERE NEW."preferred" IS NOT OLD."preferred"
    UNION ALL SELECT 'priority', NEW."priority" WHERE NEW."priority" IS NOT OLD."priority"
    UNION ALL SELECT 'type', NEW."type" WHERE NEW."type" IS NOT OLD."type"
    UNION ALL SELECT 'updated_at', NEW."updated_at" WHERE NEW."updated_at" IS NOT OLD."updated_at") AS changed;
END;

-- Keyword
DROP TRIGGER IF EXISTS Keyword_inserted;
CREATE TRIGGER Keyword_inserted AFTER INSERT ON Keyword WHEN enableTransactionLog() = 1
BEGIN
  INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType, device, dbRevision)
  VALUES (CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER) / 1000.0, 'Keyword', NEW.uuid, 0, device(), dbRevision());
END;
DROP TRIGGER IF EXISTS Keyword_deleted;
CREATE TRIGGER Keyword_deleted AFTER DELETE ON Keyword WHEN enableTransactionLog() = 1
BEGIN
  INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType, device, dbRevision)
  VALUES (CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER) / 1000.0, 'Keyword', OLD.uuid, 1, device(), dbRevision());
END;
DROP TRIGGER IF EXISTS Keyword_updated;
CREATE TRIGGER Keyword_updated AFTER UPDATE ON Keyword WHEN enableTransactionLog() = 1
BEGIN
  INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType, modColumn, modValue, device, dbRevision)
  SELECT CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER) / 1000.0, 'Keyword', NEW.uuid, 2, changed.name, changed.value, device(), dbRevision()
  FROM (SELECT NULL AS name, NULL AS value WHERE 0
    UNION ALL SELECT 'canonical_name', NEW."canonical_name" WHERE NEW."canonical_name" IS NOT OLD."canonical_name"
    UNION ALL SELECT 'created_at', NEW."created_at" WHERE NEW."created_at" IS NOT OLD."created_at"
    UNION ALL SELECT 'created_by', NEW."created_by" WHERE NEW."created_by" IS NOT OLD."created_by"
    UNION ALL SELECT 'extensible_properties', NEW."extensible_properties" WHERE NEW."extensible_properties" IS NOT OLD."extensible_properties"
    UNION ALL SELECT 'is_mine', NEW."is_mine" WHERE NEW."is_mine" IS NOT OLD."is_mine"
    UNION ALL SELECT 'name', NEW."name" WHERE NEW."name" IS NOT OLD."name"
    UNION ALL SELECT 'parent', NEW."parent" WHERE NEW."parent" IS NOT OLD."parent"
    UNION ALL SELECT 'publication_count', NEW."publication_count" WHERE NEW."publication_count" IS NOT OLD."publication_count"
    UNION ALL SELECT 'searchresult', NEW."searchresult" WHERE NEW."searchresult" IS NOT OLD."searchresult"
    UNION ALL SELECT 'type', NEW."type" WHERE NEW."type" IS NOT OLD."type"
    UNION ALL SELECT 'updated_at', NEW."updated_at" WHERE NEW."updated_at" IS NOT OLD."updated_at") AS changed;
END;

-- KeywordItem
DROP TRIGGER IF EXISTS KeywordItem_inserted;
CREATE TRIGGER KeywordItem_inserted AFTER INSERT ON KeywordItem WHEN enableTransactionLog() = 1
BEGIN
  INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType, device, dbRevision)
  VALUES (CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER) / 1000.0, 'KeywordItem', NEW.uuid, 0, device(), dbRevision());
END;
DROP TRIGGER IF EXISTS KeywordItem_deleted;
CREATE TRIGGER KeywordItem_deleted AFTER DELETE ON KeywordItem WHEN enableTransactionLog() = 1
BEGIN
  INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType, device, dbRevision)
  VALUES (CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER) / 1000.0, 'KeywordItem', OLD.uuid, 1, device(), dbRevision());
END;
DROP TRIGGER IF EXISTS KeywordItem_updated;
CREATE TRIGGER KeywordItem_updated AFTER UPDATE ON KeywordItem WHEN enableTransactionLog() = 1
BEGIN
  INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType, modColumn, modValue, device, dbRevision)
  SELECT CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER) / 1000.0, 'KeywordItem', NEW.uuid, 2, changed.name, changed.value, device(), dbRevision()
  FROM (SELECT NULL AS name, NULL AS value WHERE 0
    UNION ALL SELECT 'assigned_by', NEW."assigned_by" WHERE NEW."assigned_by" IS NOT OLD."assigned_by"
    UNION ALL SELECT 'created_at', NEW."created_at" WHERE NEW."created_at" IS NOT OLD."created_at"
    UNION ALL SELECT 'extensible_properties', NEW."extensible_properties" WHERE NEW."extensible_properties" IS NOT OLD."extensible_properties"
    UNION ALL SELECT 'keyword_id', NEW."keyword_id" WHERE NEW."keyword_id" IS NOT OLD."keyword_id"
    UNION ALL SELECT 'object_id', NEW."object_id" WHERE NEW."object_id" IS NOT OLD."object_id"
    UNION ALL SELECT 'priority', NEW."priority" WHERE NEW."priority" IS NOT OLD."priority"
    UNION ALL SELECT 'privacy_level', NEW."privacy_level" WHERE NEW."privacy_level" IS NOT OLD."privacy_level"
    UNION ALL SELECT 'type', NEW."type" WHERE NEW."type" IS NOT OLD."type"
    UNION ALL SELECT 'updated_at', NEW."updated_at" WHERE NEW."updated_at" IS NOT OLD."updated_at") AS changed;
END;

-- Collection
DROP TRIGGER IF EXISTS Collection_inserted;
CREATE TRIGGER Collection_inserted AFTER INSERT ON Collection WHEN enableTransactionLog() = 1
BEGIN
  INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType, device, dbRevision)
  VALUES (CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER) / 1000.0, 'Collection', NEW.uuid, 0, device(), dbRevision());
END;
DROP TRIGGER IF EXISTS Collection_deleted;
CREATE TRIGGER Collection_deleted AFTER DELETE ON Collection WHEN enableTransactionLog() = 1
BEGIN
  INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType, device, dbRevision)
  VALUES (CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER) / 1000.0, 'Collection', OLD.uuid, 1, device(), dbRevision());
END;
DROP TRIGGER IF EXISTS Collection_updated;
CREATE TRIGGER Collection_updated AFTER UPDATE ON Collection WHEN enableTransactionLog() = 1
BEGIN
  INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType, modColumn, modValue, device, dbRevision)
  SELECT CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER) / 1000.0, 'Collection', NEW.uuid, 2, changed.name, changed.value, device(), dbRevision()
  FROM (SELECT NULL AS name, NULL AS value WHERE 0
    UNION ALL SELECT 'collection_description', NEW."collection_description" WHERE NEW."collection_description" IS NOT OLD."collection_description"
    UNION ALL SELECT 'configuration', NEW."configuration" WHERE NEW."configuration" IS NOT OLD."configuration"
    UNION ALL SELECT 'created_at', NEW."created_at" WHERE NEW."created_at" IS NOT OLD."created_at"
    UNION ALL SELECT 'editable', NEW."editable" WHERE NEW."editable" IS NOT OLD."editable"
    UNION ALL SELECT 'extensible_properties', NEW."extensible_properties" WHERE NEW."extensible_properties" IS NOT OLD."extensible_properties"
    UNION ALL SELECT 'icon_name', NEW."icon_name" WHERE NEW."icon_name" IS NOT OLD."icon_name"
    UNION ALL SELECT 'name', NEW."name" WHERE NEW."name" IS NOT OLD."name"
    UNION ALL SELECT 'parent', NEW."parent" WHERE NEW."parent" IS NOT OLD."parent"
    UNION ALL SELECT 'priority', NEW."priority" WHERE NEW."priority" IS NOT OLD."priority"
    UNION ALL SELECT 'privacy_level', NEW."privacy_level" WHERE NEW."privacy_level" IS NOT OLD."privacy_level"
    UNION ALL SELECT 'type', NEW."type" WHERE NEW."type" IS NOT OLD."type"
    UNION ALL SELECT 'update_count', NEW."update_count" WHERE NEW."update_count" IS NOT OLD."update_count"
    UNION ALL SELECT 'updated_at', NEW."updated_at" WHERE NEW."updated_at" IS NOT OLD."updated_at") AS changed;
END;

-- CollectionItem
DROP TRIGGER IF EXISTS CollectionItem_inserted;
CREATE TRIGGER CollectionItem_inserted AFTER INSERT ON CollectionItem WHEN enableTransactionLog() = 1
BEGIN
  INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType, device, dbRevision)
  VALUES (CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER) / 1000.0, 'CollectionItem', NEW.uuid, 0, device(), dbRevision());
END;
DROP TRIGGER IF EXISTS CollectionItem_deleted;
CREATE TRIGGER CollectionItem_deleted AFTER DELETE ON CollectionItem WHEN enableTransactionLog() = 1
BEGIN
  INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType, device, dbRevision)
  VALUES (CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER) / 1000.0, 'CollectionItem', OLD.uuid, 1, device(), dbRevision());
END;
DROP TRIGGER IF EXISTS CollectionItem_updated;
CREATE TRIGGER CollectionItem_updated AFTER UPDATE ON CollectionItem WHEN enableTransactionLog() = 1
BEGIN
  INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType, modColumn, modValue, device, dbRevision)
  SELECT CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER) / 1000.0, 'CollectionItem', NEW.uuid, 2, changed.name, changed.value, device(), dbRevision()
  FROM (SELECT NULL AS name, NULL AS value WHERE 0
    UNION ALL SELECT 'collection', NEW."collection" WHERE NEW."collection" IS NOT OLD."collection"
    UNION ALL SELECT 'created_at', NEW."created_at" WHERE NEW."created_at" IS NOT OLD."created_at"
    UNION ALL SELECT 'extensible_properties', NEW."extensible_properties" WHERE NEW."extensible_properties" IS NOT OLD."extensible_properties"
    UNION ALL SELECT 'object_id', NEW."object_id" WHERE NEW."object_id" IS NOT OLD."object_id"
    UNION ALL SELECT 'priority', NEW."priority" WHERE NEW."priority" IS NOT OLD."priority"
    UNION ALL SELECT 'privacy_level', NEW."privacy_level" WHERE NEW."privacy_level" IS NOT OLD."privacy_level"
    UNION ALL SELECT 'type', NEW."type" WHERE NEW."type" IS NOT OLD."type"
    UNION ALL SELECT 'updated_at', NEW."updated_at" WHERE NEW."updated_at" IS NOT OLD."updated_at") AS changed;
END;

-- Citation
DROP TRIGGER IF EXISTS Citation_inserted;
CREATE TRIGGER Citation_inserted AFTER INSERT ON Citation WHEN enableTransactionLog() = 1
BEGIN
  INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType, device, dbRevision)
  VALUES (CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER) / 1000.0, 'Citation', NEW.uuid, 0, device(), dbRevision());
END;
DROP TRIGGER IF EXISTS Citation_deleted;
CREATE TRIGGER Citation_deleted AFTER DELETE ON Citation WHEN enableTransactionLog() = 1
BEGIN
  INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType, device, dbRevision)
  VALUES (CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER) / 1000.0, 'Citation', OLD.uuid, 1, device(), dbRevision());
END;
DROP TRIGGER IF EXISTS Citation_updated;
CREATE TRIGGER Citation_updated AFTER UPDATE ON Citation WHEN enableTransactionLog() = 1
BEGIN
  INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType, modColumn, modValue, device, dbRevision)
  SELECT CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER) / 1000.0, 'Citation', NEW.uuid, 2, changed.name, changed.value, device(), dbRevision()
  FROM (SELECT NULL AS name, NULL AS value WHERE 0
    UNION ALL SELECT 'citekey', NEW."citekey" WHERE NEW."citekey" IS NOT OLD."citekey"
    UNION ALL SELECT 'citekey_format', NEW."citekey_format" WHERE NEW."citekey_format" IS NOT OLD."citekey_format"
    UNION ALL SELECT 'created_at', NEW."created_at" WHERE NEW."created_at" IS NOT OLD."created_at"
    UNION ALL SELECT 'created_by', NEW."created_by" WHERE NEW."created_by" IS NOT OLD."created_by"
    UNION ALL SELECT 'extensible_properties', NEW."extensible_properties" WHERE NEW."extensible_properties" IS NOT OLD."extensible_properties"
    UNION ALL SELECT 'flagged', NEW."flagged" WHERE NEW."flagged" IS NOT OLD."flagged"
    UNION ALL SELECT 'is_mine', NEW."is_mine" WHERE NEW."is_mine" IS NOT OLD."is_mine"
    UNION ALL SELECT 'object_id', NEW."object_id" WHERE NEW."object_id" IS NOT OLD."object_id"
    UNION ALL SELECT 'priority', NEW."priority" WHERE NEW."priority" IS NOT OLD."priority"
    UNION ALL SELECT 'privacy_level', NEW."privacy_level" WHERE NEW."privacy_level" IS NOT OLD."privacy_level"
    UNION ALL SELECT 'type', NEW."type" WHERE NEW."type" IS NOT OLD."type"
    UNION ALL SELECT 'updated_at', NEW."updated_at" WHERE NEW."updated_at" IS NOT OLD."updated_at") AS changed;
END;

-- CitationItem
DROP TRIGGER IF EXISTS CitationItem_inserted;
CREATE TRIGGER CitationItem_inserted AFTER INSERT ON CitationItem WHEN enableTransactionLog() = 1
BEGIN
  INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType, device, dbRevision)
  VALUES (CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER) / 1000.0, 'CitationItem', NEW.uuid, 0, device(), dbRevision());
END;
DROP TRIGGER IF EXISTS CitationItem_deleted;
CREATE TRIGGER CitationItem_deleted AFTER DELETE ON CitationItem WHEN enableTransactionLog() = 1
BEGIN
  INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType, device, dbRevision)
  VALUES (CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER) / 1000.0, 'CitationItem', OLD.uuid, 1, device(), dbRevision());
END;
DROP TRIGGER IF EXISTS CitationItem_updated;
CREATE TRIGGER CitationItem_updated AFTER UPDATE ON CitationItem WHEN enableTransactionLog() = 1
BEGIN
  INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType, modColumn, modValue, device, dbRevision)
  SELECT CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER) / 1000.0, 'CitationItem', NEW.uuid, 2, changed.name, changed.value, device(), dbRevision()
  FROM (SELECT NULL AS name, NULL AS value WHERE 0
    UNION ALL SELECT 'citation', NEW."citation" WHERE NEW."citation" IS NOT OLD."citation"
    UNION ALL SELECT 'created_at', NEW."created_at" WHERE NEW."created_at" IS NOT OLD."created_at"
    UNION ALL SELECT 'extensible_properties', NEW."extensible_properties" WHERE NEW."extensible_properties" IS NOT OLD."extensible_properties"
    UNION ALL SELECT 'locator', NEW."locator" WHERE NEW."locator" IS NOT OLD."locator"
    UNION ALL SELECT 'locator_type', NEW."locator_type" WHERE NEW."locator_type" IS NOT OLD."locator_type"
    UNION ALL SELECT 'notes', NEW."notes" WHERE NEW."notes" IS NOT OLD."notes"
    UNION ALL SELECT 'object_id', NEW."object_id" WHERE NEW."object_id" IS NOT OLD."object_id"
    UNION ALL SELECT 'prefix', NEW."prefix" WHERE NEW."prefix" IS NOT OLD."prefix"
    UNION ALL SELECT 'priority', NEW."priority" WHERE NEW."priority" IS NOT OLD."priority"
    UNION ALL SELECT 'show_authors', NEW."show_authors" WHERE NEW."show_authors" IS NOT OLD."show_authors"
    UNION ALL SELECT 'suffix', NEW."suffix" WHERE NEW."suffix" IS NOT OLD."suffix"
    UNION ALL SELECT 'type', NEW."type" WHERE NEW."type" IS NOT OLD."type"
    UNION ALL SELECT 'updated_at', NEW."updated_at" WHERE NEW."updated_at" IS NOT OLD."updated_at") AS changed;
END;

-- Annotation
DROP TRIGGER IF EXISTS Annotation_inserted;
CREATE TRIGGER Annotation_inserted AFTER INSERT ON Annotation WHEN enableTransactionLog() = 1
BEGIN
  INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType, device, dbRevision)
  VALUES (CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER) / 1000.0, 'Annotation', NEW.uuid, 0, device(), dbRevision());
END;
DROP TRIGGER IF EXISTS Annotation_deleted;
CREATE TRIGGER Annotation_deleted AFTER DELETE ON Annotation WHEN enableTransactionLog() = 1
BEGIN
  INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType, device, dbRevision)
  VALUES (CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER) / 1000.0, 'Annotation', OLD.uuid, 1, device(), dbRevision());
END;
DROP TRIGGER IF EXISTS Annotation_updated;
CREATE TRIGGER Annotation_updated AFTER UPDATE ON Annotation WHEN enableTransactionLog() = 1
BEGIN
  INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType, modColumn, modValue, device, dbRevision)
  SELECT CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER) / 1000.0, 'Annotation', NEW.uuid, 2, changed.name, changed.value, device(), dbRevision()
  FROM (SELECT NULL AS name, NULL AS value WHERE 0
    UNION ALL SELECT 'color', NEW."color" WHERE NEW."color" IS NOT OLD."color"
    UNION ALL SELECT 'contents', NEW."contents" WHERE NEW."contents" IS NOT OLD."contents"
    UNION ALL SELECT 'created_at', NEW."created_at" WHERE NEW."created_at" IS NOT OLD."created_at"
    UNION ALL SELECT 'created_by', NEW."created_by" WHERE NEW."created_by" IS NOT OLD."created_by"
    UNION ALL SELECT 'dictionary', NEW."dictionary" WHERE NEW."dictionary" IS NOT OLD."dictionary"
    UNION ALL SELECT 'extensible_properties', NEW."extensible_properties" WHERE NEW."extensible_properties" IS NOT OLD."extensible_properties"
    UNION ALL SELECT 'external', NEW."external" WHERE NEW."external" IS NOT OLD."external"
    UNION ALL SELECT 'first_text_index', NEW."first_text_index" WHERE NEW."first_text_index" IS NOT OLD."first_text_index"
    UNION ALL SELECT 'flagged', NEW."flagged" WHERE NEW."flagged" IS NOT OLD."flagged"
    UNION ALL SELECT 'height', NEW."height" WHERE NEW."height" IS NOT OLD."height"
    UNION ALL SELECT 'hidden', NEW."hidden" WHERE NEW."hidden" IS NOT OLD."hidden"
    UNION ALL SELECT 'is_mine', NEW."is_mine" WHERE NEW."is_mine" IS NOT OLD."is_mine"
    UNION ALL SELECT 'left', NEW."left" WHERE NEW."left" IS NOT OLD."left"
    UNION ALL SELECT 'line_width', NEW."line_width" WHERE NEW."line_width" IS NOT OLD."line_width"
    UNION ALL SELECT 'lines_as_strings', NEW."lines_as_strings" WHERE NEW."lines_as_strings" IS NOT OLD."lines_as_strings"
    UNION ALL SELECT 'object_id', NEW."object_id" WHERE NEW."object_id" IS NOT OLD."object_id"
    UNION ALL SELECT 'page_nr', NEW."page_nr" WHERE NEW."page_nr" IS NOT OLD."page_nr"
    UNION ALL SELECT 'privacy_level', NEW."privacy_level" WHERE NEW."privacy_level" IS NOT OLD."privacy_level"
    UNION ALL SELECT 'rectangles', NEW."rectangles" WHERE NEW."rectangles" IS NOT OLD."rectangles"
    UNION ALL SELECT 'searchresult', NEW."searchresult" WHERE NEW."searchresult" IS NOT OLD."searchresult"
    UNION ALL SELECT 'text', NEW."text" WHERE NEW."text" IS NOT OLD."text"
    UNION ALL SELECT 'text_range_length', NEW."text_range_length" WHERE NEW."text_range_length" IS NOT OLD."text_range_length"
    UNION ALL SELECT 'top', NEW."top" WHERE NEW."top" IS NOT OLD."top"
    UNION ALL SELECT 'type', NEW."type" WHERE NEW."type" IS NOT OLD."type"
    UNION ALL SELECT 'updated_at', NEW."updated_at" WHERE NEW."updated_at" IS NOT OLD."updated_at"
    UNION ALL SELECT 'width', NEW."width" WHERE NEW."width" IS NOT OLD."width") AS changed;
END;

-- PDF
DROP TRIGGER IF EXISTS PDF_inserted;
CREATE TRIGGER PDF_inserted AFTER INSERT ON PDF WHEN enableTransactionLog() = 1
BEGIN
  INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType, device, dbRevision)
  VALUES (CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER) / 1000.0, 'PDF', NEW.uuid, 0, device(), dbRevision());
END;
DROP TRIGGER IF EXISTS PDF_deleted;
CREATE TRIGGER PDF_deleted AFTER DELETE ON PDF WHEN enableTransactionLog() = 1
BEGIN
  INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType, device, dbRevision)
  VALUES (CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER) / 1000.0, 'PDF', OLD.uuid, 1, device(), dbRevision());
END;
DROP TRIGGER IF EXISTS PDF_updated;
CREATE TRIGGER PDF_updated AFTER UPDATE ON PDF WHEN enableTransactionLog() = 1
BEGIN
  INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType, modColumn, modValue, device, dbRevision)
  SELECT CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER) / 1000.0, 'PDF', NEW.uuid, 2, changed.name, changed.value, device(), dbRevision()
  FROM (SELECT NULL AS name, NULL AS value WHERE 0
    UNION ALL SELECT 'caption', NEW."caption" WHERE NEW."caption" IS NOT OLD."caption"
    UNION ALL SELECT 'created_at', NEW."created_at" WHERE NEW."created_at" IS NOT OLD."created_at"
    UNION ALL SELECT 'extensible_properties', NEW."extensible_properties" WHERE NEW."extensible_properties" IS NOT OLD."extensible_properties"
    UNION ALL SELECT 'fingerprint', NEW."fingerprint" WHERE NEW."fingerprint" IS NOT OLD."fingerprint"
    UNION ALL SELECT 'is_alias', NEW."is_alias" WHERE NEW."is_alias" IS NOT OLD."is_alias"
    UNION ALL SELECT 'is_primary', NEW."is_primary" WHERE NEW."is_primary" IS NOT OLD."is_primary"
    UNION ALL SELECT 'md5', NEW."md5" WHERE NEW."md5" IS NOT OLD."md5"
    UNION ALL SELECT 'mime_type', NEW."mime_type" WHERE NEW."mime_type" IS NOT OLD."mime_type"
    UNION ALL SELECT 'missing', NEW."missing" WHERE NEW."missing" IS NOT OLD."missing"
    UNION ALL SELECT 'needs_ocr', NEW."needs_ocr" WHERE NEW."needs_ocr" IS NOT OLD."needs_ocr"
    UNION ALL SELECT 'object_id', NEW."object_id" WHERE NEW."object_id" IS NOT OLD."object_id"
    UNION ALL SELECT 'original_path', NEW."original_path" WHERE NEW."original_path" IS NOT OLD."original_path"
    UNION ALL SELECT 'pages', NEW."pages" WHERE NEW."pages" IS NOT OLD."pages"
    UNION ALL SELECT 'path', NEW."path" WHERE NEW."path" IS NOT OLD."path"
    UNION ALL SELECT 'privacy_level', NEW."privacy_level" WHERE NEW."privacy_level" IS NOT OLD."privacy_level"
    UNION ALL SELECT 'rotation', NEW."rotation" WHERE NEW."rotation" IS NOT OLD."rotation"
    UNION ALL SELECT 'searchresult', NEW."searchresult" WHERE NEW."searchresult" IS NOT OLD."searchresult"
    UNION ALL SELECT 'type', NEW."type" WHERE NEW."type" IS NOT OLD."type"
    UNION ALL SELECT 'updated_at', NEW."updated_at" WHERE NEW."updated_at" IS NOT OLD."updated_at"
    UNION ALL SELECT 'view_settings', NEW."view_settings" WHERE NEW."view_settings" IS NOT OLD."view_settings") AS changed;
END;

-- Bookmark
DROP TRIGGER IF EXISTS Bookmark_inserted;
CREATE TRIGGER Bookmark_inserted AFTER INSERT ON Bookmark WHEN enableTransactionLog() = 1
BEGIN
  INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType, device, dbRevision)
  VALUES (CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER) / 1000.0, 'Bookmark', NEW.uuid, 0, device(), dbRevision());
END;
DROP TRIGGER IF EXISTS Bookmark_deleted;
CREATE TRIGGER Bookmark_deleted AFTER DELETE ON Bookmark WHEN enableTransactionLog() = 1
BEGIN
  INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType, device, dbRevision)
  VALUES (CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER) / 1000.0, 'Bookmark', OLD.uuid, 1, device(), dbRevision());
END;
DROP TRIGGER IF EXISTS Bookmark_updated;
CREATE TRIGGER Bookmark_updated AFTER UPDATE ON Bookmark WHEN enableTransactionLog() = 1
BEGIN
  INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType, modColumn, modValue, device, dbRevision)
  SELECT CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER) / 1000.0, 'Bookmark', NEW.uuid, 2, changed.name, changed.value, device(), dbRevision()
  FROM (SELECT NULL AS name, NULL AS value WHERE 0
    UNION ALL SELECT 'created_at', NEW."created_at" WHERE NEW."created_at" IS NOT OLD."created_at"
    UNION ALL SELECT 'extensible_properties', NEW."extensible_properties" WHERE NEW."extensible_properties" IS NOT OLD."extensible_properties"
    UNION ALL SELECT 'page_nr', NEW."page_nr" WHERE NEW."page_nr" IS NOT OLD."page_nr"
    UNION ALL SELECT 'pdf_id', NEW."pdf_id" WHERE NEW."pdf_id" IS NOT OLD."pdf_id"
    UNION ALL SELECT 'position', NEW."position" WHERE NEW."position" IS NOT OLD."position"
    UNION ALL SELECT 'title', NEW."title" WHERE NEW."title" IS NOT OLD."title"
    UNION ALL SELECT 'type', NEW."type" WHERE NEW."type" IS NOT OLD."type"
    UNION ALL SELECT 'updated_at', NEW."updated_at" WHERE NEW."updated_at" IS NOT OLD."updated_at"
    UNION ALL SELECT 'zoomfactor', NEW."zoomfactor" WHERE NEW."zoomfactor" IS NOT OLD."zoomfactor") AS changed;
END;

-- Review
DROP TRIGGER IF EXISTS Review_inserted;
CREATE TRIGGER Review_inserted AFTER INSERT ON Review WHEN enableTransactionLog() = 1
BEGIN
  INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType, device, dbRevision)
  VALUES (CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER) / 1000.0, 'Review', NEW.uuid, 0, device(), dbRevision());
END;
DROP TRIGGER IF EXISTS Review_deleted;
CREATE TRIGGER Review_deleted AFTER DELETE ON Review WHEN enableTransactionLog() = 1
BEGIN
  INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType, device, dbRevision)
  VALUES (CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER) / 1000.0, 'Review', OLD.uuid, 1, device(), dbRevision());
END;
DROP TRIGGER IF EXISTS Review_updated;
CREATE TRIGGER Review_updated AFTER UPDATE ON Review WHEN enableTransactionLog() = 1
BEGIN
  INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType, modColumn, modValue, device, dbRevision)
  SELECT CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER) / 1000.0, 'Review', NEW.uuid, 2, changed.name, changed.value, device(), dbRevision()
  FROM (SELECT NULL AS name, NULL AS value WHERE 0
    UNION ALL SELECT 'comment', NEW."comment" WHERE NEW."comment" IS NOT OLD."comment"
    UNION ALL SELECT 'content', NEW."content" WHERE NEW."content" IS NOT OLD."content"
    UNION ALL SELECT 'created_at', NEW."created_at" WHERE NEW."created_at" IS NOT OLD."created_at"
    UNION ALL SELECT 'created_by', NEW."created_by" WHERE NEW."created_by" IS NOT OLD."created_by"
    UNION ALL SELECT 'extensible_properties', NEW."extensible_properties" WHERE NEW."extensible_properties" IS NOT OLD."extensible_properties"
    UNION ALL SELECT 'flagged', NEW."flagged" WHERE NEW."flagged" IS NOT OLD."flagged"
    UNION ALL SELECT 'is_mine', NEW."is_mine" WHERE NEW."is_mine" IS NOT OLD."is_mine"
    UNION ALL SELECT 'object_id', NEW."object_id" WHERE NEW."object_id" IS NOT OLD."object_id"
    UNION ALL SELECT 'parent', NEW."parent" WHERE NEW."parent" IS NOT OLD."parent"
    UNION ALL SELECT 'privacy_level', NEW."privacy_level" WHERE NEW."privacy_level" IS NOT OLD."privacy_level"
    UNION ALL SELECT 'rating', NEW."rating" WHERE NEW."rating" IS NOT OLD."rating"
    UNION ALL SELECT 'score', NEW."score" WHERE NEW."score" IS NOT OLD."score"
    UNION ALL SELECT 'searchresult', NEW."searchresult" WHERE NEW."searchresult" IS NOT OLD."searchresult"
    UNION ALL SELECT 'status', NEW."status" WHERE NEW."status" IS NOT OLD."status"
    UNION ALL SELECT 'type', NEW."type" WHERE NEW."type" IS NOT OLD."type"
    UNION ALL SELECT 'updated_at', NEW."updated_at" WHERE NEW."updated_at" IS NOT OLD."updated_at") AS changed;
END;

-- SyncEvent
DROP TRIGGER IF EXISTS SyncEvent_inserted;
CREATE TRIGGER SyncEvent_inserted AFTER INSERT ON SyncEvent WHEN enableTransactionLog() = 1
BEGIN
  INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType, device, dbRevision)
  VALUES (CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER) / 1000.0, 'SyncEvent', NEW.uuid, 0, device(), dbRevision());
END;
DROP TRIGGER IF EXISTS SyncEvent_deleted;
CREATE TRIGGER SyncEvent_deleted AFTER DELETE ON SyncEvent WHEN enableTransactionLog() = 1
BEGIN
  INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType, device, dbRevision)
  VALUES (CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER) / 1000.0, 'SyncEvent', OLD.uuid, 1, device(), dbRevision());
END;
DROP TRIGGER IF EXISTS SyncEvent_updated;
CREATE TRIGGER SyncEvent_updated AFTER UPDATE ON SyncEvent WHEN enableTransactionLog() = 1
BEGIN
  INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType, modColumn, modValue, device, dbRevision)
  SELECT CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER) / 1000.0, 'SyncEvent', NEW.uuid, 2, changed.name, changed.value, device(), dbRevision()
  FROM (SELECT NULL AS name, NULL AS value WHERE 0
    UNION ALL SELECT 'created_at', NEW."created_at" WHERE NEW."created_at" IS NOT OLD."created_at"
    UNION ALL SELECT 'details', NEW."details" WHERE NEW."details" IS NOT OLD."details"
    UNION ALL SELECT 'device_id', NEW."device_id" WHERE NEW."device_id" IS NOT OLD."device_id"
    UNION ALL SELECT 'extensible_properties', NEW."extensible_properties" WHERE NEW."extensible_properties" IS NOT OLD."extensible_properties"
    UNION ALL SELECT 'remote_id', NEW."remote_id" WHERE NEW."remote_id" IS NOT OLD."remote_id"
    UNION ALL SELECT 'source_id', NEW."source_id" WHERE NEW."source_id" IS NOT OLD."source_id"
    UNION ALL SELECT 'subtype', NEW."subtype" WHERE NEW."subtype" IS NOT OLD."subtype"
    UNION ALL SELECT 'type', NEW."type" WHERE NEW."type" IS NOT OLD."type"
    UNION ALL SELECT 'updated_at', NEW."updated_at" WHERE NEW."updated_at" IS NOT OLD."updated_at") AS changed;
END;

-- UsageEvent
DROP TRIGGER IF EXISTS UsageEvent_inserted;
CREATE TRIGGER UsageEvent_inserted AFTER INSERT ON UsageEvent WHEN enableTransactionLog() = 1
BEGIN
  INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType, device, dbRevision)
  VALUES (CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER) / 1000.0, 'UsageEvent', NEW.uuid, 0, device(), dbRevision());
END;
DROP TRIGGER IF EXISTS UsageEvent_deleted;
CREATE TRIGGER UsageEvent_deleted AFTER DELETE ON UsageEvent WHEN enableTransactionLog() = 1
BEGIN
  INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType, device, dbRevision)
  VALUES (CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER) / 1000.0, 'UsageEvent', OLD.uuid, 1, device(), dbRevision());
END;
DROP TRIGGER IF EXISTS UsageEvent_updated;
CREATE TRIGGER UsageEvent_updated AFTER UPDATE ON UsageEvent WHEN enableTransactionLog() = 1
BEGIN
  INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType, modColumn, modValue, device, dbRevision)
  SELECT CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER) / 1000.0, 'UsageEvent', NEW.uuid, 2, changed.name, changed.value, device(), dbRevision()
  FROM (SELECT NULL AS name, NULL AS value WHERE 0
    UNION ALL SELECT 'count', NEW."count" WHERE NEW."count" IS NOT OLD."count"
    UNION ALL SELECT 'created_at', NEW."created_at" WHERE NEW."created_at" IS NOT OLD."created_at"
    UNION ALL SELECT 'details', NEW."details" WHERE NEW."details" IS NOT OLD."details"
    UNION ALL SELECT 'device_id', NEW."device_id" WHERE NEW."device_id" IS NOT OLD."device_id"
    UNION ALL SELECT 'duration', NEW."duration" WHERE NEW."duration" IS NOT OLD."duration"
    UNION ALL SELECT 'ended_at', NEW."ended_at" WHERE NEW."ended_at" IS NOT OLD."ended_at"
    UNION ALL SELECT 'extensible_properties', NEW."extensible_properties" WHERE NEW."extensible_properties" IS NOT OLD."extensible_properties"
    UNION ALL SELECT 'subtype', NEW."subtype" WHERE NEW."subtype" IS NOT OLD."subtype"
    UNION ALL SELECT 'type', NEW."type" WHERE NEW."type" IS NOT OLD."type"
    UNION ALL SELECT 'updated_at', NEW."updated_at" WHERE NEW."updated_at" IS NOT OLD."updated_at") AS changed;
END;

-- CollaborativeProperty
DROP TRIGGER IF EXISTS CollaborativeProperty_inserted;
CREATE TRIGGER CollaborativeProperty_inserted AFTER INSERT ON CollaborativeProperty WHEN enableTransactionLog() = 1
BEGIN
  INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType, device, dbRevision)
  VALUES (CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER) / 1000.0, 'CollaborativeProperty', NEW.uuid, 0, device(), dbRevision());
END;
DROP TRIGGER IF EXISTS CollaborativeProperty_deleted;
CREATE TRIGGER CollaborativeProperty_deleted AFTER DELETE ON CollaborativeProperty WHEN enableTransactionLog() = 1
BEGIN
  INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType, device, dbRevision)
  VALUES (CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER) / 1000.0, 'CollaborativeProperty', OLD.uuid, 1, device(), dbRevision());
END;
DROP TRIGGER IF EXISTS CollaborativeProperty_updated;
CREATE TRIGGER CollaborativeProperty_updated AFTER UPDATE ON CollaborativeProperty WHEN enableTransactionLog() = 1
BEGIN
  INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType, modColumn, modValue, device, dbRevision)
  SELECT CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER) / 1000.0, 'CollaborativeProperty', NEW.uuid, 2, changed.name, changed.value, device(), dbRevision()
  FROM (SELECT NULL AS name, NULL AS value WHERE 0
    UNION ALL SELECT 'counter', NEW."counter" WHERE NEW."counter" IS NOT OLD."counter"
    UNION ALL SELECT 'created_at', NEW."created_at" WHERE NEW."created_at" IS NOT OLD."created_at"
    UNION ALL SELECT 'display_value', NEW."display_value" WHERE NEW."display_value" IS NOT OLD."display_value"
    UNION ALL SELECT 'extensible_properties', NEW."extensible_properties" WHERE NEW."extensible_properties" IS NOT OLD."extensible_properties"
    UNION ALL SELECT 'object_id', NEW."object_id" WHERE NEW."object_id" IS NOT OLD."object_id"
    UNION ALL SELECT 'property_key', NEW."property_key" WHERE NEW."property_key" IS NOT OLD."property_key"
    UNION ALL SELECT 'property_name', NEW."property_name" WHERE NEW."property_name" IS NOT OLD."property_name"
    UNION ALL SELECT 'type', NEW."type" WHERE NEW."type" IS NOT OLD."type"
    UNION ALL SELECT 'updated_at', NEW."updated_at" WHERE NEW."updated_at" IS NOT OLD."updated_at"
    UNION ALL SELECT 'value', NEW."value" WHERE NEW."value" IS NOT OLD."value"
    UNION ALL SELECT 'weight', NEW."weight" WHERE NEW."weight" IS NOT OLD."weight") AS changed;
END;

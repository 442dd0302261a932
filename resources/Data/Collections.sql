-- The stored collections every new library starts with. 1239045077.67295
-- stands for the creation time: the library store puts the time the library
-- is made in its place before it runs the script. Names are the keys the
-- source list translates. The identifiers are the same in every library, so a
-- built-in collection is one object wherever a library's records meet.
--
-- Dividers (type 999) head the source list's groups and are told apart by
-- their priority: 50 the user's research, 70 the sources, 100 the user's own
-- collections (the parent of every new collection).
INSERT INTO Collection (uuid, created_at, updated_at, type, name, icon_name, editable, priority, privacy_level, update_count) VALUES ('346F7D8F-5659-499E-B0D7-EE73396179C0', 1239045077.67295, 1239045077.67295, 999, 'MY RESEARCH', NULL, 0, 50, 0, 0);
INSERT INTO Collection (uuid, created_at, updated_at, type, name, icon_name, editable, priority, privacy_level, update_count) VALUES ('BE9FE031-D259-46D0-A80D-EAF6738A3074', 1239045077.67295, 1239045077.67295, 999, 'SOURCES', NULL, 0, 70, 0, 0);
INSERT INTO Collection (uuid, created_at, updated_at, type, name, icon_name, editable, priority, privacy_level, update_count) VALUES ('8258F4B7-E0FD-43DD-9B13-87DC74884673', 1239045077.67295, 1239045077.67295, 999, 'MY COLLECTIONS', NULL, 0, 100, 0, 0);
-- One root collection per publication kind; their priorities place them
-- after the sources divider and before the user's collections.
INSERT INTO Collection (uuid, created_at, updated_at, type, name, icon_name, editable, priority, privacy_level, update_count) VALUES ('27F4A0D8-F5B4-4043-B200-C686E7D840CA', 1239045077.67295, 1239045077.67295, 15, 'Articles', 'L-Source-Articles-N', 0, 71, 0, 0);
INSERT INTO Collection (uuid, created_at, updated_at, type, name, icon_name, editable, priority, privacy_level, update_count) VALUES ('76FE35D5-A7F5-4CB9-866C-5DFCAD34E94C', 1239045077.67295, 1239045077.67295, 20, 'Books', 'L-Source-Books-N', 0, 72, 0, 0);
INSERT INTO Collection (uuid, created_at, updated_at, type, name, icon_name, editable, priority, privacy_level, update_count) VALUES ('F8C2AA53-BC1A-45E5-8E17-EE455A4B1732', 1239045077.67295, 1239045077.67295, 110, 'Conferences', 'L-Source-Conferences-N', 0, 73, 0, 0);
INSERT INTO Collection (uuid, created_at, updated_at, type, name, icon_name, editable, priority, privacy_level, update_count) VALUES ('B4E880A3-81FA-4557-AE64-43365F062CAA', 1239045077.67295, 1239045077.67295, 115, 'Periodicals', 'L-Source-Periodicals-N', 0, 74, 0, 0);
INSERT INTO Collection (uuid, created_at, updated_at, type, name, icon_name, editable, priority, privacy_level, update_count) VALUES ('241C9BEE-4195-4C53-B273-4496FDC421F7', 1239045077.67295, 1239045077.67295, 35, 'Reports', 'L-Source-Reports-N', 0, 75, 0, 0);
INSERT INTO Collection (uuid, created_at, updated_at, type, name, icon_name, editable, priority, privacy_level, update_count) VALUES ('BD746613-B74B-4F37-A4A5-BB693A51C221', 1239045077.67295, 1239045077.67295, 30, 'Patents', 'L-Source-Patents-N', 0, 76, 0, 0);
INSERT INTO Collection (uuid, created_at, updated_at, type, name, icon_name, editable, priority, privacy_level, update_count) VALUES ('EE29C840-1DB7-4FE9-BD9E-AB98FA960C04', 1239045077.67295, 1239045077.67295, 25, 'Media', 'L-Source-Media-N', 0, 77, 0, 0);
INSERT INTO Collection (uuid, created_at, updated_at, type, name, icon_name, editable, priority, privacy_level, update_count) VALUES ('CD453B1B-BB9F-4E8E-ADFD-E4884F3F0F9E', 1239045077.67295, 1239045077.67295, 125, 'Websites', 'L-Source-Websites-N', 0, 78, 0, 0);

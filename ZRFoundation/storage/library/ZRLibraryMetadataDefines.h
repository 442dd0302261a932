#pragma once

#include <QString>

// Keys of the library metadata that more than one subsystem reads or writes.

// The library's global identifier (table Metadata).
inline const QString ZRLibraryGlobalIDKey = QStringLiteral("library_global_id");
// The identifier of the machine that created this database file (table
// LocalMetadata).
inline const QString ZRLibraryCreatorIDKey = QStringLiteral("db_creator_id");
inline const QString ZRLibraryNameKey = QStringLiteral("library_name");
inline const QString ZRLibrarySchemaVersionKey = QStringLiteral("schema_version");

// Settings of the companion application, kept in the library it works on.
inline const QString ZRQuotivaAppEnabledKey = QStringLiteral("quotivaapp_enabled");
inline const QString ZRQuotivaAppControlActivatesKey = QStringLiteral("quotivaapp_controlkey_activates");
// "<modifier-flag mask>-<virtual key code>".
inline const QString ZRQuotivaAppHotkeyKey = QStringLiteral("quotivaapp_hotkey");
inline const QString ZRQuotivaAppHotkeyActivatesKey = QStringLiteral("quotivaapp_hotkey_activates");
inline const QString ZRQuotivaAppShowStatusItemKey = QStringLiteral("quotivaapp_show_statusitem");

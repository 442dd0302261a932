/*
 * Keeps the scope entries and the selected tag behind one mutex, so that options can be changed
 * and read from different threads. The selection is stored as a tag, not as a position, and
 * enabling or disabling an entry does not move it; callers do that with selectFirstEnabledEntry().
 */
#include "ZRFoundation/export/ZRExportScopeChooser.h"

#include <QCoreApplication>

ZRExportScopeChooser::ZRExportScopeChooser()
    : m_entries({
          {ZRExportScopeSelectedPublications,
              QCoreApplication::translate("ZRExporter", "Selected Publications Only"), true},
          {ZRExportScopeSelectedCollections, QCoreApplication::translate("ZRExporter", "Selected Collection"), true},
          {ZRExportScopeEntireLibrary, QCoreApplication::translate("ZRExporter", "Entire Library"), true},
      })
{ }

QList<ZRExportScopeChooser::Entry> ZRExportScopeChooser::entries() const
{
    const std::lock_guard lock(m_mutex);
    return m_entries;
}

qint32 ZRExportScopeChooser::selectedTag() const
{
    const std::lock_guard lock(m_mutex);
    return m_selected;
}

void ZRExportScopeChooser::selectItemWithTag(qint32 tag)
{
    const std::lock_guard lock(m_mutex);
    // The loop only checks that the tag exists; a disabled entry can be selected as well.
    for (const Entry& entry : m_entries) {
        if (entry.tag == tag)
            m_selected = tag;
    }
}

bool ZRExportScopeChooser::isEntryEnabled(qint32 tag) const
{
    const std::lock_guard lock(m_mutex);
    for (const Entry& entry : m_entries) {
        if (entry.tag == tag)
            return entry.enabled;
    }
    // An unknown tag counts as disabled.
    return false;
}

void ZRExportScopeChooser::setEntryEnabled(qint32 tag, bool enabled)
{
    const std::lock_guard lock(m_mutex);
    for (Entry& entry : m_entries) {
        if (entry.tag == tag)
            entry.enabled = enabled;
    }
}

bool ZRExportScopeChooser::selectedEntryIsEnabled() const
{
    // No lock is taken here, since both calls lock the non-recursive mutex themselves.
    return isEntryEnabled(selectedTag());
}

void ZRExportScopeChooser::selectFirstEnabledEntry()
{
    const std::lock_guard lock(m_mutex);
    // Replaces even an enabled selection: with 0 disabled and 1 and 2 enabled, the result is 1.
    for (const Entry& entry : m_entries) {
        if (entry.enabled) {
            m_selected = entry.tag;
            return;
        }
    }
}

#pragma once

#include <QList>
#include <QString>

#include <mutex>

// The export scopes, shared by every exporter; their values are the tags of
// the scope chooser's entries and the stored "exporter_scope".
enum ZRExportScope : qint32 {
    ZRExportScopeSelectedPublications = 0,
    ZRExportScopeSelectedCollections = 1,
    ZRExportScopeEntireLibrary = 2,
};

// The scope chooser of an exporter's options: three entries in menu order
// (selected publications, selected collection, entire library), each with its
// tag and whether it may be chosen, and the one selected. The options view of
// the app layer shows it as a pop-up button.
class ZRExportScopeChooser {
public:
    struct Entry {
        qint32 tag;
        QString title;
        bool enabled;
    };

    ZRExportScopeChooser();

    QList<Entry> entries() const;
    qint32 selectedTag() const;
    // Selects the entry with the tag; an unknown tag changes nothing.
    void selectItemWithTag(qint32 tag);
    bool isEntryEnabled(qint32 tag) const;
    void setEntryEnabled(qint32 tag, bool enabled);
    bool selectedEntryIsEnabled() const;
    // The first enabled entry in menu order; with none enabled the selection
    // stays.
    void selectFirstEnabledEntry();

private:
    mutable std::mutex m_mutex;
    QList<Entry> m_entries;
    qint32 m_selected = ZRExportScopeSelectedPublications;
};

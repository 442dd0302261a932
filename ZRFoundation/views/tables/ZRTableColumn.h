#pragma once

#include "platform/ui/ZRCell.h"

#include <QHeaderView>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

// A list column as the library's tables describe it: built from a plain
// configuration dictionary (kept by the host with the rest of a table's
// settings) and giving back the short dictionary of what the user changes.
namespace zr::tables {

enum class ZRTableColumnType { Text, CheckBox, Label, Flagged, Rating, Ranking };
enum class ZRTableColumnFormatter { None, ComposedDate, ComposedDateYear, Date, DateTime, MediumDate };

struct ZRSortDescriptor {
    QString key;
    bool ascending = true;
    QString selector = QStringLiteral("compare:");
    bool operator==(const ZRSortDescriptor&) const = default;
};

struct ZRTableColumn {
    QString identifier;
    ZRTableColumnType type = ZRTableColumnType::Text;
    double width = 100;
    double minWidth = 60;
    double maxWidth = 1000;
    // Not resizable: Fixed; with the table only: Stretch; by the user: Interactive.
    QHeaderView::ResizeMode resizeMode = QHeaderView::Interactive;
    bool editable = false;
    bool hidden = false;
    Qt::Alignment alignment = Qt::AlignLeft;
    ZRTableColumnFormatter formatter = ZRTableColumnFormatter::None;
    QString placeholder;
    QString title;
    std::optional<ZRSortDescriptor> sortPrototype;

    // Never fails: absent or unknown values take their defaults.
    static ZRTableColumn fromConfigurationDictionary(const QVariantMap& dictionary);
    // identifier, width and hidden, nothing else.
    QVariantMap configurationDictionary() const;

    // The cell that draws the column's values; null for text columns, which
    // the view draws as vertically centred, tail-truncated text.
    std::unique_ptr<ZRCell> makeCell() const;
    // The text shown for a value of a text column, through its formatter; the
    // placeholder for an empty value.
    QString displayText(const QVariant& value) const;
};

// The comparison selectors a sort may name. A stored or pasted settings
// list may name any text: only registered names are kept, anything else
// becomes "compare:" (logged), so a sort never fails on an unknown name.
using ZRSortComparison = std::function<int(const QVariant& left, const QVariant& right)>;
QString resolvedSortSelector(const QString& name);
// The comparison of a resolved selector ("compare:" for any other name).
ZRSortComparison sortComparison(const QString& selector);
// The sort descriptors of a stored sort configuration and back.
QList<ZRSortDescriptor> sortDescriptorsFromConfiguration(const QVariantList& configuration);
QVariantList sortConfigurationFromDescriptors(const QList<ZRSortDescriptor>& descriptors);

} // namespace zr::tables

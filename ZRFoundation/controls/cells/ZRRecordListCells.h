#pragma once

#include "ZRFoundation/controls/cells/ZREditableTitleCell.h"

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>

#include <memory>

class ZRAuthor;
class ZRKeyword;
class ZRPublication;

// The rows of the source lists of sources, authors and keywords: an icon at
// the left, the record's name, and at the right end the number of its
// publications as plain grey digits, left out on a selected row. Heading
// rows (divider) draw no icon. A string value changes the title only.
// Titles are drawn as plain single lines cut at the tail.
class ZRRecordListCell : public ZREditableTitleCell {
public:
    // With a record the title as it stands; without one null.
    QVariant objectValue() const;
    virtual bool hasRecord() const = 0;

    qint64 publication_count() const { return m_publicationCount; }
    void setPublication_count(qint64 count) { m_publicationCount = count; }
    bool divider() const { return m_divider; }
    void setDivider(bool divider) { m_divider = divider; }
    bool isEditable() const { return m_editable; }
    void setEditable(bool editable) { m_editable = editable; }

    // Selected: bold p, white (with a dark shadow); otherwise p in the text colour.
    ZRTextAttributes currentTextAttributes() const override;
    // The count's look: p - 2, white 0.75.
    ZRTextAttributes countAttributes() const;

    void drawInterior(QPainter& painter, const QRectF& frame, const ZRCellState& state) override;
    // Where the last drawing put the icon, the count and the title (empty
    // rectangles for what it left out).
    QRectF lastIconRect() const { return m_lastIconRect; }
    QRectF lastCountRect() const { return m_lastCountRect; }
    QRectF lastTitleRect() const { return m_lastTitleRect; }

    QString accessibleText() const override;

protected:
    ZRRecordListCell() = default;
    ZRRecordListCell(const ZRRecordListCell&) = default;
    // Cells without a divider property draw their icon on every row.
    virtual bool drawsIconOnHeadings() const { return false; }
    // A string value: the title only.
    bool takeString(const QVariant& value);
    // A record's title: the cell's value and, when not null, the title text.
    void takeTitle(const QString& title);

private:
    qint64 m_publicationCount = 0;
    bool m_divider = false;
    bool m_editable = false;
    QRectF m_lastIconRect;
    QRectF m_lastCountRect;
    QRectF m_lastTitleRect;
};

// A container record (journal, book, proceedings, web site): its title,
// type icon and number of publications. The value is a
// std::shared_ptr<ZRPublication> (or of ZRManagedObject holding one).
class ZRSourcesCell : public ZRRecordListCell {
public:
    ZRSourcesCell() = default;
    std::unique_ptr<ZRCell> copy() const override;
    void setObjectValue(const QVariant& value) override;
    bool hasRecord() const override { return bool(m_publication); }
    std::shared_ptr<ZRPublication> publicationValue() const { return m_publication; }

protected:
    ZRSourcesCell(const ZRSourcesCell&) = default;

private:
    std::shared_ptr<ZRPublication> m_publication;
};

// An author: the standard name, the author icon and the number of
// publications. The value is a std::shared_ptr<ZRAuthor>.
class ZRAuthorCell : public ZRRecordListCell {
public:
    ZRAuthorCell() = default;
    std::unique_ptr<ZRCell> copy() const override;
    void setObjectValue(const QVariant& value) override;
    bool hasRecord() const override { return bool(m_author); }
    std::shared_ptr<ZRAuthor> authorValue() const { return m_author; }
    // The picture of author rows.
    inline static const QString authorIconName = QStringLiteral("L-Source-Author-N");

protected:
    ZRAuthorCell(const ZRAuthorCell&) = default;

private:
    std::shared_ptr<ZRAuthor> m_author;
};

// A keyword: its name only; the host sets the icon and the count. The value
// is a std::shared_ptr<ZRKeyword>. Keyword rows have no headings: the icon is
// always drawn.
class ZRKeywordCell : public ZRRecordListCell {
public:
    ZRKeywordCell() = default;
    std::unique_ptr<ZRCell> copy() const override;
    void setObjectValue(const QVariant& value) override;
    bool hasRecord() const override { return bool(m_keyword); }
    std::shared_ptr<ZRKeyword> keywordValue() const { return m_keyword; }

protected:
    ZRKeywordCell(const ZRKeywordCell&) = default;
    bool drawsIconOnHeadings() const override { return true; }

private:
    std::shared_ptr<ZRKeyword> m_keyword;
};

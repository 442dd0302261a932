#pragma once

#include "Quotiva/Sources/ZRListController.h"
#include "Quotiva/Sources/ZRListEnvironment.h"
#include "ZRFoundation/citations/styles/ZRPublicationStyle.h"
#include "ZRFoundation/manuscripts/engine/ZRAppHandler.h"
#include "tests/publications/PublicationsTestSupport.h"

#include <QStringList>

namespace zr::test::quotiva {

// A handler of a front application whose class name, capabilities,
// application and manuscript the test sets (the handler classes of other
// word processors are told apart by their class names).
class StandInHandler : public ZRAppHandler {
public:
    QString className = QStringLiteral("ZRStandInHandler");
    bool references = false;
    bool citations = false;
    bool info = false;
    bool formats = false;
    bool metadata = false;
    bool notes = false;
    bool unsaved = false;
    std::shared_ptr<ZRPublication> record;
    std::optional<ZRApplicationInfo> app = ZRApplicationInfo{
        QStringLiteral("/usr/bin/writer"), QStringLiteral("writer"), 4242, QStringLiteral("writer"), {}, {}};

    ZRAppHandlerClass appHandlerClass() const override
    {
        ZRAppHandlerClass made = ZRAppHandler::handlerClass();
        made.name = className;
        return made;
    }
    bool supportsInsertionOfFormattedReferences() const override { return references; }
    bool supportsInsertionOfCitations() const override { return citations; }
    bool supportsQueryOfManuscriptInfo() const override { return info; }
    bool supportsFormattingOfManuscript() const override { return formats; }
    bool supportsInsertionOfMetadata() const override { return metadata; }
    bool supportsInsertionOfCitenotes() const override { return notes; }
    bool supportsUnsavedDocuments() const override { return unsaved; }
    std::shared_ptr<ZRPublication> manuscript() const override { return record; }
    std::optional<ZRApplicationInfo> appDictionary() const override { return app; }
    // What the handler was asked to select in the document.
    QStringList selections;
    bool findAndSelectText(const QString& text, ZRCiteRange) override
    {
        selections.append(text);
        return true;
    }
};

// Styles looked up by identifier among a list; the first is the default.
class ListStyleSource : public ZRManuscriptStyleSource {
public:
    QList<std::shared_ptr<ZRPublicationStyle>> styles;
    std::shared_ptr<ZRPublicationStyle> defaultPublicationStyle() override
    {
        return styles.isEmpty() ? nullptr : styles.first();
    }
    std::shared_ptr<ZRPublicationStyle> publicationStyleForIdentifier(const QString& identifier) override
    {
        for (const auto& style : styles) {
            if (style->stylesheet_id() == identifier)
                return style;
        }
        return nullptr;
    }
    StyleList defaultStyles() override { return styles; }
    StyleList allStyles() override { return styles; }
};

// The styles the style source answers: every manuscript's style is `style`.
class FixedStyleSource : public ZRManuscriptStyleSource {
public:
    std::shared_ptr<ZRPublicationStyle> style;
    std::shared_ptr<ZRPublicationStyle> defaultPublicationStyle() override { return style; }
    std::shared_ptr<ZRPublicationStyle> publicationStyleForIdentifier(const QString&) override { return style; }
};

// A style record that is not stored, with a row identifier of its own.
inline std::shared_ptr<ZRPublicationStyle> styleRecord(qint64 row, const QString& title, qint32 subtype = 0)
{
    auto style = std::make_shared<ZRPublicationStyle>();
    style->setRowUID(row);
    style->setTitle(title);
    style->setSubtype(subtype);
    style->setStylesheet_id(QStringLiteral("http://example.org/styles/%1").arg(row));
    return style;
}

// The message and the second line of each row after the spacer, the second
// line after " | " when there is one.
inline QStringList rowTexts(const QList<std::shared_ptr<ZRQListItem>>& rows)
{
    QStringList texts;
    for (const auto& row : rows) {
        if (std::dynamic_pointer_cast<ZRSpacerItem>(row)) {
            texts.append(QStringLiteral("-"));
            continue;
        }
        const auto message = std::dynamic_pointer_cast<ZRMessageItem>(row);
        if (!message) {
            texts.append(QStringLiteral("?"));
            continue;
        }
        QString text = message->messageString();
        if (!message->extraMessageString().isEmpty())
            text += QStringLiteral(" | ") + message->extraMessageString();
        texts.append(text);
    }
    return texts;
}

// The named pictures that action rows ask for and that have no picture:
// their badges, and their images when `images` is set (an image that names a
// file, such as an application's desktop entry, is not a named picture).
inline QStringList undrawnPictures(const QList<std::shared_ptr<ZRQListItem>>& rows, bool images = false)
{
    QStringList missing;
    for (const auto& row : rows) {
        const auto action = std::dynamic_pointer_cast<ZRActionItem>(row);
        if (!action)
            continue;
        if (!action->actionBadgeName().isEmpty() && action->badge().isNull())
            missing.append(action->actionBadgeName());
        if (images && !action->actionImageName().contains(QLatin1Char('/')) && action->image().isNull())
            missing.append(action->actionImageName());
    }
    return missing;
}

// Gives the list's view a size, so that reloads lay its rows out (and rows
// can be selected).
inline void layOut(ZRListController& list)
{
    list.view()->resize(320, 400);
    list.listView()->resize(320, 400);
}

// The list environment with nothing of the desktop: no Alt key, no file
// manager, the host as "tomely".
inline ZRListEnvironment quietEnvironment()
{
    ZRListEnvironment environment;
    environment.optionKeyDown = [] { return false; };
    environment.fileManagerIdentifier = [] { return QStringLiteral("org.example.Files"); };
    environment.hostIdentifier = [] { return QStringLiteral("tomely"); };
    environment.libraryMetadataBool = [](const QString&) { return false; };
    environment.libraryMetadataInteger = [](const QString&) { return qint64(0); };
    return environment;
}

} // namespace zr::test::quotiva

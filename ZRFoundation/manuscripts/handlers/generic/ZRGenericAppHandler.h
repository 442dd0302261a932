#pragma once

#include "ZRFoundation/manuscripts/engine/ZRAppHandler.h"

#include <QVariantMap>

#include <optional>

// The fallback handler: the application of the front window, asked anew at
// every call, served by the base primitives alone. Which applications it
// offers which features to comes from the support table, the property list
// "AppSupportInformation" of the program's resources: under each capability's
// name with its first letter upper-cased ("SupportsInsertionOfCitations") a
// list of application identifiers. A stronger capability implies the weaker
// ones (formatting, then querying, then citations, then formatted
// references); without a table every capability is off.
class ZRGenericAppHandler : public ZRAppHandler {
public:
    static ZRAppHandlerClass handlerClass();
    ZRAppHandlerClass appHandlerClass() const override { return handlerClass(); }
    std::optional<ZRApplicationInfo> appDictionary() const override;

    // The support table, read once per process; none when the file is
    // missing or is no dictionary.
    static std::optional<QVariantMap> appSupportInformation();
    // Reads the table from another file at the next ask (empty: the
    // resources' own).
    static void setAppSupportInformationFile(const QString& path);

    bool supportsInsertionOfFormattedReferences() const override;
    bool supportsInsertionOfCitations() const override;
    bool supportsQueryOfManuscriptInfo() const override;
    bool supportsFormattingOfManuscript() const override;

private:
    // Whether the front application is listed under the key made from the
    // asking capability's name.
    bool listedFor(const char* capabilityName) const;
};

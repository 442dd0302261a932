#pragma once

// The library of the volume benchmarks: publications by 400 authors over 70
// years, each with one attached file, filed by the file controller.

#include "ZRFoundation/controllers/authors/ZRAuthorsController.h"
#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/files/library/ZRFileController.h"
#include "ZRFoundation/foundation/NameParsing.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"

#include <QDir>
#include <QString>

#include <functional>

namespace bench {

// `count` publications in the default library; `writeFile` writes the i-th
// attached file at the path given (NO stops the filling). The naming syntax
// is read first, so the library's settings must be made before.
inline bool fillVolumeBenchLibrary(
    const QString& folder, int count, const std::function<bool(int index, const QString& path)>& writeFile)
{
    const auto files = ZRFileController::sharedInstance();
    files->loadNamingSyntax();
    const auto publications = ZRPublicationsController::sharedPublicationsController();
    const auto authors = ZRAuthorsController::sharedAuthorsController();
    const auto records = ZRPDFsController::sharedPDFsController();
    QList<std::shared_ptr<ZRAuthor>> people;
    for (int i = 0; i < 400; ++i)
        people.append(authors->newAuthorWithNameComponents(zr::parsedName(QStringLiteral("Author%1, A").arg(i)), 0, false));
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        auto made = publications->newPublicationOfType(400, 400, false);
        // A library that cannot store (a full disk) makes nothing.
        if (!made)
            return false;
        made->setTitle(QStringLiteral("On the Shape of Things, Part %1").arg(i));
        made->setYear(QString::number(1950 + i % 70));
        made->save();
        publications->addAuthor(people.at(i % people.size()), 0, made);
        const QString path = QDir(folder).filePath(QStringLiteral("%1.pdf").arg(i));
        if (!writeFile(i, path))
            return false;
        auto record = records->newPDFWithOriginalPath(path, true);
        if (!record)
            return false;
        record->setIs_primary(true);
        if (auto added = publications->addPDF(record, made))
            files->updatePDF(*added, path);
    }
    return true;
}

} // namespace bench

#pragma once

#include <QList>
#include <QString>

#include <memory>

class ZRPDF;
class ZRPublicationProtocol;

// What the attached-file export needs of the services around it: a
// publication's files, the library's file names, and PDFs written with the
// library's annotations. The base class answers as a bare export would:
// - the files are the publication record's own primary and supplemental
//   files (a publication that is not a stored record has none);
// - there is no library naming rule here: every file keeps its own name;
// - no PDF can be written with annotations: the export falls back to a plain
//   copy and a warning.
// Until something else is installed (setShared), `shared()` answers with the
// library's own services: names from the shared file controller's naming
// rule, PDFs written with their annotations.
class ZRExportFileServices {
public:
    virtual ~ZRExportFileServices() = default;

    // The primary file followed by the supplemental files.
    virtual QList<std::shared_ptr<ZRPDF>> pdfAndSupplementalFiles(const ZRPublicationProtocol& publication) const;
    // The name the library's naming rule gives the file, made unique in the
    // folder; null when there is no rule to apply.
    virtual QString virtualFilename(const ZRPDF& file, const QString& folder) const;
    // Writes the PDF with the library's annotations (its page rotations
    // applied, a removed first page left out) to the path, replacing what is
    // there; false when it could not.
    virtual bool writePDFWithAnnotations(const ZRPDF& file, const QString& path) const;

    static std::shared_ptr<const ZRExportFileServices> shared();
    // Null puts the defaults back.
    static void setShared(std::shared_ptr<const ZRExportFileServices> services);
};

#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <mutex>

// The styles that come with the program, described by the resource
// "Styles/Manifest.json":
//
//     {"version": 20230209,
//      "package": "/usr/share/citation-style-language/styles",
//      "default": ["apa.csl", "chicago-author-date.csl", ...]}
//
// "version" is the style set's version (the styles package's date);
// "package" is the folder the style files are read from, in place, with its
// subfolders (a relative path counts from the manifest's folder); "default"
// names the files of the short list, the built-in "Default" set. Every other
// style file of the package is in the "Additional" set. Both sets are flat: a
// file is found by its name alone, whichever subfolder of the package holds
// it (the first one met in name order wins when two share a name).
//
// Reading the package in place, instead of copying its ten thousand files into
// the resources, keeps building fast; the listing is made once per manifest.
class ZRBuiltinStyles {
public:
    enum class Set { Default, Additional };

    // The shared instance of the manifest in the resources bundle, or of the
    // path given with setManifestPath (tests; empty goes back to the bundle).
    static ZRBuiltinStyles& shared();
    static void setManifestPath(const QString& path);

    // The manifest's path; empty when the resources have none.
    QString manifestPath() const;
    // The manifest's "version"; 0 when it cannot be read.
    qint64 version();
    // The style files of the set, those of the package's top folder first,
    // each group in name order.
    QStringList filePaths(Set set);
    // The path of the named file in the set; empty for none.
    QString pathForFileName(const QString& name, Set set);
    // Whether the package folder exists.
    bool hasPackage();

    // A style file: extension (lower-cased) "txt", "csl" or "xml".
    static bool isStyleFileName(const QString& name);

private:
    struct Listing {
        QString manifestPath;
        qint64 version = 0;
        bool hasPackage = false;
        QHash<QString, QString> defaultFiles;
        QHash<QString, QString> additionalFiles;
    };
    // The listing of the current manifest, made when the manifest changed.
    const Listing& listing();

    std::mutex m_lock;
    Listing m_listing;
    bool m_listed = false;
};

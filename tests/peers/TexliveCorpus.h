#pragma once

#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace zr::test::corpus {

// The texlive BibTeX corpus: every .bib file of Debian's texlive-bibtex-extra,
// texlive-base and texlive-latex-base but the glossary examples of bib2gls,
// which are no bibliographies. Empty when the packages are not installed.
inline QStringList texliveCorpusFiles()
{
    QProcess dpkg;
    dpkg.start(QStringLiteral("dpkg"), {QStringLiteral("-L"), QStringLiteral("texlive-bibtex-extra"),
                                           QStringLiteral("texlive-base"), QStringLiteral("texlive-latex-base")});
    if (!dpkg.waitForFinished(60000) || dpkg.exitCode() != 0)
        return {};
    QStringList files;
    for (const QString& line : QString::fromUtf8(dpkg.readAllStandardOutput()).split(u'\n')) {
        if (line.endsWith(QLatin1String(".bib")) && !line.contains(QLatin1String("bib2gls")) && QFileInfo(line).isFile())
            files.append(line);
    }
    return files;
}

} // namespace zr::test::corpus

// Another client of a running office, as a person typing: it connects over
// its own bridge and writes text at a position of the main text of the open
// document with the URL. Arguments: pipe name, document URL, position, text.
#include "platform/office/ZROffice.h"

#include <QCoreApplication>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 5) {
        std::fprintf(stderr, "usage: %s pipe url position text\n", argv[0]);
        return 2;
    }
    QString error;
    const auto office = ZROfficeConnection::connect(arguments.at(1), 50, &error);
    if (!office) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const auto document = office->documentWithURL(QUrl(arguments.at(2)));
    const bool written = document && document->insertText(arguments.at(3).toLongLong(), arguments.at(4));
    // The bridge's threads may still run: leave without tearing down the
    // UNO environment under them.
    std::fflush(nullptr);
    _exit(written ? 0 : 1);
}

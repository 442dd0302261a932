// Prints the universal citation keys of publications made from the lines of
// standard input, so that a script can check them against independent CRC-32
// and base64 implementations. Each line is "doi", "title" or "uuid", a tab and
// the value; each answer is the kind, the text the key was made from (the
// canonical title for a title) and the key, separated by tabs. Every key is
// made with the key base "Base" and the year 2013 (none for the uuid key).

#include "ZRFoundation/model/publication/ZRPublication.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QTextStream in(stdin);
    QTextStream out(stdout);
    int failures = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        if (tab < 0)
            continue;
        const QString kind = line.left(tab);
        const QString text = line.mid(tab + 1);
        std::shared_ptr<ZRPublication> publication = kind == QLatin1String("uuid")
            ? ZRManagedObject::newObject<ZRPublication>(nullptr, nullptr, text)
            : ZRPublication::temporaryPublication();
        publication->setCitekey_base(QStringLiteral("Base"));
        QString source = text;
        QString key;
        if (kind == QLatin1String("doi")) {
            publication->setYear(QStringLiteral("2013"));
            publication->setDoi(text);
            key = publication->universalCitekeyFromDOI();
        } else if (kind == QLatin1String("title")) {
            publication->setYear(QStringLiteral("2013"));
            publication->setTitle(text);
            source = publication->canonical_title();
            key = publication->universalCitekeyFromTitle();
        } else if (kind == QLatin1String("uuid")) {
            key = publication->universalCitekeyFromUUID();
        } else {
            ++failures;
            continue;
        }
        out << kind << '\t' << source << '\t' << key << '\n';
    }
    out.flush();
    return failures == 0 ? 0 : 1;
}

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

// One entry as btparse hands it over, before any decoding: bytes as they
// stood in the input after btparse's string processing. The texts are views
// into the reader's buffer, valid while the entry is handled; a null view is
// a text btparse did not give. The fields are those of a regular entry, or
// the names and texts of a string definition's macros.
struct ZRBtparseField {
    QByteArrayView name;
    QByteArrayView value;
    int line = 0;
};

struct ZRBtparseEntry {
    bool parsed = false;
    int line = 0;
    int metatype = 0;
    QByteArrayView type;
    QByteArrayView key;
    // The text of a comment entry.
    QByteArrayView text;
    QList<ZRBtparseField> fields;
};

// An entry btparse gave up on, and that could not be read another way: the
// line where it starts and its key as written (empty when it has none).
struct ZRBtparseSkippedEntry {
    int line = 0;
    QByteArray key;
    bool operator==(const ZRBtparseSkippedEntry&) const = default;
};

struct ZRBtparseResult {
    // The line of the last entry handed over, 0 before the first.
    int lastLine = 0;
    // Whether the last call to bt_parse_entry reported success.
    bool lastStatusParsed = true;
    // False when the reading stopped before the end of the input: the
    // reading program ended and did not say on which entry btparse gave up,
    // or it ran out of time or wrote more than its limit. The entries before
    // that point are kept.
    bool completed = true;
    // False when the reading program could not be found or started.
    bool started = true;
    // btparse ends the reading program on some entries (its stacks overflow
    // on an entry of about a hundred fields, it aborts on some malformed
    // ones): such an entry is read again with its fields split into entries
    // of a few fields each and handed on whole, and the reading goes on after
    // it. The entries that could not be read so are these, in input order.
    QList<ZRBtparseSkippedEntry> skipped;
    // btparse's own messages, one a line: "[file, ]line N, <kind>: <text>".
    QByteArray messages;
};

// Runs btparse over BibTeX bytes, with the string options and month macros
// of zrPrepareBtparse (ZRBtparseRecords.h). `fileName` is the path btparse
// names in its messages (empty for text that is no file).
//
// btparse keeps its state in globals, ends its process on some malformed
// inputs and exports names that clash with libxml2's, so it runs in a program
// of its own, tomely-btparse, started without a shell for the one reading
// with the bytes as its standard input; it hands the entries back as it reads
// them, within a time and size bound that grow with the input, and each is
// given to `onEntry`, in input order on the parser queue, while the program
// reads on. Whatever
// btparse does there, this process goes on. Readings are serialised on one
// queue, "bibtex.parser.queue".
using ZRBtparseEntryHandler = std::function<void(const ZRBtparseEntry&)>;
ZRBtparseResult zrReadWithBtparse(const QByteArray& bytes, const QByteArray& fileName,
                                  const ZRBtparseEntryHandler& onEntry);

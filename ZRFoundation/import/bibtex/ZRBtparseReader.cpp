#include "ZRFoundation/import/bibtex/ZRBtparseReader.h"

#include "ZRFoundation/import/bibtex/ZRBtparseRecords.h"
#include "ZRFoundation/foundation/HelperPrograms.h"
#include "platform/dispatch/ZRDispatch.h"

#include <btparse.h>

#include <QDir>
#include <QMap>
#include <QRegularExpression>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// A hostile file can make btparse write a message per byte; what is kept of
// them is bounded.
constexpr qsizetype ZRMaximumMessageBytes = 1 << 20;
// The records hold each field's text once more than the input, expanded by
// macros: more than this is taken as a runaway expansion and stopped.
constexpr qsizetype ZRRecordBytesAllowance = qsizetype(256) << 20;
constexpr qsizetype ZRRecordBytesPerInputByte = 4;
// btparse reads megabytes in well under a second; a reading that takes longer
// than this is stopped.
constexpr std::chrono::milliseconds ZRReadingTimeAllowance{10'000};
constexpr std::chrono::milliseconds ZRReadingTimePerMegabyte{1'000};

const char* const ZRBtparseProgramName = "tomely-btparse";

// One output of the reading program, read into a buffer of its own up to a
// limit; what passes the limit is read and dropped.
struct Output {
    int fd = -1;
    qsizetype limit = 0;
    QByteArray bytes;
    qsizetype size = 0;
    bool overflowed = false;

    // False at the end of the output.
    bool readSome()
    {
        if (bytes.size() - size < (1 << 16))
            bytes.resize(std::min(std::max<qsizetype>(bytes.size() * 2, 1 << 16), limit + (1 << 16)));
        const ssize_t n = ::read(fd, bytes.data() + size, size_t(bytes.size() - size));
        if (n < 0)
            return errno == EINTR || errno == EAGAIN;
        if (n == 0)
            return false;
        size = std::min(size + qsizetype(n), limit);
        overflowed = overflowed || size == limit;
        return true;
    }
    QByteArray take()
    {
        bytes.resize(size);
        return std::move(bytes);
    }
};

class RecordReader {
public:
    RecordReader(const char* data, qsizetype size)
        : m_data(data)
        , m_size(size)
    { }

    qsizetype position() const { return m_at; }

    bool byte(char& value)
    {
        if (m_at >= m_size)
            return false;
        value = m_data[m_at++];
        return true;
    }
    bool number(quint32& value)
    {
        if (m_size - m_at < qsizetype(sizeof value))
            return false;
        std::memcpy(&value, m_data + m_at, sizeof value);
        m_at += sizeof value;
        return true;
    }
    bool text(QByteArrayView& value)
    {
        quint32 length = 0;
        if (!number(length))
            return false;
        if (length == ZR_BTPARSE_ABSENT) {
            value = QByteArrayView();
            return true;
        }
        if (m_size - m_at < qsizetype(length))
            return false;
        // A present text is never a null view, even when it is empty.
        value = QByteArrayView(m_data + m_at, qsizetype(length));
        m_at += length;
        return true;
    }

private:
    const char* m_data;
    qsizetype m_size;
    qsizetype m_at = 0;
};

bool readEntry(RecordReader& in, ZRBtparseEntry& entry)
{
    char parsed = 0;
    char metatype = 0;
    quint32 line = 0;
    if (!in.byte(parsed) || !in.number(line) || !in.byte(metatype) || !in.text(entry.type) || !in.text(entry.key)
        || !in.text(entry.text))
        return false;
    entry.parsed = parsed != 0;
    entry.line = int(line);
    entry.metatype = metatype;
    for (;;) {
        char more = 0;
        if (!in.byte(more))
            return false;
        if (!more)
            return true;
        ZRBtparseField field;
        quint32 fieldLine = 0;
        if (!in.number(fieldLine) || !in.text(field.name) || !in.text(field.value))
            return false;
        field.line = int(fieldLine);
        entry.fields.append(field);
    }
}

// What one run of the reading program came to.
struct Run {
    bool started = true;
    // The end record came: btparse read to the end of its input.
    bool ended = false;
    // btparse ended the program while it read the entry after those handed on.
    bool gaveUp = false;
    bool lastStatusParsed = true;
    // The program ended in time, of itself, with success, and wrote only
    // records within their limit.
    bool clean = false;
    QByteArray messages;
};

// The records as they come from the program: each whole entry is handed on
// at once, while the program reads the next ones, and only the bytes of an
// entry not yet whole are kept.
class RecordStream {
public:
    RecordStream(int fd, qsizetype limit, const ZRBtparseEntryHandler& onEntry, Run& result)
        : m_fd(fd)
        , m_limit(limit)
        , m_onEntry(onEntry)
        , m_result(result)
    { }

    int fd() const { return m_fd; }
    // Whether the program wrote more than its limit or what is no record.
    bool failed() const { return m_failed; }

    // False at the end of the output.
    bool readSome()
    {
        if (m_pending.size() - m_used < (1 << 16))
            m_pending.resize(std::max<qsizetype>(m_pending.size() * 2, 1 << 20));
        const ssize_t n = ::read(m_fd, m_pending.data() + m_used, size_t(m_pending.size() - m_used));
        if (n < 0)
            return errno == EINTR || errno == EAGAIN;
        if (n == 0)
            return false;
        m_used += n;
        m_total += n;
        m_failed = m_failed || m_total > m_limit;
        if (!m_failed && !m_ended)
            handOnWholeRecords();
        return true;
    }

private:
    void handOnWholeRecords()
    {
        RecordReader in(m_pending.constData(), m_used);
        qsizetype whole = 0;
        char record = 0;
        while (in.byte(record)) {
            if (record == ZR_BTPARSE_END_RECORD) {
                char status = 0;
                if (!in.byte(status))
                    break;
                m_result.ended = true;
                m_result.lastStatusParsed = status != 0;
                m_ended = true;
            } else if (record == ZR_BTPARSE_GAVE_UP_RECORD) {
                m_result.gaveUp = true;
                m_ended = true;
            } else if (record == ZR_BTPARSE_ENTRY_RECORD) {
                ZRBtparseEntry entry;
                if (!readEntry(in, entry))
                    break;
                m_onEntry(entry);
            } else {
                m_failed = true;
            }
            whole = in.position();
            if (m_ended || m_failed)
                break;
        }
        std::memmove(m_pending.data(), m_pending.constData() + whole, size_t(m_used - whole));
        m_used -= whole;
    }

    int m_fd;
    qsizetype m_limit;
    const ZRBtparseEntryHandler& m_onEntry;
    Run& m_result;
    QByteArray m_pending;
    qsizetype m_used = 0;
    qsizetype m_total = 0;
    bool m_ended = false;
    bool m_failed = false;
};

const ZRDispatchQueue& parserQueue()
{
    static const ZRDispatchQueue queue = zr_dispatch_queue_create(QStringLiteral("bibtex.parser.queue"), 0);
    return queue;
}

// The reading program found among the framework's helper programs.
QByteArray installedProgramPath()
{
    return QFile::encodeName(zr::installedHelperProgramPath(QString::fromLatin1(ZRBtparseProgramName)));
}

// The reading program: TOMELY_BTPARSE_HELPER when set (tests point it
// elsewhere), else the installed one.
QByteArray programPath()
{
    const QByteArray chosen = qgetenv("TOMELY_BTPARSE_HELPER");
    if (!chosen.isEmpty())
        return chosen;
    // Where the library was loaded from does not change while it runs: the
    // program found beside it is looked for once.
    static const QByteArray installed = installedProgramPath();
    return installed.isEmpty() ? installedProgramPath() : installed;
}

// Descriptors closed when they go out of scope.
struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    explicit Descriptor(int value)
        : fd(value)
    { }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }
    void reset()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

// The input in a file in memory, read from its start as the program's
// standard input: no pipe to feed, no thread, no SIGPIPE.
int inputFile(const QByteArray& bytes)
{
    const int fd = ::memfd_create("bibtex-input", MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            return -1;
        }
        written += n;
    }
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Starts the program on the input, its argument vector the program and the
// file name; no shell. Answers its process id, or -1.
pid_t startProgram(const QByteArray& program, const QByteArray& fileName, int input, int records, int messages)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, records, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, messages, STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    // Signals blocked or ignored here (dispatch threads block some) would be
    // inherited; the program starts with the defaults.
    sigset_t none;
    sigset_t defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    QList<char*> arguments{const_cast<char*>(program.constData())};
    if (!fileName.isEmpty())
        arguments.append(const_cast<char*>(fileName.constData()));
    arguments.append(nullptr);
    pid_t child = -1;
    if (::posix_spawn(&child, program.constData(), &actions, &attributes, arguments.data(), environ) != 0)
        child = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

// Reads both outputs of the program until it closes them, at most until the
// deadline; answers whether it got to the end in time and wrote only records
// within their limit.
bool collectOutputs(RecordStream& records, Output& messages, std::chrono::steady_clock::time_point deadline)
{
    pollfd polled[2] = {{records.fd(), POLLIN, 0}, {messages.fd, POLLIN, 0}};
    while (polled[0].fd >= 0 || polled[1].fd >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        const int ready = ::poll(polled, 2, int(std::min<qint64>(left.count(), 1'000)));
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready <= 0)
            continue;
        if (polled[0].fd >= 0 && polled[0].revents && !records.readSome())
            polled[0].fd = -1;
        if (polled[1].fd >= 0 && polled[1].revents && !messages.readSome())
            polled[1].fd = -1;
        if (records.failed())
            return false;
    }
    return true;
}

// Runs the reading program over the bytes, until the deadline; fills in what
// the run came to.
void runProgram(const QByteArray& bytes, const QByteArray& fileName, const ZRBtparseEntryHandler& onEntry,
                std::chrono::steady_clock::time_point deadline, Run& result)
{
    const QByteArray program = programPath();
    Descriptor input(inputFile(bytes));
    int recordPipe[2];
    int messagePipe[2];
    if (program.isEmpty() || input.fd < 0 || ::pipe2(recordPipe, O_CLOEXEC) != 0) {
        result.started = false;
        return;
    }
    Descriptor recordsIn(recordPipe[0]);
    Descriptor recordsOut(recordPipe[1]);
    if (::pipe2(messagePipe, O_CLOEXEC) != 0) {
        result.started = false;
        return;
    }
    Descriptor messagesIn(messagePipe[0]);
    Descriptor messagesOut(messagePipe[1]);
    const pid_t child = startProgram(program, fileName, input.fd, recordsOut.fd, messagesOut.fd);
    input.reset();
    recordsOut.reset();
    messagesOut.reset();
    if (child < 0) {
        result.started = false;
        return;
    }
    // The pipe holds one of the program's blocks of records (where the
    // system allows).
    ::fcntl(recordsIn.fd, F_SETPIPE_SZ, 1 << 20);
    RecordStream records(recordsIn.fd, ZRRecordBytesAllowance + ZRRecordBytesPerInputByte * bytes.size(), onEntry,
                         result);
    Output messages{messagesIn.fd, ZRMaximumMessageBytes};
    const bool finished = collectOutputs(records, messages, deadline);
    if (!finished)
        ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    result.messages = messages.take();
    result.clean = finished && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One entry of the input as the reader finds it without btparse, to read
// again what btparse gave up on: its '@', the delimiter that opens its body,
// the commas between its fields and one past its end. The body is scanned as
// btparse reads it: braces nest everywhere, quotes make a string only outside
// braces, and a comment's body is one braced text.
struct EntrySpan {
    qsizetype start = -1;
    qsizetype open = -1;
    qsizetype end = -1;
    QByteArray type;
    QList<qsizetype> commas;
    // More commas than ZRMaximumChunkedFields and one were found; the rest
    // are not kept.
    bool tooWide = false;
};

// An entry of more fields than this is not read again in parts.
constexpr qsizetype ZRMaximumChunkedFields = 10'000;
// The fields btparse is given at once when an entry is read again in parts:
// well below the hundred at which its stacks overflow.
constexpr qsizetype ZRFieldsPerChunk = 64;
// How often one reading starts the program again after btparse gave up.
constexpr int ZRMaximumRestarts = 1'000;
// Macro definitions handed to a restarted program beyond this size are taken
// as runaway expansions: the reading stops there.
constexpr qsizetype ZRMaximumPreludeBytes = qsizetype(64) << 20;

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\v';
}

// The next entry at or after `from`; false when no '@' follows.
bool nextEntry(const QByteArray& bytes, qsizetype from, EntrySpan& span)
{
    span = EntrySpan();
    const qsizetype size = bytes.size();
    const qsizetype at = bytes.indexOf('@', from);
    if (at < 0)
        return false;
    span.start = at;
    qsizetype i = at + 1;
    while (i < size && isBlank(bytes[i]))
        ++i;
    const qsizetype typeStart = i;
    while (i < size && !isBlank(bytes[i]) && !std::strchr("{}(),=\"#%@", bytes[i]))
        ++i;
    span.type = bytes.mid(typeStart, i - typeStart);
    while (i < size && isBlank(bytes[i]))
        ++i;
    if (i >= size || (bytes[i] != '{' && bytes[i] != '(')) {
        span.end = std::max(i, at + 1);
        return true;
    }
    span.open = i;
    const char close = bytes[i] == '{' ? '}' : ')';
    const bool comment = span.type.compare("comment", Qt::CaseInsensitive) == 0;
    int depth = 0;
    bool quoted = false;
    for (++i; i < size; ++i) {
        const char c = bytes[i];
        if (c == '{') {
            ++depth;
        } else if (c == '}') {
            if (depth > 0)
                --depth;
            else if (close == '}')
                break;
        } else if (depth > 0 || comment) {
            continue;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (quoted) {
            continue;
        } else if (c == ')' && close == ')') {
            break;
        } else if (c == ',') {
            if (span.commas.size() > ZRMaximumChunkedFields)
                span.tooWide = true;
            else
                span.commas.append(i);
        }
    }
    span.end = std::min(i + 1, size);
    // A comma before the closing delimiter ends the last field, it starts none.
    if (!span.commas.isEmpty() && i < size) {
        qsizetype after = span.commas.constLast() + 1;
        while (after < i && isBlank(bytes[after]))
            ++after;
        if (after == i)
            span.commas.removeLast();
    }
    return true;
}

// Lines of the input, counted forwards only.
class LineCursor {
public:
    LineCursor(const QByteArray& bytes, qsizetype at, int line)
        : m_bytes(bytes)
        , m_at(at)
        , m_line(line)
    { }

    // The line of `offset`, at or after the cursor.
    int lineOf(qsizetype offset)
    {
        for (qsizetype next = m_bytes.indexOf('\n', m_at); next >= 0 && next < offset;
             next = m_bytes.indexOf('\n', next + 1))
            ++m_line;
        m_at = std::max(m_at, offset);
        return m_line;
    }
    // Where `line` starts, when it is at or after the cursor's.
    qsizetype startOfLine(int line)
    {
        while (m_line < line) {
            const qsizetype next = m_bytes.indexOf('\n', m_at);
            if (next < 0)
                return m_bytes.size();
            m_at = next + 1;
            ++m_line;
        }
        return m_at;
    }

private:
    const QByteArray& m_bytes;
    qsizetype m_at;
    int m_line;
};

// An entry copied out of the records, to be handed on once its parts are in.
struct OwnedText {
    QByteArray bytes;
    bool present = false;

    explicit OwnedText(QByteArrayView view = {})
        : bytes(view.toByteArray())
        , present(!view.isNull())
    { }
    QByteArrayView view() const
    {
        if (!present)
            return {};
        return bytes.isEmpty() ? QByteArrayView("", 0) : QByteArrayView(bytes);
    }
};

struct OwnedEntry {
    ZRBtparseEntry entry;
    QList<OwnedText> texts;
};

// Whether the braces of a macro's text balance, so that it can be written
// again between braces.
bool balanced(QByteArrayView text)
{
    int depth = 0;
    for (const char c : text) {
        depth += c == '{' ? 1 : c == '}' ? -1 : 0;
        if (depth < 0)
            return false;
    }
    return depth == 0;
}

// One reading over the whole input: the program runs over it, and when
// btparse gives up on an entry (it ends its process), that entry is read
// again in parts of a few fields each, or reported, and the program runs
// again over the input after it. btparse keeps the macros of the string
// definitions it read in its process: a program started again is handed them
// first, one definition each, on the first line, with as many line ends
// after them as come before the restart point in the input, so that btparse
// counts lines as in the input.
class Reading {
public:
    Reading(const QByteArray& bytes, const QByteArray& fileName, const ZRBtparseEntryHandler& onEntry)
        : m_bytes(bytes)
        , m_fileName(fileName)
        , m_onEntry(onEntry)
        , m_deadline(std::chrono::steady_clock::now() + ZRReadingTimeAllowance
                     + ZRReadingTimePerMegabyte * (bytes.size() >> 20))
    { }

    ZRBtparseResult read()
    {
        qsizetype from = 0;
        int fromLine = 1;
        for (int restarts = 0;; ++restarts) {
            int lastLine = 0;
            int onLastLine = 0;
            Run run;
            const bool prelude = !m_macros.isEmpty();
            runFrom(from, fromLine, [&](const ZRBtparseEntry& entry) {
                if (entry.line == lastLine) {
                    ++onLastLine;
                } else {
                    lastLine = entry.line;
                    onLastLine = 1;
                }
                handOn(entry);
            }, run);
            if (!run.started) {
                m_result.started = false;
                m_result.completed = false;
                break;
            }
            m_result.lastStatusParsed = run.lastStatusParsed;
            if (run.ended && run.clean) {
                m_result.completed = true;
                appendMessages(run.messages, 0, prelude && fromLine > 1);
                break;
            }
            m_result.completed = false;
            EntrySpan failing;
            if (!run.gaveUp || restarts >= ZRMaximumRestarts || !locate(from, fromLine, lastLine, onLastLine, failing)) {
                appendMessages(run.messages, 0, prelude && fromLine > 1);
                break;
            }
            LineCursor lines(m_bytes, from, fromLine);
            const int failingLine = lines.lineOf(failing.start);
            // What the program said of the entry it gave up on is said again
            // when the entry is read in parts.
            appendMessages(run.messages, failingLine, prelude && fromLine > 1);
            if (!readInParts(failing, failingLine))
                m_result.skipped.append({failingLine, keyOf(failing)});
            from = failing.end;
            fromLine = lines.lineOf(from);
            if (m_bytes.indexOf('@', from) < 0) {
                m_result.completed = true;
                break;
            }
            if (preludeSize() > ZRMaximumPreludeBytes)
                break;
        }
        return std::move(m_result);
    }

private:
    // Hands an entry on, noting the macros it defines.
    void handOn(const ZRBtparseEntry& entry)
    {
        if (entry.parsed && entry.metatype == BTE_MACRODEF) {
            for (const ZRBtparseField& field : entry.fields) {
                if (!field.name.isEmpty() && !field.value.isNull() && balanced(field.value))
                    m_macros.insert(field.name.toByteArray().toLower(), {field.name.toByteArray(), field.value.toByteArray()});
            }
        }
        m_result.lastLine = entry.line;
        m_onEntry(entry);
    }

    qsizetype preludeSize() const
    {
        qsizetype size = 0;
        for (const auto& [name, text] : m_macros)
            size += name.size() + text.size() + 12;
        return size;
    }

    // Runs the program over `text` as it stands in the input at `line`, the
    // macros read so far defined before it; the definitions' own entries are
    // not handed on.
    void runOver(QByteArrayView text, int line, const ZRBtparseEntryHandler& onEntry, Run& run)
    {
        QByteArray input;
        if (line > 1 || !m_macros.isEmpty()) {
            for (const auto& [name, value] : std::as_const(m_macros)) {
                QByteArray definition = value;
                definition.replace('\n', ' ');
                input += "@string{" + name + " = {" + definition + "}}";
            }
            input += QByteArray(line - 1, '\n');
        }
        input += text;
        qsizetype definitions = m_macros.size();
        runProgram(input, m_fileName, [&](const ZRBtparseEntry& entry) {
            if (definitions > 0) {
                --definitions;
                return;
            }
            onEntry(entry);
        }, m_deadline, run);
    }

    void runFrom(qsizetype from, int line, const ZRBtparseEntryHandler& onEntry, Run& run)
    {
        if (from == 0)
            runProgram(m_bytes, m_fileName, onEntry, m_deadline, run);
        else
            runOver(QByteArrayView(m_bytes).sliced(from), line, onEntry, run);
    }

    // The entry btparse gave up on: the one after the `onLastLine` entries
    // that start at `lastLine` (or the first from `from` when the run handed
    // on none).
    bool locate(qsizetype from, int fromLine, int lastLine, int onLastLine, EntrySpan& failing)
    {
        qsizetype at = from;
        if (lastLine > fromLine)
            at = LineCursor(m_bytes, from, fromLine).startOfLine(lastLine);
        else if (lastLine < fromLine)
            onLastLine = 0;
        for (int i = 0; i < onLastLine; ++i) {
            if (!nextEntry(m_bytes, at, failing))
                return false;
            at = failing.end;
        }
        return nextEntry(m_bytes, at, failing);
    }

    // Reads the entry again, its fields split into entries of a few fields
    // each under its type and key, all on the lines where they stand, and
    // hands it on whole; false when that did not read it.
    bool readInParts(const EntrySpan& span, int line)
    {
        const bool regular = span.type.compare("comment", Qt::CaseInsensitive) != 0
            && span.type.compare("preamble", Qt::CaseInsensitive) != 0
            && span.type.compare("string", Qt::CaseInsensitive) != 0;
        const bool definitions = span.type.compare("string", Qt::CaseInsensitive) == 0;
        if (span.open < 0 || span.tooWide || (!regular && !definitions))
            return false;
        // A regular entry's first comma ends its key.
        const qsizetype first = regular ? 1 : 0;
        const qsizetype fields = span.commas.size() + 1 - first;
        if (fields <= ZRFieldsPerChunk || fields > ZRMaximumChunkedFields)
            return false;
        const qsizetype headerEnd = regular ? span.commas[0] + 1 : span.open + 1;
        QByteArray header = m_bytes.mid(span.start, headerEnd - span.start);
        header.replace('\n', ' ');
        const char close = m_bytes[span.open] == '{' ? '}' : ')';
        QByteArray text;
        qsizetype at = span.start;
        qsizetype parts = 1;
        for (qsizetype split = first + ZRFieldsPerChunk - 1; split < span.commas.size(); split += ZRFieldsPerChunk) {
            text += QByteArrayView(m_bytes).sliced(at, span.commas[split] - at);
            text += close;
            text += header;
            at = span.commas[split] + 1;
            ++parts;
        }
        text += QByteArrayView(m_bytes).sliced(at, span.end - at);

        QList<OwnedEntry> read;
        Run run;
        runOver(text, line, [&](const ZRBtparseEntry& entry) {
            OwnedEntry owned{entry, {}};
            owned.texts.reserve(3 + 2 * entry.fields.size());
            const auto keep = [&](QByteArrayView& view) {
                owned.texts.append(OwnedText(view));
                view = owned.texts.constLast().view();
            };
            keep(owned.entry.type);
            keep(owned.entry.key);
            keep(owned.entry.text);
            for (ZRBtparseField& field : owned.entry.fields) {
                keep(field.name);
                keep(field.value);
            }
            read.append(std::move(owned));
        }, run);
        const bool whole = run.ended && run.clean && read.size() == parts
            && std::all_of(read.cbegin(), read.cend(), [&](const OwnedEntry& part) {
                   return part.entry.parsed && part.entry.metatype == (regular ? BTE_REGULAR : BTE_MACRODEF);
               });
        appendMessages(run.messages, 0, line > 1);
        if (!whole)
            return false;
        if (definitions) {
            for (const OwnedEntry& part : read)
                handOn(part.entry);
            return true;
        }
        ZRBtparseEntry entry = read[0].entry;
        for (qsizetype i = 1; i < read.size(); ++i)
            entry.fields.append(read[i].entry.fields);
        handOn(entry);
        return true;
    }

    // The key of a regular entry as written, for reports; empty when it has none.
    QByteArray keyOf(const EntrySpan& span) const
    {
        if (span.open < 0)
            return {};
        const qsizetype end = span.commas.isEmpty() ? span.end - 1 : span.commas[0];
        return m_bytes.mid(span.open + 1, std::min<qsizetype>(end - span.open - 1, 256)).trimmed();
    }

    // Adds a run's messages to the reading's, leaving out those of `below`
    // and later lines (when it is not 0) and, when `definitionsFirst`, those
    // of the first line, where the macros handed to the program were defined.
    void appendMessages(const QByteArray& messages, int below, bool definitionsFirst)
    {
        static const QRegularExpression format(QStringLiteral("^(?:.*, )?line (\\d+), "));
        for (const QByteArray& line : messages.split('\n')) {
            if (line.isEmpty())
                continue;
            const QRegularExpressionMatch match = format.match(QString::fromUtf8(line));
            const int number = match.hasMatch() ? match.captured(1).toInt() : 0;
            if ((below > 0 && number >= below) || (definitionsFirst && number == 1))
                continue;
            if (m_result.messages.size() + line.size() + 1 > ZRMaximumMessageBytes)
                return;
            m_result.messages += line + '\n';
        }
    }

    const QByteArray& m_bytes;
    const QByteArray& m_fileName;
    const ZRBtparseEntryHandler& m_onEntry;
    const std::chrono::steady_clock::time_point m_deadline;
    // The macros read so far under their lower-case names: the name as
    // written and the text.
    QMap<QByteArray, std::pair<QByteArray, QByteArray>> m_macros;
    ZRBtparseResult m_result;
};

} // namespace

ZRBtparseResult zrReadWithBtparse(const QByteArray& bytes, const QByteArray& fileName,
                                  const ZRBtparseEntryHandler& onEntry)
{
    ZRBtparseResult result;
    zr_dispatch_sync(parserQueue(), 0, [&] { result = Reading(bytes, fileName, onEntry).read(); });
    return result;
}

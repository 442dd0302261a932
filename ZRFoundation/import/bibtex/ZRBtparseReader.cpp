#include "ZRFoundation/import/bibtex/ZRBtparseReader.h"

#include "ZRFoundation/import/bibtex/ZRBtparseRecords.h"
#include "platform/dispatch/ZRDispatch.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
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

// The records as they come from the program: each whole entry is handed on
// at once, while the program reads the next ones, and only the bytes of an
// entry not yet whole are kept.
class RecordStream {
public:
    RecordStream(int fd, qsizetype limit, const ZRBtparseEntryHandler& onEntry, ZRBtparseResult& result)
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
                m_result.completed = true;
                m_result.lastStatusParsed = status != 0;
                m_ended = true;
            } else if (record == ZR_BTPARSE_ENTRY_RECORD) {
                ZRBtparseEntry entry;
                if (!readEntry(in, entry))
                    break;
                m_result.lastLine = entry.line;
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
    ZRBtparseResult& m_result;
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

// The reading program next to the framework library (the build's folder),
// else in the libexec folder beside the library's folder (an installation).
QByteArray installedProgramPath()
{
    Dl_info library{};
    if (!::dladdr(reinterpret_cast<void*>(&zrReadWithBtparse), &library) || !library.dli_fname)
        return {};
    const QDir folder = QFileInfo(QFile::decodeName(library.dli_fname)).absoluteDir();
    const QString name = QString::fromLatin1(ZRBtparseProgramName);
    for (const QString& path : {folder.filePath(name), folder.filePath(QStringLiteral("../libexec/tomely/") + name)}) {
        const QByteArray encoded = QFile::encodeName(QDir::cleanPath(path));
        if (::access(encoded.constData(), X_OK) == 0)
            return encoded;
    }
    return {};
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

// Runs the reading program over the bytes; fills the result's records and
// messages and says whether it started and read to its end.
void runProgram(const QByteArray& bytes, const QByteArray& fileName, const ZRBtparseEntryHandler& onEntry,
                ZRBtparseResult& result)
{
    result.completed = false;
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
    const auto deadline = std::chrono::steady_clock::now() + ZRReadingTimeAllowance
        + ZRReadingTimePerMegabyte * (bytes.size() >> 20);
    const bool finished = collectOutputs(records, messages, deadline);
    if (!finished)
        ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    result.messages = messages.take();
    if (!finished || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        result.completed = false;
}

} // namespace

ZRBtparseResult zrReadWithBtparse(const QByteArray& bytes, const QByteArray& fileName,
                                  const ZRBtparseEntryHandler& onEntry)
{
    ZRBtparseResult result;
    zr_dispatch_sync(parserQueue(), 0, [&] { runProgram(bytes, fileName, onEntry, result); });
    return result;
}

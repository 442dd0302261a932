#include "ZRFoundation/import/bibtex/ZRBtparseReader.h"

#include "platform/dispatch/ZRDispatch.h"

#include <btparse.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr char ZREntryRecord = 'E';
constexpr char ZREndRecord = 'Z';
constexpr quint32 ZRAbsent = 0xFFFFFFFFu;
// A hostile file can make btparse write a message per byte; what is kept of
// them is bounded.
constexpr off_t ZRMaximumMessageBytes = 1 << 20;

// The child's side: records written through a buffer, so that a large file
// costs few system calls.
class RecordWriter {
public:
    explicit RecordWriter(int fd)
        : m_fd(fd)
    { }

    void byte(char value)
    {
        m_buffer.push_back(value);
        flushWhenFull();
    }
    void number(quint32 value)
    {
        m_buffer.append(reinterpret_cast<const char*>(&value), sizeof value);
        flushWhenFull();
    }
    void text(const char* value)
    {
        if (!value) {
            number(ZRAbsent);
            return;
        }
        const size_t length = std::strlen(value);
        number(quint32(length));
        m_buffer.append(value, length);
        flushWhenFull();
    }
    bool flush()
    {
        size_t written = 0;
        while (written < m_buffer.size()) {
            const ssize_t n = ::write(m_fd, m_buffer.data() + written, m_buffer.size() - written);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            written += size_t(n);
        }
        m_buffer.clear();
        return true;
    }

private:
    void flushWhenFull()
    {
        if (m_buffer.size() >= 1 << 16 && !flush())
            _exit(3);
    }

    int m_fd;
    std::string m_buffer;
};

[[noreturn]] void readInChild(const QByteArray& bytes, const QByteArray& fileName, int fd, int messages)
{
    // btparse writes its messages to standard error.
    if (messages >= 0)
        ::dup2(messages, STDERR_FILENO);
    FILE* input = ::fmemopen(const_cast<char*>(bytes.constData()), size_t(bytes.size()), "r");
    if (!input)
        _exit(2);
    zrPrepareBtparse();
    char* name = fileName.isEmpty() ? nullptr : const_cast<char*>(fileName.constData());
    RecordWriter out(fd);
    boolean status = 1;
    // Each entry is handed over before the next is parsed, so that the
    // entries before one on which btparse ends the process are not lost.
    for (;;) {
        out.flush();
        AST* entry = bt_parse_entry(input, name, 0, &status);
        if (!entry)
            break;
        out.byte(ZREntryRecord);
        out.byte(status ? 1 : 0);
        out.number(quint32(entry->line));
        const bt_metatype metatype = bt_entry_metatype(entry);
        out.byte(char(metatype));
        out.text(bt_entry_type(entry));
        out.text(bt_entry_key(entry));
        out.text(status && metatype == BTE_COMMENT ? bt_get_text(entry) : nullptr);
        if (status && metatype == BTE_REGULAR) {
            char* fieldName = nullptr;
            for (AST* field = bt_next_field(entry, nullptr, &fieldName); field;
                 field = bt_next_field(entry, field, &fieldName)) {
                out.byte(1);
                out.number(quint32(field->line));
                out.text(fieldName);
                char* value = bt_get_text(field);
                out.text(value);
            }
        }
        out.byte(0);
        bt_free_ast(entry);
    }
    out.byte(ZREndRecord);
    out.byte(status ? 1 : 0);
    out.flush();
    _exit(0);
}

// The parent's side: the whole stream first, in one buffer of its own (fresh
// pages, which the reading process does not share), then the records in it.
QByteArray readAll(int fd)
{
    QByteArray stream;
    qsizetype size = 0;
    for (;;) {
        if (stream.size() - size < (1 << 16))
            stream.resize(std::max<qsizetype>(stream.size() * 2, 1 << 20));
        const ssize_t n = ::read(fd, stream.data() + size, size_t(stream.size() - size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        size += n;
    }
    stream.resize(size);
    return stream;
}

class RecordReader {
public:
    explicit RecordReader(const QByteArray& stream)
        : m_data(stream.constData())
        , m_size(stream.size())
    { }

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
        if (length == ZRAbsent) {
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

void readRecords(ZRBtparseResult& result)
{
    RecordReader in(result.records);
    result.completed = false;
    char record = 0;
    while (in.byte(record)) {
        if (record == ZREndRecord) {
            char status = 0;
            result.completed = in.byte(status);
            result.lastStatusParsed = status != 0;
            break;
        }
        ZRBtparseEntry entry;
        if (record != ZREntryRecord || !readEntry(in, entry))
            break;
        result.entries.append(std::move(entry));
    }
}

const ZRDispatchQueue& parserQueue()
{
    static const ZRDispatchQueue queue = zr_dispatch_queue_create(QStringLiteral("bibtex.parser.queue"), 0);
    return queue;
}

} // namespace

void zrPrepareBtparse()
{
    bt_initialize();
    bt_set_stringopts(BTE_PREAMBLE, BTO_EXPAND);
    bt_set_stringopts(BTE_MACRODEF, BTO_MACRO);
    bt_set_stringopts(BTE_REGULAR, BTO_FULL);
    static const char* const months[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    for (int i = 0; i < 12; ++i) {
        char number[4];
        std::snprintf(number, sizeof number, "%d", i + 1);
        bt_add_macro_text(const_cast<char*>(months[i]), number, nullptr, 0);
    }
}

ZRBtparseResult zrReadWithBtparse(const QByteArray& bytes, const QByteArray& fileName)
{
    ZRBtparseResult result;
    zr_dispatch_sync(parserQueue(), 0, [&] {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            result.completed = false;
            return;
        }
        // btparse's messages go to a file in memory, read once it is done.
        const int messages = ::memfd_create("btparse-messages", MFD_CLOEXEC);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(fds[0]);
            readInChild(bytes, fileName, fds[1], messages);
        }
        ::close(fds[1]);
        if (child >= 0) {
            result.records = readAll(fds[0]);
            int status = 0;
            ::close(fds[0]);
            readRecords(result);
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
                result.completed = false;
        } else {
            ::close(fds[0]);
            result.completed = false;
        }
        if (messages >= 0) {
            const off_t size = ::lseek(messages, 0, SEEK_END);
            if (size > 0 && ::lseek(messages, 0, SEEK_SET) == 0) {
                result.messages.resize(qsizetype(std::min<off_t>(size, ZRMaximumMessageBytes)));
                const ssize_t n = ::read(messages, result.messages.data(), size_t(result.messages.size()));
                result.messages.resize(n > 0 ? qsizetype(n) : 0);
            }
            ::close(messages);
        }
    });
    return result;
}

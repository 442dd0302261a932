#include "ZRFoundation/foundation/UUID.h"

#include <QDateTime>
#include <QUuid>

#include <pthread.h>
#include <sys/random.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace zr {

namespace {

// A store makes a UUID for every row it inserts, and asking the system for
// 16 bytes each time (a hardware seed instruction or a system call) cost more
// than the insert. Each thread takes the kernel's random bytes a block at a
// time instead; they are the same bytes, only fetched less often.
constexpr std::size_t randomBlockSize = 4096;

// A child made by fork() without exec must not hand out the bytes its parent
// also holds: each fork moves the generation on, and a block from an older
// generation is thrown away.
std::atomic<unsigned> forkGeneration{0};

void registerForkHandler()
{
    static const bool registered
        = pthread_atfork(nullptr, nullptr, [] { forkGeneration.fetch_add(1, std::memory_order_relaxed); }) == 0;
    (void)registered;
}

struct RandomBlock {
    std::array<unsigned char, randomBlockSize> bytes{};
    std::size_t used = randomBlockSize;
    unsigned generation = 0;

    bool refill()
    {
        std::size_t filled = 0;
        while (filled < bytes.size()) {
            const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            filled += std::size_t(got);
        }
        used = 0;
        generation = forkGeneration.load(std::memory_order_relaxed);
        return true;
    }

    bool take(unsigned char* out, std::size_t count)
    {
        if (used + count > bytes.size() || generation != forkGeneration.load(std::memory_order_relaxed)) {
            if (!refill())
                return false;
        }
        std::memcpy(out, bytes.data() + used, count);
        // Bytes handed out are not kept.
        std::memset(bytes.data() + used, 0, count);
        used += count;
        return true;
    }
};

bool randomBytes(unsigned char* out, std::size_t count)
{
    registerForkHandler();
    thread_local RandomBlock block;
    return block.take(out, count);
}

QString uuidText(const std::array<unsigned char, 16>& bytes)
{
    static constexpr char16_t digits[] = u"0123456789ABCDEF";
    QString text(36, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    qsizetype at = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out[at++] = u'-';
        out[at++] = digits[bytes[i] >> 4];
        out[at++] = digits[bytes[i] & 0x0f];
    }
    return text;
}

} // namespace

QString uuid()
{
    std::array<unsigned char, 16> bytes{};
    if (!randomBytes(bytes.data(), bytes.size()))
        return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    bytes[6] = (bytes[6] & 0x0f) | 0x40; // version 4
    bytes[8] = (bytes[8] & 0x3f) | 0x80; // RFC 4122 variant
    return uuidText(bytes);
}

QString timeOrderedUUID()
{
    // The process's last time and counter: a clock set back, or more than
    // 4,096 UUIDs in one millisecond, borrow the next millisecond, so the
    // order holds.
    static std::mutex mutex;
    static quint64 lastMilliseconds = 0;
    static quint32 counter = 0;
    quint64 milliseconds = quint64(QDateTime::currentMSecsSinceEpoch());
    {
        const std::lock_guard lock(mutex);
        if (milliseconds > lastMilliseconds) {
            counter = 0;
        } else {
            milliseconds = lastMilliseconds;
            if (++counter > 0x0fff) {
                counter = 0;
                ++milliseconds;
            }
        }
        lastMilliseconds = milliseconds;
        std::array<unsigned char, 16> bytes{};
        if (!randomBytes(bytes.data() + 8, 8))
            return uuid();
        for (int i = 0; i < 6; ++i)
            bytes[std::size_t(i)] = static_cast<unsigned char>(milliseconds >> (8 * (5 - i)));
        bytes[6] = static_cast<unsigned char>(0x70 | (counter >> 8)); // version 7
        bytes[7] = static_cast<unsigned char>(counter & 0xff);
        bytes[8] = (bytes[8] & 0x3f) | 0x80; // RFC 4122 variant
        return uuidText(bytes);
    }
}

bool isUUID(const QString& text)
{
    if (text.size() != 36)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-')
                return false;
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) {
            return false;
        }
    }
    return true;
}

} // namespace zr

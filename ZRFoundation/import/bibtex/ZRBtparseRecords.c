#include "ZRFoundation/import/bibtex/ZRBtparseRecords.h"

#include <btparse.h>

#include <errno.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Records go through a buffer, so that a large file costs few system calls
 * and wakes the reader seldom; a text longer than the buffer is written
 * straight through. */
enum { ZRBufferSize = 1 << 17 };

typedef struct {
    int fd;
    size_t used;
    /* The bytes of the buffer that end with a whole entry: what is written
     * when btparse ends the process before the buffer is full. */
    size_t committed;
    int failed;
    char bytes[ZRBufferSize];
} RecordWriter;

static RecordWriter out;
/* Set while btparse reads an entry: when it ends the process then, the
 * reader is told so after the entries before. */
static volatile sig_atomic_t readingEntry;

static void writeAll(RecordWriter* out, const char* bytes, size_t size)
{
    while (size > 0 && !out->failed) {
        const ssize_t n = write(out->fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            out->failed = 1;
            return;
        }
        bytes += n;
        size -= (size_t)n;
    }
}

static void flush(RecordWriter* out)
{
    writeAll(out, out->bytes, out->used);
    out->used = 0;
    out->committed = 0;
}

/* btparse exits or aborts on some inputs, and may crash on others: the
 * entries read whole before that still reach the reader. Only write(2) here,
 * which is safe in a signal handler. */
static void writeCommitted(void)
{
    const size_t committed = out.committed;
    out.committed = 0;
    out.used = 0;
    writeAll(&out, out.bytes, committed);
    if (readingEntry) {
        readingEntry = 0;
        static const char gaveUp = ZR_BTPARSE_GAVE_UP_RECORD;
        writeAll(&out, &gaveUp, 1);
    }
}

static void endOnSignal(int signal)
{
    writeCommitted();
    /* The handler was reset to the default: the signal now ends the process. */
    raise(signal);
}

static void writeCommittedWhenEnding(void)
{
    static char alternateStack[1 << 16];
    const stack_t stack = {.ss_sp = alternateStack, .ss_size = sizeof alternateStack};
    sigaltstack(&stack, NULL);
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = endOnSignal;
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    static const int signals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
    for (size_t i = 0; i < sizeof signals / sizeof signals[0]; ++i)
        sigaction(signals[i], &action, NULL);
    atexit(writeCommitted);
}

static void put(RecordWriter* out, const void* bytes, size_t size)
{
    if (out->used + size > ZRBufferSize)
        flush(out);
    if (size > ZRBufferSize) {
        writeAll(out, bytes, size);
        return;
    }
    memcpy(out->bytes + out->used, bytes, size);
    out->used += size;
}

static void putByte(RecordWriter* out, unsigned char value)
{
    put(out, &value, 1);
}

static void putNumber(RecordWriter* out, uint32_t value)
{
    put(out, &value, sizeof value);
}

static void putText(RecordWriter* out, const char* text)
{
    if (!text) {
        putNumber(out, ZR_BTPARSE_ABSENT);
        return;
    }
    const size_t length = strlen(text);
    putNumber(out, (uint32_t)length);
    put(out, text, length);
}

void zrPrepareBtparse(void)
{
    static const char* const months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                         "jul", "aug", "sep", "oct", "nov", "dec"};
    bt_initialize();
    bt_set_stringopts(BTE_PREAMBLE, BTO_EXPAND);
    bt_set_stringopts(BTE_MACRODEF, BTO_MACRO);
    bt_set_stringopts(BTE_REGULAR, BTO_FULL);
    for (int i = 0; i < 12; ++i) {
        char number[4];
        snprintf(number, sizeof number, "%d", i + 1);
        bt_add_macro_text((char*)months[i], number, NULL, 0);
    }
}

int zrWriteBtparseRecords(FILE* input, const char* fileName, int fd)
{
    out.fd = fd;
    out.used = 0;
    out.committed = 0;
    out.failed = 0;
    writeCommittedWhenEnding();
    boolean status = 1;
    for (;;) {
        if (out.failed)
            return -1;
        readingEntry = 1;
        AST* entry = bt_parse_entry(input, (char*)fileName, 0, &status);
        readingEntry = 0;
        if (!entry)
            break;
        const bt_metatype metatype = bt_entry_metatype(entry);
        putByte(&out, ZR_BTPARSE_ENTRY_RECORD);
        putByte(&out, status ? 1 : 0);
        putNumber(&out, (uint32_t)entry->line);
        putByte(&out, (unsigned char)metatype);
        putText(&out, bt_entry_type(entry));
        putText(&out, bt_entry_key(entry));
        putText(&out, status && (metatype == BTE_COMMENT || metatype == BTE_PREAMBLE) ? bt_get_text(entry) : NULL);
        if (status && (metatype == BTE_REGULAR || metatype == BTE_MACRODEF)) {
            char* name = NULL;
            for (AST* field = bt_next_field(entry, NULL, &name); field; field = bt_next_field(entry, field, &name)) {
                putByte(&out, 1);
                putNumber(&out, (uint32_t)field->line);
                putText(&out, name);
                putText(&out, bt_get_text(field));
            }
        }
        putByte(&out, 0);
        out.committed = out.used;
        bt_free_ast(entry);
    }
    putByte(&out, ZR_BTPARSE_END_RECORD);
    putByte(&out, status ? 1 : 0);
    flush(&out);
    return out.failed ? -1 : 0;
}

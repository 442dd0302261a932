#ifndef ZR_BTPARSE_RECORDS_H
#define ZR_BTPARSE_RECORDS_H

/* The stream in which the reading program (tomely-btparse) hands btparse's
 * entries to the framework. Records follow each other, numbers in the
 * machine's own order (both sides run on one machine):
 *
 *   'E' parsed:u8 line:u32 metatype:u8 type:text key:text text:text
 *       { 1 line:u32 name:text value:text }* 0      one entry
 *   'Z' parsed:u8                                     the end of the input
 *   'F'                        btparse gave up on the entry after those written
 *
 * where text is a u32 length followed by the bytes, or ZR_BTPARSE_ABSENT for
 * a text btparse did not give; an entry's text is that of a comment or a
 * preamble. "parsed" is btparse's status for the entry
 * (for 'Z', of the last call). Fields are given for regular entries and for
 * macro definitions (a macro's name and its text). A stream without its 'Z'
 * was cut short: the program ended before the end of the input; when it ends
 * with 'F', btparse itself ended the program while it read the next entry
 * (its stacks overflow on an entry of about a hundred fields, it aborts on
 * some malformed ones), and the input after that entry can be read anew. */

#include <stdio.h>

#define ZR_BTPARSE_ENTRY_RECORD 'E'
#define ZR_BTPARSE_END_RECORD 'Z'
#define ZR_BTPARSE_GAVE_UP_RECORD 'F'
#define ZR_BTPARSE_ABSENT 0xFFFFFFFFu

#ifdef __cplusplus
extern "C" {
#endif

/* Readies btparse in the calling process for one reading: initialised, with
 * the string options "expand" for preambles, "convert, expand, paste" for
 * macro definitions and "convert, expand, paste, collapse" for regular
 * entries, and the month macros "jan" to "dec" as "1" to "12". */
void zrPrepareBtparse(void);

/* Parses every entry of `input` with btparse, readied as above, and writes
 * the records to `fd` in large blocks. When btparse exits, aborts or crashes,
 * the entries it read whole before are written first, so that they reach the
 * reader: this sets up an exit handler and handlers for the crash signals,
 * once for the process. `fileName` is the path btparse names in its
 * messages, or NULL. Answers 0, or -1 when the stream could not be written. */
int zrWriteBtparseRecords(FILE* input, const char* fileName, int fd);

#ifdef __cplusplus
}
#endif

#endif

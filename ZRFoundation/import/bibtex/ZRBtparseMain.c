/* tomely-btparse: reads BibTeX from standard input with btparse and writes
 * its entries to standard output as records (ZRBtparseRecords.h); btparse's
 * messages go to standard error. The one argument, when given, is the file
 * path btparse names in its messages.
 *
 * btparse keeps its state in globals, exits or aborts on some malformed
 * inputs and exports names that clash with other libraries (libxml2's
 * "comment"), so it runs here, in a program that links nothing else, and not
 * inside the framework's process. */

#include "ZRFoundation/import/bibtex/ZRBtparseRecords.h"

#include <malloc.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    /* The records keep standard output's descriptor to themselves: anything
     * btparse prints goes to standard error with its messages. */
    const int records = dup(STDOUT_FILENO);
    if (records < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        return 2;
    /* Large reads of the input; btparse's messages a line at a time rather
     * than a piece at a time, each line whole. */
    static char input[1 << 16];
    static char messages[1 << 12];
    setvbuf(stdin, input, _IOFBF, sizeof input);
    setvbuf(stderr, messages, _IOLBF, sizeof messages);
    /* btparse allocates and frees each entry's tree in turn: the heap grows
     * once instead of being handed back and fetched again for every entry. */
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    mallopt(M_TOP_PAD, 16 << 20);
    zrPrepareBtparse();
    return zrWriteBtparseRecords(stdin, argc > 1 ? argv[1] : NULL, records) == 0 ? 0 : 3;
}

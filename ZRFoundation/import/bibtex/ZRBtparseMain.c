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

#include <unistd.h>

int main(int argc, char** argv)
{
    /* The records keep standard output's descriptor to themselves: anything
     * btparse prints goes to standard error with its messages. */
    const int records = dup(STDOUT_FILENO);
    if (records < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        return 2;
    setvbuf(stdin, NULL, _IOFBF, 1 << 16);
    zrPrepareBtparse();
    return zrWriteBtparseRecords(stdin, argc > 1 ? argv[1] : NULL, records) == 0 ? 0 : 3;
}

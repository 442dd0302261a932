#pragma once

#include <QtGlobal>

class ZRSearchEnginePluginOperation;

namespace zr::feeds {

// The ranged page loop of the engines whose service tells no usable total:
// parses the query, then fetches ranges (start after the results so far, as
// long as the smaller of `pageSize` and what the batch still wants) until an
// error, cancellation or a total of 0, until a range adds nothing, until more
// than a batch has come, or until the batch is full; intermediate results
// are reported between ranges.
void runRangedFetchLoop(ZRSearchEnginePluginOperation& operation, quint64 pageSize);

} // namespace zr::feeds

#!/usr/bin/python3
# Reads one table of an application as a screen reader reads it, through the
# AT-SPI Table interface: the first line the column headers, then one line a
# row, the cells' names separated by tabs. Arguments: the application's
# process id and the table's accessible name. Bounded: 40 levels deep, 5000
# objects looked at, 2000 rows and 60 columns read.
import sys
import time

import pyatspi


def tables(node, depth, name, found, seen):
    if node is None or depth > 40 or seen[0] >= 5000:
        return
    seen[0] += 1
    try:
        if node.getRoleName() == "table" and node.name == name:
            found.append(node)
    except Exception:
        return
    for i in range(min(node.childCount, 200)):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        # A table's cells hold no tables: their number would only spend the bound.
        if child is not None and child.getRoleName() in ("table cell", "column header"):
            continue
        tables(child, depth + 1, name, found, seen)


def find(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def main():
    pid = int(sys.argv[1])
    name = sys.argv[2]
    for _ in range(40):
        app = find(pid)
        if app is not None:
            found = []
            tables(app, 0, name, found, [0])
            if not found:
                print("no table named %r" % name, file=sys.stderr)
                return 1
            # The largest of those named so (a pinned group row's header is a table too).
            table = max((t.queryTable() for t in found), key=lambda t: t.nRows)
            columns = min(table.nColumns, 60)
            headers = []
            for c in range(columns):
                header = table.getColumnHeader(c)
                headers.append(header.name if header is not None else "")
            print("\t".join(headers))
            for r in range(min(table.nRows, 2000)):
                cells = []
                for c in range(columns):
                    cell = table.getAccessibleAt(r, c)
                    cells.append(cell.name if cell is not None else "")
                print("\t".join(cells))
            return 0
        time.sleep(0.25)
    print("no accessible application with process id %d" % pid, file=sys.stderr)
    return 1


sys.exit(main())

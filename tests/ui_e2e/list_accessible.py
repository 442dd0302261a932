#!/usr/bin/python3
# Lists the accessible objects of one application as a screen reader sees
# them: one line "role<TAB>name<TAB>value" per object (value empty when the
# object has none). Argument: the application's process id. Bounded: at most
# 2000 objects, 40 levels deep.
import sys
import time

import pyatspi


def walk(node, depth, out):
    if node is None or depth > 40 or len(out) >= 2000:
        return
    value = ""
    try:
        v = node.queryValue()
        value = "%g" % v.currentValue
    except NotImplementedError:
        pass
    except Exception:
        pass
    out.append("%s\t%s\t%s" % (node.getRoleName(), node.name, value))
    for i in range(min(node.childCount, 500)):
        try:
            walk(node.getChildAtIndex(i), depth + 1, out)
        except Exception:
            pass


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
    # The application may still be registering: 40 looks, 0.25 s apart.
    for _ in range(40):
        app = find(pid)
        if app is not None:
            out = []
            walk(app, 0, out)
            print("\n".join(out))
            return 0
        time.sleep(0.25)
    print("no accessible application with process id %d" % pid, file=sys.stderr)
    return 1


sys.exit(main())

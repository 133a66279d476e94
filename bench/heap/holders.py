#!/usr/bin/env python3
"""The heap's holders in a massif snapshot, by function of the program.

    holders.py SNAPSHOT [COUNT]

Each allocation site's bytes are added once to every function on its stack
(inclusive), then the program's own functions (C++ names with "::", and the
entry points) are printed, largest first, beside the snapshot's total.
"""
import collections
import re
import sys

NODE = re.compile(r'^( *)n(\d+): (\d+) (.*)$')


def holders(path):
    lines = open(path, encoding='utf-8', errors='replace').read().splitlines()
    total = next((int(l.split('=')[1]) for l in lines if l.startswith('mem_heap_B=')), 0)
    start = max(i for i, l in enumerate(lines) if l.startswith('heap_tree='))
    inclusive = collections.Counter()
    stack = []
    for line in lines[start + 1:]:
        m = NODE.match(line)
        if not m:
            break
        depth, children, size = len(m.group(1)), int(m.group(2)), int(m.group(3))
        frame = re.sub(r'^0x[0-9A-Fa-f]+: ', '', m.group(4))
        frame = re.sub(r' \(in /.*\)$', '', frame)
        del stack[depth:]
        stack.append(frame)
        if children == 0:
            seen = set()
            for f in stack:
                if 'below massif' in f or 'below ms_print' in f:
                    continue
                name = re.sub(r'\(.*', '', f).strip()
                if name and name not in seen:
                    seen.add(name)
                    inclusive[name] += size
    return total, inclusive


def main():
    total, inclusive = holders(sys.argv[1])
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 25
    print(f"heap in use: {total / 1048576:.2f} MB")
    shown = 0
    for name, size in inclusive.most_common():
        own = '::' in name or name in ('main', 'brunavelo_programa')
        if not own or name.startswith(('Q', 'std::', 'icu_', 'non-virtual thunk', '__', 'shared_ptr')) \
                or 'QtPrivate' in name:
            continue
        print(f"{size / 1024:9.1f} KB  {name[:110]}")
        shown += 1
        if shown >= count:
            break


if __name__ == '__main__':
    main()

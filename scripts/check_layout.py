#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks that the source tree keeps its arrows.

    check_layout.py SRC_DIR [--no-sdl BINARY]...

- device/ and frame/ include no SDL header (nor libpng's) and no header of
  screen/, app/ or src/ itself (globals.h);
- screen/ and app/ include no header of app/ (screen/), and of device/
  only what a front end may use: the actions, the listener, the log sink,
  the protocol's names and the stream; the modules that run the device's
  own start-up and loop steps, and a few others' modules still on their
  way, are named in DEVICE_INSIDERS with what they may include;
- cli/ (the command-line reader under all four programs) includes no
  header of the tree but its own;
- the modules of app/ that osci-capture is built from (capture*, pacing, pass_wait,
  process) include no SDL header and nothing of screen/, src/ itself or the
  rest of app/: osci-capture stands on device/, frame/ and cli/ alone;
- device/ prints only through its log sink: outside log.cpp no printf,
  vprintf, puts, putchar or perror, no stdout or stderr (fprintf, fputs,
  fwrite to them, their descriptors) and no std::cout, std::cerr or
  std::clog, since the front end decides where the device's lines go;
- no module (a .h and its .cpp, anywhere under SRC_DIR) reaches itself
  through the modules it includes, directly or through others;
- each BINARY given with --no-sdl needs no SDL library (its dynamic
  section, read with readelf).
Prints one line per fault and exits 1 when there is any.
"""
import os
import re
import subprocess
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
# What a windowless library may not include: the SDL family and libpng.
WINDOW_HEADERS = re.compile(r'^(SDL[^/]*\.h|SDL/.*|png\.h)$')
# The modules of app/ that make up the windowless capture program.
WINDOWLESS_APP = re.compile(r'^(capture.*|pacing|pass_wait|process)$')
# What prints in device/ past its log sink; matched in the code with its
# comments and literals taken out.
DEVICE_PRINT = re.compile(r'(?<![\w.>])(?:std::)?(printf|vprintf|puts|putchar|perror)\s*\(|'
                          r'\b(stdout|stderr|STDOUT_FILENO|STDERR_FILENO)\b|'
                          r'\bstd::(cout|cerr|clog)\b')
# The device library's face to a front end; the rest is its own. log.h is
# the one way every part says a line to the user.
DEVICE_PUBLIC = {'actions.h', 'device_listener.h', 'log.h', 'mode.h', 'protocol.h', 'protocol_wire.h',
                 'stream.h'}
# Front-end files that may include device internals, and which (None: any).
DEVICE_INSIDERS = {
    # osci's start-up and loop: it owns the Device and runs the port, the
    # search, the line's rate and the link steps itself.
    'app/main.cpp': None,
    # osci-capture's run: the same steps, its own Device, and the stream's
    # losses (stream_blocks.h) that it counts.
    'app/capture.cpp': None,
    # The wait between passes sleeps on the port while the acquisition
    # wants input.
    'app/pass_wait.cpp': {'acquisition.h', 'port.h'},
    # Still reading internals, to move onto actions.h by their owners: the
    # remembered port, the port's name and the trigger's marks.
    'app/settings.cpp': {'discovery.h'},
    'app/wiring.cpp': {'port.h', 'trigger.h'},
}
# Comments, string and character literals (a raw string is not expected).
CODE_NOISE = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)


def refuse(arg):
    print("check_layout.py: unknown argument '%s' (see --help)" % arg, file=sys.stderr)
    sys.exit(2)


def parse(argv):
    """SRC_DIR and the binaries of --no-sdl; -h/--help prints the usage."""
    if '-h' in argv[1:] or '--help' in argv[1:]:
        print(__doc__.strip())
        sys.exit(0)
    src = None
    binaries = []
    args = iter(argv[1:])
    for a in args:
        if a == '--no-sdl':
            binary = next(args, None)
            if binary is None:
                print('check_layout.py: --no-sdl needs a binary (see --help)', file=sys.stderr)
                sys.exit(2)
            binaries.append(binary)
        elif a.startswith('-') or src is not None:
            refuse(a)
        else:
            src = a
    if src is None:
        print('check_layout.py: the source folder is missing (see --help)', file=sys.stderr)
        sys.exit(2)
    return src, binaries


def main(argv):
    src, binaries = parse(argv)
    faults = []

    # header name -> folder ('' for src/ itself); module -> its files
    folder_of = {}
    modules = {}
    for root, _, names in os.walk(src):
        folder = os.path.relpath(root, src)
        # A subsystem's subfolders (screen/views) are the subsystem's.
        folder = '' if folder == '.' else folder.split(os.sep)[0]
        for n in names:
            stem, ext = os.path.splitext(n)
            if ext not in ('.h', '.cpp'):
                continue
            if ext == '.h':
                folder_of[n] = folder
            modules.setdefault(stem, []).append(os.path.join(root, n))

    may_not = {'device': {'', 'screen', 'app'}, 'frame': {'', 'screen', 'app'},
               'screen': {'app'}, 'cli': {'', 'device', 'frame', 'screen', 'app'}}
    edges = {m: set() for m in modules}
    for module, files in modules.items():
        for path in files:
            folder = os.path.relpath(os.path.dirname(path), src)
            folder = '' if folder == '.' else folder.split(os.sep)[0]
            with open(path, encoding='utf-8') as f:
                text = f.read()
            windowless_app = folder == 'app' and WINDOWLESS_APP.match(module)
            if folder == 'device' and os.path.basename(path) != 'log.cpp':
                code = CODE_NOISE.sub(lambda m: '\n' * m.group(0).count('\n'), text)
                for m in DEVICE_PRINT.finditer(code):
                    line = code.count('\n', 0, m.start()) + 1
                    faults.append('%s:%d prints with %s: device/ prints through LogPrintf (log.h)'
                                  % (os.path.relpath(path, src), line, m.group(0).rstrip('( ')))
            for kind, name in INCLUDE.findall(text):
                rel = os.path.relpath(path, src)
                if folder in ('device', 'frame') and kind == '<' and WINDOW_HEADERS.match(name):
                    faults.append('%s includes <%s>: %s/ builds without SDL' % (rel, name, folder))
                if windowless_app and kind == '<' and WINDOW_HEADERS.match(name):
                    faults.append('%s includes <%s>: osci-capture builds without SDL' % (rel, name))
                if kind != '"' or name not in folder_of:
                    continue
                there = folder_of[name]
                if there in may_not.get(folder, ()):
                    faults.append('%s includes "%s" of %s/' % (rel, name, there or 'src'))
                if folder in ('screen', 'app') and there == 'device' and name not in DEVICE_PUBLIC:
                    allowed = DEVICE_INSIDERS.get(rel.replace(os.sep, '/'), set())
                    if allowed is not None and name not in allowed:
                        faults.append('%s includes "%s", one of the device library\'s own: a '
                                      'front end uses actions.h and device_listener.h'
                                      % (rel, name))
                if windowless_app and (there in ('', 'screen') or (
                        there == 'app' and not WINDOWLESS_APP.match(os.path.splitext(name)[0]))):
                    faults.append('%s includes "%s" of %s/: osci-capture builds without the window'
                                  % (rel, name, there or 'src'))
                other = os.path.splitext(name)[0]
                if other != module:
                    edges[module].add(other)

    # Every module from which a module is reachable again is on a circle.
    def reaches(start):
        seen, todo = set(), list(edges[start])
        while todo:
            m = todo.pop()
            if m == start:
                return True
            if m not in seen:
                seen.add(m)
                todo.extend(edges.get(m, ()))
        return False

    circled = sorted(m for m in modules if reaches(m))
    if circled:
        faults.append('modules on an include circle: ' + ', '.join(circled))

    for binary in binaries:
        out = subprocess.run(['readelf', '-d', binary], capture_output=True, text=True)
        if out.returncode != 0:
            faults.append('%s: readelf failed: %s' % (binary, out.stderr.strip()))
            continue
        needed = re.findall(r'\(NEEDED\).*\[(.*)\]', out.stdout)
        sdl = [n for n in needed if n.lower().startswith('libsdl')]
        if sdl:
            faults.append('%s needs %s' % (binary, ', '.join(sdl)))

    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))

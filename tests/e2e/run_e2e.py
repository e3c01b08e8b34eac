#!/usr/bin/python3
"""The whole program as a user runs it.

Starts the real `tivore --english` under its own X server (xvfb-run, screen
1280x1024x24, never reset) with private settings and runtime folders and LC_ALL=C, and
drives it only through its user interface with XTEST input (xdotool: windows
found by title, keys for menus and dialogs, paths typed into file dialogs,
mouse drags in the slice view). The figures are read from the files the
program saves, with numpy, and checked against the phantom's geometry
(tests/data/make_phantom.py):

 1. Ctrl+O loads the phantom; the patella procedure with automatic thickness.
 2. On slices 1 to 4, in Trace mode with the right button: the bone interface
    (N) along the inner semicircle r = 12 mm from 0 to 180 degrees, the
    surface (N again) from that end out to r = 16, along the outer semicircle
    back to 0 degrees and in to the first point: half an annulus per slice.
 3. Saves: the volume as a DICOM series, the raster as MetaImage, both
    measurers as text, the contours as text and (last) as .slic, which writes
    the metrics file beside it.
 4. Screenshots of the main window and of the view are not blank; the view
    shows bone bright, cartilage mid-grey, background dark and the contour in
    colour.
 5. File > Exit ends with 0; a restart with the same settings opens the window
    where it was, with an empty image list; its open dialog starts in the
    folder of the last save; the reopened .slic saved again equals the first
    save but for its ids, its metrics file is byte-identical; the DICOM series
    reopened keeps the phantom's size, spacing and voxels.
 6. The run leaves no file of the program's own beyond its settings.

Usage: run_e2e.py TIVORE_BINARY [--keep FOLDER]
Exit status 0 when every check passed.
"""
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
PHANTOM_SCRIPT = os.path.join(HERE, '..', 'data', 'make_phantom.py')

# The phantom (make_phantom.py).
SIZE = (96, 96, 6)
SPACING = (0.5, 0.5, 2.0)
EXTENT = 48.0                      # mm, both in x and y
CX, CY = 24.0, 24.0
R_BONE, R_SURFACE = 12.0, 16.0
TRACED_SLICES = (1, 2, 3, 4)

AREA = 0.5 * math.pi * (R_SURFACE ** 2 - R_BONE ** 2)          # 56 pi
BONE_LENGTH = math.pi * R_BONE                                  # 12 pi
SURFACE_LENGTH = math.pi * R_SURFACE + 2 * (R_SURFACE - R_BONE)  # 16 pi + 8

MAIN_GEOMETRY = (12, 8, 420, 900)       # x, y, width, height of the main window
VIEWER_GEOMETRY = (440, 0, 840, 1000)

DEADLINE = time.monotonic() + 170       # the whole run stays under 3 minutes


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)
    print('ok   ' + message, flush=True)


# ---------------------------------------------------------------- X input

def xdo(*args):
    result = subprocess.run(['xdotool'] + [str(a) for a in args],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    return result.stdout.strip()


def key(*keys):
    xdo('key', '--clearmodifiers', *keys)


def type_text(text):
    xdo('type', '--clearmodifiers', '--delay', '4', text)


def remaining(timeout):
    return min(timeout, max(1.0, DEADLINE - time.monotonic()))


class Program:
    """One run of tivore and the windows it shows."""

    def __init__(self, binary, cwd, env, log_path):
        self.log_path = log_path
        self.log = open(log_path, 'w')
        self.process = subprocess.Popen([binary, '--english'], cwd=cwd, env=env,
                                        stdout=self.log, stderr=subprocess.STDOUT)

    def windows(self):
        """Visible windows of the program: id -> title."""
        ids = xdo('search', '--onlyvisible', '--pid', self.process.pid).split()
        out = {}
        for w in ids:
            out[w] = xdo('getwindowname', w)
        return out

    def wait_window(self, title, timeout=30, exclude=()):
        end = time.monotonic() + remaining(timeout)
        while time.monotonic() < end:
            if self.process.poll() is not None:
                raise Failure('the program ended while waiting for "%s"' % title)
            for w, name in self.windows().items():
                if name == title and w not in exclude:
                    return w
            time.sleep(0.05)
        raise Failure('no window "%s" within %g s (windows: %s)' % (title, timeout, self.windows()))

    def wait_gone(self, window, timeout=30):
        end = time.monotonic() + remaining(timeout)
        while time.monotonic() < end:
            if window not in self.windows():
                return
            time.sleep(0.05)
        raise Failure('window %s ("%s") still open after %g s' % (window, xdo('getwindowname', window), timeout))

    def wait_new_window(self, before, timeout=10):
        """A visible window that was not in before (a menu popup, a box)."""
        end = time.monotonic() + remaining(timeout)
        while time.monotonic() < end:
            now = self.windows()
            new = [w for w in now if w not in before]
            if new:
                return new[0]
            time.sleep(0.03)
        raise Failure('no new window within %g s' % timeout)

    def log_text(self):
        self.log.flush()
        with open(self.log_path, errors='replace') as f:
            return f.read()

    def wait_quiet(self, timeout=60):
        """Until every measurement and rasterization pass the program began
        has ended (its own progress lines) and the output rests 1.5 s."""
        end = time.monotonic() + remaining(timeout)
        last, since = None, time.monotonic()
        while time.monotonic() < end:
            text = self.log_text()
            measuring = text.count('Measuring distance ...')
            measured = text.count('finished measuring distance')
            if text != last:
                last, since = text, time.monotonic()
            elif measuring == measured and time.monotonic() - since > 1.5:
                return
            time.sleep(0.1)
        raise Failure('the program did not settle within %g s' % timeout)

    def wait_exit(self, timeout=60):
        try:
            return self.process.wait(remaining(timeout))
        except subprocess.TimeoutExpired:
            raise Failure('the program did not end within %g s' % timeout)

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.log.close()


def geometry(window):
    out = xdo('getwindowgeometry', '--shell', window)
    values = dict(line.split('=', 1) for line in out.splitlines() if '=' in line)
    return int(values['X']), int(values['Y']), int(values['WIDTH']), int(values['HEIGHT'])


def place(window, x, y, w, h):
    xdo('windowmove', window, x, y)
    xdo('windowsize', window, w, h)
    end = time.monotonic() + remaining(10)
    while geometry(window) != (x, y, w, h):
        if time.monotonic() > end:
            raise Failure('window %s not placed at %s: %s' % (window, (x, y, w, h), geometry(window)))
        time.sleep(0.05)


def screenshot(window, path):
    subprocess.run(['import', '-window', window, path], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return np.asarray(Image.open(path).convert('RGB')).astype(int)


def focus(window):
    xdo('windowfocus', '--sync', window)


# ---------------------------------------------------------------- user actions

class Session:
    def __init__(self, program, work):
        self.p = program
        self.work = work
        # The splash screen, titled like the main window, comes first and
        # goes once the main window is shown.
        splash = program.wait_window('Tivore', timeout=60)
        self.main = program.wait_window('Tivore', timeout=60, exclude=(splash,))
        program.wait_gone(splash)
        self.shots = 0

    def shot(self, window, name):
        self.shots += 1
        return screenshot(window, os.path.join(self.work, '%02d-%s.png' % (self.shots, name)))

    def steady_shot(self, window, name, timeout=20):
        """A screenshot once two in a row are equal (animations ended)."""
        end = time.monotonic() + remaining(timeout)
        self.shots += 1
        path = os.path.join(self.work, '%02d-%s.png' % (self.shots, name))
        previous = screenshot(window, path)
        while time.monotonic() < end:
            time.sleep(0.2)
            current = screenshot(window, path)
            if np.array_equal(current, previous):
                return current
            previous = current
        raise Failure('window %s did not come to rest' % window)

    def focus_list(self):
        """A click on the blank part of the image list, below its rows."""
        x, y, w, h = geometry(self.main)
        focus(self.main)
        xdo('mousemove', x + 60, y + h - 40, 'click', 1)

    def select(self, prefix):
        """Makes the image whose label starts with prefix current (the list's
        keyboard search); None: the last image of the list."""
        self.focus_list()
        time.sleep(0.5)  # a fresh keyboard search, not a continued one
        if prefix is None:
            key('End')
        else:
            type_text(prefix)
        time.sleep(0.5)

    def menu(self, leftward, keys):
        """Opens the File menu with Alt+F, moves `leftward` menus to the left
        (File, Help, Procedures: leftward never meets the Image menu's
        submenu, which a Right key would open) and presses keys in the open
        menu."""
        focus(self.main)
        before = self.p.windows()
        key('alt+f')
        popup = self.p.wait_new_window(before)
        for _ in range(leftward):
            before = self.p.windows()
            key('Left')
            popup = self.p.wait_new_window(before)
        key(*keys)
        return popup

    def answer_box(self, title, keys, exclude=()):
        box = self.p.wait_window(title, exclude=exclude)
        focus(box)
        key(*keys)
        self.p.wait_gone(box)

    def open_file(self, path):
        focus(self.main)
        key('ctrl+o')
        dialog = self.p.wait_window('Load images')
        focus(dialog)
        type_text(path)
        key('Return')
        self.p.wait_gone(dialog)
        # The report box, titled like the main window.
        self.answer_box('Tivore', ['Return'], exclude=(self.main,))

    def file_dialog_path(self, dialog, path):
        focus(dialog)
        key('alt+n', 'ctrl+a')
        type_text(path)
        key('Return')
        self.p.wait_gone(dialog)

    def save_current(self, prefix, path, filter_prefix=None):
        self.select(prefix)
        before = set(self.p.windows())
        key('ctrl+s')
        dialog = self.p.wait_window('Save Image as')
        if filter_prefix:
            # The "Files of type" box: a click opens its list, typing picks.
            dx, dy, dw, dh = geometry(dialog)
            focus(dialog)
            popup_before = self.p.windows()
            xdo('mousemove', dx + dw // 2, dy + dh - 24, 'click', 1)
            self.p.wait_new_window(popup_before)
            type_text(filter_prefix)
            key('Return')
            time.sleep(0.3)
        self.file_dialog_path(dialog, path)
        self.expect_no_new_window(before)

    def expect_no_new_window(self, before, settle=0.3):
        time.sleep(settle)
        extra = {w: n for w, n in self.p.windows().items() if w not in before}
        if extra:
            self.shot(list(extra)[0], 'unexpected')
            raise Failure('unexpected window(s): %s' % extra)

    def directory_dialog(self, title, path):
        dialog = self.p.wait_window(title)
        self.file_dialog_path(dialog, path)

    def exit(self):
        self.menu(0, ['x'])
        return self.p.wait_exit()


# ---------------------------------------------------------------- the view

class ViewMapping:
    """Millimetres to pixels of the viewer window, from the phantom's bright
    frame in a screenshot: the bounding box of the white pixels inside the
    black drawing area is the volume's extent, 0 to 48 mm in x and y."""

    def __init__(self, image):
        grey = (image[:, :, 0] == image[:, :, 1]) & (image[:, :, 1] == image[:, :, 2])
        black = grey & (image[:, :, 0] < 20)
        rows = np.where(black.sum(axis=1) > 100)[0]
        cols = np.where(black.sum(axis=0) > 100)[0]
        if len(rows) == 0 or len(cols) == 0:
            raise Failure('no drawing area in the view')
        top, bottom, left, right = rows.min(), rows.max(), cols.min(), cols.max()
        white = grey & (image[:, :, 0] > 235)
        area = np.zeros_like(white)
        area[top:bottom + 1, left:right + 1] = True
        ys, xs = np.where(white & area)
        if len(xs) < 100:
            raise Failure('no phantom frame in the view')
        self.x0, self.x1 = xs.min(), xs.max() + 1
        self.y0, self.y1 = ys.min(), ys.max() + 1
        self.scale_x = (self.x1 - self.x0) / EXTENT
        self.scale_y = (self.y1 - self.y0) / EXTENT

    def pixel(self, x_mm, y_mm):
        """Window pixel of a point in mm (y up on the screen)."""
        px = self.x0 + x_mm * self.scale_x
        py = self.y1 - y_mm * self.scale_y
        return int(round(px - 0.5)), int(round(py - 0.5))

    def polar(self, r, degrees):
        a = math.radians(degrees)
        return self.pixel(CX + r * math.cos(a), CY + r * math.sin(a))


def stroke(viewer, points):
    """A right-button stroke through the window pixels, drawn as one short
    drag per step: each press lands on the end of the segment drawn so far
    (which continues it) and one move adds the next point. A long drag would
    let the toolkit merge the motion events of a busy moment into one, and
    the stroke would cut across the arc; presses and releases are never
    merged, so every step's point arrives."""
    x, y = points[0]
    args = ['mousemove', '--window', viewer, x, y]
    for x, y in points[1:]:
        args += ['mousedown', 3, 'mousemove', '--window', viewer, x, y, 'mouseup', 3]
    xdo(*args)


def trace_half_annulus(viewer, mapping):
    step = 6
    inner = [mapping.polar(R_BONE, a) for a in range(0, 181, step)]
    key('n')                                    # the bone interface
    stroke(viewer, inner)
    key('n')                                    # the surface
    arc = [mapping.polar(R_SURFACE, a) for a in range(180, -1, -step)]
    stroke(viewer, [inner[-1]] + arc + [inner[0]])


# ---------------------------------------------------------------- files

def read_table(path):
    rows = []
    with open(path) as f:
        for line in f:
            line = line.rstrip('\n')
            if line:
                rows.append(line.split('\t'))
    return rows


def read_contour_text(path):
    """The contour table: {z: (bone points, surface points)}."""
    with open(path) as f:
        lines = [l.rstrip('\n') for l in f]
    slices = {}
    current = None
    for line in lines[1:]:
        cells = line.split('\t')
        if cells[0] == 'z':
            current = None
            continue
        z = float(cells[0])
        bone, surface = slices.setdefault(z, ([], []))
        if len(cells) >= 3 and cells[1] != '':
            bone.append((float(cells[1]), float(cells[2])))
        if len(cells) >= 5 and cells[3] != '':
            surface.append((float(cells[3]), float(cells[4])))
    return slices


def shoelace(points):
    p = np.array(points)
    x, y = p[:, 0], p[:, 1]
    return 0.5 * abs(np.dot(x, np.roll(y, -1)) - np.dot(y, np.roll(x, -1)))


def polyline_length(points):
    p = np.array(points)
    return float(np.sum(np.hypot(*np.diff(p, axis=0).T)))


def inside(poly, px, py):
    """Even-odd test of points (arrays) against a closed polygon."""
    result = np.zeros(px.shape, dtype=bool)
    n = len(poly)
    for i in range(n):
        x0, y0 = poly[i]
        x1, y1 = poly[(i + 1) % n]
        crosses = (y0 > py) != (y1 > py)
        with np.errstate(divide='ignore', invalid='ignore'):
            xc = x0 + (py - y0) * (x1 - x0) / (y1 - y0)
        result ^= crosses & (px < xc)
    return result


def read_samples(path):
    rows = read_table(path)
    if rows[0] != ['x', 'y', 'z', 'd']:
        raise Failure('%s: unexpected header %s' % (path, rows[0]))
    data = np.array([[float(v) for v in r] for r in rows[1:]])
    stat = (data[:, 0] == 0) & (data[:, 1] == 0) & (data[:, 2] >= 0) & (data[:, 2] <= 3)
    return data[~stat], {int(r[2]): r[3] for r in data[stat]}


def read_mhd(path):
    header = {}
    with open(path) as f:
        for line in f:
            if '=' in line:
                k, v = line.split('=', 1)
                header[k.strip()] = v.strip()
    dims = [int(v) for v in header['DimSize'].split()]
    spacing = [float(v) for v in header['ElementSpacing'].split()]
    types = {'MET_UCHAR': np.uint8, 'MET_USHORT': '<u2', 'MET_SHORT': '<i2', 'MET_FLOAT': '<f4'}
    data_file = header['ElementDataFile']
    voxels = np.fromfile(os.path.join(os.path.dirname(path), data_file),
                         dtype=types[header['ElementType']])
    return dims, spacing, voxels.reshape(dims[::-1])


def slic_chunks(data, offset=0, end=None):
    """The chunk tree: [(tag, id, payload bytes, children)]."""
    end = len(data) if end is None else end
    out = []
    while offset + 24 <= end:
        tag = data[offset:offset + 8].decode('utf-16-le')
        ident, length = struct.unpack_from('<QQ', data, offset + 8)
        body = data[offset + 24:offset + length]
        if tag in ('SLIC', 'FRAG', 'SEGM', 'CONT'):
            out.append((tag, ident, b'', slic_chunks(data, offset + 24, offset + length)))
        else:
            out.append((tag, ident, body, []))
        offset += length
    return out


def slic_without_ids(data):
    """The chunk tree with every id replaced: fragments by their order, which
    the fragment references follow; every other id by 0."""
    tree = slic_chunks(data)
    fragments = {}

    def collect(chunks):
        for tag, ident, _, children in chunks:
            if tag == 'FRAG':
                fragments[ident] = len(fragments)
            collect(children)

    def strip(chunks):
        out = []
        for tag, ident, body, children in chunks:
            if tag == 'FRRF':
                (ref,) = struct.unpack_from('<Q', body)
                body = struct.pack('<Q', fragments.get(ref, -1) & 0xffffffffffffffff) + body[8:]
            if tag == 'POIN':
                ident = 0
            out.append((tag, fragments.get(ident) if tag == 'FRAG' else 0, body, strip(children)))
        return out

    collect(tree)
    return strip(tree)


# ---------------------------------------------------------------- the run

def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    binary = os.path.abspath(sys.argv[1])
    keep = None
    if '--keep' in sys.argv:
        keep = sys.argv[sys.argv.index('--keep') + 1]

    if os.environ.get('TIVORE_E2E_XVFB') != '1':
        env = dict(os.environ, TIVORE_E2E_XVFB='1')
        env.pop('DISPLAY', None)
        command = ['xvfb-run', '-a', '-s', '-screen 0 1280x1024x24 -noreset',
                   '/usr/bin/python3', os.path.abspath(__file__)] + sys.argv[1:]
        sys.exit(subprocess.call(command, env=env))

    work = tempfile.mkdtemp(prefix='tivore-e2e-')
    try:
        run(binary, work)
        print('PASSED', flush=True)
        status = 0
    except Exception as e:
        import traceback
        traceback.print_exc()
        print('FAILED: %s' % e, flush=True)
        print('(files of the run in %s)' % (keep or work), flush=True)
        status = 1
    if keep:
        shutil.rmtree(keep, ignore_errors=True)
        shutil.copytree(work, keep)
    shutil.rmtree(work, ignore_errors=True)
    return status


def run(binary, work):
    data = os.path.join(work, 'data')
    out = os.path.join(work, 'out')
    again = os.path.join(work, 'again')
    dicom = os.path.join(work, 'dicom')
    home = os.path.join(work, 'home')
    config = os.path.join(work, 'config')
    runtime = os.path.join(work, 'runtime')
    for d in (data, out, again, dicom, home, config, runtime):
        os.makedirs(d)
    os.chmod(runtime, 0o700)
    subprocess.run(['/usr/bin/python3', PHANTOM_SCRIPT, data], check=True)

    env = dict(os.environ, XDG_CONFIG_HOME=config, XDG_RUNTIME_DIR=runtime, HOME=home,
               LC_ALL='C', QT_QPA_PLATFORM='xcb')
    env.pop('SESSION_MANAGER', None)
    # Leak checking stays with the unit tests: at exit the GL driver, loaded
    # and unloaded by the X client library, leaves allocations whose frames
    # can no longer be attributed to it, so no suppression can name them.
    # Every other sanitizer report still ends the program with a failure.
    env['ASAN_OPTIONS'] = (env.get('ASAN_OPTIONS', '') + ':detect_leaks=0').lstrip(':')
    env.pop('LANG', None)
    env.pop('LANGUAGE', None)

    first = Program(binary, data, env, os.path.join(work, 'tivore-1.log'))
    try:
        first_run(Session(first, work), data, out, dicom)
    finally:
        first.kill()
    check_saved_files(out)

    second = Program(binary, home, env, os.path.join(work, 'tivore-2.log'))
    try:
        second_run(Session(second, work), out, again, dicom)
    finally:
        second.kill()
    check_second_run_files(out, again)
    check_no_files_of_its_own(data, config, home)


def series_written(folder):
    names = os.listdir(folder)
    slices = [n for n in names if n.startswith('slice') and n.endswith('.dcm')]
    return bool(slices) and len(slices) == len([n for n in names if n.startswith('slice')])


def wait_until(condition, timeout):
    end = time.monotonic() + remaining(timeout)
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.1)
    return condition()


def first_run(s, data, out, dicom):
    place(s.main, *MAIN_GEOMETRY)
    s.open_file(os.path.join(data, 'phantom.mhd'))
    main_shot = s.shot(s.main, 'main-loaded')

    # Patella procedure with the thickness measured automatically.
    s.select('pha')
    s.menu(2, ['Return'])
    s.answer_box('Start Segmentation of Patella ...', ['alt+y'])
    viewer = s.p.wait_window('Stacked Slice Viewer')
    place(viewer, *VIEWER_GEOMETRY)
    # Keyboard focus to the view (a click in Move mode), a closer look
    # (Ctrl+'+' six times; the view glides there), then the phantom's frame
    # gives the millimetres.
    focus(viewer)
    vx, vy, vw, vh = VIEWER_GEOMETRY
    xdo('mousemove', '--window', viewer, 20, vh // 3, 'click', 1)
    for _ in range(6):
        key('ctrl+KP_Add')
    mapping = ViewMapping(s.steady_shot(viewer, 'view-start'))
    check(abs(mapping.scale_x - mapping.scale_y) < 0.02 * mapping.scale_x and mapping.scale_x > 11,
          'the phantom frame maps millimetres to view pixels (%.2f x %.2f px/mm)'
          % (mapping.scale_x, mapping.scale_y))

    # Trace as base mode, slice 1, then the drawing.
    before = s.p.windows()
    key('shift+t')
    key('Next')
    for slice_index in TRACED_SLICES:
        trace_half_annulus(viewer, mapping)
        key('Next')
    s.expect_no_new_window(before)
    # Back to a traced slice for the picture.
    key('Prior', 'Prior')
    s.p.wait_quiet()
    view = s.steady_shot(viewer, 'view-traced')
    check_view_picture(view, mapping)
    check_main_picture(main_shot)

    # Saves. The volume as a DICOM series first; the contours last, so that
    # their folder is the one the next run's dialogs start in.
    s.select('pha')
    s.menu(0, ['Up', 'Up', 'Return'])
    s.directory_dialog('Select a directory to save the series.', dicom)
    # The series is written once the dialog has gone, in the program's own
    # time: its slices are in place when their temporaries are gone.
    check(wait_until(lambda: series_written(dicom), 60), 'the phantom was saved as a DICOM series')
    s.save_current('ras', os.path.join(out, 'raster.mhd'), filter_prefix='Meta')
    s.save_current('thi', os.path.join(out, 'thickness.txt'))
    s.save_current('min', os.path.join(out, 'minimum thickness.txt'))
    s.save_current('seg', os.path.join(out, 'Segmentation contours.txt'), filter_prefix='Text')
    s.save_current('seg', os.path.join(out, 'Segmentation of phantom.slic'))
    check(s.exit() == 0, 'File > Exit ends the program with 0')


def check_view_picture(view, mapping):
    def value(x_mm, y_mm):
        px, py = mapping.pixel(x_mm, y_mm)
        return view[py, px]

    def is_grey(c):
        return max(c) - min(c) < 12

    # The untraced half (below on the screen): bone, cartilage, background.
    bone = value(CX, CY - 6)
    cartilage = value(CX, CY - 14)
    background = value(4.0, 4.0)
    check(is_grey(bone) and bone.mean() > 200, 'bone is bright in the view %s' % bone)
    check(is_grey(cartilage) and 90 < cartilage.mean() < 190, 'cartilage is mid-grey in the view %s' % cartilage)
    check(is_grey(background) and background.mean() < 40, 'background is dark in the view %s' % background)
    coloured = 0
    for a in range(20, 161, 10):
        for r in (R_BONE, R_SURFACE):
            px, py = mapping.polar(r, a)
            patch = view[py - 1:py + 2, px - 1:px + 2].reshape(-1, 3)
            coloured += any(not is_grey(c) for c in patch)
    check(coloured >= 26, 'the contour is drawn in colour on its path (%d of 30 places)' % coloured)


def check_main_picture(image):
    colours = len(np.unique(image.reshape(-1, 3), axis=0))
    dark = np.sum(image.mean(axis=2) < 80)
    check(colours > 20 and dark > 50, 'the main window screenshot is not blank (%d colours)' % colours)


def metrics_path(out):
    return os.path.join(out, 'Metrics of phantom.txt')


def check_saved_files(out):
    for name in ('Segmentation of phantom.slic', 'Segmentation contours.txt', 'thickness.txt',
                 'minimum thickness.txt', 'raster.mhd'):
        check(os.path.isfile(os.path.join(out, name)), 'saved: %s' % name)
    check(os.path.isfile(metrics_path(out)), 'the metrics file is beside the contours')

    contours = read_contour_text(os.path.join(out, 'Segmentation contours.txt'))
    zs = sorted(contours)
    check([int(z // SPACING[2]) for z in zs] == list(TRACED_SLICES),
          'contours on slices %s (z = %s)' % (list(TRACED_SLICES), zs))
    metrics = read_table(metrics_path(out))
    check(len(metrics) == len(zs) + 2, 'the metrics table has a row per slice and two totals')

    areas = []
    polygons = {}
    for row, z in zip(metrics, zs):
        bone, surface = contours[z]
        check(len(bone) > 20 and len(surface) > 20, 'z = %g: both fragments traced' % z)
        check(np.allclose(surface[0], bone[-1], atol=1e-4) and np.allclose(surface[-1], bone[0], atol=1e-4),
              'z = %g: the surface joins the bone interface at both ends exactly' % z)
        polygon = bone + surface[1:-1]
        polygons[z] = polygon
        area = float(row[0])
        areas.append(area)
        check(abs(area - shoelace(polygon)) <= 1e-4 * area,
              'z = %g: metrics area %g equals the shoelace area %g' % (z, area, shoelace(polygon)))
        check(abs(area - AREA) <= 0.015 * AREA, 'z = %g: area %g within 1.5 %% of %.2f' % (z, area, AREA))
        bone_length, surface_length = float(row[1]), float(row[2])
        check(abs(bone_length - BONE_LENGTH) <= 0.015 * BONE_LENGTH,
              'z = %g: bone-interface length %g within 1.5 %% of %.2f' % (z, bone_length, BONE_LENGTH))
        check(abs(surface_length - SURFACE_LENGTH) <= 0.015 * SURFACE_LENGTH,
              'z = %g: surface length %g within 1.5 %% of %.2f' % (z, surface_length, SURFACE_LENGTH))
        check(abs(bone_length - polyline_length(bone)) <= 1e-3 * bone_length
              and abs(surface_length - polyline_length(surface)) <= 1e-3 * surface_length,
              'z = %g: the lengths are those of the saved polylines' % z)
    total = float(metrics[len(zs)][0])
    check(abs(total - sum(areas) * SPACING[2]) <= 1e-4 * total,
          '"Total" %g = sum of areas x 2 mm (%g)' % (total, sum(areas) * SPACING[2]))

    # Thickness at the bone-interface vertices.
    for name, minimum in (('thickness.txt', False), ('minimum thickness.txt', True)):
        samples, stats = read_samples(os.path.join(out, name))
        check(len(samples) > 40, '%s: %d samples' % (name, len(samples)))
        worst = 0.0
        for z in zs:
            bone = contours[z][0]
            # Angles from the first point and, for the minimal distance, from
            # the last one (the stroke's far end, at 180 degrees up to the
            # pixel the drawing could hit).
            first = math.atan2(bone[0][1] - CY, bone[0][0] - CX)
            last = math.atan2(bone[-1][1] - CY, bone[-1][0] - CX)
            for x, y in bone:
                match = samples[(np.abs(samples[:, 0] - x) < 1e-3) & (np.abs(samples[:, 1] - y) < 1e-3)
                                & (np.abs(samples[:, 2] - z) < 1e-3)]
                if len(match) == 0:
                    continue
                angle = math.atan2(y - CY, x - CX)
                theta = abs(angle - first)
                if minimum:
                    # min(4, 24 sin(theta / 2), 24 cos(theta / 2)): the chords
                    # to the two ends, where the surface meets the bone.
                    to_end = abs(last - angle)
                    expected = min(4.0, 2 * R_BONE * math.sin(theta / 2), 2 * R_BONE * math.sin(to_end / 2))
                else:
                    if not math.radians(10) <= theta <= math.radians(170):
                        continue
                    expected = 4.0
                worst = max(worst, abs(match[0, 3] - expected))
        check(worst <= 0.1, '%s: samples within 0.1 mm of the expected thickness (worst %.3f)' % (name, worst))
        mean = float(np.mean(samples[:, 3]))
        check(2 in stats and abs(stats[2] - mean) <= 1e-4 * max(1.0, mean) + 1e-5,
              '%s: the mean statistic %s equals the mean of the samples %.6g' % (name, stats.get(2), mean))

    # The raster: per traced slice the voxel centres inside the polygon.
    dims, spacing, raster = read_mhd(os.path.join(out, 'raster.mhd'))
    check(dims == list(SIZE) and np.allclose(spacing, SPACING),
          'the raster has the phantom\'s size and spacing (%s, %s)' % (dims, spacing))
    xs = (np.arange(SIZE[0]) + 0.5) * SPACING[0]
    ys = (np.arange(SIZE[1]) + 0.5) * SPACING[1]
    gx, gy = np.meshgrid(xs, ys)
    for z in zs:
        k = int(z // SPACING[2])
        expected = int(inside(polygons[z], gx, gy).sum())
        got = int((raster[k] >= 127).sum())
        check(abs(got - expected) <= 0.02 * expected,
              'slice %d: %d raster voxels >= 127 against %d voxel centres inside' % (k, got, expected))
    check(not raster[0].any() and not raster[5].any(), 'slices 0 and 5 of the raster are 0')


def second_run(s, out, again, dicom):
    check(geometry(s.main) == MAIN_GEOMETRY,
          'the restarted window has the saved geometry %s' % (geometry(s.main),))
    empty = s.shot(s.main, 'main-restarted')
    # Where the first run listed the phantom (its icon and label), the list
    # is blank now.
    row = (slice(58, 100), slice(36, 120))
    loaded = np.asarray(Image.open(os.path.join(s.work, '01-main-loaded.png')).convert('RGB')).astype(int)
    check(loaded[row].min() < 100 and empty[row].min() > 235,
          'the restarted image list is empty (the first run showed the phantom there)')

    # The open dialog starts where the contours were saved: a bare name loads.
    s.open_file('Segmentation of phantom.slic')
    s.save_current('seg', os.path.join(again, 'Segmentation of phantom.slic'))

    # The DICOM series.
    s.menu(0, ['d'])
    s.directory_dialog('Select a directory containing the series.', dicom)
    time.sleep(0.5)
    s.p.wait_quiet()
    # A series is labelled with its patient's name, which the program's own
    # series leave empty: the new row is the last one.
    s.save_current(None, os.path.join(again, 'from dicom.mhd'), filter_prefix='Meta')
    check(s.exit() == 0, 'File > Exit ends the restarted program with 0')


def check_second_run_files(out, again):
    with open(os.path.join(out, 'Segmentation of phantom.slic'), 'rb') as f:
        first = f.read()
    with open(os.path.join(again, 'Segmentation of phantom.slic'), 'rb') as f:
        second = f.read()
    tree = slic_without_ids(first)
    check(len(tree) == 1 and tree[0][0] == 'SLIC' and len(tree[0][3]) == 4,
          'the contour file holds one object with its name, two fragments and a contour')
    check(tree == slic_without_ids(second),
          'the reopened contours saved again equal the first save but for their ids')
    with open(metrics_path(out), 'rb') as f:
        m1 = f.read()
    with open(metrics_path(again), 'rb') as f:
        m2 = f.read()
    check(m1 == m2, 'the metrics file of the second save is byte-identical')

    dims, spacing, voxels = read_mhd(os.path.join(again, 'from dicom.mhd'))
    check(dims == list(SIZE) and np.allclose(spacing, SPACING, atol=1e-4),
          'the DICOM series reopened keeps size and spacing (%s, %s)' % (dims, spacing))
    sys.path.insert(0, os.path.dirname(PHANTOM_SCRIPT))
    import make_phantom
    check(np.array_equal(voxels, make_phantom.phantom()), 'and the phantom\'s voxels')


def check_no_files_of_its_own(data, config, home):
    """No configuration or log file of the program's own: the two folders it
    ran in hold nothing new, the settings folder only the settings."""
    data_files = sorted(os.listdir(data))
    check(data_files == ['phantom.mhd', 'phantom.raw'], 'nothing written beside the phantom: %s' % data_files)
    home_files = sorted(f for f in os.listdir(home) if not f.startswith('.'))
    check(home_files == [], 'nothing written in the home folder: %s' % home_files)
    found = []
    for root, _, files in os.walk(config):
        found += [os.path.relpath(os.path.join(root, f), config) for f in files]
    # QtProject.conf is the toolkit's own file-dialog history.
    check(sorted(found) == sorted([os.path.join('VARO', 'Tivore.conf'), 'QtProject.conf']),
          'the settings are the only file of the program\'s own: %s' % found)


if __name__ == '__main__':
    sys.exit(main())

#!/usr/bin/python3
"""The whole workspace of KWin through org.kde.KWin.ScreenShot2.CaptureWorkspace, read from a
pipe and written as a binary PPM file. Usage: kwin_screenshot2.py OUT.ppm. Prints
'OK <seconds> <W>x<H>' or 'FAIL <seconds> <error>'; exits 0 only on success. KWin answers only a
program whose executable is the Exec= of a .desktop file listing org.kde.KWin.ScreenShot2 under
X-KDE-DBUS-Restricted-Interfaces: kwin.sh sets one up for a copy of python3 (KWIN_SHOT_PYTHON)."""
import os, sys, threading, time
from gi.repository import Gio, GLib

out = sys.argv[1]
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
r, w = os.pipe()
fds = Gio.UnixFDList.new()
index = fds.append(w)          # a duplicate goes to KWin; ours and the list's are closed below
os.close(w)
data = bytearray()

def drain():
    while True:
        chunk = os.read(r, 1 << 16)
        if not chunk:
            return
        data.extend(chunk)

reader = threading.Thread(target=drain)
reader.start()
t0 = time.time()
try:
    reply, _ = bus.call_with_unix_fd_list_sync(
        'org.kde.KWin', '/org/kde/KWin/ScreenShot2', 'org.kde.KWin.ScreenShot2', 'CaptureWorkspace',
        GLib.Variant('(a{sv}h)', ({}, index)), GLib.VariantType('(a{sv})'), Gio.DBusCallFlags.NONE, 10000,
        fds, None)
    error = None
except GLib.Error as e:
    error = e.message
for fd in fds.steal_fds():
    os.close(fd)
reader.join(15)
dt = time.time() - t0
if error:
    print('FAIL %.2f %s' % (dt, error))
    sys.exit(1)
meta = reply.unpack()[0]
width, height, stride, fmt = meta['width'], meta['height'], meta['stride'], meta.get('format')
if fmt not in (4, 5, 6) or len(data) < stride * height:   # QImage RGB32 / ARGB32 / ARGB32_Premultiplied
    print('FAIL %.2f format %s, %d of %d bytes' % (dt, fmt, len(data), stride * height))
    sys.exit(1)
rgb = bytearray(width * height * 3)
for y in range(height):                                    # BGRA in memory (little-endian) -> RGB
    row = data[y * stride:y * stride + width * 4]
    o = y * width * 3
    rgb[o:o + width * 3:3] = row[2::4]
    rgb[o + 1:o + width * 3:3] = row[1::4]
    rgb[o + 2:o + width * 3:3] = row[0::4]
with open(out, 'wb') as f:
    f.write(b'P6\n%d %d\n255\n' % (width, height))
    f.write(rgb)
print('OK %.2f %dx%d' % (dt, width, height))

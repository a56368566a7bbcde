#!/usr/bin/python3
"""The slide of the Wayland tests: a native Wayland window (GTK 3, GDK_BACKEND=wayland), full
screen, showing a known picture: a grid of 8 columns and 6 rows of flat colours, the cell in
column c and row r taking colour (c + 3 * r) % 8 of the list below. The tests compute the same
picture (WaylandDesktop::SlideColour).

Prints READY once the picture is on screen, then 'PRESS x y button' for every button pressed
and 'KEY name' for every key, in the window's (logical) coordinates. With --repaint MS it paints
the same picture again every MS milliseconds (KWin's software compositing shows an X window
mapped over a window that never repaints only once that window repaints)."""
import argparse
import os
import sys

os.environ['GDK_BACKEND'] = 'wayland'
import gi  # noqa: E402

gi.require_version('Gtk', '3.0')
gi.require_version('Gdk', '3.0')
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

COLUMNS, ROWS = 8, 6
COLOURS = [(0xff, 0x00, 0x00), (0x00, 0xc0, 0x00), (0x00, 0x00, 0xff), (0xff, 0xff, 0x00),
           (0x00, 0xff, 0xff), (0xff, 0x00, 0xff), (0xff, 0xff, 0xff), (0x40, 0x40, 0x40)]

parser = argparse.ArgumentParser()
parser.add_argument('--repaint', type=int, default=0)
options = parser.parse_args()

display = Gdk.Display.get_default()
if display is None or 'Wayland' not in type(display).__name__:
    sys.exit('slide: no Wayland display (%r)' % display)

window = Gtk.Window(title='slide')
area = Gtk.DrawingArea()
area.add_events(Gdk.EventMask.BUTTON_PRESS_MASK)
area.set_can_focus(True)
ready = [False]


def draw(widget, cr):
    width, height = widget.get_allocated_width(), widget.get_allocated_height()
    for row in range(ROWS):
        for column in range(COLUMNS):
            r, g, b = COLOURS[(column + 3 * row) % len(COLOURS)]
            cr.set_source_rgb(r / 255, g / 255, b / 255)
            x0, x1 = column * width // COLUMNS, (column + 1) * width // COLUMNS
            y0, y1 = row * height // ROWS, (row + 1) * height // ROWS
            cr.rectangle(x0, y0, x1 - x0, y1 - y0)
            cr.fill()
    # READY once full screen: the first frame may still be at the window's first size
    if not ready[0] and window.get_window() is not None and \
            window.get_window().get_state() & Gdk.WindowState.FULLSCREEN:
        ready[0] = True
        GLib.idle_add(lambda: print('READY %d %d' % (width, height), flush=True) and False)
    elif not ready[0]:
        widget.queue_draw()


def press(widget, event):
    print('PRESS %d %d %d' % (event.x, event.y, event.button), flush=True)
    return True


def key(widget, event):
    print('KEY %s' % Gdk.keyval_name(event.keyval), flush=True)
    return True


area.connect('draw', draw)
area.connect('button-press-event', press)
window.connect('key-press-event', key)
window.add(area)
window.connect('destroy', Gtk.main_quit)
window.fullscreen()
window.show_all()
area.grab_focus()
if options.repaint > 0:
    GLib.timeout_add(options.repaint, lambda: area.queue_draw() or True)
Gtk.main()

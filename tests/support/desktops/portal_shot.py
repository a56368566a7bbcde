#!/usr/bin/python3
"""Takes a screenshot through org.freedesktop.portal.Screenshot (interactive=false) and waits
for the portal's answer. Usage: portal_shot.py [TIMEOUT_SECONDS]. Prints 'OK <seconds> <path>' or
'FAIL <seconds> <answer or error>'; exits 0 only on success."""
import sys, time, random
from gi.repository import Gio, GLib

timeout = float(sys.argv[1]) if len(sys.argv) > 1 else 30
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
sender = bus.get_unique_name()[1:].replace('.', '_')
token = 't%d' % random.randint(0, 10**9)
path = '/org/freedesktop/portal/desktop/request/%s/%s' % (sender, token)
loop = GLib.MainLoop()
res = {}

def on_response(conn, snd, obj, iface, sig, params):
    code, results = params.unpack()
    res['code'] = code
    res['results'] = results
    loop.quit()

bus.signal_subscribe('org.freedesktop.portal.Desktop', 'org.freedesktop.portal.Request', 'Response',
                     path, None, Gio.DBusSignalFlags.NONE,
                     on_response)
t0 = time.time()
try:
    bus.call_sync('org.freedesktop.portal.Desktop', '/org/freedesktop/portal/desktop',
                  'org.freedesktop.portal.Screenshot', 'Screenshot',
                  GLib.Variant('(sa{sv})', ('', {'handle_token': GLib.Variant('s', token),
                                                  'interactive': GLib.Variant('b', False),
                                                  'modal': GLib.Variant('b', False)})),
                  GLib.VariantType('(o)'), Gio.DBusCallFlags.NONE, int(timeout * 1000), None)
except GLib.Error as e:
    print('FAIL %.2f %s' % (time.time() - t0, e.message)); sys.exit(1)
GLib.timeout_add(int(timeout * 1000), loop.quit)
loop.run()
dt = time.time() - t0
if res.get('code') == 0 and 'uri' in res['results']:
    print('OK %.2f %s' % (dt, GLib.filename_from_uri(res['results']['uri'])[0])); sys.exit(0)
print('FAIL %.2f %r' % (dt, res or 'timeout')); sys.exit(1)

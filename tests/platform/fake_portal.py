#!/usr/bin/python3
# A stand-in for the desktop's screenshot portal (org.freedesktop.portal.Desktop with its
# org.freedesktop.portal.Screenshot interface) on a private bus, answering each request as the
# test tells it to.
#
#   fake_portal.py BUS_ADDRESS PICTURE FOLDER [BEHAVIOUR...]
#
# The n-th request gets the n-th behaviour ("silent" once they run out):
#   picture          answers code 0 with a copy of PICTURE saved in FOLDER
#   picture-first    the same, the answer sent before the reply to the call
#   old-path         the same, on a handle path of its own instead of the token's
#   old-path-first   the same, the answer sent before the reply that names the path
#   decoy            first a code 0 answer on another request's path, sent to the caller alone,
#                    naming FOLDER/keep.png; then as "picture"
#   refuse           answers code 1;  end: answers code 2
#   no-uri           answers code 0 without a "uri"
#   not-a-picture    answers code 0 with a file that is no picture
#   symlink          answers code 0 with a symbolic link to a copy of PICTURE
#   foreign          answers code 0 with a copy of PICTURE owned by nobody (needs root)
#   error            replies to the call with a D-Bus error
#   silent           replies to the call and never answers
#   no-reply         never replies to the call
#   impostor         another connection on the bus first sends a code 0 answer on the request's
#                    path to everyone, naming FOLDER/keep.png; then as "picture"
#   impostor-direct  the same, the other connection's answer sent to the caller alone
#   late:MS:KIND     replies, and answers MS ms after the request with KIND (picture, symlink,
#                    foreign; impostor: another connection answers then, to the caller alone,
#                    naming FOLDER/keep.png, and the portal never does)
#   queue            replies, and answers "picture" once an earlier late answer has gone out
# "no-interface" in place of the behaviours serves the portal's object without the screenshot
# interface.
#
# Standard output, a line each: "ready" once the name is owned; "request N token=T parent=P
# interactive=I modal=M handle=H"; "made PATH" for each file written; "answered N CODE" once an
# answer has gone out.
import os
import shutil
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

PORTAL = "org.freedesktop.portal.Desktop"
OBJECT = "/org/freedesktop/portal/desktop"
REQUEST = "org.freedesktop.portal.Request"

SCREENSHOT_XML = """
<node>
  <interface name="org.freedesktop.portal.Screenshot">
    <method name="Screenshot">
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <property name="version" type="u" access="read"/>
  </interface>
</node>"""

OTHER_XML = """
<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="ReadAll">
      <arg type="as" name="namespaces" direction="in"/>
      <arg type="a{sa{sv}}" name="value" direction="out"/>
    </method>
  </interface>
</node>"""


def say(*words):
    print(" ".join(str(w) for w in words), flush=True)


class Portal:
    def __init__(self, connection, impostor, picture, folder, behaviours):
        self.connection = connection
        self.impostor = impostor  # another program's connection to the same bus
        self.picture = picture
        self.folder = folder
        self.behaviours = behaviours
        self.requests = 0
        self.late_sent = 0
        self.waiting = []  # answers that go out after the next late one
        self.unanswered = []  # calls kept without a reply

    def make_file(self, n, kind):
        """Writes the file an answer names; returns its path."""
        name = os.path.join(self.folder, "Screenshot from 2024-05-01 – Übung %d.png" % n)
        if kind == "not-a-picture":
            with open(name, "wb") as f:
                f.write(b"not a picture at all\n")
        elif kind == "symlink":
            target = os.path.join(self.folder, "target %d.png" % n)
            shutil.copyfile(self.picture, target)
            say("made", target)
            os.symlink(target, name)
        else:
            shutil.copyfile(self.picture, name)
            if kind == "foreign":
                os.chown(name, 65534, 65534)
        say("made", name)
        return name

    def answer(self, n, sender, handle, code, kind=None, destination=None):
        results = {}
        if kind is not None:
            path = self.make_file(n, kind)
            results["uri"] = GLib.Variant("s", Gio.File.new_for_path(path).get_uri())
        self.connection.emit_signal(destination, handle, REQUEST, "Response",
                                    GLib.Variant("(ua{sv})", (code, results)))
        self.connection.flush_sync(None)
        say("answered", n, code)

    def impersonate(self, handle, destination):
        """Another connection answers on the request's path, naming the user's own file; once
        the bus has routed it (the bus handles a connection's messages in order)."""
        keep = os.path.join(self.folder, "keep.png")
        uri = GLib.Variant("s", Gio.File.new_for_path(keep).get_uri())
        self.impostor.emit_signal(destination, handle, REQUEST, "Response",
                                  GLib.Variant("(ua{sv})", (0, {"uri": uri})))
        self.impostor.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                "org.freedesktop.DBus", "GetId", None, GLib.VariantType("(s)"),
                                Gio.DBusCallFlags.NONE, -1, None)

    def late(self, n, sender, handle, kind):
        if kind == "impostor":
            self.impersonate(handle, sender)
            say("answered", n, 0)
        else:
            self.answer(n, sender, handle, 0, kind)
        self.late_sent += 1
        waiting, self.waiting = self.waiting, []
        for later in waiting:
            later()
        return GLib.SOURCE_REMOVE

    def call(self, connection, sender, path, interface, method, parameters, invocation):
        self.requests += 1
        n = self.requests
        behaviour = self.behaviours[n - 1] if n <= len(self.behaviours) else "silent"
        parent, options = parameters.unpack()
        token = options.get("handle_token", "")
        base = "/org/freedesktop/portal/desktop/request/%s/" % sender[1:].replace(".", "_")
        handle = base + ("old%d" % n if behaviour.startswith("old-path") or not token else token)
        say("request", n, "token=" + token, "parent=" + parent,
            "interactive=%s" % options.get("interactive"), "modal=%s" % options.get("modal"),
            "handle=" + handle)

        def reply():
            invocation.return_value(GLib.Variant("(o)", (handle,)))

        if behaviour == "error":
            invocation.return_dbus_error("org.freedesktop.portal.Error.Failed", "no screen here")
        elif behaviour == "no-reply":
            self.unanswered.append(invocation)
        elif behaviour == "silent":
            reply()
        elif behaviour in ("picture-first", "old-path-first"):
            self.answer(n, sender, handle, 0, "picture")
            reply()
        elif behaviour.startswith("late:"):
            _, ms, kind = behaviour.split(":")
            reply()
            GLib.timeout_add(int(ms), self.late, n, sender, handle, kind)
        elif behaviour == "queue":
            reply()
            later = lambda: self.answer(n, sender, handle, 0, "picture")  # noqa: E731
            if self.late_sent:
                later()
            else:
                self.waiting.append(later)
        elif behaviour in ("impostor", "impostor-direct"):
            self.impersonate(handle, sender if behaviour == "impostor-direct" else None)
            reply()
            self.answer(n, sender, handle, 0, "picture")
        else:
            reply()
            if behaviour == "decoy":
                decoy = GLib.Variant("s", Gio.File.new_for_path(
                    os.path.join(self.folder, "keep.png")).get_uri())
                self.connection.emit_signal(sender, base + "someone_else", REQUEST, "Response",
                                            GLib.Variant("(ua{sv})", (0, {"uri": decoy})))
            if behaviour == "refuse":
                self.answer(n, sender, handle, 1)
            elif behaviour == "end":
                self.answer(n, sender, handle, 2)
            elif behaviour == "no-uri":
                self.answer(n, sender, handle, 0)
            elif behaviour in ("not-a-picture", "symlink", "foreign"):
                self.answer(n, sender, handle, 0, behaviour)
            else:
                self.answer(n, sender, handle, 0, "picture")

    def property(self, connection, sender, path, interface, name):
        return GLib.Variant("u", 1)


def main():
    address, picture, folder = sys.argv[1:4]
    behaviours = sys.argv[4:]
    connection = Gio.DBusConnection.new_for_address_sync(
        address,
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
        Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
    impostor = Gio.DBusConnection.new_for_address_sync(
        address,
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
        Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
    portal = Portal(connection, impostor, picture, folder, behaviours)
    if behaviours == ["no-interface"]:
        info = Gio.DBusNodeInfo.new_for_xml(OTHER_XML).interfaces[0]
        connection.register_object(OBJECT, info, None, None, None)
    else:
        info = Gio.DBusNodeInfo.new_for_xml(SCREENSHOT_XML).interfaces[0]
        connection.register_object(OBJECT, info, portal.call, portal.property, None)
    owned = connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                 "org.freedesktop.DBus", "RequestName",
                                 GLib.Variant("(su)", (PORTAL, 4)), GLib.VariantType("(u)"),
                                 Gio.DBusCallFlags.NONE, -1, None)
    if owned.unpack()[0] != 1:
        say("name taken")
        return 1
    say("ready")
    loop = GLib.MainLoop()
    # Gone with the bus: nothing of the test outlives it.
    connection.connect("closed", lambda *args: loop.quit())
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())

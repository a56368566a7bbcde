// A private X server with a touch screen and a pen, for tests that draw with fingers and a pen as
// a user would: XorgDummy (Xorg with the dummy video driver, real RandR outputs, the session and
// tools of XServer) with two more input devices of Xorg's test input driver, inputtest. Each
// device reads the events this fixture writes into a Unix socket of its own, in the protocol of
// xserver-xorg-dev's xf86-input-inputtest-protocol.h; X clients see real XInput 2 devices:
//
// - "Dorvik touch screen", a direct-touch screen of ten touch points. In Qt 6.4, a widget with
//   Qt::WA_AcceptTouchEvents that accepts the TouchBegin gets one QTouchEvent carrying every
//   point down, each with an id of its own (not the fixture's), and no mouse events; without it
//   the first point becomes mouse events and the others are dropped. Touch updates that queue up
//   in Qt's event loop may be merged into one: count positions reached, not events.
// - "Dorvik pen", an absolute pointer with proximity, seven buttons and a pressure axis ("Abs
//   Pressure", 0 to 1000), which Qt takes for a tablet's pen by its name ("pen" or "stylus" in
//   it). No tilt, no eraser end. Qt 6.4 makes a QTabletEvent with the pressure of each press,
//   release and motion while a button is down, and mouse moves of a hovering pen.
//
// Both span the whole screen, all monitors: positions are in pixels of the root window as it is
// when the event is sent (each call asks the server for its size). A point lands a quarter of a
// pixel into its pixel (x + 0.25, y + 0.25), so that a client that rounds and one that truncates
// both see (x, y). Each call returns once the server has processed its events, that is delivered
// them to the clients' connections (the protocol's WAIT_FOR_SYNC), not once a client has handled
// them: wait for that yourself.
//
// Quirks, which the fixture works around:
// - inputtest (Xorg 21.1.7) accepts one client a device for the life of the server; once that
//   client has gone, Xorg spins at about 60 % of a core on the closed socket and accepts no other.
//   The fixture keeps one connection to each device from the start to the end and ends Xorg
//   before it closes them; Xorg also ends with the test's process if that crashes.
// - The driver's first sync waits for an event to be processed: every call sends one at least.
//   Events the server would drop (a finger moved that is not down) are refused instead, so that no
//   sync waits for ever; a sync unanswered in 5 s fails the call, and every later one.
// - The server sends no XInput 2 event of a pen's proximity, and Qt hears of it only as the wacom
//   driver tells it: by a change of the device's property "Wacom Serial IDs". The fixture changes
//   it as that driver does (with xinput), before the pen comes in and after it has gone:
//   TabletEnterProximity and TabletLeaveProximity then reach the application. Qt reads the
//   property anew when it handles the change, so a client that gets to a PenIn() only after the
//   PenOut() that followed hears of no pen at all: a test that needs the pen near waits for the
//   client to have handled what came after PenIn() before it goes on.
// - XI2 events of the slave devices carry the root position of the event before (the master
//   pointer's are right). Qt reads touches from the master and a tablet's position from its
//   valuators, so it sees them where they are; a client that reads root_x of the pen's own
//   events sees each where the event before it was.
//
// Xorg is started as XorgDummy starts it (as root, its own configuration and log in a private
// folder, AutoAddDevices off, so no device of the machine is used). Started, the server, its
// session bus and both devices are ready after 0.24 to 0.56 s (2 cores, Debian 12, beside other
// builds; StartSeconds() tells). A touch or a pen's motion returns after 0.15 to 0.5 ms; PenIn()
// and PenOut(), which run xinput, after about 10 ms.
#pragma once

#include "xorg_dummy.h"

#include <QElapsedTimer>
#include <QHash>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// A client's connection to one inputtest device, closed with the object.
class InputtestLink {
public:
    InputtestLink() = default;
    ~InputtestLink();
    InputtestLink(const InputtestLink &) = delete;
    InputtestLink &operator=(const InputtestLink &) = delete;

    // Connects to the device's socket, polling until the server has made it, and agrees on the
    // protocol's version; false, with the reason in *error, if not within timeoutMs.
    bool Open(const QString &socketPath, int timeoutMs, QString *error);
    bool IsOpen() const { return fd_ >= 0 && !broken_; }
    // Writes one event whole.
    bool Send(const void *event, size_t size, QString *error);
    // Asks the server to tell when it has processed every event sent so far, and waits for that.
    // A link whose answer did not come in time is out of step and refuses everything after.
    bool Sync(int timeoutMs, QString *error);

private:
    bool Write(const void *data, size_t size, int timeoutMs, QString *error);
    bool Read(void *data, size_t size, int timeoutMs, QString *error);

    int fd_ = -1;
    bool broken_ = false;
};

// What has to outlive the server: the private folder of the devices' sockets and the connection
// to each. XorgInput derives from it before XorgDummy, so that it is made before Xorg starts and
// closed only once Xorg has ended.
class XorgInputLinks {
protected:
    XorgInputLinks() { startClock_.start(); }
    QTemporaryDir socketDir_;
    InputtestLink touchLink_;
    InputtestLink penLink_;
    QElapsedTimer startClock_;
};

class XorgInput : private XorgInputLinks, public XorgDummy {
public:
    // The devices' names, as XInput lists them (xinput list).
    static constexpr char kTouchScreenName[] = "Dorvik touch screen";
    static constexpr char kPenName[] = "Dorvik pen";
    static constexpr int kTouchPoints = 10;

    explicit XorgInput(const Options &options);
    XorgInput() : XorgInput(Options{}) {}
    ~XorgInput();

    // The server, its session and both devices are ready. Missing() tells what this machine
    // lacks (the inputtest driver, or its protocol's header when the tests were built), Problem()
    // what went wrong, as for XorgDummy.
    bool Ok() const {
        return XorgDummy::Ok() && ready_ && touchLink_.IsOpen() && penLink_.IsOpen();
    }
    // Seconds from starting Xorg to the server, its session and both devices being ready.
    double StartSeconds() const { return startSeconds_; }

    // The touch screen. A finger is known by an id of the caller's (any number; at most ten
    // fingers down at a time); each is down once, moved while down, and lifted where it is.
    // False, with the reason in Problem(), if the server did not take the events or the finger
    // is not (or already) down.
    bool TouchDown(int id, QPoint at);
    bool TouchMove(int id, QPoint at);
    bool TouchUp(int id);
    int FingersDown() const { return fingers_.size(); }

    // The pen. In proximity it hovers at the point it came in at; moving it, its tip down or
    // not, sends the pressure given (0 to 1; a hovering pen has 0); its tip touches with a
    // pressure and leaves with 0, where the pen is. The side buttons are the X buttons 2 and 3
    // (Qt's middle and right button); they are pressed and released where the pen is.
    bool PenIn(QPoint at);
    bool PenOut();
    bool PenMove(QPoint at, double pressure);
    bool PenTip(bool down, double pressure = 0.5);
    bool PenButton(int button, bool down);
    QPoint PenPosition() const { return penAt_; }

private:
    // The root window's size now, asked of the server.
    QSize RootNow() const;
    enum class Phase { Begin, Update, End };
    enum class PenEvent { Proximity, Motion, Button };
    // Tells clients whether the pen is in proximity as the wacom driver does, by the device's
    // property "Wacom Serial IDs": Qt hears of proximity in no other way.
    bool AnnounceTool(bool inProximity);
    // Sends one event and waits for the server to have processed it.
    bool Deliver(InputtestLink &link, const void *event, size_t size, const char *what);
    bool Touch(int id, Phase phase, QPoint at, const char *what);
    // A pen's event at this place with this pressure: proximity in (down) or out, a motion, a
    // button's press (down) or release.
    bool Pen(PenEvent type, QPoint at, double pressure, int button, bool down, const char *what);

    struct Connection;
    std::unique_ptr<Connection> x_;
    QHash<int, QPoint> fingers_;
    QPoint penAt_;
    bool ready_ = false;
    double startSeconds_ = 0;
};

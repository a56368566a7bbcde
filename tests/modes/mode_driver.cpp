#include "tests/modes/mode_driver.h"
#include "tests/support/dialogs.h"
#include "tests/support/program_windows.h"

#include "M_unit.h"
#include "about.h"
#include "board.h"
#include "platform/platform.h"
#include "platform/x11/reply.h"
#include "tests/support/xserver.h"
#include "toolkit/application.h"
#include "toolkit/colourpanel.h"
#include "toolkit/speedbutton.h"
#include "toolkit/updown.h"
#include "write.h"

#include <QApplication>
#include <QColorDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointingDevice>
#include <QRegion>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <qpa/qwindowsysteminterface.h>
#include <xcb/xcb.h>

#include <algorithm>

namespace {

TForm *FormOf(int index) {
    switch (index) {
    case 0:
        return Form1;
    case 1:
        return Form2;
    case 2:
        return Form3;
    default:
        return Form4;
    }
}

QWidget *Button(StripWindow *window, const char *name) {
    return window->findChild<SpeedButton *>(QLatin1String(name));
}

void Click(QWidget *control) {
    QTest::mouseClick(control, Qt::LeftButton);
}

QString PenDifference(Strip strip, const Pen &pen) {
    const char *names[] = {"toolbar", "writing", "whiteboard"};
    const ToolStrip &s = StripOf(strip)->Strip();
    const Pen seen{s.LeftColour(), s.RightColour(), s.WidthFromSpinner()};
    QStringList d;
    if (seen != pen)
        d << QString("%1 strip holds %2, expected %3").arg(names[strip], seen.Text(), pen.Text());
    if (s.WidthFromBox() != s.WidthFromSpinner())
        d << QString("%1 width box shows %2, spinner at %3")
                 .arg(names[strip])
                 .arg(s.Box()->text())
                 .arg(s.WidthFromSpinner());
    return d.join("; ");
}

// Whether the X server shows the window (it and its window manager's frame are mapped).
bool Viewable(QWidget *window) {
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !window->testAttribute(Qt::WA_WState_Created))
        return true;
    xcb_connection_t *c = x11->connection();
    const Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
        c, xcb_get_window_attributes(c, xcb_window_t(window->winId())), nullptr));
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

// Gives the window the X focus as the window manager's click-to-focus would. The focus is taken
// away first: the server may count the window as focused already while the toolkit does not (a
// window the walk closed at once, before the server's word that it had the focus came, can stay
// the toolkit's focus window), and only a change tells the toolkit.
void GiveKeyboard(QWidget *window) {
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return;
    xcb_connection_t *c = x11->connection();
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_CURRENT_TIME);
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, xcb_window_t(window->winId()), XCB_CURRENT_TIME);
    xcb_flush(c);
}

// Who has the keyboard, as the server and the toolkit see it: for a window that would not take it.
QString KeyboardHolders(QWidget *window) {
    QStringList seen;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11) {
        xcb_connection_t *c = x11->connection();
        const xcb_window_t id = xcb_window_t(window->winId());
        const Reply<xcb_get_input_focus_reply_t> focus(
            xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        const Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr));
        QString holder = focus ? QString("0x%1").arg(focus->focus, 0, 16) : "unknown";
        for (QWidget *w : QApplication::topLevelWidgets())
            if (focus && w->testAttribute(Qt::WA_WState_Created) &&
                xcb_window_t(w->winId()) == focus->focus)
                holder += " (" + QString(w->metaObject()->className()) + ")";
        // Where the window is: in the window manager's frame, or back on the root window
        // (let go of), and the state the window manager gave it (WM_STATE: 1 normal).
        const Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, id), nullptr));
        const xcb_intern_atom_reply_t *atom =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, 8, "WM_STATE"), nullptr);
        const xcb_atom_t wmState = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(const_cast<xcb_intern_atom_reply_t *>(atom));
        const Reply<xcb_get_property_reply_t> state(
            xcb_get_property_reply(c, xcb_get_property(c, 0, id, wmState, wmState, 0, 1), nullptr));
        const QString stateText = state && xcb_get_property_value_length(state.get()) >= 4
                                      ? QString::number(*static_cast<const uint32_t *>(
                                            xcb_get_property_value(state.get())))
                                      : QString("none");
        seen << "X focus " + holder
             << QString("window 0x%1 %2, %3, WM_STATE %4")
                    .arg(id, 0, 16)
                    .arg(!attributes                                       ? "unknown"
                         : attributes->map_state == XCB_MAP_STATE_VIEWABLE ? "viewable"
                         : attributes->map_state == XCB_MAP_STATE_UNMAPPED ? "unmapped"
                                                                           : "not viewable")
                    .arg(!tree ? QString("parent unknown")
                         : tree->parent == tree->root
                             ? QString("on the root window")
                             : QString("in the window manager's frame 0x%1")
                                   .arg(tree->parent, 0, 16))
                    .arg(stateText);
    }
    const auto name = [](QObject *o) {
        return o ? QString("%1 %2").arg(o->metaObject()->className(), o->objectName())
                 : QString("none");
    };
    seen << "active " + name(QApplication::activeWindow())
         << "focus window " + name(QGuiApplication::focusWindow())
         << "modal " + name(QApplication::activeModalWidget())
         << "popup " + name(QApplication::activePopupWidget());
    return seen.join(", ");
}

// Whether the window has the keyboard: the toolkit's focus window is it, where keys and the
// window's shortcuts go (QApplication's active window can lag behind; shortcuts do not need it).
bool HasKeyboard(QWidget *window) {
    return window->windowHandle() && window->windowHandle()->isActive();
}

// A key pressed on the window shown, as the person in front of it would; the window has the
// keyboard (ModeSession::Keyboard). Nothing here runs the event loop: the steps that follow
// would run inside it, ahead of the key.
void PressKey(QWidget *window, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QWidget *target = QApplication::focusWidget();
    if (!target || target->window() != window)
        target = window;
    QTest::keyClick(target, key, modifiers);
}

// Where two pictures of a drawing window differ on the monitors, what the person in front of
// them sees (what lies on no monitor is never shown): their sizes, or the box around the pixels
// that differ and how many they are; empty when they are the same there.
QString Unlike(QWidget *window, const QImage &seen, const QImage &expected) {
    if (seen.size() != expected.size())
        return QString("%1x%2 against %3x%4")
            .arg(seen.width())
            .arg(seen.height())
            .arg(expected.width())
            .arg(expected.height());
    QRegion shown;
    for (const MonitorArea &monitor : ThePlatform().Desktop().monitors)
        shown |= QRect(window->mapFromGlobal(monitor.device.topLeft()), monitor.device.size());
    QRect box;
    int count = 0;
    for (const QRect &r : shown &QRect(QPoint(0, 0), seen.size()))
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (seen.pixel(x, y) != expected.pixel(x, y)) {
                    box |= QRect(x, y, 1, 1);
                    ++count;
                }
    if (count == 0)
        return QString();
    return QString("%1 pixels differ within (%2, %3) %4x%5")
        .arg(count)
        .arg(box.x())
        .arg(box.y())
        .arg(box.width())
        .arg(box.height());
}

// A touch screen and a pen, as the window system would announce them.
const QPointingDevice *TouchScreen() {
    static QPointingDevice *device =
        QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen);
    return device;
}

const QPointingDevice *PenDevice() {
    static QPointingDevice *device = [] {
        auto *pen = new QPointingDevice(
            "soak pen", 4711, QInputDevice::DeviceType::Stylus, QPointingDevice::PointerType::Pen,
            QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 3,
            QString(), QPointingDeviceUniqueId::fromNumericId(4711), qApp);
        QWindowSystemInterface::registerInputDevice(pen);
        return pen;
    }();
    return device;
}

void Finger(QWidget *window, QEventPoint::State state, QPoint at) {
    QWindowSystemInterface::TouchPoint point;
    point.id = 1;
    point.state = state;
    point.pressure = state == QEventPoint::State::Released ? 0 : 1;
    const QPointF global = window->mapToGlobal(QPointF(at));
    point.area = QRectF(global, QSizeF(0, 0));
    const QRect desktop = window->geometry();
    point.normalPosition = QPointF((global.x() - desktop.x()) / desktop.width(),
                                   (global.y() - desktop.y()) / desktop.height());
    QWindowSystemInterface::handleTouchEvent<QWindowSystemInterface::SynchronousDelivery>(
        window->windowHandle(), TouchScreen(), {point});
}

void PenAt(QWidget *window, QPoint at, Qt::MouseButtons buttons, qreal pressure) {
    QWindowSystemInterface::handleTabletEvent(window->windowHandle(), PenDevice(), QPointF(at),
                                              window->mapToGlobal(QPointF(at)), buttons, pressure,
                                              0, 0, 0, 0, 0);
    QWindowSystemInterface::flushWindowSystemEvents();
}

void PenNear(QWidget *window, bool near, QPoint at) {
    QWindowSystemInterface::handleTabletEnterLeaveProximityEvent(
        window->windowHandle(), PenDevice(), near, QPointF(at), window->mapToGlobal(QPointF(at)));
    QWindowSystemInterface::flushWindowSystemEvents();
}

QList<QRect> Sorted(QList<QRect> rects) {
    std::sort(rects.begin(), rects.end(), [](const QRect &a, const QRect &b) {
        return std::pair(a.x(), a.y()) < std::pair(b.x(), b.y());
    });
    return rects;
}

QString Text(const QList<QRect> &rects) {
    QStringList parts;
    for (const QRect &r : rects)
        parts << QString("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
    return parts.join(" ");
}

// Where the X server has a window, for a window that is not where the program put it.
QString OnServer(QWidget *window) {
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !window->testAttribute(Qt::WA_WState_Created))
        return "unknown";
    xcb_connection_t *c = x11->connection();
    const xcb_window_t id = xcb_window_t(window->winId());
    const Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr));
    if (!geometry)
        return "unknown";
    const Reply<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, id, geometry->root, 0, 0), nullptr));
    if (!at)
        return "unknown";
    return QString("%1x%2+%3+%4")
        .arg(geometry->width)
        .arg(geometry->height)
        .arg(at->dst_x)
        .arg(at->dst_y);
}

// The toolkit's screens, the primary one first.
QString Screens() {
    QStringList parts;
    for (QScreen *screen : QGuiApplication::screens())
        parts << screen->name() + " " + Text({screen->geometry()});
    return parts.join(", ");
}

// What is still not as the layout wants: the display's monitors, the windows shown over them,
// the strip shown on the primary one, and the program's own waits for a change.
QString MonitorsDifference(const MonitorLayout &layout, Strip strip) {
    const DesktopArea desktop = ThePlatform().Desktop();
    QList<QRect> seen;
    for (const MonitorArea &monitor : desktop.monitors)
        seen << monitor.device;
    if (Sorted(seen) != Sorted(layout.rects))
        return QString("the display shows monitors %1, expected %2")
            .arg(Text(Sorted(seen)), Text(Sorted(layout.rects)));
    if (!layout.primary.isEmpty() && desktop.primary.device != layout.primary)
        return QString("the primary monitor is %1, expected %2")
            .arg(Text({desktop.primary.device}), Text({layout.primary}));
    // The display has the monitors as soon as xrandr returns; the toolkit hears of them a moment
    // later, and only its word makes the windows follow (a timer of theirs starts then). Until
    // then a change that keeps the monitors' bounding box and the strip on the primary monitor
    // looks settled already: a stroke drawn then lands in the picture made for the monitors
    // before, and is gone from the monitors once the window follows (all of them new: black,
    // then the screen beneath). The toolkit's screens are known by the monitors' names: it keeps
    // the old size of a monitor set again under its name (the laptop at a lower resolution).
    QStringList names, screens;
    for (const MonitorArea &monitor : desktop.monitors)
        names << monitor.name;
    for (QScreen *screen : QGuiApplication::screens())
        screens << screen->name();
    names.sort();
    screens.sort();
    if (screens != names)
        return QString("the toolkit's screens are %1, the display's monitors %2")
            .arg(Screens(), names.join(", "));
    for (TForm *form :
         {static_cast<TForm *>(Form1), static_cast<TForm *>(Form2), static_cast<TForm *>(Form3)})
        for (QTimer *timer : form->findChildren<QTimer *>())
            if (timer->isSingleShot() && timer->isActive() && timer->objectName().isEmpty())
                return QString("%1 still follows the change").arg(form->objectName());
    for (DrawingWindow *window :
         {static_cast<DrawingWindow *>(Form2), static_cast<DrawingWindow *>(Form3)}) {
        if (!window->isVisible())
            continue;
        if (window->geometry() != desktop.logical)
            return QString("%1 at %2, the desktop is %3 (on the X server at %4; the toolkit's "
                           "screens %5)")
                .arg(window->objectName(), Text({window->geometry()}), Text({desktop.logical}),
                     OnServer(window), Screens());
    }
    const QWidget *panel = StripOf(strip)->Strip().Left()->parentWidget();
    const QRect onScreen(panel->mapToGlobal(QPoint(0, 0)), panel->size());
    if (!desktop.primary.logical.contains(onScreen))
        return QString("the strip shown is at %1, off the primary monitor %2 (its window %3 at %4, "
                       "on the X server at %5; the toolkit's screens %6)")
            .arg(Text({onScreen}), Text({desktop.primary.logical}), StripOf(strip)->objectName(),
                 Text({StripOf(strip)->geometry()}), OnServer(StripOf(strip)), Screens());
    return QString();
}
} // namespace

// --- Probe ---

Probe::Probe() {
    for (int i = 0; i < 4; ++i)
        FormOf(i)->installEventFilter(this);
    QTimer *reopen = ProgramWindows::ToolbarTimer("Timer2");
    reopen->installEventFilter(this);
    // Connected after the program's own handler, so this runs once the tick's handler has
    // returned: a tick that showed nothing only waited.
    connect(reopen, &QTimer::timeout, this, [this] { tick_.reset(); });
}

Probe::~Probe() {
    for (int i = 0; i < 4; ++i)
        if (FormOf(i))
            FormOf(i)->removeEventFilter(this);
}

void Probe::Reset() {
    traffic_ = Traffic{};
}

bool Probe::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::Timer) {
        if (watched == ProgramWindows::ToolbarTimer("Timer2")) {
            // Runs before the tick's handler: the re-open wait as the tick finds it. A tick may
            // find a window still on screen, the loop that a clear marked to end not unwound
            // yet; it then waits for the next one. Only a tick that shows the writing window
            // must find nothing of the program on screen.
            tick_ = QStringList();
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->isVisible() && !(w->windowType() == Qt::ToolTip))
                    *tick_ << w->objectName();
            if (ProgramWindows::ToolbarTimer("Timer1")->isActive())
                tickFaults_ << "toolbar timer running at a re-open tick";
        }
        return false;
    }
    if (event->type() == QEvent::Show && !event->spontaneous() && watched == Form2 && tick_) {
        ++traffic_.reopenTicks;
        for (const QString &name : *tick_)
            tickFaults_ << QString("%1 visible at the re-open tick that showed the writing window")
                               .arg(name);
        tick_.reset();
    }
    if ((event->type() == QEvent::Show || event->type() == QEvent::Hide) && !event->spontaneous()) {
        for (int i = 0; i < 4; ++i) {
            if (watched == FormOf(i)) {
                (event->type() == QEvent::Show ? traffic_.shown : traffic_.hidden)[i]++;
                break;
            }
        }
    }
    return false;
}

// --- observation ---

StripWindow *StripOf(Strip strip) {
    switch (strip) {
    case ToolbarStrip:
        return Form1;
    case WritingStrip:
        return Form2;
    case WhiteboardStrip:
        return Form3;
    }
    return nullptr;
}

QString Differences(const ModeModel &model, bool aboutOpen, bool colourDialogOpen) {
    QStringList d;
    const Mode m = model.mode;
    const bool toolbar = m == Mode::Toolbar;
    const bool writing = m == Mode::Writing || m == Mode::WhiteboardOverWriting;
    const bool whiteboard = m == Mode::Whiteboard || m == Mode::WhiteboardOverWriting;
    auto expect = [&d](bool seen, bool wanted, const QString &what) {
        if (seen != wanted)
            d << QString("%1 %2").arg(what, wanted ? "expected" : "unexpected");
    };
    expect(Form1->isVisible(), toolbar, "toolbar window on screen");
    expect(Form2->isVisible(), writing, "writing window on screen");
    expect(Form2->InModalLoop(), writing, "writing window's loop");
    expect(Form3->isVisible(), whiteboard, "whiteboard on screen");
    expect(Form3->InModalLoop(), whiteboard, "whiteboard's loop");
    expect(Form4->isVisible(), aboutOpen, "About window on screen");
    expect(Form4->InModalLoop(), aboutOpen, "About window's loop");
    // What the toolkit counts as shown is on the X server's screen too, once the window
    // manager has handled it; a step settles only then, as a presenter sees a window before
    // closing it. This walk does not close a window the window manager has yet to map: openbox
    // then maps it after the hide has passed the server, a show at once after the hide finds
    // it mapped and asks for nothing, and openbox withdraws it for the hide's own notice; the
    // program does not mend that yet.
    for (int i = 0; i < 4; ++i)
        if (FormOf(i)->isVisible() && !Viewable(FormOf(i)))
            d << QString("%1 shown but not viewable on the X server").arg(FormOf(i)->objectName());
    if (writing)
        expect(Form2->Enabled(), m == Mode::Writing && !aboutOpen && !colourDialogOpen,
               "writing window enabled");
    if (whiteboard)
        expect(Form3->Enabled(), !aboutOpen && !colourDialogOpen, "whiteboard enabled");
    if (toolbar)
        expect(Form1->Enabled(), !aboutOpen && !colourDialogOpen, "toolbar window enabled");
    if (m != Mode::Ended)
        expect(ProgramWindows::ToolbarTimer("Timer1")->isActive(), toolbar,
               "toolbar timer running");
    expect(ProgramWindows::ToolbarTimer("Timer2")->isActive(), false, "re-open timer running");
    expect(OpenDialog<QColorDialog>() != nullptr, colourDialogOpen, "colour dialog open");
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || w->windowType() == Qt::ToolTip)
            continue;
        if (w == Form1 || w == Form2 || w == Form3 || w == Form4)
            continue;
        if (colourDialogOpen && qobject_cast<QColorDialog *>(w))
            continue;
        const auto *box = qobject_cast<QMessageBox *>(w);
        d << QString("stray window on screen: %1 \"%2\"%3")
                 .arg(QString::fromLatin1(w->metaObject()->className()), w->windowTitle(),
                      box ? QString(" saying \"%1\"").arg(box->text()) : QString());
    }
    for (Strip s : {ToolbarStrip, WritingStrip, WhiteboardStrip}) {
        const QString pen = PenDifference(s, model.pens[s]);
        if (!pen.isEmpty())
            d << pen;
    }
    if (!d.isEmpty())
        d.prepend(QString("in %1%2:").arg(ModeName(m), aboutOpen ? " under About" : ""));
    return d.join("; ");
}

// --- ModeSession ---

Step ModeSession::Settling(QString name, std::function<void()> action, Traffic traffic,
                           std::function<QString()> extra) {
    const ModeModel expected = model;
    const bool about = aboutOpen_;
    Probe *probe = &this->probe;
    return Step{
        name,
        [probe, action] {
            probe->Reset();
            action();
        },
        [probe, expected, about, traffic, extra]() -> QString {
            QStringList missing;
            if (!(probe->Seen() == traffic))
                missing << QString("saw %1, expected %2").arg(probe->Seen().Text(), traffic.Text());
            const QString d = Differences(expected, about);
            if (!d.isEmpty())
                missing << d;
            if (extra && missing.isEmpty()) {
                const QString e = extra();
                if (!e.isEmpty())
                    missing << e;
            }
            if (!probe->TickFaults().isEmpty())
                missing << probe->TickFaults();
            return missing.join("; ");
        }};
}

Step ModeSession::Transition(Op op) {
    const Mode from = model.mode;
    const Traffic traffic = model.Apply(op);
    std::function<void()> action;
    switch (op) {
    case Op::Enter:
        action = [] { Click(Form1->SpeedButton3); };
        break;
    case Op::ToolbarToWhiteboard:
        action = [] { Click(Form1->SpeedButton4); };
        break;
    case Op::Leave:
        action = [] { Click(Form2->SpeedButton3); };
        break;
    case Op::Clear:
        action = [] { Click(Form2->SpeedButton5); };
        break;
    case Op::WritingToWhiteboard:
        action = [] { Click(Form2->SpeedButton4); };
        break;
    case Op::WhiteboardToToolbar:
        action = [] { Click(Form3->SpeedButton4); };
        break;
    case Op::WhiteboardToWriting:
        action = [] { Click(Form3->SpeedButton3); };
        break;
    case Op::CloseCommand: {
        TForm *window = from == Mode::Writing ? static_cast<TForm *>(Form2) : Form3;
        action = [window] { window->close(); };
        break;
    }
    case Op::ClearThenClose:
        action = [] {
            Click(Form2->SpeedButton5);
            Form2->close();
        };
        break;
    case Op::Exit: {
        StripWindow *window = StripOf(ModeModel{from, {}}.Shown());
        action = [window] { Click(Button(window, "SpeedButton1")); };
        break;
    }
    }
    std::function<QString()> extra;
    if (op == Op::Exit) {
        extra = [] {
            if (!application::Terminated())
                return QString("the program was not asked to end");
            return QString();
        };
    }
    return Settling(QString("%1 from %2").arg(OpName(op), ModeName(from)), action, traffic, extra);
}

Step ModeSession::SetWidth(int width) {
    StripWindow *window = StripOf(model.Shown());
    model.pens[model.Shown()].width = width;
    return Settling(
        QString("width %1 on the strip shown").arg(width),
        [window, width] {
            UpDown *spinner = window->Strip().Spinner();
            for (int guard = 0; guard < 20 && spinner->position() != width; ++guard)
                QTest::mouseClick(spinner, Qt::LeftButton, {},
                                  spinner->position() < width ? QPoint(7, 3) : QPoint(7, 17));
        },
        Traffic{});
}

Step ModeSession::OpenColour(bool left) {
    StripWindow *window = StripOf(model.Shown());
    const ModeModel expected = model;
    const bool about = aboutOpen_;
    return Step{QString("open the %1 colour dialog").arg(left ? "left" : "right"),
                [window, left] { Click(left ? window->Strip().Left() : window->Strip().Right()); },
                [expected, about] {
                    if (!OpenDialog<QColorDialog>() || !OpenDialog<QColorDialog>()->isVisible())
                        return QString("colour dialog not on screen");
                    return Differences(expected, about, true);
                }};
}

Step ModeSession::AnswerColour(bool left, QColor colour, bool confirm) {
    if (confirm) {
        Pen &pen = model.pens[model.Shown()];
        (left ? pen.left : pen.right) = colour;
    }
    return Settling(
        QString("choose %1 in the colour dialog and %2")
            .arg(colour.name(), confirm ? "confirm" : "cancel"),
        [colour, confirm] {
            QColorDialog *chooser = OpenDialog<QColorDialog>();
            chooser->setCurrentColor(colour);
            confirm ? chooser->accept() : chooser->reject();
        },
        Traffic{});
}

Step ModeSession::OpenAbout() {
    StripWindow *window = StripOf(model.Shown());
    aboutOpen_ = true;
    Traffic traffic;
    traffic.shown[3] = 1;
    const bool overToolbar = model.mode == Mode::Toolbar;
    return Settling(
        QString("About over %1").arg(ModeName(model.mode)),
        [window] { Click(Button(window, "SpeedButton2")); }, traffic,
        [overToolbar] {
            // Over the toolbar, its timer keeps the strip on top all along.
            if (overToolbar && !ProgramWindows::ToolbarTimer("Timer1")->isActive())
                return QString("toolbar timer stopped under the About window");
            return QString();
        });
}

Step ModeSession::CloseAbout() {
    aboutOpen_ = false;
    Traffic traffic;
    traffic.hidden[3] = 1;
    return Settling(
        "close About", [] { Click(Form4->BitBtn1); }, traffic);
}

Step ModeSession::Stroke(Qt::MouseButton button, QPoint from, QPoint to, Input input) {
    const Strip strip = model.Shown();
    auto *window = static_cast<DrawingWindow *>(StripOf(strip));
    const Pen pen = model.pens[strip];
    // A finger draws as the left button does.
    const QColor colour = button == Qt::LeftButton || input == Input::Finger ? pen.left : pen.right;
    lastStroke_ = {to, colour};
    const std::shared_ptr<Pictures> pictures = pictures_;
    const char *by = input == Input::Finger ? "finger"
                     : input == Input::Pen ? (button == Qt::LeftButton ? "pen" : "pen, barrel held")
                     : button == Qt::LeftButton ? "left"
                                                : "right";
    return Settling(
        QString("%1 stroke with %2 from (%3, %4) to (%5, %6)")
            .arg(by, pen.Text())
            .arg(from.x())
            .arg(from.y())
            .arg(to.x())
            .arg(to.y()),
        [window, button, from, to, input, pictures] {
            pictures->before = window->Surface().copy();
            switch (input) {
            case Input::Mouse:
                QTest::mousePress(window, button, {}, from);
                QTest::mouseMove(window, from);
                QTest::mouseMove(window, to);
                QTest::mouseRelease(window, button, {}, to);
                break;
            case Input::Finger:
                Finger(window, QEventPoint::State::Pressed, from);
                Finger(window, QEventPoint::State::Updated, (from + to) / 2);
                Finger(window, QEventPoint::State::Updated, to);
                Finger(window, QEventPoint::State::Released, to);
                break;
            case Input::Pen: {
                const Qt::MouseButtons tip =
                    Qt::LeftButton | (button == Qt::LeftButton ? Qt::NoButton : Qt::RightButton);
                PenNear(window, true, from);
                PenAt(window, from, {}, 0);
                PenAt(window, from, tip, 0.6);
                PenAt(window, (from + to) / 2, tip, 0.8);
                PenAt(window, to, tip, 1.0);
                PenAt(window, to, {}, 0);
                PenNear(window, false, to);
                break;
            }
            }
        },
        Traffic{},
        [window, to, colour] {
            const QColor seen = window->Surface().pixelColor(to);
            if (seen != colour)
                return QString("stroke end shows %1, expected %2").arg(seen.name(), colour.name());
            return QString();
        });
}

Step ModeSession::StrokeStays(bool stays) {
    const auto stroke = lastStroke_;
    return Settling(
        stays ? "the stroke stays" : "the stroke is gone", [] {}, Traffic{},
        [stroke, stays] {
            if ((Form2->Surface().pixelColor(stroke.point) == stroke.colour) != stays)
                return QString("the stroke at (%1, %2) is %3")
                    .arg(stroke.point.x())
                    .arg(stroke.point.y())
                    .arg(stays ? "gone" : "still there");
            return QString();
        });
}

Step ModeSession::Keyboard() {
    StripWindow *window = StripOf(model.Shown());
    // Keys go to the window that has the keyboard: the window takes it as it shows, a moment
    // after it is on screen. The window manager may turn that down, as taken with an old time:
    // this walk's clicks are made in the process and never reach the X server, so the program's
    // last time from it can be long past (a person's clicks keep it fresh). And the walk closes
    // About at once, sometimes before the server's word that About had the focus comes: the
    // toolkit then counts About as focused while the server has given the focus back to this
    // window. A click on the window would give it the keyboard; so does the X focus set the
    // way the window manager's own click-to-focus sets it, once the window has not taken it by
    // itself within a while. This is a step of its own, waited for by polling like every
    // other: a key step that waited inside its action would run the event loop there, and the
    // steps after it would run inside that wait, ahead of its key (a stroke drawn before the
    // Ctrl+Z meant for the stroke before it, and then taken back).
    struct Wait {
        QDeadlineTimer clickAfter;
        bool given = false;
    };
    const auto wait = std::make_shared<Wait>();
    return Settling(
        "the window shown has the keyboard", [wait] { wait->clickAfter.setRemainingTime(2000); },
        Traffic{},
        [window, wait] {
            if (HasKeyboard(window))
                return QString();
            if (!wait->given && wait->clickAfter.hasExpired()) {
                wait->given = true;
                GiveKeyboard(window);
            }
            return QString("the window shown has not taken the keyboard: %1")
                .arg(KeyboardHolders(window));
        });
}

Step ModeSession::Escape() {
    StripWindow *window = StripOf(model.Shown());
    const Mode from = model.mode;
    // Escape leaves a drawing window as its button with the leave picture does; the toolbar
    // has none.
    Traffic traffic;
    if (from == Mode::Writing)
        traffic = model.Apply(Op::Leave);
    else if (from == Mode::Whiteboard || from == Mode::WhiteboardOverWriting)
        traffic = model.Apply(Op::WhiteboardToToolbar);
    return Settling(
        QString("Escape in %1").arg(ModeName(from)),
        [window] { PressKey(window, Qt::Key_Escape, Qt::NoModifier); }, traffic);
}

Step ModeSession::TakeBack(bool exact) {
    auto *window = static_cast<DrawingWindow *>(StripOf(model.Shown()));
    const std::shared_ptr<Pictures> pictures = pictures_;
    return Settling(
        exact ? "Ctrl+Z right after the stroke" : "Ctrl+Z",
        [window, pictures, exact] {
            if (exact)
                pictures->after = window->Surface().copy();
            PressKey(window, Qt::Key_Z, Qt::ControlModifier);
        },
        Traffic{},
        [window, pictures, exact] {
            const QString unlike =
                exact ? Unlike(window, window->Surface(), pictures->before) : QString();
            if (!unlike.isEmpty())
                return QString("the picture is not as it was before the stroke: %1").arg(unlike);
            return QString();
        });
}

Step ModeSession::PutBack(bool exact) {
    auto *window = static_cast<DrawingWindow *>(StripOf(model.Shown()));
    const std::shared_ptr<Pictures> pictures = pictures_;
    return Settling(
        exact ? "Ctrl+Shift+Z right after Ctrl+Z" : "Ctrl+Shift+Z",
        [window] { PressKey(window, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); },
        Traffic{},
        [window, pictures, exact] {
            const QString unlike =
                exact ? Unlike(window, window->Surface(), pictures->after) : QString();
            if (!unlike.isEmpty())
                return QString("the stroke is not back as it was: %1").arg(unlike);
            return QString();
        });
}

Step ModeSession::ChangeMonitors(const XServer &server, const MonitorLayout &layout) {
    const Strip strip = model.Shown();
    return Settling(
        QString("monitors: %1, in %2").arg(layout.name, ModeName(model.mode)),
        [&server, layout] {
            if (!server.SetMonitors(layout.monitors))
                qWarning("xrandr did not set the monitors %s", qPrintable(layout.name));
        },
        Traffic{}, [layout, strip] { return MonitorsDifference(layout, strip); });
}

Step ModeSession::ClearButton() {
    StripWindow *window = StripOf(model.Shown());
    return Settling(
        "the clear button", [window] { Click(Button(window, "SpeedButton5")); }, Traffic{});
}

Step ModeSession::Expect(Strip strip, Pen pen) {
    return Step{QString("strip %1 holds %2").arg(int(strip)).arg(pen.Text()), [] {},
                [strip, pen] { return PenDifference(strip, pen); }};
}

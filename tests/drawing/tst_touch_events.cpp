// Touches as the window system hands them to the whiteboard, with what a test X server cannot
// send: the size of each contact. A contact wider than a fingertip (a palm, the side of a hand)
// draws nothing, where a fingertip, a thumb and a contact that tells no size draw.
#include "drawing/drawing_window.h"
#include "tests/support/program_windows.h"

#include <QPointingDevice>
#include <QScreen>
#include <qpa/qwindowsysteminterface.h>

namespace {

const QColor kRed(255, 0, 0);

} // namespace

class TestTouchEvents : public QObject {
    Q_OBJECT

    std::unique_ptr<ProgramWindows> windows;
    QPointingDevice *device = nullptr;

    // A touch point of the given contact width and height (logical pixels; empty: no size told)
    // in the state, at the window's point.
    static QWindowSystemInterface::TouchPoint Point(int id, QEventPoint::State state, QPoint at,
                                                    QSizeF contact = {}) {
        QWindowSystemInterface::TouchPoint point;
        point.id = id;
        point.state = state;
        point.pressure = state == QEventPoint::State::Released ? 0 : 1;
        const QPointF global = Form3->mapToGlobal(QPointF(at));
        point.area = QRectF(QPointF(0, 0), contact);
        point.area.moveCenter(global);
        const QSize screen = Form3->screen()->geometry().size();
        point.normalPosition = QPointF(global.x() / screen.width(), global.y() / screen.height());
        return point;
    }
    // Sends the points as one event; at a time of the window system, if one is given.
    void Touches(const QList<QWindowSystemInterface::TouchPoint> &points, ulong time = 0) {
        if (time)
            QWindowSystemInterface::handleTouchEvent<QWindowSystemInterface::SynchronousDelivery>(
                Form3->windowHandle(), time, device, points);
        else
            QWindowSystemInterface::handleTouchEvent<QWindowSystemInterface::SynchronousDelivery>(
                Form3->windowHandle(), device, points);
    }
    void Touch(int id, QEventPoint::State state, QPoint at, QSizeF contact) {
        Touches({Point(id, state, at, contact)});
    }

private slots:
    void initTestCase() {
        windows = std::make_unique<ProgramWindows>();
        device = QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen);
    }
    void cleanupTestCase() { windows.reset(); }

    void contactSize_data() {
        QTest::addColumn<double>("millimetres"); // the contact's larger diameter; 0: untold
        QTest::addColumn<bool>("draws");
        QTest::newRow("no size told") << 0.0 << true;
        QTest::newRow("a fingertip, 9 mm") << 9.0 << true;
        QTest::newRow("a thumb, 18 mm") << 18.0 << true;
        QTest::newRow("just under the limit") << DrawingWindow::kPalmMillimetres - 1 << true;
        QTest::newRow("just over the limit") << DrawingWindow::kPalmMillimetres + 1 << false;
        QTest::newRow("a palm, 45 mm") << 45.0 << false;
    }
    void contactSize() {
        QFETCH(double, millimetres);
        QFETCH(bool, draws);
        ProgramWindows::ShowOnly(Form3);
        const qreal perMillimetre = Form3->screen()->physicalDotsPerInch() / 25.4;
        const QSizeF contact(millimetres * perMillimetre, millimetres * perMillimetre * 0.7);
        Touch(1, QEventPoint::State::Pressed, {200, 300}, contact);
        for (int x = 220; x <= 400; x += 20)
            Touch(1, QEventPoint::State::Updated, {x, 300}, contact);
        Touch(1, QEventPoint::State::Released, {400, 300}, contact);
        // A second finger, a fingertip, draws beside it all the same.
        Touch(2, QEventPoint::State::Pressed, {200, 500}, {});
        Touch(2, QEventPoint::State::Updated, {400, 500}, {});
        Touch(2, QEventPoint::State::Released, {400, 500}, {});
        QCOMPARE(QColor(Form3->Surface().pixel(300, 500)), kRed);
        for (int x : {210, 300, 390})
            QCOMPARE(QColor(Form3->Surface().pixel(x, 300)) == kRed, draws);
        Form3->Hide();
    }

    // A finger that spreads into a palm while it moves stops drawing there, and keeps what it
    // drew as a fingertip.
    void fingerBecomesAPalm() {
        ProgramWindows::ShowOnly(Form3);
        const qreal perMillimetre = Form3->screen()->physicalDotsPerInch() / 25.4;
        const QSizeF tip(9 * perMillimetre, 9 * perMillimetre),
            palm(40 * perMillimetre, 30 * perMillimetre);
        Touch(1, QEventPoint::State::Pressed, {200, 300}, tip);
        Touch(1, QEventPoint::State::Updated, {300, 300}, tip);
        Touch(1, QEventPoint::State::Updated, {400, 300}, palm);
        Touch(1, QEventPoint::State::Updated, {500, 300}, tip);
        Touch(1, QEventPoint::State::Released, {500, 300}, tip);
        QCOMPARE(QColor(Form3->Surface().pixel(250, 300)), kRed);
        for (int x : {350, 450})
            QVERIFY(QColor(Form3->Surface().pixel(x, 300)) != kRed);
        Form3->Hide();
    }

    // A finger held on a strip button while another draws is lifted elsewhere: the touch is
    // cancelled (as Qt does when the last finger lifts over a window that a modal one blocks),
    // or the window is hidden. The button lets go, its face up again, and clicks nothing.
    void heldButtonLetsGo_data() {
        QTest::addColumn<bool>("hidden");
        QTest::newRow("touch cancelled") << false;
        QTest::newRow("window hidden") << true;
    }
    void heldButtonLetsGo() {
        QFETCH(bool, hidden);
        ProgramWindows::ShowOnly(Form3);
        SpeedButton *clear = Form3->SpeedButton5;
        const QPoint on = clear->mapTo(Form3, clear->rect().center());
        using State = QEventPoint::State;
        Touches({Point(1, State::Pressed, {200, 300})});
        Touches({Point(1, State::Updated, {300, 300})});
        Touches({Point(1, State::Stationary, {300, 300}), Point(2, State::Pressed, on)});
        QVERIFY(clear->isDown());
        if (hidden) {
            Form3->Hide();
        } else {
            QWindowSystemInterface::handleTouchCancelEvent<
                QWindowSystemInterface::SynchronousDelivery>(Form3->windowHandle(), device);
            // Not cleared: what the finger drew is there.
            QCOMPARE(QColor(Form3->Surface().pixel(250, 300)), kRed);
        }
        QVERIFY(!clear->isDown());
        Form3->Hide();
    }

    // The pen's leaving handed over ahead of a hand's touches made while the pen was near (as
    // the toolkit may on X11, where it is no input event of its own): the hand draws nothing all
    // the same; a finger that touches after the pen left draws.
    void penLeftBeforeTheHandWasHeard() {
        ProgramWindows::ShowOnly(Form3);
        auto *pen = new QPointingDevice(
            QStringLiteral("test pen"), 4242, QInputDevice::DeviceType::Stylus,
            QPointingDevice::PointerType::Pen,
            QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 3,
            QString(), QPointingDeviceUniqueId(), this);
        QWindowSystemInterface::registerInputDevice(pen);
        const ulong came = 500000;
        QWindowSystemInterface::handleTabletEnterLeaveProximityEvent(nullptr, came, pen, true);
        QWindowSystemInterface::handleTabletEnterLeaveProximityEvent(nullptr, came + 300, pen,
                                                                     false);
        QWindowSystemInterface::flushWindowSystemEvents();
        using State = QEventPoint::State;
        Touches({Point(1, State::Pressed, {200, 300})}, came + 100);
        for (int x = 220; x <= 400; x += 20)
            Touches({Point(1, State::Updated, {x, 300})}, came + 100 + x / 20);
        Touches({Point(1, State::Released, {400, 300})}, came + 150);
        Touches({Point(2, State::Pressed, {200, 500})}, came + 400);
        Touches({Point(2, State::Updated, {400, 500})}, came + 410);
        Touches({Point(2, State::Released, {400, 500})}, came + 420);
        QCOMPARE(QColor(Form3->Surface().pixel(300, 500)), kRed);
        for (int x : {210, 300, 390})
            QVERIFY(QColor(Form3->Surface().pixel(x, 300)) != kRed);
        Form3->Hide();
    }
};

QTEST_MAIN(TestTouchEvents)
#include "tst_touch_events.moc"

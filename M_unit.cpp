#include "M_unit.h"

#include "modes/transitions.h"
#include "platform/platform.h"
#include "toolkit/application.h"

#include <QTimer>

TForm1 *Form1 = nullptr;

namespace {
constexpr QRgb kSeeThrough = qRgb(128, 0, 0); // the background colour, which never shows
constexpr int kOnTopMs = 5;
// The ticks' interval while they rest: a day, so that a resting timer still runs, and shows that
// the window is being kept on top.
constexpr int kRestingMs = 24 * 60 * 60 * 1000;
constexpr int kReopenMs = 100;
} // namespace

TForm1::TForm1() {
    Form1 = this;
    setupUi(this);
    // The toolkit shows tooltips only for the active window's widgets, and the toolbar window is
    // active only once it was clicked: its controls' hints show whenever the pointer rests on
    // them, over whichever window the presenter works in.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setTimerType(Qt::PreciseTimer);
    Timer1->setInterval(kOnTopMs);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setTimerType(Qt::PreciseTimer);
    Timer2->setInterval(kReopenMs);
    LoadStrip(Panel1);
    SetMainWindow();
    FormCreate();
    ThePlatform().PrepareTopmost(this, [this] { Covered(); });
    ThePlatform().EnableColourKey(this, kSeeThrough);
    OnEvent(SpeedButton3, &SpeedButton::clicked, this, &TForm1::SpeedButton3Click);
    OnEvent(SpeedButton4, &SpeedButton::clicked, this, &TForm1::SpeedButton4Click);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    connect(Timer2, &QTimer::timeout, this,
            [this] { application::Guard([this] { Timer2Timer(); }); });
    StartTimer1();
}

// Starting a running timer changes nothing, resting or not: QTimer::start() would begin its
// interval again.
void TForm1::StartTimer1() {
    if (Timer1->isActive())
        return;
    Timer1->start(kOnTopMs);
}

void TForm1::StopTimer1() {
    Timer1->stop();
}

// Resting ticks wake with a tick at once: waiting out a first interval would leave the strip
// covered that much longer after every window that rises over it. The next tick comes a whole
// interval later, so there is still one raise per tick at most.
void TForm1::Covered() {
    if (!Timer1->isActive() || Timer1->interval() != kRestingMs)
        return;
    Timer1->start(kOnTopMs);
    Timer1Timer();
}

void TForm1::StartTimer2() {
    if (!Timer2->isActive())
        Timer2->start();
}

void TForm1::StopTimer2() {
    Timer2->stop();
}

void TForm1::FormCreate() {
    SetMaximised();
    SetBorderNone();
}

void TForm1::FormShow() {
    modes::ToolbarShown();
}

QRect TForm1::PlacedArea() const {
    const QRect screen = ThePlatform().PrimaryScreen().logical;
    return AnchoredBounds(screen.size()).translated(screen.topLeft());
}

QRect TForm1::AnchorArea() const {
    const QRect screen = ThePlatform().PrimaryScreen().logical;
    return QRect(-AnchoredBounds(screen.size()).topLeft(), screen.size());
}

void TForm1::SpeedButton3Click(QObject *) {
    modes::EnterWriting();
}

void TForm1::SpeedButton4Click(QObject *) {
    modes::ToolbarToWhiteboard();
}

// A tick costs the event loop far more than the check itself: where the display says when the
// window gets covered, the ticks rest until it does, and an idle toolbar costs a tick a day.
void TForm1::Timer1Timer() {
    const int next = ThePlatform().RaiseTopmost(this) ? kOnTopMs : kRestingMs;
    if (Timer1->interval() != next)
        Timer1->start(next);
}

void TForm1::Timer2Timer() {
    modes::ReopenWriting();
}

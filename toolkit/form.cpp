#include "toolkit/form.h"

#include "base/error.h"
#include "platform/platform.h"
#include "toolkit/application.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>

TForm::TForm(QWidget *parent) : QWidget(parent) {
    // Qt announces one change of the display as several (screens added and removed, the
    // primary one moved): the window follows once they are all in.
    follow_ = new QTimer(this);
    follow_->setSingleShot(true);
    follow_->setInterval(0);
    connect(follow_, &QTimer::timeout, this,
            [this] { application::Guard([this] { FollowScreen(); }); });
    // A window manager may move a window with its monitor once the change is in, without the
    // toolkit learning of it: the window is placed again a moment later.
    settle_ = new QTimer(this);
    settle_->setSingleShot(true);
    settle_->setInterval(300);
    connect(settle_, &QTimer::timeout, this, [this] {
        application::Guard([this] {
            if (maximised_ && isVisible() && CoversScreen())
                ThePlatform().Cover(this, placed_);
        });
    });
    auto changed = [this] {
        corrections_ = 0;
        follow_->start();
        settle_->start();
    };
    auto watch = [this, changed](QScreen *screen) {
        connect(screen, &QScreen::geometryChanged, this, changed);
    };
    for (QScreen *screen : QGuiApplication::screens())
        watch(screen);
    connect(qApp, &QGuiApplication::screenAdded, this, [watch, changed](QScreen *screen) {
        watch(screen);
        changed();
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, changed);
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, changed);
}

TForm::~TForm() = default;

void TForm::SetMaximised() {
    maximised_ = true;
}

void TForm::SetBorderNone() {
    setWindowFlag(Qt::FramelessWindowHint, true);
    // With no caption bar the caption never shows; the desktop's task list names the window
    // with the program's title instead.
    setWindowTitle(application::Title());
}

void TForm::LoadAnchors() {
    anchors_.clear();
    for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        const QString anchors = child->property("anchors").toString();
        if (anchors.isEmpty())
            continue;
        Anchor a{child,
                 child->geometry(),
                 width() - child->geometry().right() - 1,
                 height() - child->geometry().bottom() - 1,
                 anchors.contains("akLeft"),
                 anchors.contains("akTop"),
                 anchors.contains("akRight"),
                 anchors.contains("akBottom")};
        anchors_.append(a);
    }
}

QRect TForm::AnchoredGeometry(const Anchor &a, QSize client) const {
    QRect g = a.design;
    if (a.right) {
        const int right = client.width() - a.rightGap; // one past the control's right edge
        if (a.left)
            g.setRight(right - 1);
        else
            g.moveRight(right - 1);
    }
    if (a.bottom) {
        const int bottom = client.height() - a.bottomGap;
        if (a.top)
            g.setBottom(bottom - 1);
        else
            g.moveBottom(bottom - 1);
    }
    return g;
}

QRect TForm::AnchoredBounds(QSize client) const {
    QRect bounds;
    for (const Anchor &a : anchors_)
        bounds |= AnchoredGeometry(a, client);
    return bounds;
}

void TForm::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    Reanchor();
    Displaced();
}

void TForm::moveEvent(QMoveEvent *event) {
    QWidget::moveEvent(event);
    Displaced();
}

void TForm::Displaced() {
    // A window manager moves windows along with a monitor that moves (openbox does, when a
    // monitor comes in at the left), after the window was placed for the new layout: place it
    // again, a few times at most, so that a window manager that insists is not fought forever.
    if (maximised_ && isVisible() && geometry() != placed_ && corrections_ < 3) {
        ++corrections_;
        follow_->start();
    }
}

void TForm::Reanchor() {
    if (anchors_.isEmpty())
        return;
    const QRect area = AnchorArea();
    for (const Anchor &a : anchors_)
        a.control->setGeometry(AnchoredGeometry(a, area.size()).translated(area.topLeft()));
}

QRect TForm::PlacedArea() const {
    return QGuiApplication::primaryScreen()->geometry();
}

void TForm::PutOnScreen() {
    // Before the show handler places it: making the window a dialog makes its native window anew.
    if (!maximised_)
        application::OverFront(this);
    BeforeShown();
    // Several windows carry the program's title: the desktop's tools tell them apart by class.
    // Set once: every change of it is a message to the window system.
    if (windowRole() != objectName())
        setWindowRole(objectName());
    if (maximised_) {
        corrections_ = 0;
        // Without a window manager a maximised state leaves the window small: cover the
        // screen ourselves.
        Place();
        // The area the children go by may have moved while the window was hidden (the primary
        // monitor moved inside a box of the same size): no resize tells of it then.
        Reanchor();
    }
    show();
    raise();
    if (TakesKeyboardOnShow())
        activateWindow();
}

void TForm::FollowScreen() {
    if (!maximised_ || !isVisible())
        return;
    ScreenChanged();
    if (geometry() != PlacedArea())
        Place();
    // The area the children go by can move inside a window that stays put (the primary
    // monitor inside the drawing windows).
    Reanchor();
}

void TForm::Place() {
    placed_ = PlacedArea();
    if (CoversScreen())
        ThePlatform().Cover(this, placed_);
    else
        setGeometry(placed_);
}

void TForm::Show() {
    FormShow();
    PutOnScreen();
}

void TForm::Hide() {
    hide();
}

bool TForm::Enabled() const {
    QWindow *modal = QGuiApplication::modalWindow();
    return modal == nullptr || modal == windowHandle();
}

ModalResult TForm::ShowModal() {
    if (isVisible() || loop_)
        throw Error(QString::fromLatin1(kCannotMakeModal));
    if (application::Terminated())
        return ModalResult::Cancel;
    modalResult_ = ModalResult::None;
    setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    loop_ = &loop;
    struct Unwind {
        TForm *form;
        ~Unwind() {
            form->loop_ = nullptr;
            form->hide();
            form->setWindowModality(Qt::NonModal);
        }
    } unwind{this};
    FormShow();
    PutOnScreen();
    if (!application::Terminated())
        loop.exec();
    if (application::Terminated() || modalResult_ == ModalResult::None)
        modalResult_ = ModalResult::Cancel;
    return modalResult_;
}

void TForm::Close() {
    if (loop_) {
        modalResult_ = ModalResult::Cancel;
        loop_->exit(0);
    } else if (mainWindow_) {
        application::Terminate();
    } else {
        hide();
    }
}

void TForm::closeEvent(QCloseEvent *event) {
    // Windows are hidden by their loops or by the transitions, never by Qt's close.
    event->ignore();
    application::Guard([this] {
        if (!loop_)
            Close();
        else if (modalResult_ == ModalResult::None && !application::Terminated())
            // Once the loop is marked to end (or the program is ending), its window has already
            // left its mode (a clear, say, that re-opens it later); a close command handled
            // before the loop ends must not leave that mode a second time.
            FormCloseCommand();
    });
}

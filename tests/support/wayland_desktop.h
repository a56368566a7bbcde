// A nested Wayland desktop for one test: GNOME (gnome-shell), KDE (kwin_wayland) or sway, each
// with its Xwayland, a private session bus and a private home, started by the scripts in
// tests/support/desktops. The X11 desktops of the other tests do not come into it: the program
// under test runs as an X client of Xwayland (Display()), beside native Wayland windows such as
// the slide, a full-screen picture that stands for the presenter's slides.
//
// Where the desktop shows its output in a window of an outer Xvfb (all but KwinVirtual), the
// pointer and the keyboard are driven there, as a person's would be, and the screen is read back
// from there. Coordinates are the nested output's pixels, its top left corner being (0, 0).
#pragma once

#include <QImage>
#include <QList>
#include <QMap>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>
#include <QStringList>

class WaylandDesktop {
public:
    enum class Kind {
        Gnome,       // gnome-shell --nested in an Xvfb window, run as root
        KwinX11,     // kwin_wayland in an Xvfb window: real pointer, no screenshot portal
        KwinVirtual, // kwin_wayland --virtual: OpenGL, ScreenShot2 and the portal, no outer display
        Sway,        // sway in an Xvfb window, run as nobody (sway 1.7 will not run as root)
    };
    static QString KindName(Kind kind);

    // Who a program in the session runs as: the caller (root), or the session's user (nobody on
    // sway, root elsewhere). Portal clients must be the session's user: the portals refuse others.
    enum class As { Caller, SessionUser };

    struct SlidePress {
        QPoint at; // in the slide's (logical) coordinates
        int button;
    };

    // Starts the desktop with an output of width x height pixels; scale is the output's scale on
    // GNOME (ignored elsewhere). Blocks until Xwayland answers (a few seconds), or it failed.
    WaylandDesktop(Kind kind, int width = 1024, int height = 768, int scale = 1);
    ~WaylandDesktop();
    WaylandDesktop(const WaylandDesktop &) = delete;
    WaylandDesktop &operator=(const WaylandDesktop &) = delete;

    // Empty once the desktop is up; otherwise why it is not.
    QString Problem() const { return problem_; }
    // The programs the desktop needs that are not installed (a test skips then); empty if all
    // are there, and then a Problem() is a failure.
    QStringList Missing() const { return missing_; }
    Kind GetKind() const { return kind_; }
    QString Name() const { return KindName(kind_); }
    QSize Size() const { return size_; }
    // Seconds from the start to Xwayland answering, and of the last Stop().
    double StartSeconds() const { return startSeconds_; }
    double StopSeconds() const { return stopSeconds_; }

    // Xwayland's display, the Wayland socket's name, the outer Xvfb ("" on KwinVirtual).
    QString Display() const { return Value("DISPLAY"); }
    QString WaylandDisplay() const { return Value("WAYLAND_DISPLAY"); }
    QString OuterDisplay() const { return Value("OUTER_DISPLAY"); }
    // "root", or "nobody" on sway.
    QString SessionUser() const { return Value("SESSION_USER"); }
    // The session's private home (owned by the session's user), with an empty Pictures folder.
    QString Home() const { return Value("HOME"); }
    // For programs run inside the session: DISPLAY (Xwayland), XAUTHORITY where Xwayland has one,
    // WAYLAND_DISPLAY, XDG_RUNTIME_DIR, DBUS_SESSION_BUS_ADDRESS, XDG_CURRENT_DESKTOP,
    // XDG_SESSION_TYPE, HOME and the XDG folders in the private home; QT_QPA_PLATFORM=xcb.
    QProcessEnvironment Environment() const;

    // Starts a program in the session with Environment() (and extra variables on top), as the
    // session's user unless told otherwise: through setpriv on sway.
    void Start(QProcess &process, const QString &program, const QStringList &arguments,
               As as = As::SessionUser, const QProcessEnvironment &extra = {}) const;
    // Runs a program in the session to its end; its standard output, or "" after timeoutMs.
    QString Run(const QString &program, const QStringList &arguments, As as = As::SessionUser,
                int timeoutMs = 10000) const;

    // Makes sure xdg-desktop-portal and the desktop's backend for it run (sway: with pipewire).
    bool StartPortal();
    // GNOME: grants every host program screenshots through the portal without asking, and starts
    // the portal. Elsewhere the same as StartPortal(): KDE and wlroots ask nobody.
    bool GrantScreenshotPortal();
    // A screenshot through the portal, asked for as the session's user, as RGB32; null if the
    // portal failed (always on KwinX11: QPainter compositing takes no screenshots). The file the
    // portal wrote is removed.
    QImage PortalScreenshot() const;

    // Shows the slide: a native Wayland window, full screen, painting SlideColour(). Waits until
    // it is on screen. With repaintMs it paints itself again that often (KWin's QPainter
    // compositing shows an X window mapped over a window that never repaints only once it does).
    bool StartSlide(int repaintMs = 0);
    qint64 SlidePid() const { return slide_.processId(); }
    // The slide's size in its own (logical) pixels: the output's size divided by the scale.
    QSize SlideSize() const { return slideSize_; }
    // The colour the slide paints at a point, for a slide of that size: a grid of 8 x 6 cells
    // of eight flat colours. Points within two pixels of a cell's edge are better not compared.
    static QRgb SlideColour(QPoint at, QSize size);
    // How many of the slide's cells (sampled at their centres, in output pixels) show the
    // slide's colour in this picture of the screen.
    int SlideCellsShown(const QImage &screen) const;
    // The buttons pressed and the keys typed on the slide so far (all of them, oldest first).
    QList<SlidePress> SlidePresses();
    QStringList SlideKeys();

    // Moves the pointer there in a few steps, as a hand does, and lets it settle.
    void MoveTo(int x, int y);
    // MoveTo, then a click of button 1..3.
    void Click(int x, int y, int button = 1);
    // The pointer there in one move, as a pen or a touch screen puts it, and a click at once.
    void JumpClick(int x, int y, int button = 1);
    // Types a key (xdotool's name) into the window that has the keyboard.
    void Key(const QString &name);
    // The nested output as RGB32: read from the outer Xvfb, or through KWin's ScreenShot2 on
    // KwinVirtual. A null image if it cannot be read.
    QImage Screen() const;
    // One output of the session by its name (sway: read by grim inside the session, as RGB32);
    // a null image if it cannot be read.
    QImage OutputScreen(const QString &output) const;

    // Stops the slide and the desktop, every process by its PID; the destructor calls it.
    void Stop();
    // The processes the desktop's scripts started and recorded (the bus, the compositor, the
    // servers...; those they start in turn go with them), and its private folder.
    QList<qint64> Pids() const;
    QString SessionDir() const { return Value("SESSION_DIR"); }

private:
    QString Value(const QString &name) const { return state_.value(name); }
    QString Command(const QString &command);
    QString InputDisplay() const;
    QString Tool(const QString &program, const QStringList &arguments) const;
    void ReadSlide();

    Kind kind_;
    QSize size_;
    int scale_;
    QProcess session_;
    QProcess slide_;
    QByteArray slideOutput_;
    QSize slideSize_;
    QMap<QString, QString> state_;
    QString stateDir_;
    QString problem_;
    QStringList missing_;
    QPoint offset_;
    QPoint pointer_{-1, -1};
    double startSeconds_ = 0;
    double stopSeconds_ = 0;
};

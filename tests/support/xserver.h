// A private X server for one test: Xvfb on a free display, optionally with openbox, plus the
// few X tools a test drives it with (pixels read back, windows listed, input injected). A server
// of another kind (XorgDummy) comes with the same session and tools by deriving from this.
#pragma once

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class XServer {
public:
    // What runs on the display beside the X server.
    enum class Desktop {
        Bare,               // nothing: no window manager, no compositor
        Openbox,            // openbox alone
        Xfwm4Compositing,   // xfwm4 with its own compositor on
        OpenboxPicom,       // openbox with picom drawing shadows, no configuration file
        OpenboxPicomSample, // openbox with picom and the configuration picom ships as a sample
    };
    static QString DesktopName(Desktop desktop);

    struct Options {
        int width = 1024;
        int height = 768;
        int depth = 24;
        bool windowManager = false; // openbox; the same as Desktop::Openbox
        Desktop desktop = Desktop::Bare;
        // A second monitor right of the first (Xinerama); the first stays the primary one.
        int secondWidth = 0;
        int secondHeight = 0;
    };

    explicit XServer(const Options &options);
    XServer() : XServer(Options{}) {}
    ~XServer();
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    bool Ok() const { return !display_.isEmpty(); }
    QString Display() const { return display_; }
    qint64 ServerPid() const { return server_.processId(); }
    // The window manager's and the compositor's processes; 0 where there is none.
    qint64 WindowManagerPid() const { return wm_.processId(); }
    qint64 CompositorPid() const;
    // DISPLAY set to this server, HOME and XDG folders in a private empty folder.
    QProcessEnvironment Environment() const;
    QString Home() const { return home_.path(); }

    // Runs an X tool (xdotool, xprop...) against this server; returns its standard output.
    QString Run(const QString &program, const QStringList &arguments, int timeoutMs = 10000) const;
    // The whole root window as RGB32, read back with GetImage.
    QImage Screen() const;
    QRgb Pixel(int x, int y) const;
    // Moves the pointer, lets it settle, and clicks with button 1..3.
    void Click(int x, int y, int button = 1) const;
    void MoveTo(int x, int y) const;
    // Gives a window the keyboard, as a click on its title would; false if it never gets it. A
    // busy window manager can miss a request, so it is asked again.
    bool Activate(const QString &window, int timeoutMs = 15000) const;
    // Puts a full-screen window showing this picture on the display (beneath whatever comes later).
    bool ShowBackdrop(const QImage &picture);
    // Sets the X resource Xft.dpi (xrdb -merge), as desktops do for a scale of dpi / 96; for
    // programs started afterwards.
    bool SetXftDpi(int dpi) const;
    // Changes the screen's size with Xvfb's RandR output (a server started with -noreset, at most
    // to its start size); true once the root window has the new size.
    bool ResizeScreen(int width, int height) const;
    // Replaces the RandR monitors by these: "name WxH+X+Y", a leading '*' on the name for the
    // primary one; the first carries Xvfb's output. An empty list goes back to the output alone.
    bool SetMonitors(const QStringList &monitors) const;
    // Polls until a window of this name (xdotool search --name) is mapped; returns its ids.
    QStringList WaitForWindow(const QString &nameRegex, int timeoutMs = 10000) const;

protected:
    // For a server of another kind: starts nothing. The subclass starts its server in
    // ServerProcess(), learns its display with AwaitDisplay() and then calls StartSession().
    struct Unstarted {
        explicit Unstarted() = default;
    };
    explicit XServer(Unstarted) {}
    QProcess &ServerProcess() { return server_; }
    // The display (":N") a server started with -displayfd 1 writes to its standard output, or ""
    // if it has not within timeoutMs or has ended.
    static QString AwaitDisplay(QProcess &server, int timeoutMs);
    // Once the server answers on this display: the session bus and the desktop. False, and no
    // Display(), if one of them did not start.
    bool StartSession(const QString &display, Desktop desktop);
    // Ends what runs on the display, then the server; the destructor does it too.
    void Stop();

private:
    QProcess server_;
    QProcess wm_;
    QProcess compositor_;
    QProcess backdrop_;
    QProcess bus_;
    QTemporaryDir busHome_; // the bus keeps what it makes out of the session's home
    QString busAddress_;
    QString display_;
    QTemporaryDir home_;
};

// The program under test, started on a given server.
class Program {
public:
    explicit Program(const XServer &server, const QStringList &arguments = {});
    // With these variables added to the server's environment (QT_SCALE_FACTOR, say).
    Program(const XServer &server, const QProcessEnvironment &extra);
    ~Program();
    bool Started() const { return started_; }
    // Polls until the strip is on screen (a mapped window of the program's pid).
    QStringList WaitForWindows(int timeoutMs = 15000) const;
    // The program's windows mapped now, as xdotool lists them.
    QStringList VisibleWindows() const;
    // The program's windows on screen that match a key: "role:TForm2" picks a window of the
    // program by its class (WM_WINDOW_ROLE); any other key is a regular expression for the
    // title as the window manager shows it (_NET_WM_NAME), matched on windows with no role
    // (dialogs and message boxes), since the program's own windows may share one title.
    QStringList Shown(const QString &key) const;
    // Waits for the process to end; returns its exit code, or -1 if it did not end or crashed.
    int WaitForExit(int timeoutMs = 15000);
    qint64 Pid() const { return process_.processId(); }
    QString Output() const;

private:
    const XServer &server_;
    QProcess process_;
    bool started_ = false;
    mutable QByteArray output_;
};

// The base of the program's windows: showing, modal loops that a close only marks to end,
// a show handler that runs before the window is on screen, and edges anchored as designed.
#pragma once

#include <QWidget>

class QEventLoop;
class QTimer;

enum class ModalResult { None, Ok, Cancel };

class TForm : public QWidget {
    Q_OBJECT

public:
    explicit TForm(QWidget *parent = nullptr);
    ~TForm() override;

    // Runs the show handler, puts the window on screen and runs its own event loop until the
    // window is closed or the program ends; the window is hidden again when this returns.
    // Throws for a window that is already visible or in its loop.
    ModalResult ShowModal();
    // In a modal loop: marks the loop to end; the window stays until control returns to it.
    // Otherwise: hides the window (for the main window: the end request).
    void Close();
    // Runs the show handler, then puts the window on screen and in front.
    void Show();
    void Hide();

    bool InModalLoop() const { return loop_ != nullptr; }
    // False while another window's modal loop runs over this one.
    bool Enabled() const;

    static constexpr const char *kCannotMakeModal = "Cannot make a visible window modal";

protected:
    // Window state and border, as a creation handler sets them.
    void SetMaximised();
    void SetBorderNone();
    // The main window's close command is the end request.
    void SetMainWindow() { mainWindow_ = true; }
    // Call once the window definition is loaded: remembers each child's distances to the
    // edges its "anchors" property names.
    void LoadAnchors();

    // Where a maximised window is placed: the whole primary screen, unless a window covers only
    // part of it or more than it.
    virtual QRect PlacedArea() const;
    // Where the anchored children sit when the client area has this size.
    QRect AnchoredBounds(QSize client) const;
    // The client area the anchored children are measured against, in the window's coordinates:
    // the window itself, unless it shows only a part of that area.
    virtual QRect AnchorArea() const { return rect(); }
    // Whether the maximised window covers the screen (the drawing windows) rather than floating
    // over a part of it.
    virtual bool CoversScreen() const { return true; }

    // The primary screen changed while the window is shown maximised; it is placed anew right
    // after this.
    virtual void ScreenChanged() {}

    // Whether showing the window also gives it the keyboard; a window that floats over others'
    // work leaves the keyboard where it is.
    virtual bool TakesKeyboardOnShow() const { return true; }

    virtual void FormShow() {}
    // Runs after the show handler, right before the window comes on screen.
    virtual void BeforeShown() {}
    // A close command from the window manager (title bar, Alt+F4) to a window in its modal
    // loop; by default it marks the loop to end.
    virtual void FormCloseCommand() { Close(); }

    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    void PutOnScreen();
    // Puts a maximised window where it goes.
    void Place();
    // A shown maximised window follows the primary screen's size and place.
    void FollowScreen();
    // Moved or resized away from where it was placed: placed again.
    void Displaced();
    QTimer *follow_ = nullptr;
    QTimer *settle_ = nullptr;
    QRect placed_;
    int corrections_ = 0;
    QEventLoop *loop_ = nullptr;
    ModalResult modalResult_ = ModalResult::None;
    bool maximised_ = false;
    bool mainWindow_ = false;
    struct Anchor {
        QWidget *control;
        QRect design; // where the window definition puts it
        int rightGap;
        int bottomGap;
        bool left, top, right, bottom;
    };
    QList<Anchor> anchors_;

    QRect AnchoredGeometry(const Anchor &a, QSize client) const;
    // Puts the anchored children where the anchor area has them now.
    void Reanchor();
};

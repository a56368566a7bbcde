// The About window: the program's title and icon over a background picture, a link to the
// program's web page, and an OK button.
#pragma once

#include "toolkit/form.h"
#include "ui_about.h"

class TForm4 : public TForm, public Ui::TForm4 {
    Q_OBJECT

public:
    TForm4();
    ~TForm4() override;

    void BitBtn1Click(QObject *Sender);

protected:
    bool event(QEvent *event) override;
    void BeforeShown() override;
    void moveEvent(QMoveEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // The outer size of the design, frame and title bar included.
    QSize OuterSize() const;
    QPoint CentredFramePosition(QSize outer) const;
    void FitFrame();

    bool placed_ = false; // centred once; afterwards it opens where it was closed
    bool fitted_ = false; // sized to the window manager's frame
    bool closedOnce_ = false;
};

extern TForm4 *Form4;

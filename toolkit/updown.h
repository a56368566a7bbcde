// A vertical up-down spinner bound to a read-only edit box: it holds a whole-number position
// between its bounds, writes it into the box in decimal at every change, never wraps, and steps
// on the Up and Down keys while the box has the focus.
#pragma once

#include <QTimer>
#include <QWidget>

class QLineEdit;

class UpDown : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int min READ min WRITE setMin)
    Q_PROPERTY(int max READ max WRITE setMax)
    Q_PROPERTY(int position READ position WRITE setPosition)
    Q_PROPERTY(QString associate READ associate WRITE setAssociate)

public:
    explicit UpDown(QWidget *parent = nullptr);

    int min() const { return min_; }
    void setMin(int min) { min_ = min; }
    int max() const { return max_; }
    void setMax(int max) { max_ = max; }
    int position() const { return position_; }
    // Clamped to the bounds; the box then shows the new number.
    void setPosition(int position);
    QString associate() const;
    // The sibling edit box of this name.
    void setAssociate(const QString &name);
    QLineEdit *Edit() const { return edit_; }

    void StepUp() { setPosition(position_ + 1); }
    void StepDown() { setPosition(position_ - 1); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Arrow { None, Up, Down };
    void Repeat();

    int min_ = 0;
    int max_ = 100;
    int position_ = 0;
    QLineEdit *edit_ = nullptr;
    Arrow held_ = Arrow::None;
    QTimer repeat_;
};

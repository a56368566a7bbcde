// Panels: the raised strip panel and the colour swatch, whose colour is the pen setting itself.
#pragma once

#include <QColor>
#include <QFrame>

// A plain panel with a one-pixel raised bevel on the button face.
class Panel : public QFrame {
    Q_OBJECT

public:
    explicit Panel(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
};

// A swatch: two sunken one-pixel bevels around a solid fill of its colour; a left click on it
// is reported as clicked().
class ColourPanel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor)

public:
    explicit ColourPanel(QWidget *parent = nullptr);

    QColor color() const { return color_; }
    void setColor(const QColor &color);

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QColor color_{Qt::black};
    bool pressed_ = false;
};

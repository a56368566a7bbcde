// A one-line web link drawn over whatever lies beneath it: it changes colour under the pointer
// and a left click opens its address in the user's browser.
#pragma once

#include <QColor>
#include <QString>
#include <QUrl>
#include <QWidget>

class LinkLabel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
    Q_PROPERTY(QUrl url READ url WRITE setUrl)
    Q_PROPERTY(QColor hoverColor READ hoverColor WRITE setHoverColor)
    // The font's line height (ascent plus descent) in pixels, as fonts are sized by their cell;
    // 0 keeps the font's own size.
    Q_PROPERTY(int cellHeight READ cellHeight WRITE setCellHeight)
    // Keeps the label exactly as large as its text.
    Q_PROPERTY(bool autoSize READ autoSize WRITE setAutoSize)

public:
    explicit LinkLabel(QWidget *parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString &text);
    QUrl url() const { return url_; }
    void setUrl(const QUrl &url) { url_ = url; }
    QColor hoverColor() const { return hoverColor_; }
    void setHoverColor(const QColor &color);
    int cellHeight() const { return cellHeight_; }
    void setCellHeight(int pixels);
    bool autoSize() const { return autoSize_; }
    void setAutoSize(bool on);

    bool Hovered() const { return hovered_; }

    QSize sizeHint() const override;

signals:
    // A left click on the label, before the address is handed to the browser.
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void SetHovered(bool hovered);
    void ApplyCellHeight();
    void FitToText();

    QString text_;
    QUrl url_;
    QColor hoverColor_{Qt::blue};
    int cellHeight_ = 0;
    bool autoSize_ = true;
    bool hovered_ = false;
    bool pressed_ = false;
    bool applyingFont_ = false;
    // Measuring text loads fonts, a good part of the program's start: the label takes its size
    // as it is first shown, and at every change after that. (Qt polishes every widget in the
    // first turns of the event loop, before the program's first window is on screen.)
    bool measured_ = false;
};

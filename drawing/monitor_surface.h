// The picture a drawing window shows over every monitor, and what becomes of it when the
// monitors change. One image covers the monitors' bounding box (what no monitor shows is black
// and takes no strokes); each monitor, known by its name, keeps its own part of the picture
// wherever it goes: moved, at a lower resolution and back, unplugged and plugged in again, it
// shows what it showed, with what was drawn on it, until the surface is dropped.
#pragma once

#include "base/desktop.h"

#include <QImage>
#include <QRegion>
#include <QStringList>
#include <functional>
#include <map>
#include <vector>

class MonitorSurface {
public:
    // The picture of this part of the display (device pixels), of its size, before anything is
    // drawn: the screen as it is, or white. Asked at most once per start, change or completion.
    // In a change it may answer with a null picture: the picture comes later (Complete()).
    using Source = std::function<QImage(const QRect &device)>;

    // Starts anew over these monitors (device pixels) at this pixel ratio.
    void Start(const std::vector<MonitorArea> &monitors, qreal ratio, const Source &picture);
    // The monitors are now these: every monitor known by name shows its own picture at its new
    // place, from its top left corner; what it never showed, and every new monitor, comes from
    // the source. A monitor that went away keeps its picture for when it comes back. Where the
    // source answers with a null picture, what it was asked for shows black and is still to
    // come, through further changes, until Complete() brings it.
    void Change(const std::vector<MonitorArea> &monitors, qreal ratio, const Source &picture);
    // Brings what is still to come and shows now from the source (asked once, for the rectangle
    // around it); returns where the image changed, in its device pixels.
    QRegion Complete(const Source &picture);
    // Forgets everything: pictures of monitors that went away too.
    void Drop();
    // Fills every monitor with the colour and forgets the pictures of monitors that went away.
    void Fill(const QColor &colour);
    // Fills every monitor with the colour, the pictures kept of monitors away too.
    void Blank(const QColor &colour);

    bool IsNull() const { return image_.isNull(); }
    // The bounding box's picture, at the pixel ratio: strokes go here, in logical pixels.
    QImage &Image() { return image_; }
    const QImage &Image() const { return image_; }
    // Where the bounding box lies on the display, in device pixels.
    QRect Bounds() const { return bounds_; }
    // What the monitors show of the image, in its device pixels, but for what is still to come:
    // black, and no place for strokes yet.
    const QRegion &Shown() const { return shown_; }
    // What is still to come and shows now, in the image's device pixels.
    QRegion Pending() const;
    // Whether the monitors cover the whole box (nothing to keep strokes out of).
    bool CoversBounds() const { return covers_; }
    // The monitor areas as shown, in the order they are painted: monitors over the same area
    // (mirrored) are one area, and its first name is the one whose picture it shows.
    struct Area {
        QStringList names;
        QRect device;
    };
    const std::vector<Area> &Areas() const { return areas_; }
    // The picture kept for a monitor (device pixels, ratio 1), where it has one; null if not.
    QImage *KeptPicture(const QString &name) {
        const auto found = kept_.find(name);
        return found == kept_.end() ? nullptr : &found->second;
    }

private:
    static std::vector<Area> Merge(const std::vector<MonitorArea> &monitors);
    // Copies every area's pixels into the pictures kept by its names.
    void Keep();
    void Build(const std::vector<MonitorArea> &monitors, qreal ratio, const Source &picture,
               bool mayWait);
    // Shown() and CoversBounds() for the areas and what is still to come.
    void Reshow();

    QImage image_;
    QRect bounds_;
    QRegion shown_;
    bool covers_ = true;
    std::vector<Area> areas_;
    // Each monitor's picture as large as it has ever been: a monitor at a lower resolution shows
    // the top left part and keeps the rest for when it is back.
    std::map<QString, QImage> kept_;
    // What of each monitor's picture is still to come, in its own device pixels from its top
    // left corner.
    std::map<QString, QRegion> later_;
};

/*
 * Helpers shared by the whole-program figures. A Display wraps an XServer started with a window
 * manager and launches programs on it with their output discarded. Window lists come from xdotool
 * and are sorted, so two lists compare equal when the same windows are shown. CPU time and
 * resident memory are read from /proc. StripButton turns a .ui file's geometries into a screen
 * point; SwitchMode clicks that point and then polls, through WaitUntil, until the window set
 * changes. Median and the two printers produce the tab-separated lines of the figure table.
 */
#include "bench/program/figures.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRect>
#include <QThread>
#include <QXmlStreamReader>
#include <algorithm>
#include <cstdio>
#include <unistd.h>

Display::Display(int width, int height)
    : server_(XServer::Options{.width = width, .height = height, .windowManager = true}),
      width_(width), height_(height) {
}

void Display::Start(QProcess &process, const QString &program, const QStringList &arguments) const {
    process.setProcessEnvironment(Environment());
    // What the programs print would only muddle the table.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    // Waits up to ten seconds for the launch. The result is not checked, so a failed start shows
    // up only later, as a process that is not running.
    process.waitForStarted(10000);
}

QStringList Display::VisibleWindows(qint64 pid) const {
    return ::VisibleWindows(server_, pid);
}

QStringList VisibleWindows(const XServer &server, qint64 pid) {
    QStringList ids =
        server.Run("xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid)})
            .split('\n', Qt::SkipEmptyParts);
    // Sorting lets SwitchMode compare two lists with != whatever order xdotool reports them in.
    ids.sort();
    return ids;
}

bool WaitUntil(const std::function<bool()> &condition, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    // The condition is checked before the deadline, so a condition that already holds returns true
    // at once, even with a zero timeout. Otherwise it is retried every 20 ms.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

std::optional<double> CpuSeconds(qint64 pid) {
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The command name in parentheses may hold spaces; the fields count from after it.
    const QByteArray line = stat.readAll();
    // lastIndexOf finds the closing parenthesis even when the name itself holds one. The +2 skips
    // it and the space after it, so fields[0] is the state field. That puts utime and stime, the
    // 14th and 15th stat fields, at indexes 11 and 12.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return std::nullopt;
    const double ticks = fields[11].toDouble() + fields[12].toDouble(); // utime, stime
    // Clock ticks become seconds: at 100 ticks per second, 250 + 50 ticks give 3.0 s.
    return ticks / double(sysconf(_SC_CLK_TCK));
}

std::optional<qint64> ResidentKiB(qint64 pid) {
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return std::nullopt;
}

std::optional<qint64> SettledResidentKiB(qint64 pid) {
    std::optional<qint64> last = ResidentKiB(pid);
    int steady = 0;
    QDeadlineTimer deadline(10000);
    // Stops after four equal readings in a row taken 250 ms apart, so at least a second without
    // change, or when ten seconds are up. In either case the last reading is returned. A process
    // that vanishes mid-way gives nothing.
    while (last && steady < 4 && !deadline.hasExpired()) {
        QThread::msleep(250);
        const std::optional<qint64> now = ResidentKiB(pid);
        if (!now)
            return std::nullopt;
        steady = *now == *last ? steady + 1 : 0;
        last = now;
    }
    return last;
}

namespace {

QRect Geometry(QXmlStreamReader &xml) {
    // Reads the <rect> of the geometry property the reader stands on.
    QRect rect;
    // Returns when the property's end tag is reached, which leaves the enclosing widget's tags for
    // StripButton's loop. Fields that are missing keep QRect's defaults.
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("rect")) {
            while (xml.readNextStartElement()) {
                // readElementText leaves the reader on the field's end tag, so name() below still
                // names the field.
                const int value = xml.readElementText().toInt();
                if (xml.name() == QLatin1String("x"))
                    rect.moveLeft(value);
                else if (xml.name() == QLatin1String("y"))
                    rect.moveTop(value);
                else if (xml.name() == QLatin1String("width"))
                    rect.setWidth(value);
                else if (xml.name() == QLatin1String("height"))
                    rect.setHeight(value);
            }
        } else {
            xml.skipCurrentElement();
        }
    }
    return rect;
}

} // namespace

std::optional<QPoint> StripButton(const QString &uiFile, const QString &button, int screenWidth) {
    QFile file(uiFile);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QXmlStreamReader xml(&file);
    // Start and end tags push and pop names here, so the last entry is always the innermost open
    // widget.
    QStringList widgets; // the names of the widgets the reader is inside
    QRect form, panel, target;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("widget")) {
            widgets << xml.attributes().value("name").toString();
        } else if (xml.isEndElement() && xml.name() == QLatin1String("widget")) {
            widgets.removeLast();
        } else if (xml.isStartElement() && xml.name() == QLatin1String("property") &&
                   xml.attributes().value("name") == QLatin1String("geometry") &&
                   !widgets.isEmpty()) {
            const QRect rect = Geometry(xml);
            // Depth one is the top-level form. Deeper geometries are matched only by the innermost
            // widget's name, so a geometry belongs to the widget that directly holds the property.
            if (widgets.size() == 1)
                form = rect;
            else if (widgets.last() == QLatin1String("Panel1"))
                panel = rect;
            else if (widgets.last() == button)
                target = rect;
        }
    }
    if (xml.hasError() || form.isEmpty() || panel.isEmpty() || target.isEmpty())
        return std::nullopt;
    // The panel keeps its distance from the form's right edge. With a form 800 wide, a panel at
    // left 500 and a 1920 screen, the panel starts at 1920 - 300 = 1620. A button centred at x 40
    // inside the panel is then clicked at 1660. The y coordinate uses the panel's top unchanged.
    const int panelLeft = screenWidth - (form.width() - panel.left());
    return QPoint(panelLeft + target.center().x(), panel.top() + target.center().y());
}

bool SwitchMode(const XServer &server, qint64 pid, const char *form, const char *button,
                int screenRight) {
    const std::optional<QPoint> at =
        StripButton(QString(DORVIK_SOURCE_DIR "/resources/%1.ui").arg(form), button, screenRight);
    if (!at)
        return false;
    // Taken before the click, so any change afterwards ends the wait, whether a window is shown or
    // hidden. A click that changes nothing returns false after ten seconds.
    const QStringList before = VisibleWindows(server, pid);
    server.Click(at->x(), at->y());
    return WaitUntil([&] { return VisibleWindows(server, pid) != before; }, 10000);
}

double Median(QList<double> values) {
    // An empty list gives 0 rather than failing.
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype middle = values.size() / 2;
    // An odd count gives the middle value; an even count gives the mean of the two middle ones, so
    // {1, 3, 5, 7} gives 4.
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void PrintFigure(const QString &name, double value, const QString &unit,
                 const QString &referenceName, double reference, const QString &target,
                 const QString &beside) {
    // The ratio is printed with two decimals, so 12 ms against 8 ms prints 1.50×. A reference of 0
    // or less prints a dash instead.
    QString ratio = reference > 0 ? QString::number(value / reference, 'f', 2) + "×" : "–";
    if (!beside.isEmpty())
        ratio += " (" + beside + ")";
    const QString referenceText =
        referenceName.isEmpty()
            ? QString("–")
            : QString("%1: %2 %3").arg(referenceName, QString::number(reference, 'f', 2), unit);
    std::printf("figure\t%s\t%s %s\t%s\t%s\t%s\n", name.toUtf8().constData(),
                QString::number(value, 'f', 2).toUtf8().constData(), unit.toUtf8().constData(),
                referenceText.toUtf8().constData(), ratio.toUtf8().constData(),
                target.toUtf8().constData());
    // Flushing right away sends each line to a piped reader as soon as it is printed.
    std::fflush(stdout);
}

void PrintNote(const QString &text) {
    std::printf("note\t%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

/*
 * Paints the temperature and humidity of one sensor straight from the readings log, keeping no
 * samples between paints. Each paint finds the sensor's newest reading, collects the points inside
 * the span, thins them to the pixel columns, pads the value ranges and then draws the grid, the
 * scales and the lines. The setters only store their value and ask for a repaint. Times are
 * wall-clock milliseconds, and values stay in hundredths until a label is made.
 */
#include "app/trend_view.h"

#include "monitor/csv.h"
#include "monitor/texts.h"

#include <QDateTime>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace rv {

namespace wt = monitor::texts::window;

namespace {

const QColor kTemperatureColour(200, 40, 30);
const QColor kHumidityColour(30, 90, 200);

struct Series {
    std::vector<QPointF> points; // (ms, value in hundredths)
    double lo = 0, hi = 0;
};

// A round step for about `ticks` divisions of [lo, hi].
double niceStep(double range, int ticks) {
    // The range must be above zero for the logarithm; the padding in widen() and the one-second
    // minimum of the time axis see to that. Example: 600 over 4 ticks gives raw 150 and mag 100,
    // so 1 * 100 is too small and 200 is returned.
    const double raw = range / std::max(1, ticks);
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (raw <= m * mag)
            return m * mag;
    return 10 * mag;
}

void widen(Series& s) {
    if (s.points.empty())
        return;
    auto [mn, mx] = std::minmax_element(s.points.begin(), s.points.end(),
                                        [](const QPointF& a, const QPointF& b) { return a.y() < b.y(); });
    s.lo = mn->y();
    s.hi = mx->y();
    // The padding also keeps hi above lo for a flat series, as yOf divides by their difference:
    // values all at 2350 give a scale from 2300 to 2400.
    const double pad = std::max(50.0, (s.hi - s.lo) * 0.1); // at least half a degree or percent
    s.lo -= pad;
    s.hi += pad;
}

} // namespace

// The log is held by reference and must outlive the view. The view connects to no signal, so new
// readings appear at the next paint.
TrendView::TrendView(const monitor::ReadingLog& readings, QWidget* parent)
    : QWidget(parent), readings_(readings) {
    setObjectName(QStringLiteral("trendView"));
    setToolTip(shown(wt::kTrendTip));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
}

void TrendView::setSensor(std::optional<monitor::ConnectionId> id) {
    sensor_ = id;
    update();
}

void TrendView::setSpanMs(qint64 ms) {
    spanMs_ = ms;
    update();
}

void TrendView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect plot = rect().adjusted(64, 16, -64, -36);
    // Reset ahead of the early returns, so a paint without lines reports zero samples.
    drawn_ = 0;
    if (!sensor_ || plot.width() < 20 || plot.height() < 20) {
        p.drawText(rect(), Qt::AlignCenter, shown(wt::kNoReadings));
        return;
    }

    // The newest reading of the sensor ends the axis; the span reaches back from it.
    qint64 last = 0;
    for (std::size_t i = readings_.size(); i-- > 0;)
        if (readings_.at(i).connection == *sensor_) {
            last = readings_.at(i).wallMs;
            break;
        }
    if (last == 0) {
        p.drawText(rect(), Qt::AlignCenter, shown(wt::kNoReadings));
        return;
    }
    // With a span of 0 the bound is the smallest qint64, so no reading is too old.
    const qint64 from = spanMs_ > 0 ? last - spanMs_ : std::numeric_limits<qint64>::min();

    // At most a low and a high sample per pixel column.
    Series t, h;
    qint64 first = last;
    for (std::size_t i = 0; i < readings_.size(); ++i) {
        const monitor::Reading& r = readings_.at(i);
        if (r.connection != *sensor_ || r.wallMs < from)
            continue;
        first = std::min(first, r.wallMs);
        if (r.values.temperature)
            t.points.emplace_back(double(r.wallMs), double(*r.values.temperature));
        if (r.values.humidity)
            h.points.emplace_back(double(r.wallMs), double(*r.values.humidity));
    }
    // The axis spans what there is, up to the span chosen.
    const qint64 x0 = std::max(from, first);
    // The minimum of one second keeps the division in xOf defined when there is a single reading.
    const double xRange = std::max<double>(1000, double(last - x0));
    auto xOf = [&](double ms) { return plot.left() + (ms - double(x0)) / xRange * plot.width(); };
    auto reduce = [&](Series& s) {
        if (s.points.size() <= std::size_t(plot.width()) * 2)
            return;
        std::vector<QPointF> out;
        out.reserve(std::size_t(plot.width()) * 2);
        // Columns of the plot are not negative, so -1 means that none has been collected yet.
        int column = -1;
        QPointF lo, hi;
        auto flush = [&] {
            if (column < 0)
                return;
            // The two extremes go out in time order, so the line does not run backwards inside a
            // column.
            if (lo.x() <= hi.x()) {
                out.push_back(lo);
                if (hi != lo)
                    out.push_back(hi);
            } else {
                out.push_back(hi);
                out.push_back(lo);
            }
        };
        for (const QPointF& pt : s.points) {
            const int c = int(xOf(pt.x()));
            if (c != column) {
                flush();
                column = c;
                lo = hi = pt;
            } else {
                if (pt.y() < lo.y())
                    lo = pt;
                if (pt.y() > hi.y())
                    hi = pt;
            }
        }
        flush();
        s.points.swap(out);
    };
    reduce(t);
    reduce(h);
    // The reduction keeps the extremes of each column, so the scale is the same as for the full
    // samples.
    widen(t);
    widen(h);

    // The frame, the grid and the time axis.
    p.setPen(QColor(200, 200, 200));
    p.drawRect(plot);
    const QFontMetrics fm = p.fontMetrics();
    const double xStep = niceStep(xRange / 1000.0, std::max(2, plot.width() / 110)) * 1000.0;
    const bool withSeconds = xStep < 60'000;
    // Starts at the first multiple of the step at or after x0, which keeps the grid on round times
    // while the axis moves: x0 12,500 with a step of 5,000 starts at 15,000.
    for (double ms = std::ceil(double(x0) / xStep) * xStep; ms <= double(last); ms += xStep) {
        const int x = int(xOf(ms));
        p.setPen(QColor(230, 230, 230));
        p.drawLine(x, plot.top(), x, plot.bottom());
        p.setPen(Qt::darkGray);
        const QString label =
            QDateTime::fromMSecsSinceEpoch(qint64(ms))
                .toString(withSeconds ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm"));
        p.drawText(QRect(x - 40, plot.bottom() + 4, 80, fm.height()), Qt::AlignHCenter, label);
    }

    auto drawSeries = [&](const Series& s, const QColor& colour, bool left, const QString& title) {
        if (s.points.empty())
            return;
        auto yOf = [&](double v) { return plot.bottom() - (v - s.lo) / (s.hi - s.lo) * plot.height(); };
        // Rounded in whole units, then turned back into hundredths: 2300 to 2400 on a height of
        // 268 asks for 6 divisions, raw is about 0.17, and the step becomes 20, labelled with one
        // decimal.
        const double step = niceStep((s.hi - s.lo) / 100.0, std::max(2, plot.height() / 40)) * 100.0;
        p.setPen(colour);
        for (double v = std::ceil(s.lo / step) * step; v <= s.hi; v += step) {
            const int y = int(yOf(v));
            const QString label = QString::number(v / 100.0, 'f', step < 100 ? 1 : 0);
            if (left)
                p.drawText(QRect(0, y - fm.height() / 2, plot.left() - 6, fm.height()),
                           Qt::AlignRight | Qt::AlignVCenter, label);
            else
                p.drawText(QRect(plot.right() + 6, y - fm.height() / 2, 60, fm.height()),
                           Qt::AlignLeft | Qt::AlignVCenter, label);
        }
        p.drawText(QRect(left ? plot.left() : plot.right() - 200, 0, 200, plot.top()),
                   (left ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter, title);
        QPainterPath path;
        path.moveTo(xOf(s.points.front().x()), yOf(s.points.front().y()));
        for (std::size_t i = 1; i < s.points.size(); ++i)
            path.lineTo(xOf(s.points[i].x()), yOf(s.points[i].y()));
        p.setPen(QPen(colour, 1.5));
        p.setClipRect(plot.adjusted(-2, -2, 2, 2));
        p.drawPath(path);
        // A path of one point has no line to stroke, so a dot marks it.
        if (s.points.size() == 1)
            p.drawEllipse(path.currentPosition(), 2.5, 2.5);
        // The labels and title of the next series lie outside the plot, so the clip must not stay
        // on.
        p.setClipping(false);
        drawn_ += s.points.size();
    };
    drawSeries(t, kTemperatureColour, true, shown(wt::kTemperatureAxis));
    drawSeries(h, kHumidityColour, false, shown(wt::kHumidityAxis));
}

} // namespace rv

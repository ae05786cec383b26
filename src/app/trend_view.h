#pragma once
// Temperature and humidity of one sensor over time, painted: two lines on a shared time axis,
// temperature on the left scale, humidity on the right. Painting reads the readings log directly and
// reduces the samples to at most two per pixel column, so 100,000 readings draw as fast as 1,000.

#include "monitor/readings.h"

#include <QPointF>
#include <QWidget>
#include <optional>
#include <vector>

namespace rv {

class TrendView : public QWidget {
    Q_OBJECT
public:
    explicit TrendView(const monitor::ReadingLog& readings, QWidget* parent = nullptr);

    // The sensor shown (none: nothing is drawn) and the span in ms back from the newest reading of
    // the sensor or the clock (0: everything kept).
    void setSensor(std::optional<monitor::ConnectionId> id);
    std::optional<monitor::ConnectionId> sensor() const { return sensor_; }
    void setSpanMs(qint64 ms);
    // The samples the last paint drew, for tests: temperature and humidity points (ms, hundredths).
    std::size_t samplesDrawn() const { return drawn_; }

    QSize sizeHint() const override { return {640, 320}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const monitor::ReadingLog& readings_;
    std::optional<monitor::ConnectionId> sensor_;
    qint64 spanMs_ = 10 * 60 * 1000;
    std::size_t drawn_ = 0;
};

} // namespace rv

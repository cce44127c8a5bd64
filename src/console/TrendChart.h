#pragma once
// Trend charts of one instrument: level (%), pressure (MPa) and temperature
// (°C) over a time window, one chart each on a shared time axis, with the
// alarm limits as dashed lines and abnormal points in red. The wheel zooms the
// time axis, dragging pans it, "复位" shows the whole window again; hovering a
// line shows time and value. The samples are kept, so a zoomed range is drawn
// from every sample in it, reduced to the chart's pixel columns again.
// Threading: GUI thread only.

#include <QPoint>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <vector>

#include "console/TrendData.h"

namespace QtCharts {
class QChart;
class QChartView;
class QDateTimeAxis;
class QValueAxis;
}  // namespace QtCharts

class QLabel;
class QPushButton;

namespace ostrel {

class TrendChart : public QWidget {
    Q_OBJECT
public:
    explicit TrendChart(QWidget* parent = nullptr);

    // Shows `samples` (oldest first) over [start, end] with `limits`.
    void setData(std::vector<TrendSample> samples, const TrendLimits& limits, int64_t start,
                 int64_t end);
    // Draws [start, end] (clamped to the data's window) from the kept samples.
    void setVisibleRange(int64_t start, int64_t end);
    // The whole window again.
    void resetZoom();
    // Zooms the time axis by `factor` (< 1 closer) around the moment at `anchor`
    // (0 the left edge of the plot, 1 the right).
    void zoom(double factor, double anchor);
    // Moves the visible range by `fraction` of its width (positive: later).
    void pan(double fraction);

    int64_t visibleStart() const { return visibleStart_; }
    int64_t visibleEnd() const { return visibleEnd_; }
    // What is drawn of quantity q now.
    const TrendLine& line(TrendQuantity q) const { return lines_[static_cast<size_t>(q)]; }
    QtCharts::QChartView* view(TrendQuantity q) const { return views_[static_cast<size_t>(q)]; }
    // "无数据" over every chart when the window holds no sample.
    bool showsNoData() const;
    // Renders the three charts into one picture and writes it as PNG.
    bool savePng(const QString& path) const;

    QPushButton* reset_btn = nullptr;
    QPushButton* save_btn = nullptr;

signals:
    // The operator asked for the picture ("保存图片").
    void saveRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A new size means new pixel columns and room for another number of labels.
    void resizeEvent(QResizeEvent* event) override;

private:
    void redraw();
    void drawQuantity(size_t q, int columns);

    std::vector<TrendSample> samples_;
    TrendLimits limits_;
    int64_t windowStart_ = 0;
    int64_t windowEnd_ = 0;
    int64_t visibleStart_ = 0;
    int64_t visibleEnd_ = 0;
    std::array<TrendLine, kTrendQuantities> lines_;
    std::array<QtCharts::QChart*, kTrendQuantities> charts_{};
    std::array<QtCharts::QChartView*, kTrendQuantities> views_{};
    std::array<QtCharts::QDateTimeAxis*, kTrendQuantities> timeAxes_{};
    std::array<QtCharts::QValueAxis*, kTrendQuantities> valueAxes_{};
    QLabel* empty_ = nullptr;
    bool dragging_ = false;
    bool redrawQueued_ = false;
    QPoint dragFrom_;
};

}  // namespace ostrel

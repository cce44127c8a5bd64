#include "console/TrendChart.h"

#include <QCursor>
#include <QDateTime>
#include <QEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QPushButton>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <cmath>

#include "console/HistoryParts.h"
#include "core/ErrorLog.h"

using namespace QtCharts;

namespace ostrel {

namespace {

struct Look {
    const char* title;
    const char* unit;
    QColor colour;
    int decimals;
};
const Look kLooks[kTrendQuantities] = {
    {"液位", "%", QColor(0x1b, 0xb8, 0xce), 2},
    {"压力", "MPa", QColor(0x2f, 0x6f, 0xd0), 3},
    {"温度", "℃", QColor(0xe0, 0x8a, 0x1e), 1},
};
const QColor kAlarmRed(0xe0, 0x30, 0x30);
// The narrowest range a zoom may show.
constexpr int64_t kMinimumSpan = 60;

QString timeText(int64_t t) {
    return QDateTime::fromSecsSinceEpoch(t).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

}  // namespace

TrendChart::TrendChart(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(2);

    auto* bar = new QHBoxLayout;
    bar->addStretch(1);
    empty_ = new QLabel(QStringLiteral("所选时间内无数据"), this);
    empty_->setStyleSheet(QStringLiteral("color:#888;"));
    empty_->hide();
    bar->addWidget(empty_);
    bar->addStretch(1);
    // The search bar's button look, so the chart's two actions read as the dialog's own.
    reset_btn = HistoryParts::button(QStringLiteral("复位"), this);
    save_btn = HistoryParts::button(QStringLiteral("保存图片"), this);
    bar->addWidget(reset_btn);
    bar->addWidget(save_btn);
    bar->addSpacing(12);
    column->addLayout(bar);
    connect(reset_btn, &QPushButton::clicked, this, &TrendChart::resetZoom);
    connect(save_btn, &QPushButton::clicked, this, &TrendChart::saveRequested);

    for (size_t q = 0; q < kTrendQuantities; ++q) {
        auto* chart = new QChart;
        chart->legend()->hide();
        chart->setTitle(QString::fromUtf8(kLooks[q].title) + QStringLiteral(" ") +
                        QString::fromUtf8(kLooks[q].unit));
        chart->setMargins(QMargins(4, 0, 4, 0));
        QFont titleFont = chart->titleFont();
        titleFont.setPointSizeF(titleFont.pointSizeF() * 0.9);
        chart->setTitleFont(titleFont);
        chart->setBackgroundRoundness(0);
        auto* time = new QDateTimeAxis;
        time->setFormat(QStringLiteral("MM-dd HH:mm"));
        time->setTickCount(9);
        auto* value = new QValueAxis;
        value->setLabelFormat(QStringLiteral("%.") + QString::number(kLooks[q].decimals) +
                              QStringLiteral("f"));
        chart->addAxis(time, Qt::AlignBottom);
        chart->addAxis(value, Qt::AlignLeft);
        auto* view = new QChartView(chart, this);
        view->setRenderHint(QPainter::Antialiasing);
        view->setMinimumHeight(120);
        view->viewport()->installEventFilter(this);
        column->addWidget(view, 1);
        charts_[q] = chart;
        views_[q] = view;
        timeAxes_[q] = time;
        valueAxes_[q] = value;
    }
}

void TrendChart::setData(std::vector<TrendSample> samples, const TrendLimits& limits, int64_t start,
                         int64_t end) {
    samples_ = std::move(samples);
    limits_ = limits;
    windowStart_ = start;
    windowEnd_ = std::max(start, end);
    visibleStart_ = windowStart_;
    visibleEnd_ = windowEnd_;
    redraw();
}

void TrendChart::setVisibleRange(int64_t start, int64_t end) {
    const int64_t window = windowEnd_ - windowStart_;
    int64_t span = std::clamp<int64_t>(end - start, std::min(kMinimumSpan, window), window);
    start = std::clamp(start, windowStart_, windowEnd_ - span);
    visibleStart_ = start;
    visibleEnd_ = start + span;
    redraw();
}

void TrendChart::resetZoom() { setVisibleRange(windowStart_, windowEnd_); }

void TrendChart::zoom(double factor, double anchor) {
    anchor = std::clamp(anchor, 0.0, 1.0);
    const double span = static_cast<double>(visibleEnd_ - visibleStart_);
    const double at = static_cast<double>(visibleStart_) + anchor * span;
    const double newSpan = span * factor;
    const auto start = static_cast<int64_t>(std::llround(at - anchor * newSpan));
    setVisibleRange(start, start + static_cast<int64_t>(std::llround(newSpan)));
}

void TrendChart::pan(double fraction) {
    const int64_t span = visibleEnd_ - visibleStart_;
    const auto shift = static_cast<int64_t>(std::llround(fraction * static_cast<double>(span)));
    setVisibleRange(visibleStart_ + shift, visibleEnd_ + shift);
}

bool TrendChart::showsNoData() const { return !empty_->isHidden(); }

void TrendChart::redraw() {
    size_t drawn = 0;
    for (size_t q = 0; q < kTrendQuantities; ++q) {
        const int width = static_cast<int>(charts_[q]->plotArea().width());
        // Before the first layout the plot area is empty; a full-width chart is about this wide.
        drawQuantity(q, width > 10 ? width : 1200);
        drawn += lines_[q].samples;
    }
    empty_->setVisible(drawn == 0);
}

void TrendChart::drawQuantity(size_t q, int columns) {
    QChart* chart = charts_[q];
    chart->removeAllSeries();
    TrendLine& line = lines_[q];
    line = TrendData::reduce(samples_, static_cast<TrendQuantity>(q), visibleStart_, visibleEnd_,
                             columns, limits_);
    const Look& look = kLooks[q];
    auto attach = [&](QAbstractSeries* series) {
        chart->addSeries(series);
        series->attachAxis(timeAxes_[q]);
        series->attachAxis(valueAxes_[q]);
    };
    auto ms = [](int64_t t) { return static_cast<qreal>(t) * 1000.0; };

    for (const std::vector<TrendPoint>& segment : line.segments) {
        auto* series = new QLineSeries;
        series->setPen(QPen(look.colour, 1.5));
        series->setPointsVisible(segment.size() == 1);
        QVector<QPointF> points;
        points.reserve(static_cast<int>(segment.size()));
        for (const TrendPoint& p : segment) points.append(QPointF(ms(p.time), p.value));
        series->replace(points);
        const int decimals = look.decimals;
        const QString unit = QString::fromUtf8(look.unit);
        connect(series, &QLineSeries::hovered, this,
                [decimals, unit](const QPointF& p, bool state) {
                    if (!state) return;
                    const auto t = static_cast<int64_t>(p.x() / 1000.0);
                    QToolTip::showText(QCursor::pos(), timeText(t) + QStringLiteral("  ") +
                                                           QString::number(p.y(), 'f', decimals) +
                                                           QStringLiteral(" ") + unit);
                });
        attach(series);
    }
    for (const std::optional<double>& limit : {line.low, line.high}) {
        if (!limit) continue;
        auto* series = new QLineSeries;
        QPen pen(kAlarmRed, 1.0, Qt::DashLine);
        series->setPen(pen);
        series->append(ms(visibleStart_), *limit);
        series->append(ms(visibleEnd_), *limit);
        attach(series);
    }
    if (!line.abnormal.empty()) {
        auto* marks = new QScatterSeries;
        marks->setColor(kAlarmRed);
        marks->setBorderColor(kAlarmRed);
        marks->setMarkerSize(6);
        for (const TrendPoint& p : line.abnormal) marks->append(ms(p.time), p.value);
        attach(marks);
    }

    timeAxes_[q]->setRange(QDateTime::fromSecsSinceEpoch(visibleStart_),
                           QDateTime::fromSecsSinceEpoch(visibleEnd_));
    const int64_t threeDays = int64_t{3} * 86400;
    timeAxes_[q]->setFormat(visibleEnd_ - visibleStart_ > threeDays ? QStringLiteral("MM-dd HH:mm")
                                                                    : QStringLiteral("HH:mm"));
    double low = line.minValue.value_or(0);
    double high = line.maxValue.value_or(1);
    if (high - low < 1e-9) {
        low -= 1;
        high += 1;
    }
    const double pad = (high - low) * 0.05;
    valueAxes_[q]->setRange(low - pad, high + pad);
    // As many value labels as fit one above the other: on a short chart the
    // axis would otherwise elide every label to "...".
    const int plotHeight = static_cast<int>(chart->plotArea().height());
    const int ticks = plotHeight > 0 ? std::clamp(plotHeight / 26 + 1, 2, 6) : 5;
    valueAxes_[q]->setTickCount(ticks);
    // Labels one step apart must read differently: a temperature that moves by
    // 0.3 ℃ would otherwise show "-157.6" twice.
    const double step = (high - low + 2 * pad) / (ticks - 1);
    int decimals = kLooks[q].decimals;
    while (decimals < 6 && step < std::pow(10.0, -decimals)) ++decimals;
    valueAxes_[q]->setLabelFormat(QStringLiteral("%.") + QString::number(decimals) +
                                  QStringLiteral("f"));
}

bool TrendChart::savePng(const QString& path) const {
    try {
        std::vector<QPixmap> parts;
        int height = 0;
        int width = 0;
        for (QChartView* v : views_) {
            parts.push_back(v->grab());
            height += parts.back().height();
            width = std::max(width, parts.back().width());
        }
        if (width <= 0 || height <= 0) return false;
        QImage picture(width, height, QImage::Format_RGB32);
        picture.fill(Qt::white);
        QPainter painter(&picture);
        int y = 0;
        for (const QPixmap& p : parts) {
            painter.drawPixmap(0, y, p);
            y += p.height();
        }
        painter.end();
        return picture.save(path, "PNG");
    } catch (...) {
        OSTREL_LOG_CAUGHT("trend picture " + path.toStdString());
        return false;
    }
}

void TrendChart::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (redrawQueued_) return;
    redrawQueued_ = true;
    // After the charts have laid out their plot areas for the new size.
    QTimer::singleShot(0, this, [this] {
        redrawQueued_ = false;
        redraw();
    });
}

bool TrendChart::eventFilter(QObject* watched, QEvent* event) {
    QChartView* view = nullptr;
    for (QChartView* v : views_)
        if (v->viewport() == watched) view = v;
    if (!view) return QWidget::eventFilter(watched, event);
    const QRectF plot = view->chart()->plotArea();
    auto fractionAt = [&plot](double x) {
        return plot.width() > 0 ? (x - plot.left()) / plot.width() : 0.5;
    };
    switch (event->type()) {
        case QEvent::Wheel: {
            auto* wheel = static_cast<QWheelEvent*>(event);
            const int delta = wheel->angleDelta().y();
            if (delta == 0) return true;
            zoom(delta > 0 ? 0.8 : 1.25, fractionAt(wheel->position().x()));
            return true;
        }
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton) break;
            dragging_ = true;
            dragFrom_ = mouse->pos();
            return true;
        }
        case QEvent::MouseMove: {
            if (!dragging_) break;
            auto* mouse = static_cast<QMouseEvent*>(event);
            const int dx = mouse->pos().x() - dragFrom_.x();
            if (plot.width() > 0 && dx != 0) {
                pan(-dx / plot.width());
                dragFrom_ = mouse->pos();
            }
            return true;
        }
        case QEvent::MouseButtonRelease:
            dragging_ = false;
            break;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace ostrel

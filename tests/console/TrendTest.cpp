// Trend charts of the device history: the per-column reduction, gaps, limits
// and abnormal points on known data; the store read of one window; and the
// chart tab of the dialog (lazy read, zoom, pan, reset, picture).

#include <QDateTime>
#include <QDateTimeEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QtCharts/QChartView>
#include <QtCharts/QValueAxis>
#include <QtTest>

#include <cmath>
#include <filesystem>
#include <limits>

#include "BoxCapture.h"
#include "ConsoleFixture.h"
#include "HistoryFixture.h"
#include "console/History.h"
#include "console/Main.h"
#include "console/TrendChart.h"
#include "console/TrendData.h"
#include "store/TrendQuery.h"

using namespace ostrel;
using ostrel::test::addHistory;
using ostrel::test::BoxCapture;
using ostrel::test::ConsoleFixture;
using ostrel::test::historyRow;
using ostrel::test::TempHome;

namespace {

constexpr int64_t NOW = ConsoleFixture::NOW;
const double NaN = std::numeric_limits<double>::quiet_NaN();

TrendSample sample(int64_t t, double level, int levelStatus = 0) {
    TrendSample s;
    s.time = t;
    s.value = {level, 1.0, -150.0};
    s.status = {levelStatus, 0, 0};
    return s;
}

size_t pointsOf(const TrendLine& line) {
    size_t n = 0;
    for (const auto& segment : line.segments) n += segment.size();
    return n;
}

}  // namespace

class TrendTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        fx_ = std::make_unique<ConsoleFixture>(QSize(1920, 1080));
        home_ = std::make_unique<TempHome>();
        main_ = fx_->makeMain();
        QVERIFY(main_);
    }
    void cleanup() {
        main_.reset();
        home_.reset();
        fx_.reset();
    }

    // 10,000 samples a minute apart onto 50 columns: at most two points a
    // column, and the extremes of the data (one spike up, one down) survive.
    void reductionKeepsEachColumnsExtremes() {
        std::vector<TrendSample> samples;
        for (int i = 0; i < 10000; ++i)
            samples.push_back(sample(i * 60, 40.0 + std::sin(i / 50.0)));
        samples[1234].value[0] = 97.5;
        samples[8765].value[0] = 3.25;
        const TrendLine line =
            TrendData::reduce(samples, TrendQuantity::Level, 0, 9999 * 60, 50, {});
        QCOMPARE(line.segments.size(), size_t(1));
        QVERIFY(pointsOf(line) <= 100);
        QVERIFY(pointsOf(line) >= 50);
        QCOMPARE(line.samples, size_t(10000));
        bool high = false, low = false;
        int64_t previous = -1;
        for (const TrendPoint& p : line.segments[0]) {
            high = high || (p.value == 97.5 && p.time == 1234 * 60);
            low = low || (p.value == 3.25 && p.time == 8765 * 60);
            QVERIFY(p.time > previous);  // oldest first, no point twice
            previous = p.time;
        }
        QVERIFY(high);
        QVERIFY(low);
        QCOMPARE(*line.maxValue, 97.5);
        QCOMPARE(*line.minValue, 3.25);
    }

    // What breaks the line: a missing value, a value the status marks as no
    // measurement, a silence longer than three usual spacings. Nothing draws zero.
    void gapsNeverDrawAsZero_data() {
        QTest::addColumn<int>("breakAt");  // sample index turned into the gap
        QTest::addColumn<int>("kind");     // 0 missing value, 1 fault status, 2 silence
        QTest::newRow("missing value") << 5 << 0;
        QTest::newRow("fault status E1") << 5 << 1;
        QTest::newRow("silence") << 5 << 2;
    }
    void gapsNeverDrawAsZero() {
        QFETCH(int, breakAt);
        QFETCH(int, kind);
        std::vector<TrendSample> samples;
        for (int i = 0; i < 10; ++i) samples.push_back(sample(1000 + i * 300, 50.0 + i));
        if (kind == 0) samples[breakAt].value[0] = NaN;
        if (kind == 1) samples[breakAt].status[0] = 5;
        if (kind == 2)
            for (size_t i = static_cast<size_t>(breakAt); i < samples.size(); ++i)
                samples[i].time += 7200;
        const TrendLine line = TrendData::reduce(samples, TrendQuantity::Level, 0, 20000, 2000, {});
        QCOMPARE(line.segments.size(), size_t(2));
        for (const auto& segment : line.segments)
            for (const TrendPoint& p : segment) QVERIFY(p.value >= 50.0);
        const size_t drawn = kind == 2 ? 10 : 9;
        QCOMPARE(pointsOf(line), drawn);
    }

    void abnormalPointsAndLimits() {
        std::vector<TrendSample> samples;
        for (int i = 0; i < 6; ++i)
            samples.push_back(sample(i * 600, 10.0 * i, i >= 4 ? 1 : (i == 1 ? 4 : 0)));
        samples[2].value[2] = -160;
        samples[2].status[2] = 2;  // temperature over its limit
        TrendLimits limits;
        limits.low[0] = 20;
        limits.high[0] = 95;
        const TrendLine level =
            TrendData::reduce(samples, TrendQuantity::Level, 0, 3000, 1000, limits);
        QCOMPARE(level.abnormal.size(), size_t(2));  // status 4 is normal
        QCOMPARE(level.abnormal[0], (TrendPoint{2400, 40.0}));
        QCOMPARE(level.abnormal[1], (TrendPoint{3000, 50.0}));
        QCOMPARE(*level.low, 20.0);
        QCOMPARE(*level.high, 95.0);
        QCOMPARE(*level.maxValue, 95.0);  // the axis shows the limit too
        QCOMPARE(*level.minValue, 0.0);
        const TrendLine temperature =
            TrendData::reduce(samples, TrendQuantity::Temperature, 0, 3000, 1000, limits);
        QCOMPARE(temperature.abnormal.size(), size_t(1));
        QVERIFY(!temperature.low && !temperature.high);
        QVERIFY(TrendData::isNormal(TrendQuantity::Temperature, 132));
        QVERIFY(!TrendData::isNormal(TrendQuantity::Level, 132));
    }

    void emptyWindowDrawsNothing() {
        const TrendLine line =
            TrendData::reduce({sample(50, 1)}, TrendQuantity::Pressure, 100, 200, 500, {});
        QVERIFY(line.segments.empty());
        QVERIFY(line.abnormal.empty());
        QVERIFY(!line.minValue);
    }

    // The store reads one instrument's window oldest first, -32768 as no
    // value, and the limit pairs in force.
    void storeReadsTheWindowAndTheLimits() {
        fx_->addDevice(ConsoleFixture::device(5, {{"liquid_alarm", "10,90"},
                                                  {"pressure_alarm", "0.1,1.6"},
                                                  {"temperature_alarm", "no pair"}}));
        addHistory(fx_->install().dbPath(), {historyRow(5, NOW - 100, {{"percent", 61.5}}),
                                             historyRow(5, NOW - 300, {{"percent", -32768}}),
                                             historyRow(5, NOW - 5000), historyRow(6, NOW - 200)});
        auto samples = TrendQuery::samples("205", {NOW - 1000, NOW});
        QVERIFY(samples);
        QCOMPARE(samples->size(), size_t(2));
        QCOMPARE((*samples)[0].time, NOW - 300);
        QVERIFY(std::isnan((*samples)[0].value[0]));
        QCOMPARE((*samples)[1].value[0], 61.5);
        QCOMPARE((*samples)[1].value[1], 0.5);
        auto limits = TrendQuery::limits("205");
        QVERIFY(limits);
        QCOMPARE(*limits->low[0], 10.0);
        QCOMPARE(*limits->high[1], 1.6);
        QVERIFY(!limits->low[2]);
        QVERIFY(!TrendQuery::parsePair("1,2,3"));
        QVERIFY(!TrendQuery::parsePair("nan,2"));
    }

    // The chart tab reads when shown, for the window of the last query; zoom,
    // pan and reset move only the visible range; the picture lands on the desktop.
    void chartTabOfTheDialog() {
        fx_->addDevice(
            ConsoleFixture::device(7, {{"device_name", "七号罐"}, {"pressure_alarm", "0.2,1.2"}}));
        Records rows;
        for (int i = 0; i < 288; ++i)  // a day at five-minute reports
            rows.push_back(historyRow(7, NOW - 300 * i, {{"pressure", 0.4 + 0.001 * i}}));
        addHistory(fx_->install().dbPath(), rows);
        History dialog(main_.get(), QStringLiteral("207"));
        QVERIFY(dialog.chart);
        QCOMPARE(dialog.chart->line(TrendQuantity::Pressure).samples, size_t(0));  // not read yet
        dialog.views->setCurrentWidget(dialog.chart);
        const TrendLine& pressure = dialog.chart->line(TrendQuantity::Pressure);
        QCOMPARE(pressure.samples, size_t(288));
        QCOMPARE(*pressure.high, 1.2);
        QVERIFY(!dialog.chart->showsNoData());
        QCOMPARE(dialog.chart->visibleEnd() - dialog.chart->visibleStart(), int64_t(2592000));

        const int64_t end = dialog.chart->visibleEnd();
        dialog.chart->zoom(0.5, 1.0);  // closer, keeping the right edge
        QCOMPARE(dialog.chart->visibleEnd(), end);
        QCOMPARE(dialog.chart->visibleEnd() - dialog.chart->visibleStart(), int64_t(1296000));
        dialog.chart->pan(1.0);  // cannot pass the window's end
        QCOMPARE(dialog.chart->visibleEnd(), end);
        dialog.chart->pan(-0.25);
        QCOMPARE(dialog.chart->visibleEnd(), end - 324000);
        dialog.chart->reset_btn->click();
        QCOMPARE(dialog.chart->visibleEnd() - dialog.chart->visibleStart(), int64_t(2592000));

        // A query for a window without records: the chart says so.
        dialog.start_date->setDateTime(QDateTime::fromSecsSinceEpoch(NOW - 90 * 86400));
        dialog.end_date->setDateTime(QDateTime::fromSecsSinceEpoch(NOW - 60 * 86400));
        dialog.search_btn->click();
        QVERIFY(dialog.chart->showsNoData());

        dialog.resize(1600, 900);
        BoxCapture boxes;
        dialog.chart->save_btn->click();
        const QString name = QDateTime::fromSecsSinceEpoch(NOW).toString("yyyyMMddHHmmss") + ".png";
        QCOMPARE(boxes.boxes().size(), size_t(1));
        QCOMPARE(boxes.boxes().front().text, QStringLiteral("已保存到桌面, 名称为:") + name);
        const std::string file = home_->desktop() + "/" + name.toStdString();
        QVERIFY(std::filesystem::exists(file));
        QImage picture(QString::fromStdString(file));
        QVERIFY(!picture.isNull());
    }

    // A quantity that moves little (a cold tank's temperature over an hour)
    // still gets value labels that all read differently.
    void valueLabelsReadDifferently() {
        TrendChart chart;
        chart.resize(1600, 700);
        chart.show();
        std::vector<TrendSample> samples;
        for (int i = 0; i < 60; ++i) {
            TrendSample s = sample(NOW - 3600 + 60 * i, 61.0 + 0.01 * i);
            s.value[1] = 0.650 + 0.0001 * (i % 5);
            s.value[2] = -157.8 + 0.1 * (i % 4);
            samples.push_back(s);
        }
        chart.setData(samples, {}, NOW - 3600, NOW);
        QTest::qWait(50);
        for (TrendQuantity q :
             {TrendQuantity::Level, TrendQuantity::Pressure, TrendQuantity::Temperature}) {
            const auto axes = chart.view(q)->chart()->axes(Qt::Vertical);
            QCOMPARE(axes.size(), 1);
            const auto* axis = qobject_cast<QtCharts::QValueAxis*>(axes.front());
            QVERIFY(axis);
            QVERIFY(axis->tickCount() >= 2);
            QStringList labels;
            const QByteArray format = axis->labelFormat().toLatin1();
            for (int i = 0; i < axis->tickCount(); ++i) {
                const double v =
                    axis->min() + i * (axis->max() - axis->min()) / (axis->tickCount() - 1);
                labels << QString::asprintf(format.constData(), v);
            }
            labels.removeDuplicates();
            QCOMPARE(labels.size(), axis->tickCount());
        }
    }

private:
    std::unique_ptr<ConsoleFixture> fx_;
    std::unique_ptr<TempHome> home_;
    std::unique_ptr<Main> main_;
};

QTEST_MAIN(TrendTest)
#include "TrendTest.moc"

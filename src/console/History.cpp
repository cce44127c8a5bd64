#include "console/History.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

#include <climits>

#include "console/HistoryParts.h"
#include "console/Main.h"
#include "console/Page_Obj.h"
#include "console/SheetExport.h"
#include "console/TrendChart.h"
#include "core/Clock.h"
#include "core/ErrorLog.h"
#include "platform/DesktopFolder.h"
#include "store/PageWindow.h"
#include "store/TrendQuery.h"

namespace ostrel {

namespace {
constexpr int kColumns = 6;

int clampTotal(int64_t total) {
    return static_cast<int>(std::min<int64_t>(std::max<int64_t>(total, 0), INT_MAX));
}
}  // namespace

History::History(Main* main, const QString& id) : QDialog(nullptr), product_id(id), main_(main) {
    try {
        if (main_) base_dir_ = main_->base_dir();
        QApplication::processEvents();

        QFile sheet(base_dir_ + QStringLiteral("/static/qss/monitor.qss"));
        if (sheet.open(QIODevice::ReadOnly))
            setStyleSheet(QString::fromUtf8(sheet.readAll()));
        else
            OSTREL_ERROR("device history: style sheet " + sheet.fileName().toStdString() +
                         " unreadable");

        // The first read covers the default 30 days, whatever the editors will show.
        if (auto first = SQLConn::device_history_list(Value(1), product_id.toStdString(), "", ""))
            build(*first);
        else
            OSTREL_ERROR("device history of " + product_id.toStdString() +
                         ": the first read failed");
    } catch (...) {
        OSTREL_LOG_CAUGHT("device history of " + product_id.toStdString() + " could not be built");
    }
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    const int width = main_ ? main_->desktop_width() : 1024;
    const int height = main_ ? main_->desktop_height() : 768;
    resize(width, height - 200);
    move(0, 160);
}

QStringList History::row_texts(const Record& row) {
    return {Main::percent_show(row.get("percent"), row.get("percent_status")),
            Main::liquid_height_show(row.get("liquid_height")),
            Main::pressure_show(row.get("pressure"), row.get("pressure_status")),
            Main::temperature_show(row.get("temperature"), row.get("temperature_status")),
            Main::quality_show(row.get("quality"), row.get("percent_status")),
            QString::fromStdString(row.get("send_time").toText())};
}

void History::build(const DeviceHistoryResult& first) {
    device_name = QString::fromStdString(first.device_data.get("device_name").toText());

    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);

    auto* title = new QWidget(this);
    title->setObjectName(QStringLiteral("history_title"));
    title->setAttribute(Qt::WA_StyledBackground);
    title->setStyleSheet(QStringLiteral(
        "#history_title{border:none;border-bottom:1px solid #ccc;background:#1bb8ce;}"));
    auto* titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->addSpacing(12);
    id_label = new QLabel(QStringLiteral("ID: ") + product_id, title);
    id_label->setStyleSheet(QStringLiteral("color:white;"));
    id_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    titleRow->addWidget(id_label, 10);
    titleRow->addSpacing(80);
    name_label = new QLabel(device_name.isEmpty() ? QStringLiteral("-") : device_name, title);
    name_label->setStyleSheet(QStringLiteral("color:white;"));
    name_label->setAlignment(Qt::AlignCenter);
    titleRow->addWidget(name_label, 10);
    titleRow->addSpacing(80);
    close_btn = new QPushButton(title);
    close_btn->setIcon(QIcon(base_dir_ + QStringLiteral("/static/image/closes.png")));
    close_btn->setFixedSize(20, 20);
    close_btn->setStyleSheet(QStringLiteral("border:none;"));
    close_btn->setCursor(Qt::PointingHandCursor);
    titleRow->addWidget(close_btn, 10, Qt::AlignRight);
    titleRow->addSpacing(12);
    connect(close_btn, &QPushButton::clicked, this, &QDialog::accept);
    grid->addWidget(title, 0, 0, 1, 12);

    auto* search = new QWidget(this);
    search->setObjectName(QStringLiteral("body_search"));
    auto* bar = new QHBoxLayout(search);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->addStretch(2);
    HistoryParts::addDateRange(bar, search, &start_date, &end_date);
    search_btn = HistoryParts::button(QStringLiteral("查询"), search);
    cancel_btn = HistoryParts::button(QStringLiteral("取消"), search);
    export_btn = HistoryParts::button(QStringLiteral("导出"), search);
    bar->addWidget(search_btn);
    bar->addWidget(cancel_btn);
    bar->addStretch(1);
    bar->addWidget(export_btn);
    bar->addStretch(1);
    connect(search_btn, &QPushButton::clicked, this, &History::search_sub_btn);
    connect(cancel_btn, &QPushButton::clicked, this, &History::cancel_sub_btn);
    connect(export_btn, &QPushButton::clicked, this, &History::export_sub_btn);
    grid->addWidget(search, 1, 0, 1, 12);

    table = new QTableWidget(0, kColumns, this);
    table->setObjectName(QStringLiteral("body_table_block"));
    table->setHorizontalHeaderLabels(HistoryParts::exportHeader().mid(2));
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    HistoryParts::styleHeader(table);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The table and the trend chart of the same window, one tab each; the chart
    // reads its samples only when it is shown.
    views = new QTabWidget(this);
    views->setObjectName(QStringLiteral("history_views"));
    views->addTab(table, QStringLiteral("数据列表"));
    chart = new TrendChart(views);
    views->addTab(chart, QStringLiteral("趋势图"));
    connect(views, &QTabWidget::currentChanged, this, [this](int) { refresh_chart(); });
    connect(chart, &TrendChart::saveRequested, this, &History::save_chart);
    grid->addWidget(views, 2, 1, 9, 10);

    grid_ = grid;
    update_table(first.device_list);
    replace_pager(clampTotal(first.device_page));
    setLayout(grid);
}

void History::read_editors() {
    if (!start_date || !end_date) return;
    start_time = start_date->text();
    end_time = end_date->text();
}

std::optional<DeviceHistoryResult> History::read(const Value& page) {
    auto result = SQLConn::device_history_list(page, product_id.toStdString(),
                                               start_time.toStdString(), end_time.toStdString());
    if (!result)
        OSTREL_ERROR("device history of " + product_id.toStdString() + " could not be read (page " +
                     page.toText() + ")");
    return result;
}

void History::replace_pager(int total) {
    if (!grid_) return;
    if (page_object) {
        grid_->removeWidget(page_object);
        delete page_object;
        page_object = nullptr;
    }
    page_object = new Page_Obj(this);
    page_object->setPageController(total);
    grid_->addWidget(page_object, 11, 0, 1, 12);
    connect(page_object, &Page_Obj::control_signal, this, &History::page_controller);
}

void History::search_sub_btn() {
    try {
        if (!built()) return;
        read_editors();
        auto result = read(Value(1));
        if (!result) return;
        update_table(result->device_list);
        replace_pager(clampTotal(result->device_page));
        chart_stale_ = true;
        refresh_chart();
    } catch (...) {
        OSTREL_LOG_CAUGHT("device history search failed");
    }
}

void History::cancel_sub_btn() {
    if (!built()) return;
    HistoryParts::resetRange(start_date, end_date);
    search_sub_btn();
}

void History::page_controller(const QStringList& payload) {
    try {
        if (!page_object) return;
        const auto page = page_object->applyControl(payload, base_dir_);
        if (!page) return;
        // Paging follows what the editors show now, not the last query.
        read_editors();
        if (auto result = read(Value(*page))) update_table(result->device_list);
    } catch (...) {
        OSTREL_LOG_CAUGHT("device history paging failed");
    }
}

void History::export_sub_btn() {
    try {
        if (!built()) return;
        read_editors();
        const std::string pid = product_id.toStdString(), startText = start_time.toStdString(),
                          endText = end_time.toStdString();
        // Read and written on the export's threads, row by row. The name as
        // stored: an instrument without one leaves the cells blank. The reader
        // sets it before it hands over the first row.
        QString name;
        auto produce = [&](const SheetExport::Announce& announce,
                           const SheetExport::RowSink& sink) {
            auto result = SQLConn::device_history_rows(
                pid, startText, endText,
                [&](const Record& device) {
                    name = QString::fromStdString(device.get("device_name").toText());
                },
                [&](int64_t rows) { announce(static_cast<size_t>(rows)); }, sink);
            if (!result)
                OSTREL_ERROR("device history export failed: the records of " + pid +
                             " could not be read");
            return result.has_value();
        };
        auto cells = [&name](const Record& row) {
            QStringList texts = row_texts(row);
            texts.prepend(QString::fromStdString(row.get("product_id").toText()));
            texts.prepend(name);
            return texts;
        };
        const auto file = SheetExport::streamToDesktop(HistoryParts::exportHeader(), produce, cells,
                                                       this, QStringLiteral("历史数据无法读取"));
        if (file) open_success(HistoryParts::successText(*file));
    } catch (...) {
        OSTREL_LOG_CAUGHT("device history export failed");
    }
}

void History::update_table(const Records& rows) {
    if (!table) return;
    try {
        table->setRowCount(static_cast<int>(rows.size()));
        for (size_t r = 0; r < rows.size(); ++r) {
            const QStringList texts = row_texts(rows[r]);
            for (int c = 0; c < kColumns; ++c)
                table->setItem(static_cast<int>(r), c, HistoryParts::cell(texts.at(c)));
        }
    } catch (...) {
        OSTREL_LOG_CAUGHT("device history table filled only in part");
    }
}

void History::refresh_chart() {
    try {
        if (!chart || !views || views->currentWidget() != chart || !chart_stale_) return;
        std::string error;
        // The window of the last query: the editors' texts, or the default 30 days.
        const auto window = PageWindow::window(start_time.toStdString(), end_time.toStdString(),
                                               Clock::instance().nowSeconds(), &error);
        if (!window) {
            OSTREL_ERROR("device history chart of " + product_id.toStdString() + ": " + error);
            return;
        }
        auto samples = TrendQuery::samples(product_id.toStdString(), *window);
        auto limits = TrendQuery::limits(product_id.toStdString());
        if (!samples || !limits) return;  // logged by the store
        chart->setData(std::move(*samples), *limits, window->start, window->end);
        chart_stale_ = false;
    } catch (...) {
        OSTREL_LOG_CAUGHT("device history chart failed");
    }
}

void History::save_chart() {
    try {
        if (!chart) return;
        std::string error;
        if (!DesktopFolder::ensure(&error)) {
            OSTREL_ERROR("trend picture: " + error);
            SheetExport::showFailure(this, QStringLiteral("桌面文件夹无法创建"));
            return;
        }
        QString name = SheetExport::fileName(Clock::instance().nowSeconds());
        name.replace(QStringLiteral(".xls"), QStringLiteral(".png"));
        const QString path =
            QString::fromStdString(DesktopFolder::path()) + QStringLiteral("/") + name;
        if (!chart->savePng(path)) {
            OSTREL_ERROR("trend picture " + path.toStdString() + " could not be written");
            SheetExport::showFailure(this, QStringLiteral("图片无法保存"));
            return;
        }
        open_success(HistoryParts::successText(name));
    } catch (...) {
        OSTREL_LOG_CAUGHT("trend picture failed");
    }
}

void History::open_success(const QString& message) {
    try {
        HistoryParts::openSuccess(this, base_dir_, message);
    } catch (...) {
        OSTREL_LOG_CAUGHT("export success box failed");
    }
}

}  // namespace ostrel

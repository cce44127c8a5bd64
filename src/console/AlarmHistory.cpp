#include "console/AlarmHistory.h"

#include <QBrush>
#include <QColor>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <climits>

#include "console/HistoryParts.h"
#include "console/Main.h"
#include "console/Page_Obj.h"
#include "console/SheetExport.h"
#include "core/ErrorLog.h"

namespace ostrel {

namespace {
constexpr int kColumns = 8;
constexpr int kPageRows = 15;

// The row height at which a full page fills the table below its header: the
// table's height is fixed, its frame and header come from the style sheet.
int pageRowHeight(QTableWidget* table) {
    table->ensurePolished();
    table->horizontalHeader()->ensurePolished();
    const int inner =
        table->height() - 2 * table->frameWidth() - table->horizontalHeader()->sizeHint().height();
    return std::max(1, inner / kPageRows);
}

int clampTotal(int64_t total) {
    return static_cast<int>(std::min<int64_t>(std::max<int64_t>(total, 0), INT_MAX));
}
}  // namespace

AlarmHistory::AlarmHistory(Main* main) : QObject(main), main_(main) {
    if (main_) base_dir_ = main_->base_dir();
}

QStringList AlarmHistory::row_texts(const Record& row) {
    QString name = QString::fromStdString(row.get("device_name").toText());
    if (name.isEmpty()) name = QStringLiteral("-");
    return {name,
            QString::fromStdString(row.get("product_id").toText()),
            Main::percent_show(row.get("percent"), row.get("percent_status")),
            Main::liquid_height_show(row.get("liquid_height")),
            Main::pressure_show(row.get("pressure"), row.get("pressure_status")),
            Main::temperature_show(row.get("temperature"), row.get("temperature_status")),
            Main::quality_show(row.get("quality"), row.get("percent_status")),
            QString::fromStdString(row.get("send_time").toText())};
}

void AlarmHistory::initUI() {
    try {
        if (!main_ || !main_->page_widget(Main::AlarmHistoryPage)) {
            OSTREL_ERROR("alarm history page: the main window has no page widget for it");
            return;
        }
        QWidget* page = main_->page_widget(Main::AlarmHistoryPage);
        const int width = main_->desktop_width() - 50;

        auto* search = new QWidget(page);
        search->setObjectName(QStringLiteral("body_search"));
        search->setFixedSize(width, 30);
        auto* bar = new QHBoxLayout(search);
        bar->setContentsMargins(0, 0, 0, 0);
        select_input = new QLineEdit(search);
        select_input->setPlaceholderText(QStringLiteral("支持设备名称、仪表ID号搜索"));
        select_input->setStyleSheet(QStringLiteral("padding-left:5px;"));
        select_input->setFixedSize(180, 30);
        bar->addWidget(select_input, 1);
        bar->addStretch(2);
        HistoryParts::addDateRange(bar, search, &start_date, &end_date);
        search_btn = HistoryParts::button(QStringLiteral("搜索"), search);
        cancel_btn = HistoryParts::button(QStringLiteral("取消"), search);
        export_btn = HistoryParts::button(QStringLiteral("导出数据"), search);
        bar->addWidget(search_btn);
        bar->addWidget(cancel_btn);
        bar->addStretch(150);
        bar->addWidget(export_btn);
        connect(search_btn, &QPushButton::clicked, this, &AlarmHistory::search_sub_btn);
        connect(cancel_btn, &QPushButton::clicked, this, &AlarmHistory::cancel_sub_btn);
        connect(export_btn, &QPushButton::clicked, this, &AlarmHistory::export_data_btn);

        table = new QTableWidget(0, kColumns, page);
        // The console's table look, header included, as on the other pages.
        table->setObjectName(QStringLiteral("body_table_block"));
        table->setFixedSize(width, 489);
        table->setHorizontalHeaderLabels(HistoryParts::exportHeader());
        for (int c = 0; c < kColumns; ++c)
            table->horizontalHeader()->setSectionResizeMode(
                c, c == kColumns - 1 ? QHeaderView::ResizeToContents : QHeaderView::Stretch);
        HistoryParts::styleHeader(table);
        // A full page of 15 rows fills the table below its header exactly: the
        // style's own row height grows with the screen's resolution and cut the
        // last row (31 px at 100 dpi).
        table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        table->verticalHeader()->setMinimumSectionSize(1);
        table->setSelectionMode(QAbstractItemView::NoSelection);

        page_block = new QWidget(page);
        page_block->setStyleSheet(QStringLiteral("border:1px solid #f0f0f0;"));
        auto* blockLayout = new QVBoxLayout(page_block);
        blockLayout->setAlignment(Qt::AlignTop);
        blockLayout->setContentsMargins(0, 0, 0, 0);

        search_data.clear();
        start_time = start_date->text();
        end_time = end_date->text();
        int total = 0;
        if (auto result = read(Value(1))) {
            update_table(*result);
            total = clampTotal(result->alarm_page);
        }
        replace_pager(total);

        auto* layout = new QVBoxLayout;
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(search);
        layout->addWidget(table);
        layout->addWidget(page_block);
        layout->addSpacing(60);
        page->setLayout(layout);
    } catch (...) {
        OSTREL_LOG_CAUGHT("alarm history page could not be built");
    }
}

std::optional<DeviceAlarmResult> AlarmHistory::read(const Value& page) {
    auto result = SQLConn::device_alarm_list(page, search_data.toStdString(),
                                             start_time.toStdString(), end_time.toStdString());
    if (!result)
        OSTREL_ERROR("alarm history: the alarm list could not be read (page " + page.toText() +
                     ")");
    return result;
}

void AlarmHistory::replace_pager(int total) {
    if (!page_block) return;
    if (page_object) {
        page_block->layout()->removeWidget(page_object);
        delete page_object;
        page_object = nullptr;
    }
    page_object = new Page_Obj(page_block);
    page_object->setPageController(total);
    page_block->layout()->addWidget(page_object);
    connect(page_object, &Page_Obj::control_signal, this, &AlarmHistory::page_controller);
}

void AlarmHistory::search_sub_btn() {
    try {
        if (!select_input || !start_date || !end_date) return;
        search_data = select_input->text();
        start_time = start_date->text();
        end_time = end_date->text();
        auto result = read(Value(1));
        if (!result) return;
        update_table(*result);
        replace_pager(clampTotal(result->alarm_page));
    } catch (...) {
        OSTREL_LOG_CAUGHT("alarm history search failed");
    }
}

void AlarmHistory::cancel_sub_btn() {
    try {
        if (!select_input) return;
        HistoryParts::resetRange(start_date, nullptr);
        select_input->clear();
        HistoryParts::resetRange(nullptr, end_date);
        search_sub_btn();
    } catch (...) {
        OSTREL_LOG_CAUGHT("alarm history reset failed");
    }
}

void AlarmHistory::reset_search() { cancel_sub_btn(); }

void AlarmHistory::page_controller(const QStringList& payload) {
    try {
        if (!page_object) return;
        const auto page = page_object->applyControl(payload, base_dir_);
        if (!page) return;
        if (auto result = read(Value(*page))) update_table(*result);
    } catch (...) {
        OSTREL_LOG_CAUGHT("alarm history paging failed");
    }
}

void AlarmHistory::export_data_btn() { export_data(search_data, start_time, end_time); }

bool AlarmHistory::export_data(const QString& search, const QString& start, const QString& end) {
    try {
        // Read and written on the export's threads, row by row: a year of alarms
        // is never held in memory, and the console stays responsive meanwhile.
        const std::string searchText = search.toStdString(), startText = start.toStdString(),
                          endText = end.toStdString();
        auto produce = [&](const SheetExport::Announce& announce,
                           const SheetExport::RowSink& sink) {
            auto result = SQLConn::device_alarm_rows(
                searchText, startText, endText,
                [&](int64_t rows) { announce(static_cast<size_t>(rows)); }, sink);
            if (!result)
                OSTREL_ERROR("alarm history export failed: the alarm list could not be read");
            return result.has_value();
        };
        const auto name =
            SheetExport::streamToDesktop(HistoryParts::exportHeader(), produce, row_texts, main_,
                                         QStringLiteral("报警历史无法读取"));
        if (!name) return false;
        open_success(HistoryParts::successText(*name));
        return true;
    } catch (...) {
        OSTREL_LOG_CAUGHT("alarm history export failed");
        return false;
    }
}

void AlarmHistory::update_table(const DeviceAlarmResult& result) {
    if (!table) return;
    try {
        const Records& rows = result.list;
        table->verticalHeader()->setDefaultSectionSize(pageRowHeight(table));
        table->setRowCount(static_cast<int>(rows.size()));
        const QBrush red(QColor(255, 0, 0));
        for (size_t r = 0; r < rows.size(); ++r) {
            const Record& row = rows[r];
            const QStringList texts = row_texts(row);
            const bool redAt[kColumns] = {
                false,
                false,
                Main::is_abnormal(row.get("percent_status")),
                false,
                Main::is_abnormal(row.get("pressure_status")),
                Main::is_temperature_abnormal(row.get("temperature_status")),
                false,
                false};
            for (int c = 0; c < kColumns; ++c) {
                QTableWidgetItem* item = HistoryParts::cell(texts.at(c));
                if (redAt[c]) item->setForeground(red);
                table->setItem(static_cast<int>(r), c, item);
            }
        }
    } catch (...) {
        OSTREL_LOG_CAUGHT("alarm history table filled only in part");
    }
}

void AlarmHistory::open_success(const QString& message) {
    try {
        HistoryParts::openSuccess(main_, base_dir_, message);
    } catch (...) {
        OSTREL_LOG_CAUGHT("export success box failed");
    }
}

}  // namespace ostrel

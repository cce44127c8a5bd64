#include "console/ConfigRecords.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

#include "console/DeviceRow.h"
#include "console/HistoryParts.h"
#include "console/Main.h"
#include "console/Page_Obj.h"
#include "console/SheetExport.h"
#include "core/ErrorLog.h"
#include "store/ConfigLogStatus.h"

namespace ostrel {

namespace {

int clampTotal(int64_t total) {
    return static_cast<int>(std::min<int64_t>(std::max<int64_t>(total, 0), INT_MAX));
}

QString timeOrDash(const Value& v) {
    return v.isNull() ? QStringLiteral("-") : DeviceRow::time_text(v);
}

}  // namespace

ConfigRecords::ConfigRecords(Main* main, QWidget* page) : QObject(main), main_(main), page_(page) {
    if (main_) base_dir_ = main_->base_dir();
}

const QStringList& ConfigRecords::header() {
    static const QStringList h = {QStringLiteral("产品ID"),   QStringLiteral("设备名称"),
                                  QStringLiteral("配置项"),   QStringLiteral("原值"),
                                  QStringLiteral("新值"),     QStringLiteral("状态"),
                                  QStringLiteral("来源"),     QStringLiteral("创建时间"),
                                  QStringLiteral("发送时间"), QStringLiteral("结束时间")};
    return h;
}

QString ConfigRecords::status_text(const Record& row) {
    const std::string status = row.get("status").toText();
    auto is = [&status](ConfigLogStatus s) { return status == configLogStatusText(s); };
    if (is(ConfigLogStatus::Pending) || is(ConfigLogStatus::PendingLegacy))
        return row.get("sent_time").isNull() ? QStringLiteral("待下发") : QStringLiteral("已下发");
    // A restart is closed when it is sent; it is never reported back.
    if (is(ConfigLogStatus::Done))
        return row.get("col_name").toText() == "restart" ? QStringLiteral("已下发")
                                                         : QStringLiteral("已确认");
    if (is(ConfigLogStatus::Cancelled)) return QStringLiteral("已撤销");
    if (is(ConfigLogStatus::ClosedByCloud)) return QStringLiteral("云端已关闭");
    return QString::fromStdString(status);
}

namespace {

// The reporting interval is stored in seconds and typed in minutes on the
// configuration page; the log shows it the way the operator typed it.
QString valueText(const Record& row, const char* key) {
    int64_t seconds = 0;
    if (row.get("col_name").toText() == "dataup_interval" &&
        DeviceRow::whole_number(row.get(key), seconds))
        return seconds % 60 == 0 ? QStringLiteral("%1 分钟").arg(seconds / 60)
                                 : QStringLiteral("%1 秒").arg(seconds);
    return DeviceRow::text_or_dash(row.get(key));
}

}  // namespace

QStringList ConfigRecords::row_texts(const Record& row) {
    QString param = QString::fromStdString(row.get("param").toText());
    if (param.isEmpty()) param = QString::fromStdString(row.get("col_name").toText());
    int64_t creator = 0;
    const bool cloud = DeviceRow::whole_number(row.get("creator_id"), creator) && creator == 1;
    return {DeviceRow::text_or_dash(row.get("product_id")),
            DeviceRow::text_or_dash(row.get("device_name")),
            param,
            valueText(row, "old_val"),
            valueText(row, "val"),
            status_text(row),
            cloud ? QStringLiteral("云端") : QStringLiteral("本机"),
            timeOrDash(row.get("create_time")),
            timeOrDash(row.get("sent_time")),
            timeOrDash(row.get("end_time"))};
}

void ConfigRecords::initUI() {
    try {
        if (!main_ || !page_) {
            OSTREL_ERROR("configuration records: no page widget to build on");
            return;
        }
        const int width = main_->desktop_width() - 50;
        auto* search = new QWidget(page_);
        search->setObjectName(QStringLiteral("body_search"));
        search->setFixedSize(width, 30);
        auto* bar = new QHBoxLayout(search);
        bar->setContentsMargins(0, 0, 0, 0);
        tank_box = new QComboBox(search);
        tank_box->setMinimumWidth(200);
        tank_box->setFixedHeight(30);
        bar->addWidget(tank_box, 1);
        bar->addStretch(2);
        HistoryParts::addDateRange(bar, search, &start_date, &end_date);
        search_btn = HistoryParts::button(QStringLiteral("搜索"), search);
        cancel_btn = HistoryParts::button(QStringLiteral("取消"), search);
        export_btn = HistoryParts::button(QStringLiteral("导出数据"), search);
        bar->addWidget(search_btn);
        bar->addWidget(cancel_btn);
        bar->addStretch(120);
        bar->addWidget(export_btn);
        connect(search_btn, &QPushButton::clicked, this, &ConfigRecords::search_sub_btn);
        connect(cancel_btn, &QPushButton::clicked, this, &ConfigRecords::cancel_sub_btn);
        connect(export_btn, &QPushButton::clicked, this, [this] { export_data(); });

        const int columns = header().size();
        table = new QTableWidget(0, columns, page_);
        table->setFixedSize(width, 489);
        table->setHorizontalHeaderLabels(header());
        for (int c = 0; c < columns; ++c)
            table->horizontalHeader()->setSectionResizeMode(
                c, c >= 7 ? QHeaderView::ResizeToContents : QHeaderView::Stretch);
        HistoryParts::styleHeader(table);
        table->setSelectionMode(QAbstractItemView::NoSelection);

        page_block = new QWidget(page_);
        page_block->setStyleSheet(QStringLiteral("border:1px solid #f0f0f0;"));
        auto* blockLayout = new QVBoxLayout(page_block);
        blockLayout->setAlignment(Qt::AlignTop);
        blockLayout->setContentsMargins(0, 0, 0, 0);

        auto* layout = new QVBoxLayout;
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(search);
        layout->addWidget(table);
        layout->addWidget(page_block);
        layout->addStretch(1);
        page_->setLayout(layout);

        reload_tanks();
        search_sub_btn();
    } catch (...) {
        OSTREL_LOG_CAUGHT("configuration records page could not be built");
    }
}

void ConfigRecords::reload_tanks() {
    if (!tank_box) return;
    const QString chosen = tank_box->currentData().toString();
    tank_box->clear();
    tank_box->addItem(QStringLiteral("全部储罐"), QString());
    if (auto tanks = AlarmJournal::tanks()) {
        for (const Record& t : *tanks) {
            const QString pid = QString::fromStdString(t.get("product_id").toText());
            const QString name = QString::fromStdString(t.get("device_name").toText());
            tank_box->addItem(name.isEmpty() ? pid : name + QStringLiteral("  ") + pid, pid);
        }
    } else {
        OSTREL_ERROR("configuration records: the tank list could not be read");
    }
    const int at = tank_box->findData(chosen);
    tank_box->setCurrentIndex(at < 0 ? 0 : at);
}

std::optional<JournalPage> ConfigRecords::read(const Value& page) {
    auto result = AlarmJournal::config_log_list(page, filter);
    if (!result)
        OSTREL_ERROR("configuration records: the log could not be read (page " + page.toText() +
                     ")");
    return result;
}

void ConfigRecords::replace_pager(int total) {
    if (!page_block) return;
    if (page_object) {
        page_block->layout()->removeWidget(page_object);
        delete page_object;
        page_object = nullptr;
    }
    page_object = new Page_Obj(page_block);
    page_object->setPageController(total);
    page_block->layout()->addWidget(page_object);
    connect(page_object, &Page_Obj::control_signal, this, &ConfigRecords::page_controller);
}

void ConfigRecords::search_sub_btn() {
    try {
        if (!tank_box || !start_date || !end_date) return;
        filter.productId = tank_box->currentData().toString().toStdString();
        filter.startText = start_date->text().toStdString();
        filter.endText = end_date->text().toStdString();
        auto result = read(Value(1));
        if (!result) return;
        update_table(*result);
        replace_pager(clampTotal(result->page_count));
    } catch (...) {
        OSTREL_LOG_CAUGHT("configuration records search failed");
    }
}

void ConfigRecords::cancel_sub_btn() {
    if (!tank_box) return;
    tank_box->setCurrentIndex(0);
    HistoryParts::resetRange(start_date, end_date);
    search_sub_btn();
}

void ConfigRecords::page_controller(const QStringList& payload) {
    try {
        if (!page_object) return;
        const auto page = page_object->applyControl(payload, base_dir_);
        if (!page) return;
        if (auto result = read(Value(*page))) update_table(*result);
    } catch (...) {
        OSTREL_LOG_CAUGHT("configuration records paging failed");
    }
}

bool ConfigRecords::export_data() {
    try {
        // Read and written on the export's threads, row by row, as the alarm exports are.
        const ConfigLogFilter chosen = filter;
        auto produce = [chosen](const SheetExport::Announce& announce,
                                const SheetExport::RowSink& sink) {
            auto result = AlarmJournal::config_log_rows(
                chosen, [&](int64_t rows) { announce(static_cast<size_t>(rows)); }, sink);
            if (!result)
                OSTREL_ERROR("configuration records export failed: the log could not be read");
            return result.has_value();
        };
        // Values stay texts: they are the instrument's value texts ("01", "10,90").
        const auto name =
            SheetExport::streamToDesktop(header(), produce, SheetExport::RowCells(row_texts), main_,
                                         QStringLiteral("配置记录无法读取"));
        if (!name) return false;
        HistoryParts::openSuccess(main_, base_dir_, HistoryParts::successText(*name));
        return true;
    } catch (...) {
        OSTREL_LOG_CAUGHT("configuration records export failed");
        return false;
    }
}

void ConfigRecords::update_table(const JournalPage& result) {
    if (!table) return;
    try {
        const Records& rows = result.list;
        table->setRowCount(static_cast<int>(rows.size()));
        for (size_t r = 0; r < rows.size(); ++r) {
            const QStringList texts = row_texts(rows[r]);
            for (int c = 0; c < texts.size(); ++c)
                table->setItem(static_cast<int>(r), c, HistoryParts::cell(texts.at(c)));
        }
    } catch (...) {
        OSTREL_LOG_CAUGHT("configuration records table filled only in part");
    }
}

}  // namespace ostrel

#include "console/AlarmRecords.h"

#include <QBrush>
#include <QCheckBox>
#include <QColor>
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
#include "core/Clock.h"
#include "core/ErrorLog.h"
#include "core/ValueText.h"

namespace ostrel {

namespace {

constexpr int kValueColumn = 4;
constexpr int kStatusColumn = 3;
constexpr int kClearedColumn = 9;

int clampTotal(int64_t total) {
    return static_cast<int>(std::min<int64_t>(std::max<int64_t>(total, 0), INT_MAX));
}

bool isTankKind(const std::string& q) {
    return q == AlarmJournal::kLevel || q == AlarmJournal::kPressure ||
           q == AlarmJournal::kTemperature;
}

QString timeOrDash(const Value& v) {
    return v.isNull() ? QStringLiteral("-") : DeviceRow::time_text(v);
}

// The kinds of the filter, in the order of the list.
struct Kind {
    const char* quantity;
    const char* text;
};
const Kind kKinds[] = {{AlarmJournal::kLevel, "液位"},
                       {AlarmJournal::kPressure, "压力"},
                       {AlarmJournal::kTemperature, "温度"},
                       {AlarmJournal::kOffline, "离线"},
                       {AlarmJournal::kGateway, "网关"}};

}  // namespace

AlarmRecords::AlarmRecords(Main* main, QWidget* page) : QObject(main), main_(main), page_(page) {
    if (main_) base_dir_ = main_->base_dir();
}

const QStringList& AlarmRecords::header() {
    static const QStringList h = {
        QStringLiteral("产品ID"),   QStringLiteral("设备名称"), QStringLiteral("类别"),
        QStringLiteral("状态"),     QStringLiteral("数值"),     QStringLiteral("限值"),
        QStringLiteral("报警时间"), QStringLiteral("确认时间"), QStringLiteral("关闭时间"),
        QStringLiteral("恢复时间"), QStringLiteral("持续时间")};
    return h;
}

QString AlarmRecords::kind_text(const Value& quantity) {
    const std::string q = quantity.toText();
    for (const Kind& k : kKinds)
        if (q == k.quantity) return QString::fromUtf8(k.text);
    return QString::fromStdString(q);
}

QString AlarmRecords::status_text(const Record& row) {
    const std::string q = row.get("quantity").toText();
    if (q == AlarmJournal::kOffline) return QStringLiteral("离线");
    if (q == AlarmJournal::kGateway) return QStringLiteral("网关中断");
    const std::optional<int> s = Main::status_of(row.get("status"));
    if (!s) return QStringLiteral("-");
    if (*s == 1) return QStringLiteral("低报警");
    if (*s == 2) return QStringLiteral("高报警");
    auto code = Main::error_code().find(*s);
    if (code != Main::error_code().end()) return QStringLiteral("故障 ") + code->second;
    return QString::number(*s);
}

QString AlarmRecords::duration_text(int64_t seconds) {
    if (seconds < 0) seconds = 0;
    const int64_t days = seconds / 86400;
    const QString clock = QStringLiteral("%1:%2:%3")
                              .arg((seconds % 86400) / 3600)
                              .arg((seconds % 3600) / 60, 2, 10, QLatin1Char('0'))
                              .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return days > 0 ? QStringLiteral("%1天 ").arg(days) + clock : clock;
}

QString AlarmRecords::value_text(const Record& row) {
    const std::string q = row.get("quantity").toText();
    const Value& value = row.get("value");
    const Value& status = row.get("status");
    if (q == AlarmJournal::kPressure) return Main::pressure_show(value, status);
    if (q == AlarmJournal::kLevel) return Main::percent_show(value, status);
    if (q == AlarmJournal::kTemperature) return Main::temperature_show(value, status);
    if (q == AlarmJournal::kOffline) {
        int64_t age = 0;
        return DeviceRow::whole_number(value, age) ? duration_text(age) : QStringLiteral("-");
    }
    return QStringLiteral("-");
}

QString AlarmRecords::limit_text(const Record& row) {
    const std::string q = row.get("quantity").toText();
    const Value& limit = row.get("alarm_limit");
    if (q == AlarmJournal::kOffline) {
        int64_t seconds = 0;
        return DeviceRow::whole_number(limit, seconds) ? duration_text(seconds)
                                                       : QStringLiteral("-");
    }
    QString text = QString::fromStdString(limit.toText());
    if (!isTankKind(q) || text.isEmpty()) return QStringLiteral("-");
    const QStringList pair = text.split(QLatin1Char(','));
    if (pair.size() != 2) return text;
    return QStringLiteral("低 %1 / 高 %2").arg(pair.at(0), pair.at(1));
}

QStringList AlarmRecords::row_texts(const Record& row, int64_t now) {
    const bool gateway = row.get("quantity").toText() == AlarmJournal::kGateway;
    QString name = QString::fromStdString(row.get("device_name").toText());
    if (gateway) name = QStringLiteral("LoRa网关");
    if (name.isEmpty()) name = QStringLiteral("-");
    QString pid = QString::fromStdString(row.get("product_id").toText());
    if (pid.isEmpty()) pid = QStringLiteral("-");
    int64_t raised = 0, cleared = 0;
    const bool hasRaised = DeviceRow::whole_number(row.get("raised_time"), raised);
    const bool isCleared = DeviceRow::whole_number(row.get("cleared_time"), cleared);
    const QString duration =
        hasRaised ? duration_text((isCleared ? cleared : now) - raised) : QStringLiteral("-");
    return {pid,
            name,
            kind_text(row.get("quantity")),
            status_text(row),
            value_text(row),
            limit_text(row),
            timeOrDash(row.get("raised_time")),
            timeOrDash(row.get("ack_time")),
            timeOrDash(row.get("close_time")),
            isCleared ? DeviceRow::time_text(row.get("cleared_time")) : QStringLiteral("未恢复"),
            duration};
}

std::vector<XlsCell> AlarmRecords::row_cells(const Record& row, int64_t now) {
    const QStringList texts = row_texts(row, now);
    std::vector<XlsCell> cells(texts.begin(), texts.end());
    // The value as the table shows it, rounded alike, as a number.
    const std::optional<double> n = parseDouble(texts.at(kValueColumn).toStdString());
    if (n && isTankKind(row.get("quantity").toText())) cells[kValueColumn] = XlsCell::number(*n);
    return cells;
}

void AlarmRecords::initUI() {
    try {
        if (!main_ || !page_) {
            OSTREL_ERROR("alarm records: no page widget to build on");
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
        kind_box = new QComboBox(search);
        kind_box->setFixedHeight(30);
        kind_box->addItem(QStringLiteral("全部类别"), QString());
        for (const Kind& k : kKinds)
            kind_box->addItem(QString::fromUtf8(k.text), QString::fromUtf8(k.quantity));
        open_only = new QCheckBox(QStringLiteral("未恢复"), search);
        open_only->setStyleSheet(QStringLiteral("color:black;"));
        bar->addWidget(tank_box, 1);
        bar->addWidget(kind_box);
        bar->addWidget(open_only);
        bar->addStretch(2);
        HistoryParts::addDateRange(bar, search, &start_date, &end_date);
        search_btn = HistoryParts::button(QStringLiteral("搜索"), search);
        cancel_btn = HistoryParts::button(QStringLiteral("取消"), search);
        export_btn = HistoryParts::button(QStringLiteral("导出数据"), search);
        bar->addWidget(search_btn);
        bar->addWidget(cancel_btn);
        bar->addStretch(100);
        bar->addWidget(export_btn);
        connect(search_btn, &QPushButton::clicked, this, &AlarmRecords::search_sub_btn);
        connect(cancel_btn, &QPushButton::clicked, this, &AlarmRecords::cancel_sub_btn);
        connect(export_btn, &QPushButton::clicked, this, [this] { export_data(); });

        const int columns = header().size();
        table = new QTableWidget(0, columns, page_);
        table->setFixedSize(width, 489);
        table->setHorizontalHeaderLabels(header());
        for (int c = 0; c < columns; ++c)
            table->horizontalHeader()->setSectionResizeMode(c, c == 1 || (c >= 6 && c <= 9)
                                                                   ? QHeaderView::ResizeToContents
                                                                   : QHeaderView::Stretch);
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
        OSTREL_LOG_CAUGHT("alarm records page could not be built");
    }
}

void AlarmRecords::reload_tanks() {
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
        OSTREL_ERROR("alarm records: the tank list could not be read");
    }
    const int at = tank_box->findData(chosen);
    tank_box->setCurrentIndex(at < 0 ? 0 : at);
}

std::optional<JournalPage> AlarmRecords::read(const Value& page) {
    auto result = AlarmJournal::journal_list(page, filter);
    if (!result)
        OSTREL_ERROR("alarm records: the journal could not be read (page " + page.toText() + ")");
    return result;
}

void AlarmRecords::replace_pager(int total) {
    if (!page_block) return;
    if (page_object) {
        page_block->layout()->removeWidget(page_object);
        delete page_object;
        page_object = nullptr;
    }
    page_object = new Page_Obj(page_block);
    page_object->setPageController(total);
    page_block->layout()->addWidget(page_object);
    connect(page_object, &Page_Obj::control_signal, this, &AlarmRecords::page_controller);
}

void AlarmRecords::search_sub_btn() {
    try {
        if (!tank_box || !start_date || !end_date) return;
        filter.productId = tank_box->currentData().toString().toStdString();
        filter.quantity = kind_box->currentData().toString().toStdString();
        filter.openOnly = open_only->isChecked();
        filter.startText = start_date->text().toStdString();
        filter.endText = end_date->text().toStdString();
        auto result = read(Value(1));
        if (!result) return;
        update_table(*result);
        replace_pager(clampTotal(result->page_count));
    } catch (...) {
        OSTREL_LOG_CAUGHT("alarm records search failed");
    }
}

void AlarmRecords::cancel_sub_btn() {
    if (!tank_box) return;
    tank_box->setCurrentIndex(0);
    kind_box->setCurrentIndex(0);
    open_only->setChecked(false);
    HistoryParts::resetRange(start_date, end_date);
    search_sub_btn();
}

void AlarmRecords::page_controller(const QStringList& payload) {
    try {
        if (!page_object) return;
        const auto page = page_object->applyControl(payload, base_dir_);
        if (!page) return;
        if (auto result = read(Value(*page))) update_table(*result);
    } catch (...) {
        OSTREL_LOG_CAUGHT("alarm records paging failed");
    }
}

bool AlarmRecords::export_data() {
    try {
        // Read and written on the export's threads, row by row: a long journal
        // is never held in memory, and the console stays responsive meanwhile.
        const JournalFilter chosen = filter;
        auto produce = [chosen](const SheetExport::Announce& announce,
                                const SheetExport::RowSink& sink) {
            auto result = AlarmJournal::journal_rows(
                chosen, [&](int64_t rows) { announce(static_cast<size_t>(rows)); }, sink);
            if (!result) OSTREL_ERROR("alarm records export failed: the journal could not be read");
            return result.has_value();
        };
        const int64_t now = Clock::instance().nowSeconds();
        const auto name = SheetExport::streamToDesktop(
            header(), produce,
            SheetExport::RowTypedCells([now](const Record& row) { return row_cells(row, now); }),
            main_, QStringLiteral("报警记录无法读取"));
        if (!name) return false;
        HistoryParts::openSuccess(main_, base_dir_, HistoryParts::successText(*name));
        return true;
    } catch (...) {
        OSTREL_LOG_CAUGHT("alarm records export failed");
        return false;
    }
}

void AlarmRecords::update_table(const JournalPage& result) {
    if (!table) return;
    try {
        const Records& rows = result.list;
        const int64_t now = Clock::instance().nowSeconds();
        table->setRowCount(static_cast<int>(rows.size()));
        const QBrush red(QColor(255, 0, 0));
        for (size_t r = 0; r < rows.size(); ++r) {
            const QStringList texts = row_texts(rows[r], now);
            const bool open = rows[r].get("cleared_time").isNull();
            for (int c = 0; c < texts.size(); ++c) {
                QTableWidgetItem* item = HistoryParts::cell(texts.at(c));
                if (open && (c == kStatusColumn || c == kClearedColumn)) item->setForeground(red);
                table->setItem(static_cast<int>(r), c, item);
            }
        }
    } catch (...) {
        OSTREL_LOG_CAUGHT("alarm records table filled only in part");
    }
}

}  // namespace ostrel

#include "console/TankList.h"

#include <QBrush>
#include <QColor>
#include <QHeaderView>
#include <QStringList>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>

#include "console/DeviceRow.h"
#include "console/Main.h"
#include "core/Clock.h"
#include "core/ErrorLog.h"
#include "core/ValueText.h"
#include "store/SQLConn.h"

namespace ostrel {

namespace {

const char* const HEADERS[TankList::COLUMNS] = {
    "储罐名称", "ID",          "液位 %", "液位高度 cm", "压力 MPa",
    "温度 ℃",   "介质重量 kg", "介质",   "公称容积 L",  "时间",
};

QString nominalVolume(const Value& v) {
    if (v.isNull()) return "-";
    if (v.isText() && v.asText().empty()) return "-";
    if (v.isNumber() && v.asReal() == 0) return "-";
    if (v.isText()) {
        const std::optional<double> d = parseDouble(v.asText());
        if (!d || !std::isfinite(*d)) {
            OSTREL_ERROR("tank list: nominal volume \"" + v.asText() + "\" is not a number");
            return "-";
        }
        if (*d == 0) return "-";
    }
    if (v.isList()) {
        OSTREL_ERROR("tank list: nominal volume \"" + v.toText() + "\" is not a number");
        return "-";
    }
    return QString::fromStdString(v.toText());
}

QTableWidgetItem* cell(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}

}  // namespace

TankList::TankList(Main* main) : QObject(main), main_(main) {}

void TankList::initUI() {
    try {
        table_ = new QTableWidget(0, COLUMNS);
        table_->setObjectName("body_table_block");
        QStringList headers;
        for (const char* h : HEADERS) headers << QString::fromUtf8(h);
        table_->setHorizontalHeaderLabels(headers);
        QHeaderView* header = table_->horizontalHeader();
        header->setSectionResizeMode(QHeaderView::Stretch);
        header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
        header->setSectionResizeMode(9, QHeaderView::ResizeToContents);
        header->setStyleSheet(
            "QHeaderView::section { border: 1px solid "
            "#ccc;border-right:0px;border-top:0px;height:35px; }");
        table_->verticalHeader()->hide();
        table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table_->setSelectionMode(QAbstractItemView::NoSelection);

        update_table();

        auto* layout = new QVBoxLayout;
        layout->addWidget(table_);
        main_->page_widget(Main::TankListPage)->setLayout(layout);
    } catch (...) {
        OSTREL_LOG_CAUGHT("tank list build failed");
    }
}

void TankList::update_table() {
    if (!table_) return;
    try {
        std::optional<Records> rows = SQLConn::device_info_list();
        if (!rows) {
            OSTREL_ERROR("tank list: the instrument list could not be read");
            return;
        }
        const QBrush red(QColor(255, 0, 0));
        const QBrush grey(QColor(214, 214, 214));
        const int64_t now = Clock::instance().nowSeconds();
        table_->setRowCount(static_cast<int>(rows->size()));
        times_.resize(rows->size());
        int i = 0;
        for (const Record& row : *rows) {
            const Value& percentStatus = row.get("percent_status");
            const Value& pressureStatus = row.get("pressure_status");
            const Value& temperatureStatus = row.get("temperature_status");

            QTableWidgetItem* cells[COLUMNS] = {
                cell(DeviceRow::text_or_dash(row.get("device_name"))),
                cell(QString::fromStdString(row.get("product_id").toText())),
                cell(Main::percent_show(row.get("percent"), percentStatus)),
                cell(Main::liquid_height_show(row.get("liquid_height"))),
                cell(Main::pressure_show(row.get("pressure"), pressureStatus)),
                cell(Main::temperature_show(row.get("temperature"), temperatureStatus)),
                cell(Main::quality_show(row.get("quality"), percentStatus)),
                cell(DeviceRow::media_name(row.get("media"))),
                cell(nominalVolume(row.get("nominal_volume"))),
                cell(DeviceRow::time_text(row.get("update_time"))),
            };
            if (Main::is_abnormal(percentStatus)) cells[2]->setForeground(red);
            if (Main::is_abnormal(pressureStatus)) cells[4]->setForeground(red);
            if (Main::is_temperature_abnormal(temperatureStatus)) cells[5]->setForeground(red);
            const bool offline = DeviceRow::is_offline(row, now);
            if (offline) cells[9]->setBackground(grey);
            for (int c = 0; c < COLUMNS; ++c) table_->setItem(i, c, cells[c]);
            times_[static_cast<size_t>(i)] = {row.get("dataup_interval"), row.get("update_time"),
                                              offline};
            ++i;
        }
    } catch (...) {
        OSTREL_LOG_CAUGHT("tank list refresh failed");
    }
}

int TankList::reevaluate(int64_t nowSeconds) {
    if (!table_) return 0;
    int changed = 0;
    try {
        const int rows = std::min(table_->rowCount(), static_cast<int>(times_.size()));
        for (int i = 0; i < rows; ++i) {
            RowTimes& t = times_[static_cast<size_t>(i)];
            const bool offline = DeviceRow::is_offline(t.interval, t.updated, nowSeconds);
            if (offline == t.offline) continue;
            t.offline = offline;
            if (QTableWidgetItem* time = table_->item(i, 9))
                time->setBackground(offline ? QBrush(QColor(214, 214, 214)) : QBrush());
            ++changed;
        }
    } catch (...) {
        OSTREL_LOG_CAUGHT("tank list supervision failed");
    }
    return changed;
}

}  // namespace ostrel

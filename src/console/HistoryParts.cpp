#include "console/HistoryParts.h"

#include <QBoxLayout>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QTableWidget>

#include "console/ModalRunner.h"
#include "core/Clock.h"

namespace ostrel {

const QString& HistoryParts::timeFormat() {
    static const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    return format;
}

const QStringList& HistoryParts::exportHeader() {
    static const QStringList header = {QStringLiteral("储罐名称"),    QStringLiteral("ID"),
                                       QStringLiteral("液位 %"),      QStringLiteral("液位高度 cm"),
                                       QStringLiteral("压力 MPa"),    QStringLiteral("温度 ℃"),
                                       QStringLiteral("介质质量 kg"), QStringLiteral("时间")};
    return header;
}

QString HistoryParts::successText(const QString& fileName) {
    return QStringLiteral("已保存到桌面, 名称为:") + fileName;
}

QDateTimeEdit* HistoryParts::dateEdit(QWidget* parent) {
    auto* edit = new QDateTimeEdit(parent);
    edit->setDisplayFormat(timeFormat());
    edit->setCalendarPopup(true);
    edit->setObjectName(QStringLiteral("select_date"));
    return edit;
}

void HistoryParts::resetRange(QDateTimeEdit* start, QDateTimeEdit* end) {
    const QDateTime now = QDateTime::fromSecsSinceEpoch(Clock::instance().nowSeconds());
    if (start) start->setDateTime(now.addMonths(-1));
    if (end) end->setDateTime(now);
}

void HistoryParts::addDateRange(QBoxLayout* bar, QWidget* parent, QDateTimeEdit** start,
                                QDateTimeEdit** end) {
    *start = dateEdit(parent);
    *end = dateEdit(parent);
    resetRange(*start, *end);
    bar->addWidget(*start, 1);
    auto* dash = new QLabel(QStringLiteral("--"), parent);
    dash->setStyleSheet(QStringLiteral("color:black;"));
    bar->addWidget(dash);
    bar->addWidget(*end, 1);
}

QPushButton* HistoryParts::button(const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setFixedWidth(100);
    b->setStyleSheet(QStringLiteral(
        "font-size:14px;border-radius:3px;background:#1daac8;border:none;color:white;"));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

void HistoryParts::styleHeader(QTableWidget* table) {
    table->horizontalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView::section{border:1px solid "
                       "#ccc;border-right:none;border-top:none;height:35px;}"));
    table->verticalHeader()->setVisible(false);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

QTableWidgetItem* HistoryParts::cell(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}

void HistoryParts::openSuccess(QWidget* parent, const QString& baseDir, const QString& message) {
    QMessageBox box(parent);
    box.setWindowTitle(QStringLiteral("消息"));
    box.setText(message);
    box.setIcon(QMessageBox::NoIcon);
    box.setIconPixmap(QPixmap(baseDir + QStringLiteral("/static/image/success.png")));
    box.addButton(QStringLiteral("确定"), QMessageBox::YesRole);
    box.setWindowModality(Qt::ApplicationModal);
    // After the modality, which would otherwise reset the hints.
    box.setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                       Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    ModalRunner::run(box);
}

}  // namespace ostrel

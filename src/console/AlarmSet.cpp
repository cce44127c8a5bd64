#include "console/AlarmSet.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <exception>
#include <map>
#include <memory>
#include <stdexcept>

#include "console/AlarmSetItem.h"
#include "console/Main.h"
#include "console/ModalRunner.h"
#include "console/Page_Obj.h"
#include "core/ErrorLog.h"
#include "store/DBSqlHandle.h"
#include "store/SQLConn.h"

namespace ostrel {

namespace {

const char* const kButtonStyle =
    "QPushButton{font-size:14px;border-radius:3px;background:#1daac8;border:none;color:white;}";

constexpr int kItemHeight = 110;
constexpr int kItemMinWidth = 1000;

}  // namespace

AlarmSet::AlarmSet(Main* main) : QObject(main), main_(main) {
    if (main) {
        desktop_width_ = main->desktop_width();
        base_dir_ = main->base_dir();
    }
}

AlarmSet::AlarmSet(QWidget* page, int desktopWidth, const QString& baseDir, QObject* parent)
    : QObject(parent), page_(page), desktop_width_(desktopWidth), base_dir_(baseDir) {}

AlarmSet::~AlarmSet() = default;

QWidget* AlarmSet::pageWidget() const {
    if (main_) return main_->page_widget(Main::AlarmSetPage);
    return page_;
}

void AlarmSet::initUI() {
    if (built_) return;
    built_ = true;
    try {
        QWidget* page = pageWidget();
        if (!page) {
            OSTREL_ERROR("alarm settings page container missing");
            return;
        }
        if (page->layout()) {
            OSTREL_ERROR("alarm settings page container has a layout already");
            return;
        }

        const std::optional<AlarmSetResult> first =
            SQLConn::alarmSetForPage(Value(1), select_val_.toStdString());
        if (!first) {
            OSTREL_ERROR("alarm settings page count not readable");
            return;
        }

        auto* column = new QVBoxLayout(page);
        item_layout_ = new QVBoxLayout;
        item_layout_->setContentsMargins(0, 0, 0, 0);
        column->addLayout(item_layout_);
        alarm_set_data();
        column->addStretch(1);

        auto* buttons = new QWidget(page);
        buttons->setObjectName(QStringLiteral("alarm_set_buttons"));
        buttons->setFixedSize(std::max(0, desktop_width_ - 50), 50);
        auto* row = new QHBoxLayout(buttons);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(20);
        row->addSpacing(desktop_width_ * 3 / 4);
        auto* submit = new QPushButton(QStringLiteral("确定"), buttons);
        auto* reset = new QPushButton(QStringLiteral("重置"), buttons);
        for (QPushButton* b : {submit, reset}) {
            b->setFixedSize(100, 30);
            b->setStyleSheet(QString::fromLatin1(kButtonStyle));
            b->setCursor(Qt::PointingHandCursor);
            row->addWidget(b);
        }
        row->addStretch(1);
        submit->setObjectName(QStringLiteral("alarm_set_submit"));
        reset->setObjectName(QStringLiteral("alarm_set_reset"));
        connect(submit, &QPushButton::clicked, this, &AlarmSet::alarm_set_submit);
        connect(reset, &QPushButton::clicked, this, &AlarmSet::alarm_reset_button);
        column->addWidget(buttons);

        pager_ = new Page_Obj(page);
        pager_->setPageController(static_cast<int>(first->alarm_page), 0);
        connect(pager_, &Page_Obj::control_signal, this, &AlarmSet::page_controller);
        column->addWidget(pager_);
    } catch (...) {
        OSTREL_LOG_CAUGHT();
    }
}

void AlarmSet::alarm_set_data() {
    try {
        if (!item_layout_) {
            OSTREL_ERROR("alarm settings page is not built");
            return;
        }
        items_.clear();
        while (QLayoutItem* entry = item_layout_->takeAt(0)) {
            delete entry->widget();
            delete entry;
        }

        const std::optional<Records> waiting = SQLConn::alarmSetWaitFor();
        if (!waiting) {
            OSTREL_ERROR("pending alarm limits not readable");
            return;
        }
        // Keyed by uri, then product id; a row read later wins.
        std::map<std::string, std::map<std::string, Value>> pending;
        for (const Record& r : *waiting)
            pending[r.get("uri").toText()][r.get("product_id").toText()] = r.get("val");

        std::optional<AlarmSetResult> page =
            SQLConn::alarmSetForPage(Value(current_page_), select_val_.toStdString());
        if (!page) {
            OSTREL_ERROR("alarm settings page not readable");
            return;
        }
        // Recounted at every read: instruments that appear later (a fresh
        // installation lists none at start) must be reachable at once, and a
        // page beyond a shrunken count falls back to the last one.
        const int total = static_cast<int>(page->alarm_page);
        if (total > 0 && current_page_ > total) {
            current_page_ = total;
            page = SQLConn::alarmSetForPage(Value(current_page_), select_val_.toStdString());
            if (!page) {
                OSTREL_ERROR("alarm settings page not readable");
                return;
            }
        }
        if (pager_) {
            pager_->setTotalPage(total);
            if (pager_->curPage) pager_->curPage->setText(QString::number(current_page_));
        }

        QWidget* parent = pageWidget();
        for (const Record& device : page->list) {
            Record row = device;
            const std::string productId = device.get("product_id").toText();
            for (int q = 0; q < AlarmSetItem::QUANTITY_COUNT; ++q) {
                const auto quantity = static_cast<AlarmSetItem::Quantity>(q);
                const auto& byId = pending[AlarmSetItem::uriOf(quantity)];
                const auto found = byId.find(productId);
                row.set(AlarmSetItem::waitKeyOf(quantity),
                        found == byId.end() ? Value() : found->second);
            }
            auto* item = new AlarmSetItem(row, parent);
            item->setFixedHeight(kItemHeight);
            // No wider than the page: what lies beyond its edge cannot be seen.
            item->setMinimumWidth(std::min(kItemMinWidth, std::max(0, desktop_width_ - 50)));
            item_layout_->addWidget(item);
            auto* line = new QFrame(parent);
            line->setFrameShape(QFrame::HLine);
            line->setFrameShadow(QFrame::Sunken);
            item_layout_->addWidget(line);
            items_.push_back(item);
        }
    } catch (...) {
        OSTREL_LOG_CAUGHT();
    }
}

void AlarmSet::alarm_set_submit() {
    try {
        Records changes;
        QStringList queued;
        QStringList refused;
        for (const AlarmSetItem* item : items_) {
            AlarmSetItem::Collected mine = item->collect();
            changes.insert(changes.end(), mine.records.begin(), mine.records.end());
            queued << mine.queued;
            refused << mine.refused;
        }
        // Refused pairs are named whatever else happens, so that no operator
        // takes a limit for sent that was not.
        const QString refusals = refused.join(QLatin1Char('\n'));
        if (changes.empty()) {
            showMessage(refused.isEmpty()
                            ? QStringLiteral("数据无效,必须高低都填写,且低报警值小于高报警值")
                            : refusals);
            return;
        }
        const bool ok = DBSqlHandle::inserConfigLog(changes);
        QString text = ok ? QStringLiteral("下发报警设置成功\n") + queued.join(QLatin1Char('\n'))
                          : QStringLiteral("下发报警设置失败");
        if (!refused.isEmpty()) text += QStringLiteral("\n\n") + refusals;
        showMessage(text);
    } catch (...) {
        OSTREL_LOG_CAUGHT();
    }
}

void AlarmSet::alarm_reset_button() { alarm_set_data(); }

void AlarmSet::page_controller(const QStringList& signal) {
    try {
        if (!pager_) {
            OSTREL_ERROR("alarm settings pager missing");
            return;
        }
        const std::optional<int> page = pager_->applyControl(signal, base_dir_);
        if (!page) return;
        current_page_ = *page;
        alarm_set_data();
    } catch (...) {
        OSTREL_LOG_CAUGHT();
    }
}

void AlarmSet::showMessage(const QString& text) {
    QMessageBox box(pageWidget());
    box.setIcon(QMessageBox::NoIcon);
    box.setWindowTitle(QStringLiteral("报警设置"));
    box.setText(text);
    box.addButton(QStringLiteral("确定"), QMessageBox::YesRole);
    ModalRunner::run(box);
}

}  // namespace ostrel

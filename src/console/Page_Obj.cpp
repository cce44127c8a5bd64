#include "console/Page_Obj.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <climits>
#include <string>

#include "console/ModalRunner.h"
#include "core/ErrorLog.h"
#include "core/ValueText.h"

namespace ostrel {

namespace {
const char* const kAccentLabel = "color:#1bb8ce;";

std::optional<long long> wholeNumber(const QString& text) { return parseInt(text.toStdString()); }
}  // namespace

Page_Obj::Page_Obj(QWidget* parent) : QWidget(parent) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    // Only the row's own buttons and editor: the notice boxes are children of
    // the pager too, and their buttons (white on #1daac8) must keep their look.
    setStyleSheet(QStringLiteral(
        "QPushButton#pager_button{color:#1daac8;max-width:18ex;max-height:6ex;font-size:14px;}"
        "QLineEdit#pager_skip{max-width:30px;}"));
}

void Page_Obj::setPageController(int page, int is_export) {
    if (built_) {
        OSTREL_ERROR("pager row is already built; a second build is ignored");
        return;
    }
    built_ = true;
    try {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        layout_->addLayout(row);

        auto addButton = [this, row](const QString& text, const QString& action) {
            auto* button = new QPushButton(text, this);
            button->setObjectName(QStringLiteral("pager_button"));
            row->addWidget(button);
            connect(button, &QPushButton::clicked, this, [this, action] {
                emit control_signal({action, curPage ? curPage->text() : QString()});
            });
            return button;
        };
        auto addLabel = [this, row](const QString& text) {
            auto* label = new QLabel(text, this);
            label->setStyleSheet(QString::fromLatin1(kAccentLabel));
            row->addWidget(label);
            return label;
        };

        row->addStretch(1);
        addButton(QStringLiteral("首页"), QStringLiteral("home"));
        addButton(QStringLiteral("<上一页"), QStringLiteral("pre"));
        curPage = addLabel(QStringLiteral("1"));
        addButton(QStringLiteral("下一页>"), QStringLiteral("next"));
        addButton(QStringLiteral("尾页"), QStringLiteral("final"));
        totalPage = addLabel(QStringLiteral("共") + QString::number(page) + QStringLiteral("页"));
        addLabel(QStringLiteral("跳到"));
        skipPage = new QLineEdit(this);
        skipPage->setObjectName(QStringLiteral("pager_skip"));
        skipPage->setStyleSheet(QStringLiteral(
            "background:white;color:black;border-radius:3px;border:1px solid #1bb8ce;"));
        row->addWidget(skipPage);
        addLabel(QStringLiteral("页"));
        auto* confirm = new QPushButton(QStringLiteral("确定"), this);
        confirm->setObjectName(QStringLiteral("pager_button"));
        row->addWidget(confirm);
        connect(confirm, &QPushButton::clicked, this, [this] {
            emit control_signal({QStringLiteral("confirm"), skipPage->text()});
        });
        row->addStretch(1);
        if (is_export == 1) {
            auto* exportButton = new QPushButton(QStringLiteral("导出数据"), this);
            exportButton->setObjectName(QStringLiteral("pager_button"));
            exportButton->setFixedWidth(100);
            exportButton->setStyleSheet(QStringLiteral("font-size:14px;background:#1daac8;"));
            row->addWidget(exportButton);
            connect(exportButton, &QPushButton::clicked, this, [this] {
                emit control_signal({QStringLiteral("export"), QString()});
            });
        }
    } catch (...) {
        // What is built stays; the pager works with the part it has.
        OSTREL_LOG_CAUGHT("pager row built only in part");
    }
}

int Page_Obj::showTotalPage() const {
    if (!totalPage) return 0;
    QString text = totalPage->text();
    if (text.startsWith(QStringLiteral("共"))) text.remove(0, 1);
    if (text.endsWith(QStringLiteral("页"))) text.chop(1);
    const auto total = wholeNumber(text);
    if (!total) {
        OSTREL_ERROR("pager total is not a whole number: " + totalPage->text().toStdString());
        return 0;
    }
    return static_cast<int>(*total);
}

void Page_Obj::setTotalPage(int page) {
    if (totalPage)
        totalPage->setText(QStringLiteral("共") + QString::number(page) + QStringLiteral("页"));
}

std::optional<int> Page_Obj::applyControl(const QStringList& payload, const QString& baseDir) {
    try {
        if (payload.size() != 2 || !curPage) {
            OSTREL_ERROR("pager signal without action and value");
            return std::nullopt;
        }
        const QString& action = payload.at(0);
        const QString& value = payload.at(1);
        const long long total = showTotalPage();
        auto needed = [&value, &action]() -> std::optional<long long> {
            auto v = wholeNumber(value);
            if (!v)
                OSTREL_ERROR("page number for \"" + action.toStdString() +
                             "\" is not a whole number: \"" + value.toStdString() + "\"");
            return v;
        };
        // The current page moves by one; keep the result a page number.
        auto stepable = [&action](long long v) {
            if (v > INT_MIN && v < INT_MAX) return true;
            OSTREL_ERROR("page number for \"" + action.toStdString() +
                         "\" out of range: " + std::to_string(v));
            return false;
        };

        if (action == QLatin1String("home")) {
            curPage->setText(QStringLiteral("1"));
        } else if (action == QLatin1String("pre")) {
            const auto v = needed();
            if (!v || !stepable(*v)) return std::nullopt;
            if (*v == 1) {
                notice(this, baseDir, QStringLiteral("已经是第一页了"));
                return std::nullopt;
            }
            curPage->setText(QString::number(*v - 1));
        } else if (action == QLatin1String("next")) {
            const auto v = needed();
            if (!v || !stepable(*v)) return std::nullopt;
            if (*v == total || total == 0) {
                notice(this, baseDir, QStringLiteral("已经是最后一页了"));
                return std::nullopt;
            }
            curPage->setText(QString::number(*v + 1));
        } else if (action == QLatin1String("final")) {
            curPage->setText(QString::number(total));
        } else if (action == QLatin1String("confirm")) {
            const auto v = needed();
            if (!v) return std::nullopt;
            if (*v > total || *v < 1) {
                notice(this, baseDir, QStringLiteral("跳转页码超出范围"));
                return std::nullopt;
            }
            curPage->setText(value);
        } else {
            if (action != QLatin1String("export"))
                OSTREL_ERROR("unknown pager action: \"" + action.toStdString() + "\"");
            return std::nullopt;
        }

        const auto page = wholeNumber(curPage->text());
        if (!page) {
            OSTREL_ERROR("current page is not a whole number: \"" + curPage->text().toStdString() +
                         "\"");
            return std::nullopt;
        }
        return static_cast<int>(*page);
    } catch (...) {
        OSTREL_LOG_CAUGHT();
        return std::nullopt;
    }
}

void Page_Obj::notice(QWidget* parent, const QString& baseDir, const QString& text) {
    QMessageBox box(parent);
    box.setWindowTitle(QStringLiteral("提示"));
    box.setText(text);
    box.setIcon(QMessageBox::NoIcon);
    box.setIconPixmap(QPixmap(baseDir + QStringLiteral("/static/image/notice.png")));
    box.addButton(QStringLiteral("确定"), QMessageBox::YesRole);
    box.setWindowModality(Qt::ApplicationModal);
    ModalRunner::run(box);
}

}  // namespace ostrel

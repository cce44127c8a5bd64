#include "console/Set.h"

#include <QAbstractButton>
#include <QBrush>
#include <QComboBox>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVariant>
#include <QWheelEvent>

#include <cmath>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

#include "console/HistoryParts.h"
#include "console/Main.h"
#include "console/ModalRunner.h"
#include "console/sysSwitchCheckbox.h"
#include "core/ErrorLog.h"
#include "core/ValueText.h"
#include "export/OptionsText.h"
#include "store/DBSqlHandle.h"
#include "store/DownlinkEncoder.h"
#include "store/SQLConn.h"

namespace ostrel {

namespace {

const char* const kListStyle =
    "QListWidget#deviceNameList{border:1px solid gray;font-size:14px;color:black;outline:0;}"
    "QListWidget#deviceNameList::item{height:35px;}"
    "QListWidget#deviceNameList::item:hover,QListWidget#deviceNameList::item:selected{"
    "background:skyblue;color:white;}";
const char* const kButtonStyle =
    "QPushButton{background:white;border:1px solid #1daac8;color:#1daac8;font-size:14px;"
    "border-radius:3px;margin:5px;}";
const char* const kLineEditStyle =
    "QLineEdit{margin:5px;border:1px solid #cccccc;border-radius:3px;}";
const char* const kComboStyle =
    "QComboBox{margin:5px;border:1px solid #cccccc;border-radius:2px;"
    "selection-background-color:#3daee9;}";

const char* const kSendTitle = "下发配置";
const char* const kCancelTitle = "配置";
const char* const kInvalidValue = "下发配置值无效请确认";

QString textOf(const Value& v) { return QString::fromStdString(v.toText()); }

// A combo box of the table takes the wheel only once the operator has picked
// it: scrolling the table must never change a value under the pointer.
class FocusWheelCombo : public QComboBox {
public:
    FocusWheelCombo() { setFocusPolicy(Qt::StrongFocus); }

protected:
    void wheelEvent(QWheelEvent* event) override {
        if (hasFocus())
            QComboBox::wheelEvent(event);
        else
            event->ignore();  // on to the table, which scrolls
    }
};

bool hasValue(const Value* v) { return v && !v->isNull() && !v->toText().empty(); }

// A whole number from a stored value (number or numeric text).
std::optional<long long> wholeOf(const Value& v) {
    if (v.isInt()) return v.asInt();
    if (v.isReal()) {
        const double d = v.asReal();
        if (std::floor(d) == d && std::fabs(d) < 9.0e18) return static_cast<long long>(d);
        return std::nullopt;
    }
    return parseInt(v.toText());
}

// Seconds as whole minutes, the fraction dropped; none beyond the whole-number range.
std::optional<long long> minutesOf(const Value& seconds) {
    if (seconds.isReal()) {
        const double m = seconds.asReal() / 60.0;
        if (!std::isfinite(m) || std::fabs(m) >= 9.0e18) return std::nullopt;
        return static_cast<long long>(m);
    }
    const std::optional<long long> s = wholeOf(seconds);
    if (s) return *s / 60;
    const std::optional<double> d = parseDouble(seconds.toText());
    if (d && std::isfinite(*d) && std::fabs(*d) < 9.0e18) return static_cast<long long>(*d / 60.0);
    return std::nullopt;
}

QMessageBox* makeBox(QWidget* parent, const char* title, const QString& text) {
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    box->setIcon(QMessageBox::NoIcon);
    box->setWindowTitle(QString::fromUtf8(title));
    box->setText(text);
    box->setWindowModality(Qt::ApplicationModal);
    return box;
}

void inform(QWidget* parent, const char* title, const QString& text,
            const QString& detail = QString()) {
    std::unique_ptr<QMessageBox> box(makeBox(parent, title, text));
    if (!detail.isEmpty()) box->setInformativeText(detail);
    box->addButton(QStringLiteral("确定"), QMessageBox::YesRole);
    ModalRunner::run(*box);
}

bool confirm(QWidget* parent, const char* title, const QString& text) {
    std::unique_ptr<QMessageBox> box(makeBox(parent, title, text));
    QPushButton* yes = box->addButton(QStringLiteral("确定"), QMessageBox::YesRole);
    box->addButton(QStringLiteral("取消"), QMessageBox::NoRole);
    ModalRunner::run(*box);
    return box->clickedButton() == yes;
}

// What a row takes, for the message that refuses a value; `minutes` for the
// interval that is typed in minutes and queued in seconds.
QString formHint(const DownlinkEncoder::Form& form, bool minutes) {
    using K = DownlinkEncoder::Form::Kind;
    const QString many = form.count > 1 ? QStringLiteral(" %1 个").arg(form.count) : QString();
    const QString commas = form.count > 1 ? QStringLiteral(", 以英文逗号分隔") : QString();
    const QString pair = form.limits ? QStringLiteral("低限,高限:") : QString();
    switch (form.kind) {
        case K::Whole:
            if (minutes)
                return QStringLiteral("请输入 %1~%2 的整数分钟")
                    .arg(form.low / 60)
                    .arg(form.high / 60);
            return QStringLiteral("请输入%1%2 %3~%4 的整数%5")
                .arg(pair, many)
                .arg(form.low)
                .arg(form.high)
                .arg(commas);
        case K::Real:
            return QStringLiteral("请输入%1%2数值%3").arg(pair, many, commas);
        case K::Text:
        case K::Any:
            return QStringLiteral("最多 %1 个字节 (一个汉字占 3 个字节)").arg(form.maxBytes);
    }
    return QString();
}

}  // namespace

Set::Set(Main* main) : QObject(main), main_(main) {
    if (main) {
        desktop_width_ = main->desktop_width();
        base_dir_ = main->base_dir();
    }
    buildWidgets();
}

Set::Set(QWidget* page, int desktopWidth, const QString& baseDir, QObject* parent)
    : QObject(parent), page_(page), desktop_width_(desktopWidth), base_dir_(baseDir) {
    buildWidgets();
}

Set::~Set() {
    // Until the layout is installed the list and the table belong to no widget.
    if (list_ && !list_->parent()) delete list_;
    if (table_ && !table_->parent()) delete table_;
}

QWidget* Set::pageWidget() const {
    if (main_) return main_->page_widget(Main::SetPage);
    return page_;
}

void Set::buildWidgets() {
    try {
        list_ = new QListWidget;
        list_->setObjectName(QStringLiteral("deviceNameList"));
        list_->setFixedWidth(200);
        list_->setStyleSheet(QString::fromLatin1(kListStyle));
        // The selection decides the table, whether moved by mouse or by keys.
        connect(list_, &QListWidget::currentItemChanged, this,
                [this](QListWidgetItem* current) { deviceNameclicked(current); });
        // A click on the entry already current changes no selection.
        connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
            if (item && item->data(Qt::UserRole).toString().toStdString() != shownProductId())
                deviceNameclicked(item);
        });

        table_ = new QTableWidget;
        table_->setObjectName(QStringLiteral("body_table_block"));
        table_->setColumnCount(5);
        table_->setHorizontalHeaderLabels({QStringLiteral("配置项"), QStringLiteral("当前值"),
                                           QStringLiteral("待生效"), QStringLiteral(" "),
                                           QStringLiteral(" ")});
        table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        HistoryParts::styleHeader(table_);  // the alarm history's header look
        table_->verticalHeader()->setVisible(false);
        table_->verticalHeader()->setDefaultSectionSize(50);
        table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table_->setSelectionMode(QAbstractItemView::NoSelection);
        table_->setFocusPolicy(Qt::NoFocus);
    } catch (...) {
        OSTREL_LOG_CAUGHT();
    }
}

void Set::clearTable() {
    switch_edit_ = nullptr;
    if (!table_) return;
    table_->clearContents();
    table_->setRowCount(0);
    table_->setProperty("product_id", QVariant());
}

std::string Set::shownProductId() const {
    return table_ ? table_->property("product_id").toString().toStdString() : std::string();
}

void Set::initUI() {
    try {
        if (!list_ || !table_) {
            OSTREL_ERROR("configuration page widgets missing");
            return;
        }
        // Rebuilt in one go; the first instrument's table is shown once, below.
        const QSignalBlocker quiet(list_.data());
        list_->clear();
        clearTable();
        devices_.clear();
        const std::optional<Records> rows = SQLConn::basc_select_button();
        if (!rows) {
            OSTREL_ERROR("instrument list not readable");
            return;
        }
        devices_ = *rows;
        for (const Record& row : devices_) {
            const QString productId = textOf(row.get("product_id"));
            const QString name = textOf(row.get("device_name")).trimmed();
            auto* item = new QListWidgetItem(name.isEmpty() ? productId : name, list_);
            item->setData(Qt::UserRole, productId);
            item->setSizeHint(QSize(0, 35));
        }
        if (devices_.empty()) return;
        list_->setCurrentRow(0);
        initTableWidgetData(devices_.front().get("product_id").toText());
        installLayout();
    } catch (...) {
        OSTREL_LOG_CAUGHT();
    }
}

void Set::installLayout() {
    if (layout_) return;
    QWidget* page = pageWidget();
    if (!page) {
        OSTREL_ERROR("configuration page container missing");
        return;
    }
    if (page->layout()) {
        OSTREL_ERROR("configuration page container has a layout already");
        return;
    }
    layout_ = new QHBoxLayout(page);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->addWidget(list_);
    layout_->addWidget(table_, 5);
}

void Set::deviceNameclicked(QListWidgetItem* item) {
    try {
        if (!item) return;
        initTableWidgetData(item->data(Qt::UserRole).toString().toStdString());
    } catch (...) {
        OSTREL_LOG_CAUGHT();
    }
}

void Set::initTableWidgetData(const std::string& product_id) {
    try {
        if (!table_) {
            OSTREL_ERROR("configuration table missing");
            return;
        }
        clearTable();
        const std::optional<Record> device = SQLConn::basc_select(product_id);
        if (!device) {
            OSTREL_ERROR("no latest-state row for " + product_id);
            return;
        }
        const std::optional<Records> pendingRows = SQLConn::waitForConfig(product_id);
        if (!pendingRows) {
            OSTREL_ERROR("pending changes of " + product_id + " not readable");
            return;
        }
        std::map<std::string, Value> pending;
        for (const Record& r : *pendingRows) pending[r.get("col_name").toText()] = r.get("val");
        const std::optional<Records> definitions = SQLConn::param_catalogue();
        if (!definitions) {
            OSTREL_ERROR("parameter definitions not readable");
            return;
        }

        // The buttons act on this instrument even when a later row fails.
        table_->setProperty("product_id", QString::fromStdString(product_id));
        const int rows = static_cast<int>(definitions->size());
        table_->setRowCount(rows);
        if (rows > 0) table_->setRowHeight(rows - 1, 180);
        if (rows > 1 && desktop_width_ < 1600) table_->setRowHeight(rows - 2, 90);

        for (int r = 0; r < rows; ++r) {
            const Record& def = (*definitions)[static_cast<size_t>(r)];
            const std::string col = def.get("col_name").toText();
            if (col != "restart" && !device->contains(col)) {
                OSTREL_ERROR("parameter column " + col + " is not in realtime_data");
                return;
            }
            const auto found = pending.find(col);
            buildRow(r, def, *device, found == pending.end() ? Value() : found->second);
        }
    } catch (...) {
        OSTREL_LOG_CAUGHT();
    }
}

QString Set::currentText(const std::string& col, const Value& current,
                         const QString& options) const {
    if (col == "dataup_interval") {
        if (!hasValue(&current)) return QString();
        const std::optional<long long> minutes = minutesOf(current);
        if (!minutes) {
            OSTREL_ERROR("dataup_interval is not a number: " + current.toText());
            return QStringLiteral("-");
        }
        return QString::number(*minutes);
    }
    if (col == "diffpressure_d3") {
        if (!hasValue(&current)) return QStringLiteral("-");
        QString text = textOf(current);
        if (desktop_width_ < 1600) text.replace(QLatin1Char(','), QStringLiteral(",\r\n"));
        return text;
    }
    if (!options.isEmpty()) {
        std::string error;
        const std::optional<OptionsText::Options> parsed = OptionsText::parse(options, &error);
        if (!parsed) {
            OSTREL_ERROR(col + ": " + error);
            return QStringLiteral("-");
        }
        const std::optional<long long> key = hasValue(&current) ? wholeOf(current) : std::nullopt;
        if (key)
            for (const auto& [k, label] : *parsed)
                if (k == *key) return label;
        return QStringLiteral("-");
    }
    return hasValue(&current) ? textOf(current) : QStringLiteral("-");
}

namespace {

// The free-text editor of a row (also the disabled one of "restart"), holding
// the pending value; dataup_interval edits in minutes.
QLineEdit* lineEditor(const std::string& col, const Value& pending, const Value* current) {
    auto* line = new QLineEdit;
    line->setObjectName(QString::fromStdString(col));
    line->setStyleSheet(QString::fromLatin1(kLineEditStyle));
    line->setMinimumWidth(75);
    QString initial = pending.isNull() ? QString() : textOf(pending);
    if (col == "dataup_interval" && !initial.isEmpty()) {
        const std::optional<long long> minutes = minutesOf(pending);
        if (!minutes) OSTREL_ERROR("pending dataup_interval is not a number: " + pending.toText());
        initial = minutes ? QString::number(*minutes) : QString();
    }
    line->setText(initial);
    if (col == "restart") line->setEnabled(false);
    if ((col == "diffpressure_stand" || col == "diffpressure_d3") && !hasValue(current))
        line->setEnabled(false);
    return line;
}

// The choice editor of a row whose definition lists its options, the pending
// value chosen.
QComboBox* comboEditor(const std::string& col, const QString& options, const Value& pending) {
    auto* combo = new FocusWheelCombo;
    combo->setObjectName(QString::fromStdString(col));
    combo->setStyleSheet(QString::fromLatin1(kComboStyle));
    combo->setMinimumWidth(75);
    combo->addItem(QStringLiteral("请选择"), QString());
    std::string error;
    const std::optional<OptionsText::Options> parsed = OptionsText::parse(options, &error);
    if (!parsed) OSTREL_ERROR(col + ": " + error);
    const std::optional<long long> wanted = pending.isNull() ? std::nullopt : wholeOf(pending);
    for (const auto& [key, text] : parsed.value_or(OptionsText::Options{})) {
        combo->addItem(text, QString::number(key));
        if (wanted && *wanted == key) combo->setCurrentIndex(combo->count() - 1);
    }
    return combo;
}

}  // namespace

void Set::buildRow(int r, const Record& def, const Record& device, const Value& pending) {
    const std::string col = def.get("col_name").toText();
    const QString options = textOf(def.get("default_val")).trimmed();
    const Value* current = device.find(col);

    auto* label = new QLabel(textOf(def.get("info")));
    label->setAlignment(Qt::AlignCenter);
    table_->setCellWidget(r, 0, label);
    showCurrent(r, col, current, options);
    QWidget* editor = makeEditor(col, options, pending, current);
    table_->setCellWidget(r, 2, editor);
    addRowButtons(r, editor, QString::fromStdString(col), textOf(def.get("uri")));
}

void Set::showCurrent(int r, const std::string& col, const Value* current, const QString& options) {
    const Value currentValue = current ? *current : Value();
    if (col == "sys_switch") {
        const long long bits = hasValue(current) ? wholeOf(currentValue).value_or(0) : 0;
        table_->setCellWidget(r, 1, new sysSwitchCheckbox(options, bits, false));
        return;
    }
    QString shown = col == "restart" ? QString() : currentText(col, currentValue, options);
    auto* cell = new QTableWidgetItem(shown);
    cell->setTextAlignment(Qt::AlignCenter);
    cell->setFlags(Qt::NoItemFlags);
    cell->setForeground(QBrush(Qt::black));
    if (shown.count(QLatin1Char('\n')) > 3) {
        // Five calibration points on five lines fit the 90 px row only in a smaller font.
        QFont small = table_->font();
        small.setPixelSize(12);
        cell->setFont(small);
    }
    table_->setItem(r, 1, cell);
}

QWidget* Set::makeEditor(const std::string& col, const QString& options, const Value& pending,
                         const Value* current) {
    if (col == "sys_switch") {
        const long long bits = pending.isNull() ? 0 : wholeOf(pending).value_or(0);
        switch_edit_ = new sysSwitchCheckbox(options, bits, true);
        switch_edit_->setObjectName(QString::fromStdString(col));
        return switch_edit_;
    }
    if (options.isEmpty() || col == "restart") return lineEditor(col, pending, current);
    return comboEditor(col, options, pending);
}

void Set::addRowButtons(int r, QWidget* editor, const QString& colName, const QString& uri) {
    auto* ok = new QPushButton(QStringLiteral("确定"));
    auto* cancel = new QPushButton(QStringLiteral("取消"));
    for (QPushButton* b : {ok, cancel}) {
        b->setFixedSize(125, 40);
        b->setStyleSheet(QString::fromLatin1(kButtonStyle));
        b->setDown(true);
        b->setCursor(Qt::PointingHandCursor);
    }
    QPointer<QWidget> guarded(editor);
    connect(ok, &QPushButton::clicked, this, [this, guarded, colName, uri] {
        if (guarded) on_okClicked(guarded, colName, uri);
    });
    connect(cancel, &QPushButton::clicked, this, [this, colName] { on_cancelClicked(colName); });
    for (int c : {3, 4}) {
        // Centred in its cell; the holder carries no look of its own.
        auto* holder = new QWidget;
        auto* centre = new QHBoxLayout(holder);
        centre->setContentsMargins(0, 0, 0, 0);
        centre->addWidget(c == 3 ? ok : cancel, 0, Qt::AlignCenter);
        table_->setCellWidget(r, c, holder);
    }
}

namespace {

// What the row's editor holds, as the downlink takes it (dataup_interval from
// minutes into seconds; empty when nothing is entered or chosen). None, with
// `why`, when the minutes typed are no whole number in range.
std::optional<QString> editorValue(QWidget* editor, const std::string& col, std::string& why) {
    if (auto* group = qobject_cast<sysSwitchCheckbox*>(editor))
        return QString::number(group->getTotalVal());
    if (col == "restart") return QStringLiteral("01");
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        const QString value = line->text().trimmed();
        if (col != "dataup_interval" || value.isEmpty()) return value;
        const std::optional<long long> whole = parseInt(value.toStdString());
        // Beyond this the seconds would wrap round, possibly onto a valid interval.
        constexpr long long kMaxMinutes = std::numeric_limits<long long>::max() / 60;
        if (!whole || *whole > kMaxMinutes || *whole < -kMaxMinutes) {
            why = "\"" + value.toStdString() + "\" is no whole number of minutes in range";
            return std::nullopt;
        }
        return QString::number(*whole * 60);
    }
    if (auto* combo = qobject_cast<QComboBox*>(editor)) return combo->currentData().toString();
    return QString();
}

// As on the alarm settings page: two limits "low,high", the low one below the high one.
bool lowBelowHigh(const QString& value) {
    const QStringList parts = value.split(QLatin1Char(','));
    const std::optional<double> low = parseDouble(parts.value(0).trimmed().toStdString());
    const std::optional<double> high = parseDouble(parts.value(1).trimmed().toStdString());
    return parts.size() == 2 && low && high && *low < *high;
}

}  // namespace

void Set::on_okClicked(QWidget* editor, const QString& col_name, const QString& uri) {
    try {
        const std::string productId = shownProductId();
        if (productId.empty() || !editor) {
            OSTREL_ERROR("no instrument shown");
            return;
        }
        const std::string col = col_name.toStdString();
        QWidget* parent = pageWidget();

        const std::string uriText = uri.toStdString();
        const std::optional<std::string> packCode = DBSqlHandle::packCodeOf(uriText);
        if (!packCode) {
            OSTREL_ERROR("definition of " + uriText + " not readable; nothing queued");
            inform(parent, kSendTitle, QStringLiteral("下发配置失败"));
            return;
        }
        const DownlinkEncoder::Form form = DownlinkEncoder::form(uriText, *packCode);
        const bool minutes = col == "dataup_interval";
        // Every refusal tells the operator what the row takes.
        auto refuse = [&](const std::string& why, const QString& detail) {
            OSTREL_ERROR("value for " + col + " of " + productId + " refused: " + why);
            inform(parent, kSendTitle, QString::fromUtf8(kInvalidValue), detail);
        };

        std::string why;
        const std::optional<QString> read = editorValue(editor, col, why);
        if (!read) {
            refuse(why, formHint(form, true));
            return;
        }
        const QString& value = *read;
        if (value.isEmpty()) {
            inform(parent, kSendTitle, QString::fromUtf8(kInvalidValue));
            return;
        }

        // A value the downlink cannot pack is never queued.
        if (!DownlinkEncoder::check(uriText, *packCode, value.toStdString(), &why)) {
            refuse(why, formHint(form, minutes));
            return;
        }
        if (form.limits && !lowBelowHigh(value)) {
            refuse("limits " + value.toStdString() + " are not low below high",
                   QStringLiteral("低限必须小于高限"));
            return;
        }

        if (!confirm(parent, kSendTitle, QStringLiteral("确定要下发此配置吗?"))) return;
        Record change;
        change.set("product_id", productId);
        change.set("uri", uriText);
        change.set("col_name", col);
        change.set("val", value.toStdString());
        const bool ok = DBSqlHandle::inserConfigLog({change});
        inform(parent, kSendTitle,
               ok ? QStringLiteral("下发配置成功") : QStringLiteral("下发配置失败"));
    } catch (...) {
        OSTREL_LOG_CAUGHT();
    }
}

void Set::on_cancelClicked(const QString& col_name) {
    try {
        const std::string productId = shownProductId();
        if (productId.empty()) {
            OSTREL_ERROR("no instrument shown");
            return;
        }
        QWidget* parent = pageWidget();
        if (!confirm(parent, kSendTitle, QStringLiteral("确定要取消此配置吗?"))) return;
        const bool ok = DBSqlHandle::cancelConfigLog(productId, col_name.toStdString());
        inform(parent, kCancelTitle,
               ok ? QStringLiteral("取消配置成功") : QStringLiteral("取消配置失败"));
    } catch (...) {
        OSTREL_LOG_CAUGHT();
    }
}

}  // namespace ostrel

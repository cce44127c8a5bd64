#include "console/Alarm.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "console/DeviceRow.h"
#include "core/Clock.h"
#include "core/Config.h"
#include "core/ErrorLog.h"
#include "store/AlarmJournal.h"
#include "store/SQLConn.h"

namespace ostrel {

namespace {

constexpr const char* SECTION = "DATA";
constexpr const char* OPEN_LIST = "alarm_alert_number";

// Splits as the list is written: "" is one empty part, "a,b" two parts.
std::vector<std::string> splitParts(const std::string& text) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    while (true) {
        const std::string::size_type comma = text.find(',', start);
        if (comma == std::string::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
}

std::string joinParts(const std::vector<std::string>& parts) {
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) text += ",";
        text += parts[i];
    }
    return text;
}

// The quantities the pop-up names ("pressure", "percent", "temperature").
std::vector<std::string> alarmFields(const Record& alarm) {
    std::vector<std::string> fields;
    const Value& list = alarm.get("alarm_field");
    if (list.isList())
        for (const Value& field : list.asList()) fields.push_back(field.toText());
    return fields;
}

// Live pop-ups in the order they opened, each with its place index.
std::vector<std::pair<const Alarm*, int>>& live() {
    static std::vector<std::pair<const Alarm*, int>> list;
    return list;
}

}  // namespace

int Alarm::open_count() { return static_cast<int>(live().size()); }

QPoint Alarm::place_for(int index, const QRect& screen, const QSize& size) {
    const QPoint centre(screen.x() + (screen.width() - size.width()) / 2,
                        screen.y() + (screen.height() - size.height()) / 2);
    // Steps that fit below and right of the centre; beyond them start over.
    const int room = std::min(screen.right() + 1 - (centre.x() + size.width()),
                              screen.bottom() + 1 - (centre.y() + size.height()));
    const int steps = std::max(1, room / OFFSET + 1);
    const int k = index % steps;
    return centre + QPoint(k * OFFSET, k * OFFSET);
}

Alarm::~Alarm() {
    auto& l = live();
    l.erase(std::remove_if(l.begin(), l.end(), [this](const auto& e) { return e.first == this; }),
            l.end());
}

Alarm::Alarm(const Record& alarm, Config& config, RecordQueue& que, QWidget* parent)
    : QDialog(parent),
      alarm_(alarm),
      config_(config),
      que_(que),
      pid_(QString::fromStdString(alarm.get("pid").toText())) {
    // One step on from the newest pop-up still open.
    const int before = live().empty() ? 0 : live().back().second + 1;
    live().emplace_back(this, before);
    // Registered before pending events run: an alarm message of the same
    // instrument waiting among them must find this pop-up open.
    register_alert();
    QCoreApplication::processEvents();
    try {
        build();
        if (QScreen* screen = QGuiApplication::primaryScreen())
            move(place_for(before, screen->geometry(), size()));
    } catch (...) {
        OSTREL_LOG_CAUGHT("alarm pop-up of " + pid_.toStdString() + " could not be built");
    }
}

bool Alarm::register_alert() {
    std::lock_guard<std::recursive_mutex> lock(Config::lock());
    const std::string current = config_.text(SECTION, OPEN_LIST).value_or("");
    const std::string pid = pid_.toStdString();
    const std::string updated = current.empty() ? pid : current + "," + pid;
    std::string error;
    if (!config_.setAndSave(SECTION, OPEN_LIST, Value(updated), &error)) {
        OSTREL_ERROR("alarm pop-up of " + pid +
                     ": the open-alarm list could not be written: " + error);
        return false;
    }
    return true;
}

void Alarm::build() {
    setStyleSheet(
        "background:white;font-size:14px;border:1px solid #0c1324;border-radius:3px;"
        "font-family:Microsoft YaHei,Arial Regular;");
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFixedSize(300, 200);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(6, 6, 6, 6);

    std::string baseDir;
    {
        std::lock_guard<std::recursive_mutex> lock(Config::lock());
        baseDir = config_.text("DEFAULT", "base_dir_info").value_or("");
    }
    if (baseDir.empty()) baseDir = AppContext::instance().baseDir;
    icon_ = new QLabel(this);
    icon_->setPixmap(QPixmap(QString::fromStdString(baseDir) + "/static/image/alarm_icon.png"));
    icon_->setAlignment(Qt::AlignTop);
    icon_->setStyleSheet("border:none;margin-left:10px;margin-top:20px;");
    icon_->setMinimumHeight(80);
    grid->addWidget(icon_, 0, 0, 2, 2);

    auto* right = new QWidget(this);
    right->setStyleSheet("border:none;");
    auto* column = new QVBoxLayout(right);
    // Tight enough that the lines below the hint fit in the specified size.
    column->setContentsMargins(0, 4, 4, 0);
    column->setSpacing(2);
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;

    message_ = new QLabel(QString::fromStdString(alarm_.get("alarm_message").toText()), right);
    message_->setStyleSheet("color:black;border:none;color:red;");
    column->addWidget(message_, 5, left);

    // A tank without a name from the web service is named by its product id.
    QString deviceName = DeviceRow::text_or_dash(alarm_.get("device_name"));
    if (deviceName == "-") deviceName = QString::fromStdString(alarm_.get("product_id").toText());
    name_ = new QLabel(QString::fromUtf8("设备名称  ") + deviceName, right);
    name_->setStyleSheet("color:black;");
    column->addWidget(name_, 5, left);

    time_ = new QLabel(DeviceRow::time_text(alarm_.get("time")), right);
    time_->setStyleSheet("color:black;");
    column->addWidget(time_, 5, left);

    auto* buttons = new QWidget(right);
    buttons->setStyleSheet("border:none;");
    auto* row = new QHBoxLayout(buttons);
    ignore_ = new QPushButton(QString::fromUtf8("忽略"), buttons);
    ignore_->setStyleSheet(
        "border:1px solid #1daac8;background:white;color:#1daac8;border-radius:5px;width:100px;");
    close_ = new QPushButton(QString::fromUtf8("关闭"), buttons);
    close_->setStyleSheet(
        "border:none;background:#1daac8;color:white;border-radius:5px;width:100px;");
    ignore_->setAutoDefault(false);
    close_->setAutoDefault(false);
    ignore_->setMinimumHeight(24);
    close_->setMinimumHeight(24);
    row->addWidget(ignore_, 2, Qt::AlignLeft);
    row->addWidget(close_, 2, Qt::AlignLeft);
    column->addWidget(buttons, 5, left);

    auto* hint = new QLabel(
        QString::fromUtf8("关闭: 关闭此次声光报警\n忽略: 忽略该报警状态,直到恢复正常"), right);
    hint->setStyleSheet("color:#787878;border:none;font-size:12px;line-height:40px;height:40px;");
    column->addWidget(hint, 1, left);

    QStringList detail{"ID: " + QString::fromStdString(alarm_.get("product_id").toText())};
    const Value& lines = alarm_.get("alarm_detail");
    if (lines.isList())
        for (const Value& line : lines.asList()) detail << QString::fromStdString(line.toText());
    detail_ = new QLabel(detail.join("\n"), right);
    detail_->setStyleSheet("color:#333333;border:none;font-size:12px;");
    column->addWidget(detail_, 1, left);

    grid->addWidget(right, 0, 2, 12, 9);

    connect(ignore_, &QPushButton::clicked, this, [this] { ok_alert(pid_); });
    connect(close_, &QPushButton::clicked, this, [this] { close_alert(pid_); });
}

bool Alarm::release_alert(const QString& product_id) {
    std::lock_guard<std::recursive_mutex> lock(Config::lock());
    const std::string pid = product_id.toStdString();
    std::vector<std::string> parts = splitParts(config_.text(SECTION, OPEN_LIST).value_or(""));
    if (parts.size() <= 1) que_.put(Record{{"alarm", 0}});
    auto it = std::find(parts.begin(), parts.end(), pid);
    if (it == parts.end()) {
        // Kept from closing, the pop-up could never be answered: log and close.
        OSTREL_ERROR("alarm pop-up of " + pid + ": not on the open-alarm list \"" +
                     joinParts(parts) + "\"");
        return false;
    }
    parts.erase(it);
    std::string error;
    if (!config_.setAndSave(SECTION, OPEN_LIST, Value(joinParts(parts)), &error)) {
        OSTREL_ERROR("alarm pop-up of " + pid +
                     ": the open-alarm list could not be written: " + error);
        return false;
    }
    return true;
}

void Alarm::close_alert(const QString& product_id) {
    try {
        release_alert(product_id);
        AlarmJournal::close(alarm_.get("product_id").toText(), alarmFields(alarm_),
                            Clock::instance().nowSeconds());
        done(QDialog::Rejected);
    } catch (...) {
        OSTREL_LOG_CAUGHT("alarm pop-up of " + product_id.toStdString() + ": closing failed");
    }
}

void Alarm::ok_alert(const QString& product_id) {
    try {
        release_alert(product_id);
        const std::vector<std::string> fields = alarmFields(alarm_);
        SQLConn::update_alarm_status(alarm_.get("product_id").toText(), fields);
        AlarmJournal::acknowledge(alarm_.get("product_id").toText(), fields,
                                  Clock::instance().nowSeconds());
        done(QDialog::Accepted);
    } catch (...) {
        OSTREL_LOG_CAUGHT("alarm pop-up of " + product_id.toStdString() + ": ignoring failed");
    }
}

void Alarm::reject() { close_alert(pid_); }

}  // namespace ostrel

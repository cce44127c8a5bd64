#include "console/StatusStrip.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVariant>

#include <algorithm>

namespace ostrel {

namespace {

QString clockText(int64_t epochSeconds) {
    if (epochSeconds <= 0) return "-";
    return QDateTime::fromSecsSinceEpoch(epochSeconds).toString("MM-dd HH:mm:ss");
}

QString webText(const CloudStatus::Snapshot& c) {
    if (!c.webKnown) return QString::fromUtf8("Web -");
    if (c.webOk) return QString::fromUtf8("Web 正常");
    switch (c.webFailure) {
        case CloudStatus::WebFailure::Certificate:
            return QString::fromUtf8("Web 证书错误");
        case CloudStatus::WebFailure::TimeOut:
            return QString::fromUtf8("Web 超时");
        case CloudStatus::WebFailure::Unreachable:
            return QString::fromUtf8("Web 无法连接");
        default:
            return QString::fromUtf8("Web 失败");
    }
}

// Background and text colour of each level; the text stays readable on each.
const char* levelStyle(StatusStrip::Level level) {
    switch (level) {
        case StatusStrip::Level::Red:
            return "QWidget#status_strip{background:#d9001b;border-radius:4px;}"
                   "QLabel,QPushButton{color:white;background:transparent;border:none;"
                   "font-size:13px;padding:0 4px;}";
        case StatusStrip::Level::Amber:
            return "QWidget#status_strip{background:#f5a623;border-radius:4px;}"
                   "QLabel,QPushButton{color:#222222;background:transparent;"
                   "border:none;font-size:13px;padding:0 4px;}";
        default:
            return "QWidget#status_strip{background:#159035;border-radius:4px;}"
                   "QLabel,QPushButton{color:white;background:transparent;border:none;"
                   "font-size:13px;padding:0 4px;}";
    }
}

}  // namespace

StatusStrip::Gateway StatusStrip::gateway_state(const Inputs& in, int64_t* silentSeconds) {
    const int64_t since = in.link.lastByteAt > 0 ? in.link.lastByteAt : in.startedAt;
    const int64_t silent = std::max<int64_t>(0, in.now - since);
    if (silentSeconds) *silentSeconds = silent;
    if (!in.link.portOpen) return Gateway::PortLost;
    const int64_t interval = in.shortestInterval > 0 ? in.shortestInterval : 0;
    // Saturated: a huge stored interval must not wrap the limit negative.
    const int64_t limit = interval > INT64_MAX / SILENT_INTERVALS
                              ? INT64_MAX
                              : std::max<int64_t>(MIN_SILENCE, SILENT_INTERVALS * interval);
    return silent > limit ? Gateway::NoData : Gateway::Ok;
}

StatusStrip::View StatusStrip::view(const Inputs& in) {
    View v;
    int64_t silent = 0;
    v.gateway = gateway_state(in, &silent);
    switch (v.gateway) {
        case Gateway::Ok:
            v.gateway_text = QString::fromUtf8("网关: 正常");
            if (in.link.lastByteAt > 0) v.gateway_text += " " + clockText(in.link.lastByteAt);
            break;
        case Gateway::NoData:
            v.gateway_text = QString::fromUtf8("网关: 无数据 %1 分钟").arg(silent / 60);
            break;
        case Gateway::PortLost:
            v.gateway_text = QString::fromUtf8("网关: 串口断开,正在重连");
            break;
    }
    const QString waiting = in.waiting ? QString::number(*in.waiting) : QString("?");
    v.cloud_text = QString::fromUtf8("云端: 送达 %1 · 待发 %2 · %3")
                       .arg(clockText(in.cloud.relayDeliveredAt), waiting, webText(in.cloud));
    if (in.diskFull) v.cloud_text += QString::fromUtf8(" · 磁盘已满");
    v.normal_text = QString::fromUtf8("正常 %1").arg(in.normal);
    v.alarm_text = QString::fromUtf8("报警 %1").arg(in.alarm);
    v.offline_text = QString::fromUtf8("离线 %1").arg(in.offline);

    if (v.gateway != Gateway::Ok || in.diskFull)
        v.level = Level::Red;
    else if (!in.waiting || *in.waiting > 0 || in.offline > 0 ||
             (in.cloud.webKnown && !in.cloud.webOk))
        v.level = Level::Amber;
    else
        v.level = Level::Green;
    return v;
}

StatusStrip::StatusStrip(QWidget* parent) : QWidget(parent) {
    setObjectName("status_strip");
    setAttribute(Qt::WA_StyledBackground, true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 2, 6, 2);
    row->setSpacing(2);
    gateway_ = new QLabel(this);
    cloud_ = new QLabel(this);
    tanks_ = new QLabel(QString::fromUtf8("储罐:"), this);
    normal_ = new QPushButton(this);
    alarm_ = new QPushButton(this);
    offline_ = new QPushButton(this);
    sound_ = new QPushButton(this);
    for (QPushButton* b : {normal_, alarm_, offline_, sound_}) {
        b->setCursor(Qt::PointingHandCursor);
        b->setFlat(true);
        b->setAutoDefault(false);
    }
    normal_->setToolTip(QString::fromUtf8("打开储罐列表"));
    alarm_->setToolTip(normal_->toolTip());
    offline_->setToolTip(normal_->toolTip());
    row->addWidget(gateway_);
    row->addSpacing(10);
    row->addWidget(cloud_);
    row->addSpacing(10);
    row->addWidget(tanks_);
    row->addWidget(normal_);
    row->addWidget(alarm_);
    row->addWidget(offline_);
    row->addSpacing(10);
    row->addWidget(sound_);
    for (QPushButton* b : {normal_, alarm_, offline_})
        connect(b, &QPushButton::clicked, this, [this] { emit openTankList(); });
    connect(sound_, &QPushButton::clicked, this,
            [this] { emit soundToggled(!sound_->property("on").toBool()); });
    show_sound(true);
}

void StatusStrip::show_view(const View& v) {
    if (!shownOnce_ || v.level != view_.level)
        setStyleSheet(QString::fromLatin1(levelStyle(v.level)));
    if (!shownOnce_ || v.gateway_text != view_.gateway_text) gateway_->setText(v.gateway_text);
    if (!shownOnce_ || v.cloud_text != view_.cloud_text) cloud_->setText(v.cloud_text);
    if (!shownOnce_ || v.normal_text != view_.normal_text) normal_->setText(v.normal_text);
    if (!shownOnce_ || v.alarm_text != view_.alarm_text) alarm_->setText(v.alarm_text);
    if (!shownOnce_ || v.offline_text != view_.offline_text) offline_->setText(v.offline_text);
    view_ = v;
    shownOnce_ = true;
}

void StatusStrip::show_sound(bool on) {
    sound_->setProperty("on", on);
    sound_->setText(on ? QString::fromUtf8("声音 开") : QString::fromUtf8("声音 关"));
    sound_->setToolTip(on ? QString::fromUtf8("报警声音已打开,点击关闭")
                          : QString::fromUtf8("报警声音已关闭,点击打开"));
}

}  // namespace ostrel

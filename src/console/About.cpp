#include "console/About.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>

#include "console/Main.h"
#include "core/Config.h"
#include "core/ErrorLog.h"

namespace ostrel {

namespace {

const char* const kDialogStyle =
    "#about_dialog{background:#ffffff;border:1px solid #0c1324;}"
    "#about_dialog QWidget{font-family:'Microsoft YaHei','Arial Regular';font-size:14px;}"
    "#about_title{border:none;border-bottom:1px solid #cccccc;}"
    "#about_close{border:none;background:transparent;}"
    "#about_page_list{border:none;border-right:1px solid #cccccc;outline:0;}"
    "#about_page_list::item{height:40px;}"
    "#about_page_list::item:selected,#about_page_list::item:selected:!active{"
    "color:white;background:#1bb8ce;}"
    "#about_check_button{color:white;background:#1bb8ce;border:none;border-radius:5px;"
    "padding:4px 10px;}"
    "#about_mode_choice{border:1px solid #1bb8ce;border-radius:5px;padding:2px 6px;}";

// Reads a key that the dialog cannot do without.
std::string requiredText(const Config& config, const char* section, const char* key) {
    std::lock_guard<std::recursive_mutex> lock(Config::lock());
    std::optional<std::string> v = config.text(section, key);
    if (!v)
        throw std::runtime_error(std::string("configuration key ") + section + "/" + key +
                                 " is missing");
    return *v;
}

long long requiredInteger(const Config& config, const char* section, const char* key) {
    std::lock_guard<std::recursive_mutex> lock(Config::lock());
    if (!config.hasKey(section, key))
        throw std::runtime_error(std::string("configuration key ") + section + "/" + key +
                                 " is missing");
    std::optional<long long> v = config.integer(section, key);
    if (!v)
        throw std::runtime_error(
            std::string("configuration key ") + section + "/" + key +
            " is not a whole number: " + config.text(section, key).value_or(std::string()));
    return *v;
}

}  // namespace

About::About(Main* main) : QDialog(main) {
    setObjectName(QStringLiteral("about_dialog"));
    AppContext& ctx = AppContext::instance();
    if (main) {
        config_ = &main->config();
        que_ = &main->que();
        base_dir_ = main->base_dir();
    } else {
        config_ = ctx.config;
        que_ = ctx.commandQueue;
        base_dir_ = QString::fromStdString(ctx.baseDir);
    }
    check_timer_ = new QTimer(this);
    check_timer_->setSingleShot(true);
    connect(check_timer_, &QTimer::timeout, this, &About::checkPoll);
    mode_timer_ = new QTimer(this);
    mode_timer_->setSingleShot(true);
    connect(mode_timer_, &QTimer::timeout, this, &About::modePoll);
    setModal(true);
    buildWindow();
}

About::~About() = default;

void About::setPollIntervals(int checkMillis, int modeMillis) {
    check_interval_ = checkMillis;
    mode_interval_ = modeMillis;
}

void About::done(int result) {
    check_timer_->stop();
    mode_timer_->stop();
    QDialog::done(result);
}

void About::buildWindow() {
    // The frame and the version page belong together: a failure in either
    // leaves the dialog without content, and Esc still closes it.
    if (!config_ || !que_) {
        OSTREL_ERROR("no configuration or command queue");
        return;
    }
    auto* content = new QWidget(this);
    try {
        setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
        setFixedSize(600, 500);
        setAttribute(Qt::WA_StyledBackground, true);
        setStyleSheet(QString::fromLatin1(kDialogStyle));

        auto* grid = new QGridLayout(content);
        grid->setContentsMargins(1, 1, 1, 1);
        grid->setSpacing(0);
        for (int c = 0; c < 12; ++c) grid->setColumnStretch(c, 1);

        auto* title = new QWidget(content);
        title->setObjectName(QStringLiteral("about_title"));
        title->setAttribute(Qt::WA_StyledBackground, true);
        title->setFixedHeight(40);
        auto* titleRow = new QHBoxLayout(title);
        titleRow->setContentsMargins(0, 0, 10, 0);
        titleRow->addSpacing(120);
        auto* titleText = new QLabel(QStringLiteral("关于系统"), title);
        titleText->setAlignment(Qt::AlignCenter);
        titleRow->addWidget(titleText, 1);
        auto* close = new QPushButton(title);
        close->setObjectName(QStringLiteral("about_close"));
        close->setFixedSize(20, 20);
        close->setIcon(QIcon(base_dir_ + QStringLiteral("/static/image/close.png")));
        close->setIconSize(QSize(20, 20));
        close->setCursor(Qt::PointingHandCursor);
        connect(close, &QPushButton::clicked, this, &QDialog::accept);
        titleRow->addWidget(close);
        grid->addWidget(title, 0, 0, 1, 12);

        page_list_ = new QListWidget(content);
        page_list_->setObjectName(QStringLiteral("about_page_list"));
        page_list_->setFocusPolicy(Qt::NoFocus);
        for (const QString& name : {QStringLiteral("版本号"), QStringLiteral("网关设置")}) {
            auto* item = new QListWidgetItem(name, page_list_);
            item->setSizeHint(QSize(0, 40));
            item->setTextAlignment(Qt::AlignCenter);
        }
        grid->addWidget(page_list_, 1, 0, 10, 2);

        stack_ = new QStackedWidget(content);
        stack_->addWidget(versionPage());
        stack_->addWidget(gatewayPage());
        grid->addWidget(stack_, 1, 2, 10, 10);
        for (int r = 1; r <= 10; ++r) grid->setRowStretch(r, 1);

        connect(page_list_, &QListWidget::currentRowChanged, stack_,
                &QStackedWidget::setCurrentIndex);
        page_list_->setCurrentRow(0);

        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(content);
    } catch (...) {
        OSTREL_LOG_CAUGHT();
        delete content;
        page_list_ = nullptr;
        stack_ = nullptr;
        check_button_ = nullptr;
        check_status_ = nullptr;
        mode_choice_ = nullptr;
        mode_status_ = nullptr;
    }
}

QWidget* About::versionPage() {
    const QString version = QString::fromStdString(requiredText(*config_, "DEFAULT", "version"));
    const QString lora = QString::fromStdString(requiredText(*config_, "DEFAULT", "lora_version"));

    auto* page = new QWidget;
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(20, 20, 20, 0);
    col->addStretch(1);
    auto* logo = new QLabel(page);
    logo->setObjectName(QStringLiteral("about_logo"));
    logo->setPixmap(QPixmap(base_dir_ + QStringLiteral("/static/image/logo_info.png")));
    logo->setAlignment(Qt::AlignCenter);
    col->addWidget(logo);
    auto* versionLabel = new QLabel(QStringLiteral("版本号   ") + version, page);
    versionLabel->setObjectName(QStringLiteral("about_version"));
    versionLabel->setAlignment(Qt::AlignCenter);
    col->addWidget(versionLabel);
    auto* loraLabel = new QLabel(QStringLiteral("Lora   ") + lora, page);
    loraLabel->setObjectName(QStringLiteral("about_lora_version"));
    loraLabel->setAlignment(Qt::AlignCenter);
    col->addWidget(loraLabel);
    auto* rights = new QLabel(QStringLiteral("Copyright © Ostrel-Cloud. 保留所有权利。"), page);
    rights->setObjectName(QStringLiteral("about_rights"));
    rights->setAlignment(Qt::AlignCenter);
    rights->setStyleSheet(QStringLiteral("color:#888888;"));
    col->addWidget(rights);
    col->addSpacing(200);
    return page;
}

QWidget* About::gatewayPage() {
    auto* page = new QWidget;
    try {
        const long long stored = requiredInteger(*config_, "DATA", "mode");
        mode_ = (stored == 1) ? 1 : 0;

        auto* grid = new QGridLayout(page);
        grid->setContentsMargins(10, 20, 10, 10);
        for (int c = 0; c < 12; ++c) grid->setColumnStretch(c, 1);

        auto* checkText = new QLabel(QStringLiteral("网关自检"), page);
        grid->addWidget(checkText, 0, 2, 2, 3);
        check_button_ = new QPushButton(QStringLiteral("检测"), page);
        check_button_->setObjectName(QStringLiteral("about_check_button"));
        check_button_->setCursor(Qt::PointingHandCursor);
        connect(check_button_, &QPushButton::clicked, this, &About::checkGateway);
        grid->addWidget(check_button_, 0, 5, 2, 3);
        check_status_ = new QLabel(page);
        check_status_->setObjectName(QStringLiteral("about_check_status"));
        grid->addWidget(check_status_, 0, 8, 2, 4);

        auto* modeText = new QLabel(QStringLiteral("模式"), page);
        grid->addWidget(modeText, 2, 2, 2, 3);
        mode_choice_ = new QComboBox(page);
        mode_choice_->setObjectName(QStringLiteral("about_mode_choice"));
        mode_choice_->addItem(QStringLiteral("工作模式"));
        mode_choice_->addItem(QStringLiteral("测试模式"));
        mode_choice_->setCurrentIndex(mode_);
        // Connected after the initial choice, so building sends no command.
        connect(mode_choice_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                &About::modeChanged);
        grid->addWidget(mode_choice_, 2, 5, 2, 3);
        mode_status_ = new QLabel(page);
        mode_status_->setObjectName(QStringLiteral("about_mode_status"));
        grid->addWidget(mode_status_, 2, 8, 2, 4);

        grid->addWidget(new QLabel(page), 4, 8, 8, 4);
        for (int r = 0; r < 12; ++r) grid->setRowStretch(r, 1);
    } catch (...) {
        OSTREL_LOG_CAUGHT();
        delete page;
        page = new QWidget;
        check_button_ = nullptr;
        check_status_ = nullptr;
        mode_choice_ = nullptr;
        mode_status_ = nullptr;
    }
    return page;
}

QString About::checkResultText(long long result) {
    switch (result) {
        case 0:
            return QStringLiteral("无故障");
        case 1:
            return QStringLiteral("GPS故障");
        case 2:
            return QStringLiteral("LoRa故障");
        case 3:
            return QStringLiteral("GPS和LoRa故障");
        case 4:
            return QStringLiteral("无响应");
        default:
            return QStringLiteral("未知结果") + QString::number(result);
    }
}

void About::checkGateway() {
    try {
        if (!check_button_) return;
        const QString text = check_button_->text();
        if (text != QStringLiteral("检测") && text != QStringLiteral("重新检测")) return;
        check_button_->setText(QStringLiteral("正在检测"));
        check_status_->clear();
        que_->put(Record{{"alarm", 2}});
        check_polls_ = 0;
        check_timer_->start(check_interval_);
    } catch (...) {
        OSTREL_LOG_CAUGHT();
    }
}

void About::checkPoll() {
    try {
        ++check_polls_;
        std::lock_guard<std::recursive_mutex> lock(Config::lock());
        const long long result = requiredInteger(*config_, "DATA", "lora_check_result");
        if (result == -1) {
            if (check_polls_ >= CHECK_POLLS) {
                check_button_->setText(QStringLiteral("重新检测"));
                check_status_->setText(QStringLiteral("超时无响应"));
            } else {
                check_timer_->start(check_interval_);
            }
            return;
        }
        check_status_->setText(checkResultText(result));
        std::string error;
        const bool saved = config_->setAndSave("DATA", "lora_check_result", Value("-1"), &error);
        check_button_->setText(QStringLiteral("重新检测"));
        if (!saved) OSTREL_ERROR("lora_check_result not written back: " + error);
    } catch (...) {
        OSTREL_LOG_CAUGHT();
    }
}

void About::modeChanged(int index) {
    try {
        if (!mode_status_ || index < 0) return;
        const long long current = requiredInteger(*config_, "DATA", "mode");
        if (current == index) return;
        mode_status_->setText(QStringLiteral("正在打开"));
        que_->put(Record{{"alarm", index == 0 ? 3 : 4}});
        mode_polls_ = 0;
        mode_timer_->start(mode_interval_);
    } catch (...) {
        OSTREL_LOG_CAUGHT();
    }
}

void About::modePoll() {
    try {
        ++mode_polls_;
        const long long current = requiredInteger(*config_, "DATA", "mode");
        if ((current == 0 || current == 1) && current != mode_) {
            mode_ = static_cast<int>(current);
            mode_status_->setText(mode_ == 0 ? QStringLiteral("工作模式已打开")
                                             : QStringLiteral("测试模式已打开"));
            return;
        }
        if (mode_polls_ < MODE_POLLS) {
            mode_timer_->start(mode_interval_);
            return;
        }
        mode_status_->setText(QStringLiteral("打开超时,请重试"));
        // A change like any other: when the gateway is not in the restored mode
        // either, this queues the restored mode and polls again.
        mode_choice_->setCurrentIndex(mode_);
    } catch (...) {
        OSTREL_LOG_CAUGHT();
    }
}

}  // namespace ostrel

#include "console/SheetExport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QProgressDialog>
#include <QSaveFile>

#include <memory>

#include "export/XlsWriter.h"
#include "core/Clock.h"
#include "core/ErrorLog.h"
#include "platform/DesktopFolder.h"

namespace ostrel {

QString SheetExport::fileName(long long epochSeconds) {
    return QDateTime::fromSecsSinceEpoch(epochSeconds).toString(QStringLiteral("yyyyMMddHHmmss")) +
           QStringLiteral(".xls");
}

std::optional<QString> SheetExport::toDesktop(const QStringList& header, size_t rowCount,
                                              const RowSource& row, QWidget* parent) {
    try {
        if (!DesktopFolder::exists()) {
            OSTREL_ERROR("export failed: the Desktop folder " + DesktopFolder::path() + " does not exist");
            return std::nullopt;
        }
        const QString name = fileName(Clock::instance().nowSeconds());
        const QString target = QString::fromStdString(DesktopFolder::path()) + QLatin1Char('/') + name;

        std::unique_ptr<QProgressDialog> progress;
        if (rowCount > kProgressRows) {
            progress = std::make_unique<QProgressDialog>(QStringLiteral("正在导出数据..."),
                                                         QStringLiteral("取消"), 0,
                                                         static_cast<int>(rowCount), parent);
            progress->setWindowTitle(QStringLiteral("导出数据"));
            progress->setWindowModality(Qt::WindowModal);
            progress->setMinimumDuration(500);
            progress->setAutoClose(false);
            progress->setAutoReset(false);
        }
        auto cancelled = [&progress] {
            if (!progress || !progress->wasCanceled()) return false;
            ErrorLog::infoLog("export cancelled by the operator; no file written");
            return true;
        };

        XlsWriter writer(header);
        for (size_t i = 0; i < rowCount; ++i) {
            if (progress && i % 256 == 0) {
                progress->setValue(static_cast<int>(i));
                // Timers and window messages keep running before the dialog shows;
                // once shown, setValue itself lets the cancel button through.
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                if (cancelled()) return std::nullopt;
            }
            writer.addRow(row(i));
        }
        if (progress) {
            progress->setLabelText(QStringLiteral("正在写入文件..."));
            progress->setValue(static_cast<int>(rowCount));
            if (cancelled()) return std::nullopt;
        }

        // Written under a temporary name and renamed into place only when complete.
        QSaveFile file(target);
        if (!file.open(QIODevice::WriteOnly)) {
            OSTREL_ERROR("export failed: " + target.toStdString() + " cannot be written: " +
                         file.errorString().toStdString());
            return std::nullopt;
        }
        std::string error;
        if (!writer.save(file, &error)) {
            file.cancelWriting();
            OSTREL_ERROR("export failed: " + error);
            return std::nullopt;
        }
        if (!file.commit()) {
            OSTREL_ERROR("export failed: " + target.toStdString() + " cannot be replaced: " +
                         file.errorString().toStdString());
            return std::nullopt;
        }
        return name;
    } catch (...) {
        OSTREL_ERROR("export failed: " + ErrorLog::describe(std::current_exception()));
        return std::nullopt;
    }
}

}  // namespace ostrel

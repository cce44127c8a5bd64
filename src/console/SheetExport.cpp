#include "console/SheetExport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QMessageBox>
#include <QProgressDialog>
#include <QSaveFile>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "console/ModalRunner.h"
#include "core/Clock.h"
#include "core/ErrorLog.h"
#include "platform/DesktopFolder.h"

namespace ostrel {

QString SheetExport::fileName(long long epochSeconds) {
    return QDateTime::fromSecsSinceEpoch(epochSeconds).toString(QStringLiteral("yyyyMMddHHmmss")) +
           QStringLiteral(".xls");
}

void SheetExport::showFailure(QWidget* parent, const QString& reason) {
    try {
        QMessageBox box(parent);
        box.setWindowTitle(QStringLiteral("导出数据"));
        box.setIcon(QMessageBox::Warning);
        box.setText(QStringLiteral("导出失败, 文件未保存: ") + reason);
        box.addButton(QStringLiteral("确定"), QMessageBox::YesRole);
        ModalRunner::run(box);
    } catch (...) {
        OSTREL_LOG_CAUGHT("export failure box failed");
    }
}

std::optional<QString> SheetExport::toDesktop(const QStringList& header, size_t rowCount,
                                              const RowSource& row, QWidget* parent) {
    return toDesktop(header, rowCount, CellSource([&row](size_t i) {
                         const QStringList texts = row(i);
                         return std::vector<XlsCell>(texts.begin(), texts.end());
                     }),
                     parent);
}

std::optional<QString> SheetExport::toDesktop(const QStringList& header, size_t rowCount,
                                              const CellSource& row, QWidget* parent) {
    // Logs the failure and shows it; the operator reads the reason in Chinese.
    auto failed = [parent](const std::string& logText,
                           const QString& shown) -> std::optional<QString> {
        OSTREL_ERROR("export failed: " + logText);
        showFailure(parent, shown);
        return std::nullopt;
    };
    try {
        std::string why;
        if (!DesktopFolder::ensure(&why))
            return failed(why, QStringLiteral("桌面文件夹 %1 无法创建")
                                   .arg(QString::fromStdString(DesktopFolder::path())));
        const QString name = fileName(Clock::instance().nowSeconds());
        const QString target =
            QString::fromStdString(DesktopFolder::path()) + QLatin1Char('/') + name;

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
            writer.addCells(row(i));
        }
        if (progress) {
            progress->setLabelText(QStringLiteral("正在写入文件..."));
            progress->setValue(static_cast<int>(rowCount));
            if (cancelled()) return std::nullopt;
        }

        // Written under a temporary name and renamed into place only when complete.
        const QString cannotWrite = QStringLiteral("文件 %1 无法写入").arg(target);
        QSaveFile file(target);
        if (!file.open(QIODevice::WriteOnly))
            return failed(
                target.toStdString() + " cannot be written: " + file.errorString().toStdString(),
                cannotWrite);
        std::string error;
        if (!writer.save(file, &error)) {
            file.cancelWriting();
            return failed(error, cannotWrite);
        }
        if (!file.commit())
            return failed(
                target.toStdString() + " cannot be replaced: " + file.errorString().toStdString(),
                cannotWrite);
        return name;
    } catch (...) {
        return failed(ErrorLog::describe(std::current_exception()), QStringLiteral("内部错误"));
    }
}

namespace {

std::atomic<bool> g_exporting{false};

using Batch = std::vector<std::vector<XlsCell>>;

// Rows on their way from the reading thread to the writing one, a few batches
// at most, so the read never runs far ahead of the file.
class BatchQueue {
public:
    static constexpr size_t kBatchRows = 512;
    static constexpr size_t kMaxBatches = 8;

    explicit BatchQueue(const std::atomic<bool>& stop) : stop_(stop) {}
    // False once the export stops.
    bool push(Batch&& batch) {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [&] { return q_.size() < kMaxBatches || stop_; });
        if (stop_) return false;
        q_.push_back(std::move(batch));
        cv_.notify_all();
        return true;
    }
    // False once the reader closed the queue and it is empty, or the export stops.
    bool pop(Batch& batch) {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [&] { return !q_.empty() || closed_ || stop_; });
        if (q_.empty() || stop_) return false;
        batch = std::move(q_.front());
        q_.pop_front();
        cv_.notify_all();
        return true;
    }
    void close() {
        std::lock_guard<std::mutex> lock(m_);
        closed_ = true;
        cv_.notify_all();
    }
    // After `stop` was set from outside.
    void wake() {
        std::lock_guard<std::mutex> lock(m_);
        cv_.notify_all();
    }

private:
    const std::atomic<bool>& stop_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<Batch> q_;
    bool closed_ = false;
};

// What the export's two threads and the GUI thread share.
struct ExportState {
    std::atomic<bool> cancel{false};
    std::atomic<bool> stop{false};  // cancelled, or the writer failed
    std::atomic<bool> finished{false};
    std::atomic<int64_t> total{-1};
    std::atomic<int64_t> done{0};
    bool readOk = false;  // set by the reader before it closes the queue
    std::string writeError;
    // The GUI thread's word on a saved file (0 none yet, 1 rename it into
    // place, 2 drop it); the export's thread carries it out, so that the
    // file's sync to disk never holds up the event loop.
    std::atomic<int> decision{0};
    std::atomic<bool> saved{false};
    bool committed = false;
    std::string commitError;
};

// The progress dialog of an export of `rows` rows, shown after half a second.
std::unique_ptr<QProgressDialog> exportProgress(int rows, QWidget* parent) {
    auto progress = std::make_unique<QProgressDialog>(QStringLiteral("正在导出数据..."),
                                                      QStringLiteral("取消"), 0, rows, parent);
    progress->setWindowTitle(QStringLiteral("导出数据"));
    progress->setWindowModality(Qt::WindowModal);
    progress->setMinimumDuration(500);
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    return progress;
}

// The reading thread: the rows in batches into the queue, which it closes at the end.
void readRows(const SheetExport::Producer& produce, ExportState& shared, BatchQueue& batches) {
    try {
        Batch batch;
        shared.readOk = produce([&](size_t rows) { shared.total = static_cast<int64_t>(rows); },
                                [&](const std::vector<XlsCell>& cells) {
                                    if (shared.stop.load(std::memory_order_relaxed)) return false;
                                    batch.push_back(cells);
                                    if (batch.size() < BatchQueue::kBatchRows) return true;
                                    const bool more = batches.push(std::move(batch));
                                    batch = Batch();
                                    return more;
                                });
        if (!batch.empty()) batches.push(std::move(batch));
    } catch (...) {
        OSTREL_ERROR("export read failed: " + ErrorLog::describe(std::current_exception()));
        shared.readOk = false;
    }
    batches.close();
}

// The writing thread: the queued rows into the workbook, the workbook into
// `file` once the reader is done, and, on the GUI thread's word, the file
// renamed into place (or dropped).
void writeRows(const QStringList& header, ExportState& shared, BatchQueue& batches,
               std::thread& reader, QSaveFile& file, const QString& target) {
    try {
        XlsStreamWriter writer(header);
        Batch batch;
        while (batches.pop(batch)) {
            for (const std::vector<XlsCell>& cells : batch) {
                if (!writer.addCells(cells)) break;
                shared.done.fetch_add(1, std::memory_order_relaxed);
            }
            if (!writer.error().empty()) break;
        }
        if (!writer.error().empty()) {
            shared.writeError = writer.error();
            shared.stop = true;
            batches.wake();
        }
        reader.join();
        if (shared.writeError.empty() && shared.readOk && !shared.cancel &&
            writer.save(file, &shared.writeError)) {
            shared.saved = true;
            while (shared.decision == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (shared.decision == 1) {
                shared.committed = file.commit();
                if (!shared.committed)
                    shared.commitError = target.toStdString() +
                                         " cannot be replaced: " + file.errorString().toStdString();
            }
        }
        if (!shared.committed) file.cancelWriting();
    } catch (...) {
        shared.writeError = ErrorLog::describe(std::current_exception());
        shared.stop = true;
        batches.wake();
        if (reader.joinable()) reader.join();
    }
    shared.finished = true;
}

// The GUI thread's side until the writing thread ends: it only looks at the
// export every kPollMillis, so the event loop keeps serving timers, window
// messages and the cancel button of the progress dialog.
void watchExport(ExportState& shared, BatchQueue& batches, std::thread& worker, QWidget* parent) {
    std::unique_ptr<QProgressDialog> progress;
    QEventLoop loop;
    QTimer poll;
    int looksWithDialog = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const int64_t total = shared.total;
        if (!progress && total > static_cast<int64_t>(SheetExport::kProgressRows)) {
            progress = exportProgress(static_cast<int>(total), parent);
            QObject::connect(progress.get(), &QProgressDialog::canceled, [&shared, &batches] {
                shared.cancel = true;
                shared.stop = true;
                batches.wake();
            });
        }
        if (progress) {
            ++looksWithDialog;
            progress->setValue(static_cast<int>(std::min<int64_t>(shared.done, total)));
            if (shared.done >= total) progress->setLabelText(QStringLiteral("正在写入文件..."));
        }
        // A shown dialog gets one look at the saved export before the file is
        // renamed into place, so that a cancel given meanwhile still counts.
        if (shared.saved && shared.decision == 0 && (!progress || looksWithDialog > 1))
            shared.decision = shared.cancel || (progress && progress->wasCanceled()) ? 2 : 1;
        if (shared.finished) loop.quit();
    });
    poll.start(SheetExport::kPollMillis);
    loop.exec();
    poll.stop();
    worker.join();
    if (progress && progress->wasCanceled()) shared.cancel = true;
}

}  // namespace

std::optional<QString> SheetExport::streamToDesktop(const QStringList& header,
                                                    const Producer& produce, QWidget* parent,
                                                    const QString& readFailure) {
    auto failed = [parent](const std::string& logText,
                           const QString& shown) -> std::optional<QString> {
        OSTREL_ERROR("export failed: " + logText);
        showFailure(parent, shown);
        return std::nullopt;
    };
    if (g_exporting.exchange(true)) {
        ErrorLog::infoLog("export asked for while another one runs; ignored");
        return std::nullopt;
    }
    struct Running {
        ~Running() { g_exporting = false; }
    } running;
    try {
        std::string why;
        if (!DesktopFolder::ensure(&why))
            return failed(why, QStringLiteral("桌面文件夹 %1 无法创建")
                                   .arg(QString::fromStdString(DesktopFolder::path())));
        const QString name = fileName(Clock::instance().nowSeconds());
        const QString target =
            QString::fromStdString(DesktopFolder::path()) + QLatin1Char('/') + name;
        const QString cannotWrite = QStringLiteral("文件 %1 无法写入").arg(target);

        // Written under a temporary name by the export's thread and renamed into
        // place here, only when complete and not cancelled.
        QSaveFile file(target);
        if (!file.open(QIODevice::WriteOnly))
            return failed(
                target.toStdString() + " cannot be written: " + file.errorString().toStdString(),
                cannotWrite);

        ExportState shared;
        BatchQueue batches(shared.stop);
        // Two threads: one reads the rows and makes their cells, the other
        // writes them, so neither waits for the other's work.
        std::thread reader([&] { readRows(produce, shared, batches); });
        std::thread worker([&] { writeRows(header, shared, batches, reader, file, target); });
        watchExport(shared, batches, worker, parent);

        if (shared.committed) return name;
        if (shared.cancel || shared.decision == 2) {
            ErrorLog::infoLog("export cancelled by the operator; no file written");
            return std::nullopt;
        }
        if (!shared.writeError.empty()) return failed(shared.writeError, cannotWrite);
        if (!shared.readOk) return failed("the rows could not be read", readFailure);
        return failed(
            shared.commitError.empty() ? "the file was not completed" : shared.commitError,
            cannotWrite);
    } catch (...) {
        return failed(ErrorLog::describe(std::current_exception()), QStringLiteral("内部错误"));
    }
}

}  // namespace ostrel

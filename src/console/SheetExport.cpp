#include "console/SheetExport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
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
#include "platform/FileSystem.h"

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

namespace {

std::atomic<bool> g_exporting{false};

// Store rows as the reader copies them out, kept for the next fill: a row
// copied over one of the same columns reuses its key and text buffers.
struct RowBatch {
    std::vector<Record> rows;
    size_t used = 0;

    void add(const Record& row) {
        if (used < rows.size())
            rows[used] = row;
        else
            rows.push_back(row);
        ++used;
    }
    bool empty() const { return used == 0; }
    void clear() { used = 0; }
};

// Rows on their way from the reading thread to the writing one, a few batches
// at most, so the read never runs far ahead of the file. A written batch goes
// back to the reader to be filled again: the rows cost no allocation, and no
// thread frees what the other allocated.
class BatchQueue {
public:
    static constexpr size_t kBatchRows = 256;
    static constexpr size_t kMaxBatches = 8;

    explicit BatchQueue(const std::atomic<bool>& stop) : stop_(stop) {}
    // An empty batch to fill: a written one, or a new one while fewer than
    // kMaxBatches exist; nothing once the export stops.
    std::unique_ptr<RowBatch> take() {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [&] { return !free_.empty() || made_ < kMaxBatches || stop_; });
        if (stop_) return nullptr;
        if (free_.empty()) {
            ++made_;
            return std::make_unique<RowBatch>();
        }
        std::unique_ptr<RowBatch> batch = std::move(free_.back());
        free_.pop_back();
        return batch;
    }
    // False once the export stops.
    bool push(std::unique_ptr<RowBatch> batch) {
        std::lock_guard<std::mutex> lock(m_);
        if (stop_) return false;
        full_.push_back(std::move(batch));
        cv_.notify_all();
        return true;
    }
    // The next filled batch; nothing once the reader closed the queue and it
    // is empty, or the export stops.
    std::unique_ptr<RowBatch> pop() {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [&] { return !full_.empty() || closed_ || stop_; });
        if (full_.empty() || stop_) return nullptr;
        std::unique_ptr<RowBatch> batch = std::move(full_.front());
        full_.pop_front();
        return batch;
    }
    // A written batch, emptied, back to the reader.
    void giveBack(std::unique_ptr<RowBatch> batch) {
        batch->clear();
        std::lock_guard<std::mutex> lock(m_);
        free_.push_back(std::move(batch));
        cv_.notify_all();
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
    std::deque<std::unique_ptr<RowBatch>> full_;
    std::vector<std::unique_ptr<RowBatch>> free_;
    size_t made_ = 0;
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
    std::mutex decisionMutex;
    std::condition_variable decided;
    std::atomic<bool> saved{false};
    bool committed = false;
    std::string commitError;
    // Asks the GUI thread for a look at once (set before the threads start).
    std::function<void()> wake;

    void decide(int word) {
        {
            std::lock_guard<std::mutex> lock(decisionMutex);
            decision = word;
        }
        decided.notify_all();
    }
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
        std::unique_ptr<RowBatch> batch;
        shared.readOk = produce([&](size_t rows) { shared.total = static_cast<int64_t>(rows); },
                                [&](const Record& row) {
                                    if (shared.stop.load(std::memory_order_relaxed)) return false;
                                    if (!batch && !(batch = batches.take())) return false;
                                    batch->add(row);
                                    if (batch->used < BatchQueue::kBatchRows) return true;
                                    return batches.push(std::move(batch));
                                });
        if (batch && !batch->empty()) batches.push(std::move(batch));
    } catch (...) {
        OSTREL_ERROR("export read failed: " + ErrorLog::describe(std::current_exception()));
        shared.readOk = false;
    }
    batches.close();
}

// The writing thread: the queued rows' texts into the workbook, the workbook
// into `file` once the reader is done, and, on the GUI thread's word, the file
// renamed into place (or dropped).
// `add` puts a batch's rows into the workbook (false once it cannot).
using AddBatch = std::function<bool(XlsStreamWriter& writer, const RowBatch& batch)>;

void writeRows(const QStringList& header, const AddBatch& add, ExportState& shared,
               BatchQueue& batches, std::thread& reader, QSaveFile& file, const QString& target) {
    try {
        XlsStreamWriter writer(header);
        bool ok = true;
        while (ok) {
            std::unique_ptr<RowBatch> batch = batches.pop();
            if (!batch) break;
            ok = add(writer, *batch);
            shared.done.fetch_add(static_cast<int64_t>(batch->used), std::memory_order_relaxed);
            batches.giveBack(std::move(batch));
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
            shared.wake();
            std::unique_lock<std::mutex> lock(shared.decisionMutex);
            shared.decided.wait(lock, [&] { return shared.decision != 0; });
            lock.unlock();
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
    shared.wake();
}

// The GUI thread's side until the writing thread ends: it looks at the export
// every kPollMillis and whenever the writer asks for a look, so the event loop
// keeps serving timers, window messages and the cancel button of the progress
// dialog, and a saved export waits for its word no longer than one look.
class ExportWatch {
public:
    ExportWatch(ExportState& shared, BatchQueue& batches, QWidget* parent)
        : shared_(shared), batches_(batches), parent_(parent) {
        QObject::connect(&poll_, &QTimer::timeout, [this] { look(); });
    }
    // Any thread; the look runs on the GUI thread. A look asked for after
    // run() returned is dropped with the timer.
    void wake() {
        QMetaObject::invokeMethod(
            &poll_, [this] { look(); }, Qt::QueuedConnection);
    }
    void run(std::thread& worker) {
        poll_.start(SheetExport::kPollMillis);
        loop_.exec();
        poll_.stop();
        worker.join();
        over_ = true;
        if (progress_ && progress_->wasCanceled()) shared_.cancel = true;
    }

private:
    void look() {
        if (over_) return;  // a late look, run by a message box's loop afterwards
        const int64_t total = shared_.total;
        if (!progress_ && total > static_cast<int64_t>(SheetExport::kProgressRows)) {
            progress_ = exportProgress(static_cast<int>(total), parent_);
            QObject::connect(progress_.get(), &QProgressDialog::canceled, [this] {
                shared_.cancel = true;
                shared_.stop = true;
                batches_.wake();
            });
        }
        if (progress_) {
            if (!dialogAge_.isValid()) dialogAge_.start();
            progress_->setValue(static_cast<int>(std::min<int64_t>(shared_.done, total)));
            if (shared_.done >= total) progress_->setLabelText(QStringLiteral("正在写入文件..."));
        }
        // A dialog is there for a poll period of the event loop before the file
        // is renamed into place, so that a cancel given meanwhile still counts
        // (two looks alone may come back to back, with no input between them).
        if (shared_.saved && shared_.decision == 0 &&
            (!progress_ || dialogAge_.elapsed() >= SheetExport::kPollMillis))
            shared_.decide(shared_.cancel || (progress_ && progress_->wasCanceled()) ? 2 : 1);
        if (shared_.finished) loop_.quit();
    }

    ExportState& shared_;
    BatchQueue& batches_;
    QWidget* parent_;
    std::unique_ptr<QProgressDialog> progress_;
    QEventLoop loop_;
    QTimer poll_;
    QElapsedTimer dialogAge_;  // since the dialog was made
    bool over_ = false;
};

// streamToDesktop with the row's cells put into the workbook by `add`.
std::optional<QString> streamExport(const QStringList& header, const SheetExport::Producer& produce,
                                    const AddBatch& add, QWidget* parent,
                                    const QString& readFailure) {
    auto failed = [parent](const std::string& logText,
                           const QString& shown) -> std::optional<QString> {
        OSTREL_ERROR("export failed: " + logText);
        SheetExport::showFailure(parent, shown);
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
        const QString name = SheetExport::fileName(Clock::instance().nowSeconds());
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
        ExportWatch watch(shared, batches, parent);
        shared.wake = [&watch] { watch.wake(); };
        // Two threads: one reads the rows, the other makes their texts and
        // writes them, so neither waits for the other's work.
        std::thread reader([&] {
            platform::nameCurrentThread("exportRead");
            readRows(produce, shared, batches);
        });
        std::thread worker([&] {
            platform::nameCurrentThread("exportWrite");
            writeRows(header, add, shared, batches, reader, file, target);
        });
        watch.run(worker);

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

}  // namespace

std::optional<QString> SheetExport::streamToDesktop(const QStringList& header,
                                                    const Producer& produce, const RowCells& cells,
                                                    QWidget* parent, const QString& readFailure) {
    // A batch's texts go to the writer together, which then reads ahead of
    // its lookups.
    return streamExport(
        header, produce,
        [&cells, texts = std::vector<QStringList>()](XlsStreamWriter& writer,
                                                     const RowBatch& batch) mutable {
            texts.clear();
            for (size_t i = 0; i < batch.used; ++i) texts.push_back(cells(batch.rows[i]));
            return writer.addRows(texts.data(), texts.size());
        },
        parent, readFailure);
}

std::optional<QString> SheetExport::streamToDesktop(const QStringList& header,
                                                    const Producer& produce,
                                                    const RowTypedCells& cells, QWidget* parent,
                                                    const QString& readFailure) {
    return streamExport(
        header, produce,
        [&cells](XlsStreamWriter& writer, const RowBatch& batch) {
            bool ok = true;
            for (size_t i = 0; ok && i < batch.used; ++i)
                ok = writer.addCells(cells(batch.rows[i]));
            return ok;
        },
        parent, readFailure);
}

}  // namespace ostrel

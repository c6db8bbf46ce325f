#pragma once
#include "talvix/cardops/CardThumbnailJob.h"
#include "talvix/cardops/ThumbnailCache.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

class QLabel;
class QStatusBar;
class QTimer;

namespace platform {
class UiInvoker;
}

namespace talvix {
class CardSession;
class MLang;
}  // namespace talvix

namespace talvix::ui {

class CardView;

// The previews of the shown folder's pictures for the Thumbnails view style:
// a CardThumbnailJob run on the session's card thread (below normal
// priority) whenever that thread is free, with the visible items first.
// Each preview reaches the list model on the UI thread through the invoker
// and becomes its row's thumbnail; the window never waits for one.
//
// A card operation of the user comes first: Pause raises the job's stop
// flag, so the job ends between files (a READ in flight is cut short), and
// waits for the card thread; Resume lets the job go on with what is left.
// A new folder shown replaces the queue.
class ThumbnailLoader : public QObject {
    Q_OBJECT
public:
    // `cacheFolder` empty: no cache on disk.
    ThumbnailLoader(CardSession& session, CardView& view, const MLang& lang, const platform::UiInvoker& invoker,
                    const std::string& cacheFolder = ThumbnailCache::DefaultFolder(), QObject* parent = nullptr);
    ~ThumbnailLoader() override;

    // Puts the note of the previews still to come in `bar`.
    void AddStatusNote(QStatusBar* bar);
    // On while the list shows the Thumbnails style: only then is the card read.
    void SetActive(bool active);
    bool active() const { return active_; }

    // Stops the job between files and returns once the card thread is free;
    // nothing is started again until as many Resume calls.
    void Pause();
    void Resume();

    // Previews still to come for the shown folder.
    int pending() const { return pending_; }
    // True while the job is on the card thread.
    bool running() const { return running_; }
    // What the job read and found in its last run (for tests and the note).
    const CardThumbnailJob& job() const { return *job_; }

signals:
    // A row's preview was set (`path`: the card path, UTF-8).
    void thumbnailShown(const QString& path);
    // The count of previews still to come changed.
    void pendingChanged(int count);

private:
    // The shown folder's files replace the queue.
    void FolderShown();
    // The visible rows go to the front of the queue.
    void PreferVisible();
    // Starts the job when there is work, the view wants it and the card
    // thread is free; otherwise tries again later while the thread is busy.
    void Kick();
    void Finished(CardThumbnailJob::Result result);
    void Delivered(const std::string& path, const QImage& image);
    void SetPending(int count);

    CardSession& session_;
    CardView& view_;
    const MLang& lang_;
    const platform::UiInvoker& invoker_;
    ThumbnailCache cache_;
    std::atomic<bool> stop_{false};
    std::unique_ptr<CardThumbnailJob> job_;
    // Lives as long as the loader: calls posted from the card thread look at it.
    std::shared_ptr<int> alive_;
    QTimer* retry_ = nullptr;
    QTimer* visible_ = nullptr;
    QPointer<QLabel> note_;

    bool active_ = false;
    bool running_ = false;
    bool failed_ = false;  // the link failed: nothing more until the next folder
    int paused_ = 0;
    int pending_ = 0;
    std::string folder_;             // the shown folder's card path (CP932)
    std::set<std::string> waiting_;  // its pictures whose previews are still to come
};

}  // namespace talvix::ui

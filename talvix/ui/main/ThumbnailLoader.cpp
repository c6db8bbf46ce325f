#include "talvix/ui/main/ThumbnailLoader.h"

#include "platform/Cp932.h"
#include "platform/qt/UiInvoker.h"
#include "talvix/cardops/CardFolders.h"
#include "talvix/cardops/CardSession.h"
#include "talvix/settings/MLang.h"
#include "talvix/ui/main/CardListModel.h"
#include "talvix/ui/main/CardSortProxy.h"
#include "talvix/ui/main/CardView.h"

#include <QIcon>
#include <QLabel>
#include <QListView>
#include <QPixmap>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <string>
#include <vector>

namespace talvix::ui {

namespace {

// How often a start is tried again while another operation holds the card thread.
constexpr int kRetryMs = 200;

// The preview upright and at most `side` pixels on its longer side.
QImage UprightImage(const Thumbnail& thumb, int side)
{
    imaging::Rgb32Image up;
    if (!thumb.Found() || !CardThumbnailFetcher::Upright(thumb, up) || up.Empty())
        return {};
    QImage image(up.width, up.height, QImage::Format_RGB32);
    for (int32_t y = 0; y < up.height; ++y)
        std::copy(up.Row(y), up.Row(y) + up.width, reinterpret_cast<uint32_t*>(image.scanLine(y)));
    if (image.width() > side || image.height() > side)
        image = image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

// A digest of a folder's listing (every entry's name, size and time, in
// name order), never 0. A card without a label is told apart from another
// by it: two such cards share cached previews only when the whole folder
// lists the same.
uint64_t ListingDigest(const CardListModel& list)
{
    std::vector<std::string> lines;
    for (int row = 0; row < list.rowCount(); ++row) {
        const platform::FindData* e = list.Entry(row);
        if (e == nullptr)
            continue;
        std::string line = e->cFileName;
        line += '\0';
        line += std::to_string(e->nFileSizeLow) + '\0' + std::to_string(e->ftLastWriteTime.ticks);
        lines.push_back(std::move(line));
    }
    std::sort(lines.begin(), lines.end());
    uint64_t hash = 14695981039346656037ull;
    for (const std::string& line : lines)
        for (const char c : line + '\n') {
            hash ^= static_cast<unsigned char>(c);
            hash *= 1099511628211ull;
        }
    return hash == 0 ? 1 : hash;
}

}  // namespace

ThumbnailLoader::ThumbnailLoader(CardSession& session, CardView& view, const MLang& lang,
                                 const platform::UiInvoker& invoker, const std::string& cacheFolder, QObject* parent)
    : QObject(parent), session_(session), view_(view), lang_(lang), invoker_(invoker), cache_(cacheFolder),
      job_(std::make_unique<CardThumbnailJob>(session, stop_, cacheFolder.empty() ? nullptr : &cache_)),
      alive_(std::make_shared<int>(0))
{
    std::weak_ptr<int> alive = alive_;
    job_->deliver = [this, alive](const CardThumbnailJob::Entry& entry, const Thumbnail& thumb, bool) {
        // Decoded here, on the card thread; the model takes it on the UI thread.
        const QImage image = UprightImage(thumb, CardView::kThumbnailSide);
        invoker_.Post([this, alive, path = entry.path, image] {
            if (alive.lock())
                Delivered(path, image);
        });
    };
    retry_ = new QTimer(this);
    retry_->setSingleShot(true);
    retry_->setInterval(kRetryMs);
    connect(retry_, &QTimer::timeout, this, &ThumbnailLoader::Kick);
    // Scrolling settles before the queue is reordered.
    visible_ = new QTimer(this);
    visible_->setSingleShot(true);
    visible_->setInterval(0);
    connect(visible_, &QTimer::timeout, this, &ThumbnailLoader::PreferVisible);

    CardListModel* list = view_.listModel();
    connect(list, &QAbstractItemModel::modelReset, this, &ThumbnailLoader::FolderShown);
    QListView* icons = view_.iconView();
    const auto startVisible = [this] { visible_->start(); };
    connect(icons->verticalScrollBar(), &QScrollBar::valueChanged, this, startVisible);
    connect(icons->horizontalScrollBar(), &QScrollBar::valueChanged, this, startVisible);
    connect(view_.sortedList(), &QAbstractItemModel::layoutChanged, this, startVisible);
}

ThumbnailLoader::~ThumbnailLoader()
{
    stop_ = true;
    job_->Cancel();
    session_.thread.WaitDone();
    alive_.reset();
}

void ThumbnailLoader::AddStatusNote(QStatusBar* bar)
{
    note_ = new QLabel(bar);
    note_->setObjectName(QStringLiteral("lbThumbnails"));
    note_->hide();
    bar->addPermanentWidget(note_);
}

void ThumbnailLoader::SetActive(bool active)
{
    if (active == active_)
        return;
    active_ = active;
    view_.listModel()->SetThumbnailsShown(active);
    if (active) {
        // The previews of the shown folder are asked for now.
        FolderShown();
    } else {
        stop_ = true;
        job_->Cancel();
        waiting_.clear();
        SetPending(0);
    }
}

void ThumbnailLoader::Pause()
{
    // Counted first: events run during the wait must not start the job again.
    ++paused_;
    stop_ = true;
    retry_->stop();
    session_.thread.WaitDone();
}

void ThumbnailLoader::Resume()
{
    if (paused_ == 0 || --paused_ != 0)
        return;
    // Started from the event loop: whoever resumed reads the session's
    // outcome of its operation first.
    QTimer::singleShot(0, this, &ThumbnailLoader::Kick);
}

void ThumbnailLoader::FolderShown()
{
    job_->Cancel();
    waiting_.clear();
    failed_ = false;
    const CardListModel* list = view_.listModel();
    const CardFolder* record = list->shownRecord();
    if (!active_ || record == nullptr) {
        SetPending(0);
        return;
    }
    folder_ = record->RelativePath();
    const uint64_t listing = session_.volumeLabel.empty() ? ListingDigest(*list) : 0;
    std::vector<CardThumbnailJob::Entry> entries;
    for (int row = 0; row < list->rowCount(); ++row) {
        const platform::FindData* e = list->Entry(row);
        if (e == nullptr || e->IsDirectory() || !CardThumbnailFetcher::IsJpegName(e->cFileName))
            continue;
        entries.push_back({folder_ + "\\" + e->cFileName, e->nFileSizeLow, e->ftLastWriteTime.ticks, listing});
        waiting_.insert(entries.back().path);
    }
    SetPending(static_cast<int>(waiting_.size()));
    job_->SetEntries(std::move(entries));
    visible_->start();
    Kick();
}

void ThumbnailLoader::PreferVisible()
{
    if (!active_ || job_->Pending() == 0)
        return;
    QListView* icons = view_.iconView();
    const QRect area = icons->viewport()->rect();
    const CardSortProxy* sorted = view_.sortedList();
    const CardListModel* list = view_.listModel();
    std::vector<std::string> paths;
    for (int r = 0; r < sorted->rowCount(); ++r) {
        const QModelIndex index = sorted->index(r, 0);
        if (!icons->visualRect(index).intersects(area))
            continue;
        const platform::FindData* e = list->Entry(view_.SourceRow(index));
        if (e != nullptr && !e->IsDirectory())
            paths.push_back(folder_ + "\\" + e->cFileName);
    }
    job_->Prefer(paths);
}

void ThumbnailLoader::Kick()
{
    if (!active_ || paused_ != 0 || running_ || failed_ || job_->Pending() == 0)
        return;
    if (session_.thread.Running()) {
        // Another operation (a delete) still works on the card.
        retry_->start();
        return;
    }
    running_ = true;
    stop_ = false;
    std::weak_ptr<int> alive = alive_;
    const bool started = session_.Start(
        [this, alive] {
            // The previews are no operation of the user's: the outcome of
            // the last one stays what the session says.
            const CardResult before = session_.Result();
            const CardThumbnailJob::Result result = job_->Run();
            session_.SetResult(before);
            invoker_.Post([this, alive, result] {
                if (alive.lock())
                    Finished(result);
            });
        },
        CardThread::Priority::BelowNormal);
    if (!started) {
        running_ = false;
        failed_ = true;
    }
}

void ThumbnailLoader::Finished(CardThumbnailJob::Result result)
{
    running_ = false;
    // A link that failed is not asked again for this folder; the user's
    // next operation tells what is wrong.
    if (result == CardThumbnailJob::Result::Failed)
        failed_ = true;
    if (result != CardThumbnailJob::Result::Stopped || paused_ == 0)
        Kick();
}

void ThumbnailLoader::Delivered(const std::string& path, const QImage& image)
{
    // A file of a folder shown before is no longer waited for.
    if (waiting_.erase(path) == 0)
        return;
    SetPending(static_cast<int>(waiting_.size()));
    if (image.isNull())
        return;
    CardListModel* list = view_.listModel();
    const size_t slash = path.rfind('\\');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    for (int row = 0; row < list->rowCount(); ++row) {
        if (list->Name(row) != name || folder_ + "\\" + name != path)
            continue;
        list->SetThumbnail(row, QIcon(QPixmap::fromImage(image)));
        emit thumbnailShown(QString::fromStdString(platform::ToUtf8(path)));
        return;
    }
}

void ThumbnailLoader::SetPending(int count)
{
    if (count == pending_)
        return;
    pending_ = count;
    if (note_ != nullptr) {
        note_->setText(QString::number(count) + QString::fromStdString(lang_.GetText("STS_THUMB")));
        note_->setVisible(count > 0);
    }
    emit pendingChanged(count);
}

}  // namespace talvix::ui

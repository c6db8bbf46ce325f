/*
 * Help viewer: a search field above a keyword list on the left of a splitter, and a text browser
 * on the right. LoadFile reads the whole file into the HelpFile and refills the index. Typing
 * refills it with the keywords that start with the typed text. The current or activated keyword
 * shows its first topic. The browser does not follow links itself: a link's fragment is looked up
 * as a topic id.
 */
#include "talvix/ui/main/HelpWindow.h"

#include "talvix/ui/common/WidgetPlacement.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QSplitter>
#include <QTextBrowser>
#include <QTextDocumentFragment>
#include <QUrl>
#include <QVBoxLayout>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace talvix::ui {

HelpWindow::HelpWindow(QWidget* owner)
    : QWidget(owner, Qt::Window), search_(new QLineEdit), index_(new QListWidget), browser_(new QTextBrowser)
{
    setObjectName(QStringLiteral("frmHelp"));
    auto* left = new QWidget;
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    search_->setClearButtonEnabled(true);
    leftLayout->addWidget(search_);
    leftLayout->addWidget(index_);
    auto* split = new QSplitter;
    split->addWidget(left);
    split->addWidget(browser_);
    // Only the browser side grows when the splitter widens.
    split->setStretchFactor(1, 1);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(split);
    // With link following off, a click only emits anchorClicked, handled by the lambda below; a
    // fragment that is no topic id does nothing.
    browser_->setOpenLinks(false);
    resize(720, 480);

    connect(search_, &QLineEdit::textEdited, this, [this](const QString& t) { FillIndex(t); });
    connect(search_, &QLineEdit::returnPressed, this, &HelpWindow::IndexChosen);
    connect(index_, &QListWidget::itemActivated, this, &HelpWindow::IndexChosen);
    // Moving through the list shows each topic at once; FillIndex blocks this signal while it
    // rebuilds the list.
    connect(index_, &QListWidget::currentRowChanged, this, [this](int) { IndexChosen(); });
    connect(browser_, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        if (const HelpTopic* topic = file_.TopicById(url.fragment().toStdString()))
            ShowTopic(*topic);
    });
}

QString HelpWindow::PageTitle(const std::string& html)
{
    // The page's head, before the first topic: enough to hold the title.
    const QString head = QString::fromUtf8(html.substr(0, html.find("<section")));
    // Inverted greediness makes ".*" stop at the first "</title>", and DotMatchesEverything lets
    // the title span lines.
    const QRegularExpression title(QStringLiteral("<title[^>]*>(.*)</title>"),
                                   QRegularExpression::CaseInsensitiveOption |
                                       QRegularExpression::DotMatchesEverythingOption |
                                       QRegularExpression::InvertedGreedinessOption);
    const QRegularExpressionMatch match = title.match(head);
    if (!match.hasMatch())
        return QString();
    // Reading the capture as HTML decodes entities and drops tags; simplified() folds whitespace
    // runs into single blanks.
    QTextDocumentFragment text = QTextDocumentFragment::fromHtml(match.captured(1));
    return text.toPlainText().simplified();
}

bool HelpWindow::LoadFile(const std::string& path, const QString& fallbackTitle)
{
    std::string html;
    std::ifstream in(path, std::ios::binary);
    std::error_code ec;
    // is_regular_file rejects a directory or other non-file the stream may have opened; passing ec
    // keeps it from throwing.
    const bool ok = in && std::filesystem::is_regular_file(path, ec);
    if (ok) {
        std::ostringstream content;
        content << in.rdbuf();
        html = content.str();
        file_.Parse(html);
    } else {
        // An unreadable file is parsed as empty, and html stays empty, so the fallback title is
        // used.
        file_.Parse(std::string_view());
    }
    const QString title = PageTitle(html);
    setWindowTitle(title.isEmpty() ? fallbackTitle : title);
    if (!ok)
        browser_->setPlainText(QStringLiteral("%1: cannot be read").arg(QString::fromStdString(path)));
    FillIndex(QString());
    return ok;
}

void HelpWindow::FillIndex(const QString& typed)
{
    // Blocking signals keeps clear() and setCurrentRow from each showing a topic; callers run
    // IndexChosen themselves when they need it.
    const QSignalBlocker block(index_);
    index_->clear();
    for (const std::string& keyword : file_.KeywordsStartingWith(typed.toStdString()))
        index_->addItem(QString::fromStdString(keyword));
    if (index_->count() > 0)
        index_->setCurrentRow(0);
}

void HelpWindow::IndexChosen()
{
    const QListWidgetItem* item = index_->currentItem();
    if (item == nullptr)
        return;
    const auto topics = file_.TopicsForKeyword(item->text().toStdString());
    if (!topics.empty())
        ShowTopic(*topics.front());
}

void HelpWindow::ShowTopic(const HelpTopic& topic)
{
    browser_->setHtml(QString::fromStdString(topic.html));
}

void HelpWindow::ShowKeyword(const QString& keyword)
{
    search_->setText(keyword);
    FillIndex(keyword);
    IndexChosen();
    // Centring happens only once, on the first showing through here; later calls leave the window
    // where it is.
    if (!placed_ && !isVisible()) {
        placed_ = true;
        CentreOver(this, parentWidget());
    }
    show();
    raise();
    activateWindow();
    search_->setFocus();
}

}  // namespace talvix::ui

/*
 * Shows the recordings folder's path in a card, with a button that opens the folder. The path is
 * read from AppFolder when the section is built and again each time it is shown, so a changed
 * folder appears without rebuilding. openFolder creates the folder if needed and hands it to the
 * desktop, logging either failure under lcStorageSection instead of reporting it to the user.
 */
#include "StorageSection.h"

#include "Controls/PushButton.h"

#include "Controls/DesignSystem.h"
#include "Controls/FilledBox.h"
#include "Controls/StyledLabel.h"
#include "Controls/SymbolView.h"
#include "Platform/AppFolder.h"
#include "Platform/Logging.h"

#include <QDesktopServices>
#include <QDir>
#include <QHBoxLayout>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

// The category for the warnings openFolder writes.
QUILLVANE_LOGGING_CATEGORY(lcStorageSection, "preferences", "StorageSection")

StorageSection::StorageSection(QWidget *parent)
    : QWidget(parent)
{
    using namespace DesignSystem;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(24);

    auto *header = new QVBoxLayout;
    header->setSpacing(8);
    header->addWidget(
        new StyledLabel(tr("Storage"), DesignSystem::font(TextStyle::title2, QFont::DemiBold), QPalette::WindowText));
    header->addWidget(new StyledLabel(tr("Manage your transcription files and storage settings"),
                                      DesignSystem::font(TextStyle::body), QPalette::PlaceholderText));
    layout->addLayout(header);

    // The card's colour is computed from the palette, so it follows light and dark.
    auto *card = new FilledBox([](const QWidget *w) { return controlBackground(w->palette()); }, 12, this);
    card->setObjectName(QStringLiteral("recordingsCard"));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(20, 20, 20, 20);
    const int symbol = pixelSize(TextStyle::title2);
    row->addWidget(
        new SymbolView(QStringLiteral("waveform"), QSize(symbol, symbol), SymbolView::named(NamedColor::orange), card),
        0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(
        new StyledLabel(tr("Recordings Folder"), DesignSystem::font(TextStyle::headline), QPalette::WindowText, card));
    m_path =
        new StyledLabel(QString(), monospacedSystemFont(pixelSize(TextStyle::body)), QPalette::PlaceholderText, card);
    m_path->setObjectName(QStringLiteral("recordingsPath"));
    m_path->setWordWrap(true);
    // The path can be selected and copied with the mouse but not edited.
    m_path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // At most two lines; a longer path is cut after the second.
    m_path->setMaximumHeight(QFontMetrics(m_path->font())
                                 .boundingRect(QRect(0, 0, 10000, 0), Qt::TextWordWrap, QStringLiteral("A\nA"))
                                 .height());
    m_path->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    texts->addWidget(m_path);
    row->addLayout(texts, 1);
    m_open = new PushButton(tr("Open Folder"), PushButton::Look::bordered, NamedColor::blue, card);
    m_open->setObjectName(QStringLiteral("openFolderButton"));
    // Not an auto default, so Return in the window does not open the folder.
    m_open->setAutoDefault(false);
    row->addWidget(m_open, 0, Qt::AlignVCenter);
    layout->addWidget(card);
    layout->addStretch();

    // Filled here as well as in showEvent, so the label is not empty before the first show.
    m_path->setText(recordingsPath());
    connect(m_open, &QPushButton::clicked, this, [] { openFolder(); });
}

void StorageSection::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Reread on every show, so a recordings folder that changed since construction appears.
    m_path->setText(recordingsPath());
}

QString StorageSection::recordingsPath()
{
    // cleanPath removes doubled separators and "." or ".." parts before the path is shown or
    // opened.
    return QDir::cleanPath(AppFolder::recordingsPath());
}

void StorageSection::openFolder()
{
    const QString path = recordingsPath();
    // mkpath also succeeds when the folder already exists; a failure is only logged, and opening
    // is still tried.
    if (!QDir().mkpath(path))
        qCWarning(lcStorageSection) << "The recordings folder could not be created:" << path;
    // openUrl returns false when the desktop could not open the URL; the user then sees nothing,
    // and only the warning is written.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        qCWarning(lcStorageSection) << "The desktop did not open the recordings folder:" << path;
}

/*
 * Builds the updater's window: a logo beside a bold headline, a details label and a busy bar, over
 * a row holding the "Open Download Page" button and a closing button. showChecking and showResult
 * move between states by rewriting both labels, showing or hiding the bar and the page button,
 * relabelling the closing button and resizing to fit. The page button emits openPageRequested with
 * the stored address, and the window answers its own signal by opening that address in the
 * browser. isChecking reads the bar's visibility, so the bar doubles as the record of the state.
 */
#include "UpdateWindow.h"

#include "Preferences/Controls/WindowPlacement.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kLogoSize = 64;
constexpr int kWidth = 440;
} // namespace

UpdateWindow::UpdateWindow(QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_headline(new QLabel(this))
    , m_details(new QLabel(this))
    , m_progress(new QProgressBar(this))
    , m_openPage(new QPushButton(QStringLiteral("Open Download Page"), this))
    , m_close(new QPushButton(QStringLiteral("OK"), this))
{
    setWindowTitle(QStringLiteral("Software Update"));
    // Closing only hides the window, so its owner's pointer stays valid and the next check reuses
    // it.
    setAttribute(Qt::WA_DeleteOnClose, false);

    auto *logo = new QLabel(this);
    logo->setPixmap(QIcon(QStringLiteral(":/AppLogo.svg")).pixmap(kLogoSize, kLogoSize));
    logo->setAlignment(Qt::AlignTop);

    QFont bold = m_headline->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    m_headline->setFont(bold);
    m_headline->setWordWrap(true);
    // Plain text, so that a version, address or error message from the feed is never read as
    // markup.
    m_headline->setTextFormat(Qt::PlainText);
    m_details->setWordWrap(true);
    m_details->setTextFormat(Qt::PlainText);
    m_details->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A range of 0 to 0 turns the bar into a busy indicator with no percentage.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);

    auto *texts = new QVBoxLayout;
    texts->addWidget(m_headline);
    texts->addWidget(m_details);
    texts->addWidget(m_progress);
    texts->addStretch();

    auto *top = new QHBoxLayout;
    top->addWidget(logo);
    top->addSpacing(12);
    top->addLayout(texts, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_openPage);
    buttons->addWidget(m_close);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->addLayout(top);
    layout->addSpacing(12);
    layout->addLayout(buttons);

    m_close->setDefault(true);
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);
    // The address is invalid after showChecking and after every outcome but updateAvailable, so
    // then the button does nothing.
    connect(m_openPage, &QPushButton::clicked, this, [this] {
        if (m_pageUrl.isValid())
            emit openPageRequested(m_pageUrl);
    });
    // Opening goes through the window's own signal, so any other listener sees the same request.
    connect(this, &UpdateWindow::openPageRequested, this, [](const QUrl &url) { QDesktopServices::openUrl(url); });

    // The width stays 440 while adjustSize, called after each state change, lets the word-wrapped
    // labels grow in height for a long address or error.
    setFixedWidth(kWidth);
    showChecking();
}

void UpdateWindow::showChecking()
{
    // Cleared first in every state, so a link from an earlier result can't be opened from a later
    // one.
    m_pageUrl.clear();
    setText(QStringLiteral("Checking for updates…"), QStringLiteral("Looking for a newer version of Quillvane."));
    m_progress->show();
    m_openPage->hide();
    // During a check the button only closes the window; it does not stop the check.
    m_close->setText(QStringLiteral("Cancel"));
    adjustSize();
}

void UpdateWindow::showResult(const UpdateChecker::Result &result)
{
    using Outcome = UpdateChecker::Outcome;
    m_pageUrl.clear();
    m_progress->hide();
    m_openPage->hide();
    m_close->setText(QStringLiteral("OK"));
    switch (result.outcome) {
    case Outcome::upToDate:
        setText(QStringLiteral("You’re up to date!"),
                QStringLiteral("Quillvane %1 is the newest version available.").arg(result.currentVersion));
        break;
    case Outcome::updateAvailable:
        m_pageUrl = result.pageUrl;
        setText(QStringLiteral("A new version of Quillvane is available!"),
                QStringLiteral("Quillvane %1 is available — you have %2. Its page tells how to install it:\n%3")
                    .arg(result.latestVersion, result.currentVersion, result.pageUrl.toDisplayString()));
        m_openPage->show();
        m_openPage->setDefault(true);
        m_close->setText(QStringLiteral("Later"));
        break;
    case Outcome::failed:
        // The checker's own error text, followed by a hint to try again.
        setText(QStringLiteral("The update check failed."), result.error + QStringLiteral("\nPlease try again later."));
        break;
    case Outcome::notConfigured:
        setText(QStringLiteral("Update checks are not set up."),
                QStringLiteral("No update feed address is configured, so Quillvane cannot look for new versions. "
                               "You are running Quillvane %1.")
                    .arg(result.currentVersion));
        break;
    }
    adjustSize();
}

void UpdateWindow::present()
{
    // A window already on screen keeps the place the user gave it when a result arrives.
    if (!isVisible())
        WindowPlacement::centre(this);
    show();
    raise();
    activateWindow();
}

QString UpdateWindow::headline() const
{
    return m_headline->text();
}

QString UpdateWindow::details() const
{
    return m_details->text();
}

bool UpdateWindow::isChecking() const
{
    // isHidden rather than isVisible: the bar counts as shown even while the whole window is
    // hidden, so the state reads correctly before present.
    return !m_progress->isHidden();
}

void UpdateWindow::setText(const QString &headline, const QString &details)
{
    m_headline->setText(headline);
    m_details->setText(details);
}

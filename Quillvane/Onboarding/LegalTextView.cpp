/*
 * Builds the view of one legal document, keeping its bar and divider coloured from the view's own
 * palette. The constructor lays out a title bar with Done, a one-pixel divider and a scroll area.
 * The scroll area's document holds a header and then one title-and-body block per section, and
 * every label in it comes from wrappedText. applyColors runs once when construction ends and again
 * from changeEvent on each palette change, so the bar and divider follow a switch between light
 * and dark.
 */
#include "LegalTextView.h"

#include "Preferences/Controls/DesignSystem.h"
#include "Preferences/Controls/FocusRingScrollArea.h"
#include "Preferences/Controls/PushButton.h"
#include "Preferences/Controls/StyledLabel.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLocale>
#include <QVBoxLayout>

namespace {

// The platform's standard inset around bars and documents.
constexpr int kInset = DesignSystem::Spacing::medium;

// Word wrap lets a label grow taller as the scroll area narrows it, so long text breaks into lines
// instead of being cut off.
StyledLabel *wrappedText(const QString &text, const QFont &font, QPalette::ColorRole role, QWidget *parent)
{
    auto *label = new StyledLabel(text, font, role, parent);
    // Shown as written: an address in a body is text, not a link, and nothing in it is markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    return label;
}

} // namespace

LegalTextView::LegalTextView(const QString &title, QList<Section> sections, std::function<void()> dismiss,
                             QWidget *parent)
    : QWidget(parent)
    , m_title(title)
    , m_sections(std::move(sections))
    , m_dismiss(std::move(dismiss))
{
    using namespace DesignSystem;
    // The sheet that shows the view takes this as its title.
    setWindowTitle(title);
    setMinimumSize(kMinimumSize);
    setLocale(QLocale(QLocale::English));

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    m_bar = new QWidget(this);
    m_bar->setObjectName(QStringLiteral("legalBar"));
    m_bar->setAutoFillBackground(true);
    auto *bar = new QHBoxLayout(m_bar);
    bar->setContentsMargins(kInset, kInset, kInset, kInset);
    auto *barTitle =
        new StyledLabel(title, DesignSystem::font(TextStyle::title2, QFont::DemiBold), QPalette::WindowText, m_bar);
    barTitle->setObjectName(QStringLiteral("legalBarTitle"));
    bar->addWidget(barTitle, 0, Qt::AlignVCenter);
    bar->addStretch(1);
    // Borderless, and with a focus ring of its own (the style draws none on a flat button).
    m_doneButton =
        new PushButton(QStringLiteral("Done"), PushButton::Look::borderless, DesignSystem::NamedColor::blue, m_bar);
    m_doneButton->setObjectName(QStringLiteral("legalDone"));
    // Not auto-default, so in a dialog this button does not become the default that Return
    // presses.
    m_doneButton->setAutoDefault(false);
    bar->addWidget(m_doneButton, 0, Qt::AlignVCenter);
    connect(m_doneButton, &QPushButton::clicked, this, [this] {
        // The dismiss function may be empty, as it is with PrivacyPolicyView's default. Calling an
        // empty std::function throws, so Done then does nothing.
        if (m_dismiss)
            m_dismiss();
    });
    root->addWidget(m_bar);

    m_divider = new QFrame(this);
    m_divider->setFrameShape(QFrame::HLine);
    m_divider->setFrameShadow(QFrame::Plain);
    // Drawn as a plain one-pixel line in the WindowText colour that applyColors gives the divider.
    m_divider->setFixedHeight(1);
    root->addWidget(m_divider);

    m_scrollArea = new FocusRingScrollArea(this);
    m_scrollArea->setObjectName(QStringLiteral("legalDocument"));
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    // Resizable, so the document takes the viewport's width and its labels wrap at that width. The
    // vertical bar is always shown, which keeps the width unchanged as the content grows or
    // shrinks.
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *document = new QWidget(m_scrollArea);
    document->setObjectName(QStringLiteral("legalDocumentContent"));
    auto *column = new QVBoxLayout(document);
    column->setContentsMargins(kInset, kInset, kInset, kInset);
    column->setSpacing(20);

    auto *header = new QVBoxLayout;
    header->setSpacing(8);
    header->addWidget(
        wrappedText(title, DesignSystem::font(TextStyle::largeTitle, QFont::Bold), QPalette::WindowText, document));
    header->addWidget(
        wrappedText(kEffectiveDate, DesignSystem::font(TextStyle::subheadline), QPalette::PlaceholderText, document));
    header->addWidget(
        wrappedText(kLastUpdated, DesignSystem::font(TextStyle::subheadline), QPalette::PlaceholderText, document));
    column->addLayout(header);

    // std::as_const stops the range-for from detaching the implicitly shared QList. Blocks are 20
    // apart, and each title sits 8 above its body.
    for (const Section &section : std::as_const(m_sections)) {
        auto *block = new QVBoxLayout;
        block->setSpacing(8);
        StyledLabel *sectionTitle = wrappedText(section.title, DesignSystem::font(TextStyle::headline, QFont::DemiBold),
                                                QPalette::WindowText, document);
        sectionTitle->setObjectName(QStringLiteral("legalSectionTitle"));
        block->addWidget(sectionTitle);
        StyledLabel *body =
            wrappedText(section.body, DesignSystem::font(TextStyle::body), QPalette::PlaceholderText, document);
        body->setObjectName(QStringLiteral("legalSectionBody"));
        block->addWidget(body);
        column->addLayout(block);
    }
    // At least 70 of empty space after the last section (a layout puts no spacing next to a spacer).
    column->addSpacing(70);
    // The stretch takes whatever height the content leaves, so a short document stays at the top
    // of the viewport.
    column->addStretch(1);
    m_scrollArea->setWidget(document);
    // Stretch factor 1 gives the scroll area all the height the bar and divider leave.
    root->addWidget(m_scrollArea, 1);

    applyColors();
}

void LegalTextView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // m_applying skips a palette change that arrives while applyColors is still running, so it
    // cannot re-enter itself.
    if (event->type() == QEvent::PaletteChange && !m_applying)
        applyColors();
}

void LegalTextView::applyColors()
{
    // Each child's palette is copied, one role changed and the result set back, so its other roles
    // stay inherited. The new colours are derived from the view's palette.
    m_applying = true;
    QPalette bar = m_bar->palette();
    bar.setColor(QPalette::Window, DesignSystem::windowBackground(palette()));
    m_bar->setPalette(bar);
    QPalette line = m_divider->palette();
    line.setColor(QPalette::WindowText, DesignSystem::separator(palette()));
    m_divider->setPalette(line);
    m_applying = false;
}

/*
 * Builds the About preferences section from two cards: status rows that mirror the shortcut
 * manager's recording, processing, language and enhancement state, and an about card with the
 * version and two link buttons. Each listed manager signal reruns refreshStatus, which rewrites
 * every row's value and adds or removes the processing row. The link buttons open document sheets
 * through present, which keeps at most one sheet of each kind and lets a finished sheet delete
 * itself. Row colours are passed as functions of a widget, not as fixed colours.
 */
#include "AboutSection.h"

#include "Controls/DesignSystem.h"
#include "Controls/FilledBox.h"
#include "Controls/PlainButton.h"
#include "Controls/StyledLabel.h"
#include "Controls/SymbolView.h"
#include "Dictation/ShortcutManager.h"
#include "SectionDivider.h"
#include "SectionHeader.h"
#include "StatusRow.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// Returns a function, not a colour, so the named colour is resolved against whichever widget the
// row passes in.
StatusRow::ColorFor named(DesignSystem::NamedColor color)
{
    return [color](const QWidget *w) { return DesignSystem::textColor(color, DesignSystem::appearance(w)); };
}

StatusRow::ColorFor secondary()
{
    return [](const QWidget *w) { return DesignSystem::secondaryLabel(w->palette()); };
}

StatusRow::ColorFor primary()
{
    return [](const QWidget *w) { return DesignSystem::primaryLabel(w->palette()); };
}

} // namespace

AboutSection::AboutSection(ShortcutManager &shortcutManager, DocumentSheet::ViewFactory privacyPolicy,
                           DocumentSheet::ViewFactory termsOfService, QWidget *parent)
    : QWidget(parent)
    , m_shortcutManager(shortcutManager)
    , m_privacyPolicy(std::move(privacyPolicy))
    , m_termsOfService(std::move(termsOfService))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(DesignSystem::Spacing::extraLarge);
    layout->addWidget(makeStatusCard());
    layout->addWidget(new SectionDivider(this));
    layout->addWidget(makeAboutCard());

    // The initializer list needs all three member-function pointers to have one type; the other
    // signals are connected one by one below.
    for (auto signal : {&ShortcutManager::isRecordingChanged, &ShortcutManager::isProcessingChanged,
                        &ShortcutManager::isAIEnhancementEnabledChanged})
        connect(&m_shortcutManager, signal, this, &AboutSection::refreshStatus);
    connect(&m_shortcutManager, &ShortcutManager::selectedLanguageChanged, this, &AboutSection::refreshStatus);
    connect(&m_shortcutManager, &ShortcutManager::selectedLanguageCodeChanged, this, &AboutSection::refreshStatus);
    connect(&m_shortcutManager, &ShortcutManager::selectedEnhancementTypeChanged, this, &AboutSection::refreshStatus);
    // Fills the rows once here, so they show current values before any signal fires.
    refreshStatus();
}

QWidget *AboutSection::makeStatusCard()
{
    auto *card = new QWidget(this);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(sectionHeader(QStringLiteral("info.circle"), tr("Application Status"), card));
    auto *rows = new QWidget(card);
    // Kept as a member because refreshStatus inserts the processing row into this layout and
    // statusRows walks it.
    m_rows = new QVBoxLayout(rows);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(8);
    // Titles and values are data, shown as they are.
    m_state = new StatusRow(QStringLiteral("Current State"), QString(), secondary(), rows);
    m_language = new StatusRow(QStringLiteral("Output Language"), QString(), primary(), rows);
    m_enhancement = new StatusRow(QStringLiteral("AI Enhancement"), QString(), secondary(), rows);
    m_state->setObjectName(QStringLiteral("statusRow.state"));
    m_language->setObjectName(QStringLiteral("statusRow.language"));
    m_enhancement->setObjectName(QStringLiteral("statusRow.enhancement"));
    // This order is the order shown; refreshStatus relies on the state row sitting at index 0.
    for (StatusRow *row : {m_state, m_language, m_enhancement})
        m_rows->addWidget(row);
    layout->addWidget(rows);
    return card;
}

QWidget *AboutSection::makeAboutCard()
{
    using namespace DesignSystem;
    auto *card = new QWidget(this);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(sectionHeader(QStringLiteral("app.badge"), tr("About"), card));

    // The box's fill is computed from the widget's palette, with a corner radius of 8.
    auto *box = new FilledBox([](const QWidget *w) { return DesignSystem::controlBackground(w->palette()); }, 8, card);
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(12, 12, 12, 12);
    boxLayout->setSpacing(8);
    boxLayout->addWidget(
        new StyledLabel(tr("Quillvane"), DesignSystem::font(TextStyle::title3, QFont::Bold), QPalette::WindowText));
    auto *blurb = new StyledLabel(tr("Intelligent voice transcription app with advanced AI capabilities."),
                                  DesignSystem::font(TextStyle::body), QPalette::PlaceholderText);
    blurb->setWordWrap(true);
    boxLayout->addWidget(blurb);
    // The build's version, the one the update check compares.
    auto *version = new StyledLabel(tr("Version %1").arg(QStringLiteral(QUILLVANE_VERSION)),
                                    DesignSystem::font(TextStyle::subheadline), QPalette::PlaceholderText, box);
    version->setObjectName(QStringLiteral("about.version"));
    boxLayout->addWidget(version);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(16);
    // Each link is a blue symbol plus blue text in a plain button appended to the button row. The
    // text doubles as its accessible name.
    const auto makeLink = [&](const QString &symbol, const QString &text, const QString &name) {
        auto *button = new PlainButton(box);
        button->setObjectName(name);
        button->setAccessibleName(text);
        const int size = pixelSize(TextStyle::body);
        button->addSymbol(symbol, size, SymbolView::named(NamedColor::blue));
        button->addText(text, DesignSystem::font(TextStyle::body), NamedColor::blue);
        buttons->addWidget(button);
        return button;
    };
    PlainButton *privacy =
        makeLink(QStringLiteral("hand.raised.fill"), tr("Privacy Policy"), QStringLiteral("privacyPolicyButton"));
    PlainButton *terms =
        makeLink(QStringLiteral("doc.text.fill"), tr("Terms of Service"), QStringLiteral("termsOfServiceButton"));
    // The trailing stretch keeps both links packed at the left of the row.
    buttons->addStretch();
    boxLayout->addLayout(buttons);
    layout->addWidget(box);

    // The member QPointer is passed by reference, so present can both test it and store the new
    // sheet in it.
    connect(privacy, &QAbstractButton::clicked, this,
            [this] { present(m_privacySheet, m_privacyPolicy, QStringLiteral("privacyPolicySheet")); });
    connect(terms, &QAbstractButton::clicked, this,
            [this] { present(m_termsSheet, m_termsOfService, QStringLiteral("termsOfServiceSheet")); });
    return card;
}

// While a sheet of this kind is open, its QPointer is non-null and the click does nothing. After
// the sheet finishes and is deleted, the pointer reads null and the next click builds a new sheet.
void AboutSection::present(QPointer<DocumentSheet> &sheet, const DocumentSheet::ViewFactory &view, const QString &name)
{
    if (sheet)
        return;
    // Parented to the section, so an open sheet is also destroyed with it.
    sheet = new DocumentSheet(view, this);
    sheet->setObjectName(name);
    // Closed is gone: the flag reads false again and the next click builds a fresh sheet.
    connect(sheet, &QDialog::finished, sheet, &QObject::deleteLater);
    sheet->open();
}

// Walks the layout rather than the members, so the processing row appears only while it exists, in
// display order. While processing, that gives state, processing, language, enhancement. Items
// without a StatusRow widget are skipped.
QList<StatusRow *> AboutSection::statusRows() const
{
    QList<StatusRow *> rows;
    for (int i = 0; i < m_rows->count(); ++i) {
        if (auto *row = qobject_cast<StatusRow *>(m_rows->itemAt(i)->widget()))
            rows.append(row);
    }
    return rows;
}

void AboutSection::refreshStatus()
{
    using DesignSystem::NamedColor;
    const ShortcutManager &m = m_shortcutManager;
    // Every call rewrites all values, so one handler serves every connected signal, whichever one
    // fired.
    if (m.isRecording())
        m_state->setValue(QStringLiteral("Recording..."), named(NamedColor::green));
    else
        m_state->setValue(QStringLiteral("Ready"), secondary());
    // The processing row exists only while processing, between the state and the language.
    if (m.isProcessing() && !m_processing) {
        // Parented to the widget that holds the other rows, so it is laid out and destroyed with
        // them.
        m_processing = new StatusRow(QStringLiteral("Processing"), QStringLiteral("In progress..."),
                                     named(NamedColor::orange), m_state->parentWidget());
        m_processing->setObjectName(QStringLiteral("statusRow.processing"));
        // Index 1 is just after the state row, which sits at index 0.
        m_rows->insertWidget(1, m_processing);
        // A child added after its parent is visible stays hidden until shown explicitly.
        m_processing->show();
    } else if (!m.isProcessing() && m_processing) {
        // Deleting the row takes it out of the layout and nulls the QPointer, so the next time
        // processing starts a new row is built.
        delete m_processing;
    }
    m_language->setValue(m.selectedLanguageName(), primary());
    if (m.isAIEnhancementEnabled())
        m_enhancement->setValue(m.selectedEnhancementType().rawValue(), named(NamedColor::green));
    else
        m_enhancement->setValue(QStringLiteral("Disabled"), secondary());
}

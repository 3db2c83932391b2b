/*
 * Builds the modal dialog in which the user enters, tests and removes the API key of one service.
 * The constructor lays out a header with Cancel, the service row, the folding instructions, the
 * key field and the buttons, then ties the manager's status signal for this service to refresh.
 * refresh works out the enabled states, the format warning, the status row and the Remove button
 * from m_apiKey, the loading and removing flags and the manager's status, creating or deleting
 * widgets as they come and go. Manager calls answer asynchronously through callbacks guarded by
 * QPointer, so a sheet that is already gone ignores late results.
 */
#include "APIConfigurationSheet.h"

#include "APIStatusStyle.h"
#include "Controls/ActivityIndicator.h"
#include "Controls/DesignSystem.h"
#include "Controls/EasedAnimation.h"
#include "Controls/FilledBox.h"
#include "Controls/FoldingContainer.h"
#include "Controls/PlainButton.h"
#include "Controls/ScaleFadeEffect.h"
#include "Controls/StyledLabel.h"
#include "Controls/SymbolView.h"
#include "Platform/Logging.h"
#include "Platform/Timer.h"
#include "Platform/TimerFactory.h"
#include "Services/APIConfigurationManager.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QUrl>
#include <QVBoxLayout>

QUILLVANE_LOGGING_CATEGORY(lcAPIConfigurationSheet, "preferences", "APIConfigurationSheet")

namespace {

using namespace DesignSystem;

// The key field, its edge standing 3:1 apart from the sheet and from its own inside (the style's is fainter).
class KeyField : public QLineEdit
{
public:
    using QLineEdit::QLineEdit;

protected:
    // The base field paints first and the design-system edge is stroked over it, so the drawn edge
    // is the one that shows.
    void paintEvent(QPaintEvent *event) override
    {
        QLineEdit::paintEvent(event);
        QPainter painter(this);
        paintFieldEdge(painter, QRectF(rect()), palette());
    }
};

constexpr int kStatusAnimationMs = 300;
constexpr double kStatusInsertionScale = 0.95;
constexpr int kFoldMs = 300;

// The status row: the status's symbol and text in its colour, on a tint of that colour. A new status moves the
// colour over 0.3 s; the symbol and the text change at once.
class StatusBox : public QWidget
{
public:
    // m_from starts invalid, so until the first setStyle the row shows the target colour without
    // mixing.
    StatusBox(const APIStatusStyle &style, QWidget *parent)
        : QWidget(parent)
        , m_style(style)
        , m_change(new EasedAnimation(kStatusAnimationMs, QEasingCurve::InOutQuad, 1.0, this))
    {
        setObjectName(QStringLiteral("statusRow"));
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(12, 8, 12, 8);
        layout->setSpacing(8);
        const int size = pixelSize(TextStyle::body);
        // The symbol asks currentColor on each paint, so it follows the animation whenever
        // applyColor calls update.
        m_symbol = new SymbolView(
            style.symbol, QSize(size, size), [this](const QWidget *) { return currentColor(); }, this);
        layout->addWidget(m_symbol, 0, Qt::AlignVCenter);
        // The status is data: shown as it is.
        m_label = new QLabel(style.text, this);
        m_label->setTextFormat(Qt::PlainText);
        m_label->setFont(DesignSystem::font(TextStyle::body));
        layout->addWidget(m_label, 1, Qt::AlignVCenter);
        // Every animation step re-tints the label and repaints the tint and the symbol.
        connect(m_change, &EasedAnimation::valueChanged, this, &StatusBox::applyColor);
        applyColor();
    }

    QLabel *label() const { return m_label; }

    void setStyle(const APIStatusStyle &style)
    {
        // An identical style does not restart the animation, so repeated refresh calls with an
        // unchanged status do not flicker.
        if (style.symbol == m_style.symbol && style.text == m_style.text && style.color == m_style.color)
            return;
        // The colour shown right now is taken before m_style changes, so a transition cut short
        // starts again from where it visibly was.
        m_from = currentColor();
        m_style = style;
        m_symbol->setName(style.symbol);
        m_label->setText(style.text);
        // Restarted from 0 toward 1; each value step drives applyColor.
        m_change->jumpTo(0.0);
        m_change->setTarget(1.0);
        applyColor();
    }

    QColor currentColor() const
    {
        const QColor to = m_style.resolved(this);
        const double t = m_change->value();
        // At t 1 or beyond, or with no start colour, there is nothing to mix.
        if (t >= 1.0 || !m_from.isValid())
            return to;
        // Linear mix per channel: at t 0.5 from red (1, 0, 0) to green (0, 1, 0) the result is
        // (0.5, 0.5, 0).
        const auto mix = [t](float a, float b) { return a + float(t) * (b - a); };
        return QColor::fromRgbF(mix(m_from.redF(), to.redF()), mix(m_from.greenF(), to.greenF()),
                                mix(m_from.blueF(), to.blueF()), mix(m_from.alphaF(), to.alphaF()));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The background is the current colour at 10% opacity, in an 8-pixel rounded shape.
        painter.fillPath(continuousRoundedRect(QRectF(rect()), 8), withAlpha(currentColor(), 0.1));
    }

    void changeEvent(QEvent *event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::PaletteChange)
            applyColor(); // the named colours differ between light and dark
    }

private:
    // The label's text colour is set through its WindowText palette entry; the symbol and the
    // background read currentColor themselves.
    void applyColor()
    {
        QPalette p = m_label->palette();
        p.setColor(QPalette::WindowText, currentColor());
        m_label->setPalette(p);
        m_symbol->update();
        update();
    }

    APIStatusStyle m_style;
    QColor m_from;
    EasedAnimation *m_change;
    SymbolView *m_symbol;
    QLabel *m_label;
};

} // namespace

// CustomizeWindowHint with only WindowTitleHint asks for a title bar without the window's own
// buttons.
APIConfigurationSheet::APIConfigurationSheet(APIService service, APIConfigurationManager &manager, TimerFactory &timers,
                                             QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_service(service)
    , m_manager(manager)
    , m_closeTimer(timers.singleShot())
{
    setObjectName(QStringLiteral("apiConfigurationSheet.") + service.displayName());
    setWindowTitle(tr("Configure %1").arg(service.displayName()));
    // Modal to its parent window only, not to the whole application.
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_WindowPropagation);
    // The locale is fixed to English for this sheet.
    setLocale(QLocale(QLocale::English));
    setMinimumSize(kMinimumSize);
    setAutoFillBackground(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeHeader());
    layout->addWidget(FilledBox::hairline(this));

    auto *content = new QWidget(this);
    m_content = new QVBoxLayout(content);
    m_content->setContentsMargins(16, 16, 16, 16);
    m_content->setSpacing(20);
    // Content order: service row at index 0, instructions at 1, key block at 2, then the status
    // row, the stretch and the buttons.
    m_content->addWidget(makeServiceRow());
    m_content->addWidget(makeHowTo());
    m_content->addWidget(makeKeyBlock());
    // The status row goes here (index 3) while there is one.
    m_content->addStretch(1);
    m_content->addWidget(makeButtons(), 0, Qt::AlignHCenter);
    layout->addWidget(content, 1);

    // Only this service's status signal triggers a refresh.
    connect(&m_manager,
            m_service == APIService::deepl ? &APIConfigurationManager::deeplStatusChanged
                                           : &APIConfigurationManager::anthropicStatusChanged,
            this, &APIConfigurationSheet::refresh);
    // The instructions start unfolded, which matches the chevron.down symbol made in makeHowTo.
    m_steps->setUnfolded(makeSteps());
    // With an empty key this first refresh leaves Test disabled, and it shows the status row and
    // Remove for a service that is already configured.
    refresh();
}

APIConfigurationSheet::~APIConfigurationSheet() = default;

// Any control character rejects the key. Anthropic keys need the prefix and more than 20
// characters in all, so a 15-character key with the right prefix still fails. Other keys need the
// free suffix and more than 10 characters.
bool APIConfigurationSheet::isValidKeyFormat(APIService service, const QString &key)
{
    for (const QChar c : key) {
        if (c.category() == QChar::Other_Control)
            return false;
    }
    if (service == APIService::anthropic)
        return key.startsWith(kAnthropicPrefix) && key.size() > 20;
    return key.endsWith(kDeepLFreeSuffix) && key.size() > 10;
}

// Anthropic gets the console host as a second step; DeepL has one step, followed by the link
// button that makeSteps adds.
QStringList APIConfigurationSheet::instructionSteps(APIService service)
{
    if (service == APIService::anthropic)
        return {QStringLiteral("Get your API key at:"), kAnthropicConsoleHost};
    return {QStringLiteral("Get your free API key at:")};
}

QString APIConfigurationSheet::description(APIService service)
{
    if (service == APIService::anthropic)
        return QStringLiteral("Anthropic AI enables text enhancement features like email formatting, note "
                              "organization, and text cleanup.");
    return QStringLiteral("DeepL enables Live Translate feature for real-time translation between languages.");
}

QString APIConfigurationSheet::symbol(APIService service)
{
    return service == APIService::anthropic ? QStringLiteral("brain.head.profile") : QStringLiteral("globe");
}

QWidget *APIConfigurationSheet::makeHeader()
{
    auto *bar = new FilledBox([](const QWidget *w) { return windowBackground(w->palette()); }, 0, this);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 16, 16, 16);
    row->addWidget(new StyledLabel(tr("Configure %1").arg(m_service.displayName()),
                                   DesignSystem::font(TextStyle::title2, QFont::DemiBold), QPalette::WindowText, bar));
    row->addStretch();
    m_cancelButton = new PlainButton(bar);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_cancelButton->addText(tr("Cancel"), DesignSystem::font(TextStyle::body), QPalette::Highlight);
    row->addWidget(m_cancelButton);
    // Cancel goes through dismiss, which accepts the dialog rather than rejecting it.
    connect(m_cancelButton, &QAbstractButton::clicked, this, &APIConfigurationSheet::dismiss);
    return bar;
}

QWidget *APIConfigurationSheet::makeServiceRow()
{
    auto *rowWidget = new QWidget(this);
    auto *row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    row->addWidget(new SymbolView(symbol(m_service), QSize(40, 40), SymbolView::role(QPalette::Highlight), rowWidget),
                   0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(new StyledLabel(m_service.displayName(), DesignSystem::font(TextStyle::title2, QFont::DemiBold),
                                     QPalette::WindowText, rowWidget));
    auto *detail = new StyledLabel(description(m_service), DesignSystem::font(TextStyle::title3),
                                   QPalette::PlaceholderText, rowWidget);
    detail->setWordWrap(true);
    texts->addWidget(detail);
    row->addLayout(texts, 1);
    return rowWidget;
}

QWidget *APIConfigurationSheet::makeHowTo()
{
    auto *block = new QWidget(this);
    m_howTo = new QVBoxLayout(block);
    m_howTo->setContentsMargins(0, 0, 0, 0);
    m_howTo->setSpacing(12);
    m_disclosure = new PlainButton(block);
    m_disclosure->setObjectName(QStringLiteral("instructionsDisclosure"));
    const int size = pixelSize(TextStyle::title3);
    m_disclosure->addSymbol(QStringLiteral("questionmark.circle"), size, SymbolView::role(QPalette::Highlight));
    m_disclosure->addText(tr("How to get your API key"), DesignSystem::font(TextStyle::title3, QFont::Medium),
                          QPalette::Highlight);
    m_disclosure->row()->addStretch();
    // Kept so toggleInstructions can swap it between down and right.
    m_chevron = m_disclosure->addSymbol(QStringLiteral("chevron.down"), size, SymbolView::role(QPalette::Highlight));
    m_howTo->addWidget(m_disclosure);
    connect(m_disclosure, &QAbstractButton::clicked, this, &APIConfigurationSheet::toggleInstructions);
    // Animates folding and unfolding over kFoldMs.
    m_steps = new FoldingContainer(kFoldMs, block);
    m_howTo->addWidget(m_steps);
    return block;
}

QWidget *APIConfigurationSheet::makeKeyBlock()
{
    auto *block = new QWidget(this);
    m_keyBlock = new QVBoxLayout(block);
    m_keyBlock->setContentsMargins(0, 0, 0, 0);
    m_keyBlock->setSpacing(12);
    m_keyBlock->addWidget(
        new StyledLabel(tr("API Key"), DesignSystem::font(TextStyle::title2), QPalette::WindowText, block));
    m_keyField = new KeyField(block);
    m_keyField->setObjectName(QStringLiteral("apiKeyField"));
    // Masked, and never offered to the clipboard or drag and drop.
    m_keyField->setEchoMode(QLineEdit::Password);
    m_keyField->setPlaceholderText(tr("Enter your %1 API key").arg(m_service.displayName()));
    // The "API Key" heading is not tied to the field, and Qt does not read the placeholder out.
    m_keyField->setAccessibleName(tr("%1 API key").arg(m_service.displayName()));
    m_keyField->setAccessibleDescription(m_keyField->placeholderText());
    m_keyField->setFont(monospacedSystemFont(pixelSize(TextStyle::body)));
    m_keyField->setMinimumHeight(28);
    m_keyBlock->addWidget(m_keyField);
    // textEdited fires only on user edits, not on setText, so the stored key loaded in showEvent
    // does not come through here. Each edit clears any removal error and refreshes.
    connect(m_keyField, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_apiKey = text;
        delete m_removeError;
        refresh();
    });
    return block;
}

QWidget *APIConfigurationSheet::makeButtons()
{
    // Kept so refresh can add the Remove button beside Test.
    m_buttonRow = new QWidget(this);
    auto *row = new QHBoxLayout(m_buttonRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    m_testButton = new PlainButton(m_buttonRow);
    m_testButton->setObjectName(QStringLiteral("testAndSaveButton"));
    m_testButton->setFill(NamedColor::blue, 12);
    m_testButton->setPadding(16 + 8, 12 + 8);
    m_testButton->setMinimumSize(140 + 32, 44 + 24);
    m_testButton->row()->setSpacing(8);
    m_testButton->row()->addStretch();
    m_testSymbol = m_testButton->addSymbol(QStringLiteral("checkmark.shield"), pixelSize(TextStyle::body),
                                           SymbolView::role(QPalette::BrightText));
    // Tinted like the label: the button's WindowText.
    auto *spinner = new ActivityIndicator(int(pixelSize(TextStyle::body) * 0.9 + 0.5), m_testButton);
    // Sized at 0.9 of the body pixel size, rounded to the nearest pixel.
    m_spinner = spinner;
    m_spinner->setObjectName(QStringLiteral("testSpinner"));
    m_spinner->hide();
    // Placed at index 1, after the leading stretch and before the symbol; setLoading shows only
    // one of the two at a time, so they share that place.
    m_testButton->row()->insertWidget(1, m_spinner, 0, Qt::AlignVCenter);
    m_testText = m_testButton->addText(tr("Test & Save"), DesignSystem::font(TextStyle::body, QFont::Medium),
                                       QPalette::BrightText);
    m_testButton->row()->addStretch();
    row->addWidget(m_testButton);
    connect(m_testButton, &QAbstractButton::clicked, this, &APIConfigurationSheet::testAndSave);
    return m_buttonRow;
}

QString APIConfigurationSheet::statusText() const
{
    // Empty while there is no status row.
    return m_statusRow ? m_statusLabel->text() : QString();
}

QString APIConfigurationSheet::removeError() const
{
    return m_removeError ? m_removeError->text() : QString();
}

void APIConfigurationSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only the first show asks for the stored key; later shows keep whatever the field holds.
    if (m_keyRequested)
        return;
    m_keyRequested = true;
    // The stored key fills the field, masked, unless the user has typed already; a failed read leaves it empty.
    QPointer<APIConfigurationSheet> self(this);
    // A failed read arrives as no key. Text the user has typed meanwhile wins over the stored key.
    m_manager.loadStoredKey(m_service, [self](std::optional<QString> key) {
        if (!self || !key || !self->m_apiKey.isEmpty())
            return;
        self->m_apiKey = *key;
        // setText does not emit textEdited, so m_apiKey is set and refresh is called here.
        self->m_keyField->setText(*key);
        self->refresh();
    });
}

void APIConfigurationSheet::keyPressEvent(QKeyEvent *event)
{
    // Return in the field does nothing: the test starts only from its button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    // Every other key, Escape included, keeps QDialog's handling.
    QDialog::keyPressEvent(event);
}

void APIConfigurationSheet::toggleInstructions()
{
    // Folding keeps the panel, so opening again during the fold unfolds the same panel; once it
    // has folded away a new one is built.
    m_showingInstructions = !m_showingInstructions;
    m_chevron->setName(m_showingInstructions ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"));
    if (!m_showingInstructions)
        m_steps->fold();
    else if (m_steps->content())
        m_steps->unfold(); // back before it had folded away
    else
        m_steps->unfold(makeSteps());
}

QWidget *APIConfigurationSheet::stepsPanel() const
{
    // Null while the instructions are folded or folding.
    return m_showingInstructions ? m_steps->content() : nullptr;
}

QWidget *APIConfigurationSheet::makeSteps()
{
    // A new panel is built on each unfold after a complete fold, and for DeepL m_linkButton then
    // points at its new button.
    auto *panel = new FilledBox([](const QWidget *w) { return controlBackground(w->palette()); }, 8, this);
    panel->setObjectName(QStringLiteral("instructionSteps"));
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(8);
    const QStringList steps = instructionSteps(m_service);
    for (int i = 0; i < steps.size(); ++i) {
        auto *step = new QHBoxLayout;
        auto *number = new StyledLabel(tr("%1.").arg(i + 1), DesignSystem::font(TextStyle::body, QFont::Medium),
                                       NamedColor::blue, panel);
        step->addWidget(number, 0, Qt::AlignTop);
        auto *text = new StyledLabel(steps.at(i), DesignSystem::font(TextStyle::body), QPalette::WindowText, panel);
        text->setWordWrap(true);
        step->addWidget(text, 1, Qt::AlignTop);
        layout->addLayout(step);
    }
    if (m_service == APIService::deepl) {
        m_linkButton = new PlainButton(panel);
        m_linkButton->setObjectName(QStringLiteral("createKeyLink"));
        // In the link colour, the blue that reads 4.5:1 on the panel.
        m_linkButton->addSymbol(QStringLiteral("link"), pixelSize(TextStyle::body), SymbolView::role(QPalette::Link));
        QFont underlined = DesignSystem::font(TextStyle::body);
        underlined.setUnderline(true);
        m_linkButton->addText(tr("Create your API key"), underlined, QPalette::Link);
        m_linkButton->row()->addStretch();
        layout->addWidget(m_linkButton);
        connect(m_linkButton, &QAbstractButton::clicked, this, [] { QDesktopServices::openUrl(QUrl(kDeepLKeysPage)); });
    }
    return panel;
}

void APIConfigurationSheet::setLoading(bool loading)
{
    // refresh reads this flag: while testing, the status row and Remove are taken away and the
    // field and Test are disabled.
    m_isLoading = loading;
    m_testSymbol->setVisible(!loading);
    m_spinner->setVisible(loading);
    m_testText->setText(loading ? tr("Testing...") : tr("Test & Save"));
    refresh();
}

void APIConfigurationSheet::testAndSave()
{
    // Clicks during a test or a removal, or with an empty or malformed key, do nothing.
    if (m_isLoading || m_isRemoving || m_apiKey.isEmpty() || !isValidKeyFormat())
        return;
    delete m_removeError;
    setLoading(true);
    // The manager finishes the test whether or not this sheet is still there.
    QPointer<APIConfigurationSheet> self(this);
    // The result is not passed in; testFinished reads it from the manager's status.
    m_manager.testAndSaveKey(m_service, m_apiKey, [self] {
        if (self)
            self->testFinished();
    });
}

void APIConfigurationSheet::testFinished()
{
    setLoading(false);
    // Only success closes the sheet; after a failure it stays open with the status row showing the
    // outcome.
    if (m_manager.status(m_service).kind() == APIConfigurationStatus::Kind::testSuccess) {
        // Long enough to read "Connected ✓"; the timer dies with this sheet, so it never closes another one.
        m_closeTimer->start(kCloseDelay, [this] { dismiss(); });
    }
}

void APIConfigurationSheet::removeKey()
{
    // The same guard as for testing, so one operation at a time.
    if (m_isLoading || m_isRemoving)
        return;
    m_isRemoving = true;
    delete m_removeError;
    refresh();
    QPointer<APIConfigurationSheet> self(this);
    // On success the field is cleared and the sheet closes. On failure an error label is added at
    // the end of the key block, and the next edit, test or removal deletes it.
    m_manager.removeKey(m_service, [self](bool removed) {
        if (!self)
            return;
        self->m_isRemoving = false;
        if (removed) {
            self->m_apiKey.clear();
            self->m_keyField->clear();
            self->dismiss();
            return;
        }
        // The key is still stored: say so, and leave the sheet open.
        qCWarning(lcAPIConfigurationSheet) << "The" << self->m_service.displayName() << "key could not be removed";
        self->m_removeError = new StyledLabel(tr("The key could not be removed from the system keyring."),
                                              DesignSystem::font(TextStyle::body), NamedColor::red, self);
        self->m_removeError->setObjectName(QStringLiteral("removeError"));
        self->m_removeError->setWordWrap(true);
        self->m_keyBlock->addWidget(self->m_removeError);
        self->m_removeError->show();
        self->refresh();
    });
}

// accept hides the sheet, so a second call finds it hidden and does nothing; for example the close
// timer after Cancel.
void APIConfigurationSheet::dismiss()
{
    // Once: a sheet already closed stays closed and reports nothing more.
    if (isVisible())
        accept();
}

void APIConfigurationSheet::done(int result)
{
    // Every way of ending the sheet, Escape included, stops a pending automatic close.
    m_closeTimer->stop();
    QDialog::done(result);
}

void APIConfigurationSheet::refresh()
{
    m_keyField->setEnabled(!m_isLoading && !m_isRemoving);

    // Warns only about a non-empty key; an empty field shows no warning.
    const bool warn = !m_apiKey.isEmpty() && !isValidKeyFormat();
    if (warn && !m_formatWarning) {
        auto *warning = new QWidget(this);
        warning->setObjectName(QStringLiteral("formatWarning"));
        auto *row = new QHBoxLayout(warning);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(new SymbolView(QStringLiteral("exclamationmark.triangle"),
                                      QSize(pixelSize(TextStyle::body), pixelSize(TextStyle::body)),
                                      SymbolView::named(NamedColor::orange), warning),
                       0, Qt::AlignVCenter);
        row->addWidget(
            new StyledLabel(tr("Invalid key format"), DesignSystem::font(TextStyle::body), NamedColor::orange, warning),
            0, Qt::AlignVCenter);
        row->addStretch();
        m_formatWarning = warning;
        // Index 2 puts it after the heading and the field.
        m_keyBlock->insertWidget(2, warning);
        warning->show();
    } else if (!warn && m_formatWarning) {
        delete m_formatWarning;
    }

    updateStatusRow();

    // Test needs a non-empty, well-formed key and no operation running.
    m_testButton->setEnabled(!m_apiKey.isEmpty() && isValidKeyFormat() && !m_isLoading && !m_isRemoving);

    // While a test runs, Remove is deleted, and it is built again once the test finishes if the
    // key is still configured.
    const bool offerRemove = m_manager.isConfigured(m_service) && !m_isLoading;
    if (offerRemove && !m_removeButton) {
        m_removeButton = new PlainButton(m_buttonRow);
        m_removeButton->setObjectName(QStringLiteral("removeButton"));
        m_removeButton->setFill(NamedColor::red, 12);
        m_removeButton->setPadding(16 + 8, 12 + 8);
        m_removeButton->setMinimumSize(100 + 32, 44 + 24);
        m_removeButton->row()->addStretch();
        m_removeButton->addSymbol(QStringLiteral("trash"), pixelSize(TextStyle::body),
                                  SymbolView::role(QPalette::BrightText));
        m_removeButton->addText(tr("Remove"), DesignSystem::font(TextStyle::body, QFont::Medium), QPalette::BrightText);
        m_removeButton->row()->addStretch();
        // Added at the end of the row, to the right of Test.
        static_cast<QHBoxLayout *>(m_buttonRow->layout())->addWidget(m_removeButton);
        m_removeButton->show();
        connect(m_removeButton, &QAbstractButton::clicked, this, &APIConfigurationSheet::removeKey);
    } else if (!offerRemove && m_removeButton) {
        delete m_removeButton;
    }
    // During a removal the button stays but is disabled, which blocks repeated clicks.
    if (m_removeButton)
        m_removeButton->setEnabled(!m_isRemoving);
}

void APIConfigurationSheet::updateStatusRow()
{
    const APIConfigurationStatus status = m_manager.status(m_service);
    // Hidden while testing too, so the result comes in afterwards as a fresh row.
    const bool show = status.kind() != APIConfigurationStatus::Kind::notConfigured && !m_isLoading;
    if (!show) {
        // It shrinks a little as it fades, then goes.
        ScaleFadeEffect::takeOut(m_statusRow);
        // The pointers are cleared at once; the effect finishes taking the old row out.
        m_statusRow = nullptr;
        m_statusLabel = nullptr;
        return;
    }
    const APIStatusStyle style = APIStatusStyle::of(status);
    if (m_statusRow) {
        // An existing row only changes its style, which animates the colour.
        static_cast<StatusBox *>(m_statusRow.data())->setStyle(style);
        return;
    }
    auto *row = new StatusBox(style, this);
    m_statusRow = row;
    m_statusLabel = row->label();
    // Index 3 of the content layout, between the key block and the stretch, as the constructor
    // lays it out.
    m_content->insertWidget(3, row);
    row->show();
    // Shown with the sheet at first; afterwards it grows in from a little smaller as it fades in.
    if (isVisible())
        ScaleFadeEffect::bringIn(row, kStatusInsertionScale, kStatusAnimationMs);
}

#include "ShortcutRecorder.h"

#include "Controls/DesignSystem.h"
#include "Controls/StyledLabel.h"
#include "Controls/SymbolView.h"
#include "Dictation/ShortcutManager.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

ShortcutRecorder::ShortcutRecorder(ShortcutManager &shortcutManager, QWidget *parent)
    : ShortcutRecorder(shortcutManager, ShortcutRecorderField::Family::dictation, parent)
{
    connect(&shortcutManager, &ShortcutManager::currentShortcutChanged, this, &ShortcutRecorder::refreshField);
    refreshField();
}

ShortcutRecorder::ShortcutRecorder(ShortcutManager &shortcutManager, ShortcutRecorderField::Family family,
                                   QWidget *parent)
    : QWidget(parent)
    , m_shortcutManager(shortcutManager)
{
    using namespace DesignSystem;
    const QString prefix = family == ShortcutRecorderField::Family::dictation
                               ? QStringLiteral("shortcutRecorder")
                               : QStringLiteral("translateShortcutRecorder");
    setObjectName(prefix);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    m_field = new ShortcutRecorderField(family, this);
    m_field->setObjectName(prefix + QStringLiteral(".field"));
    layout->addWidget(m_field, 0, Qt::AlignLeft);

    m_errorLine = new QWidget(this);
    m_errorLine->setObjectName(prefix + QStringLiteral(".error"));
    auto *errorLayout = new QHBoxLayout(m_errorLine);
    errorLayout->setContentsMargins(0, 4, 0, 0);
    const int icon = pixelSize(TextStyle::subheadline) + 2;
    errorLayout->addWidget(new SymbolView(QStringLiteral("exclamationmark.triangle"), QSize(icon, icon),
                                          SymbolView::named(NamedColor::red), m_errorLine),
                           0, Qt::AlignVCenter);
    m_errorLabel = new StyledLabel(QString(), DesignSystem::font(TextStyle::subheadline), NamedColor::red, m_errorLine);
    m_errorLabel->setObjectName(prefix + QStringLiteral(".errorText"));
    m_errorLabel->setWordWrap(true);
    errorLayout->addWidget(m_errorLabel, 1, Qt::AlignVCenter);
    m_errorLine->hide();
    layout->addWidget(m_errorLine);

    connect(m_field, &ShortcutRecorderField::recordingStarted, this, [this] { setRecording(true); });
    connect(m_field, &ShortcutRecorderField::shortcutRecorded, this, &ShortcutRecorder::handleShortcutChange);
    connect(m_field, &ShortcutRecorderField::recordingStopped, this, [this] { setRecording(false); });
    connect(&shortcutManager, &ShortcutManager::hotKeysRegistered, this, &ShortcutRecorder::showProblem);
}

ShortcutRecorder::~ShortcutRecorder()
{
    // A recorder that goes away while listening gives the global shortcuts back.
    setRecording(false);
}

std::optional<CustomShortcut> ShortcutRecorder::storedShortcut() const
{
    return m_shortcutManager.currentShortcut();
}

ShortcutChange ShortcutRecorder::apply(const CustomShortcut &shortcut)
{
    return m_shortcutManager.updateShortcut(shortcut);
}

void ShortcutRecorder::refreshField()
{
    m_field->setShortcut(storedShortcut());
    showProblem();
}

std::optional<ShortcutChange> ShortcutRecorder::storedShortcutProblem() const
{
    return m_shortcutManager.dictationHotKeyProblem();
}

void ShortcutRecorder::setRecording(bool recording)
{
    if (recording == m_isRecording)
        return;
    m_isRecording = recording;
    if (recording)
        m_shortcutManager.suspendHotKeys();
    else
        m_shortcutManager.resumeHotKeys();
}

void ShortcutRecorder::handleShortcutChange(const CustomShortcut &shortcut)
{
    const ShortcutChange change = apply(shortcut);
    m_refusal = change == ShortcutChange::accepted ? std::nullopt : std::optional(change);
    refreshField();
}

void ShortcutRecorder::showProblem()
{
    const std::optional<ShortcutChange> problem = m_refusal ? m_refusal : storedShortcutProblem();
    m_showError = problem.has_value();
    if (problem)
        m_errorMessage = messageFor(*problem); // else the last message stays, hidden
    m_errorLabel->setText(m_errorMessage);
    m_errorLine->setVisible(m_showError);
}

QString ShortcutRecorder::messageFor(ShortcutChange change) const
{
    switch (change) {
    case ShortcutChange::noKey:
        return kNoKeyMessage;
    case ShortcutChange::reserved:
        return kReservedMessage;
    case ShortcutChange::noModifier:
        return kNoModifierMessage;
    case ShortcutChange::shiftOnTypingKey:
        return kShiftOnTypingKeyMessage;
    case ShortcutChange::usedByOtherShortcut:
        return usedByOtherShortcutMessage();
    case ShortcutChange::taken:
        return kTakenMessage;
    case ShortcutChange::unsupported:
        return kUnsupportedMessage;
    case ShortcutChange::accepted:
        break;
    }
    return {};
}

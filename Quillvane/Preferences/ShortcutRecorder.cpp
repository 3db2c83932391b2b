/*
 * Wires the recorder field to the shortcut manager. A press recorded by the field goes to apply,
 * the outcome sets or clears the refusal, and the field is reset to what is stored, so it shows
 * only what the manager holds. The error line shows the refusal if there is one, else the stored
 * shortcut's problem, and is redrawn after each hot-key registration. Recording start and stop
 * suspend and resume the manager's hot keys, paired by a guard. The protected constructor and
 * virtual hooks let a subclass run the same flow for another shortcut.
 */
#include "ShortcutRecorder.h"

#include "Controls/AlertLine.h"
#include "Controls/DesignSystem.h"
#include "Controls/StyledLabel.h"
#include "Dictation/ShortcutManager.h"

#include <QLayout>
#include <QVBoxLayout>

ShortcutRecorder::ShortcutRecorder(ShortcutManager &shortcutManager, QWidget *parent)
    : ShortcutRecorder(shortcutManager, ShortcutRecorderField::Family::dictation, parent)
{
    // Only the dictation recorder follows currentShortcutChanged; the protected constructor leaves
    // following the shortcut to the subclass, which calls refreshField when its own changes.
    connect(&shortcutManager, &ShortcutManager::currentShortcutChanged, this, &ShortcutRecorder::refreshField);
    // The first fill happens here and not in the protected constructor, because virtual calls made
    // while the base part is being built do not reach a subclass's storedShortcut or
    // storedShortcutProblem.
    refreshField();
}

ShortcutRecorder::ShortcutRecorder(ShortcutManager &shortcutManager, ShortcutRecorderField::Family family,
                                   QWidget *parent)
    : QWidget(parent)
    , m_shortcutManager(shortcutManager)
{
    using namespace DesignSystem;
    // The prefix keeps the object names of the dictation and translation recorders apart.
    const QString prefix = family == ShortcutRecorderField::Family::dictation
                               ? QStringLiteral("shortcutRecorder")
                               : QStringLiteral("translateShortcutRecorder");
    setObjectName(prefix);
    // The field and its error line lie in it: a screen reader's look at the field's place finds a name here too.
    setAccessibleName(family == ShortcutRecorderField::Family::dictation ? tr("Dictation shortcut recorder")
                                                                         : tr("Translation shortcut recorder"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    m_field = new ShortcutRecorderField(family, this);
    m_field->setObjectName(prefix + QStringLiteral(".field"));
    layout->addWidget(m_field, 0, Qt::AlignLeft);

    m_errorLine = new AlertLine(DesignSystem::font(TextStyle::subheadline), NamedColor::red, this);
    m_errorLine->setObjectName(prefix + QStringLiteral(".error"));
    m_errorLine->layout()->setContentsMargins(0, 4, 0, 0);
    const int icon = pixelSize(TextStyle::subheadline) + 2;
    m_errorLine->addSymbol(QStringLiteral("exclamationmark.triangle"), QSize(icon, icon));
    m_errorLine->label()->setObjectName(prefix + QStringLiteral(".errorText"));
    layout->addWidget(m_errorLine);

    // Both start and stop go through setRecording, whose guard keeps suspend and resume paired.
    connect(m_field, &ShortcutRecorderField::recordingStarted, this, [this] { setRecording(true); });
    connect(m_field, &ShortcutRecorderField::shortcutRecorded, this, &ShortcutRecorder::handleShortcutChange);
    connect(m_field, &ShortcutRecorderField::recordingStopped, this, [this] { setRecording(false); });
    // A registration can change whether the stored shortcut fires, so the line is redrawn, without
    // announcing.
    connect(&shortcutManager, &ShortcutManager::hotKeysRegistered, this, [this] { showProblem(); });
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
    // Repeated starts or stops are ignored, so a stop after a stop cannot resume hot keys twice.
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
    // An accepted press clears the refusal; any other outcome is kept and wins over the stored
    // shortcut's problem until the next press.
    m_refusal = change == ShortcutChange::accepted ? std::nullopt : std::optional(change);
    // The field is read back from the manager rather than showing the press, so a refused press
    // leaves the previous shortcut in it.
    m_field->setShortcut(storedShortcut());
    // Each refused press is said, also the same refusal again: the person hears that the press was not taken.
    showProblem(m_refusal.has_value());
}

void ShortcutRecorder::showProblem(bool announce)
{
    // The last refusal takes precedence; without one, the stored shortcut's registration problem
    // is shown, and with neither the line hides.
    const std::optional<ShortcutChange> problem = m_refusal ? m_refusal : storedShortcutProblem();
    m_showError = problem.has_value();
    if (problem)
        m_errorMessage = messageFor(*problem); // else the last message stays, hidden
    m_errorLine->setText(m_errorMessage);
    // An announcement is made only for a shown error; otherwise the line is simply shown or
    // hidden.
    if (announce && m_showError)
        m_errorLine->announce();
    else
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
        // Only this message comes from a virtual, so a subclass can name the dictation shortcut
        // instead of translation.
        return usedByOtherShortcutMessage();
    case ShortcutChange::taken:
        return kTakenMessage;
    case ShortcutChange::unsupported:
        return kUnsupportedMessage;
    case ShortcutChange::accepted:
        break;
    }
    // An accepted change has no message and gives an empty string.
    return {};
}

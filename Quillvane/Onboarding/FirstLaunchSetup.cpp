#include "FirstLaunchSetup.h"

#include "AgreementRow.h"
#include "PrivacyPolicyView.h"
#include "SetupActionButton.h"
#include "SetupHeaderBadge.h"
#include "SetupProgressBar.h"
#include "SetupTitle.h"
#include "TermsOfServiceView.h"

#include "Dictation/ShortcutManager.h"
#include "Platform/AccessibilityTrust.h"
#include "Platform/MicrophoneAccess.h"
#include "Platform/SettingsStore.h"
#include "Platform/TimerFactory.h"
#include "Preferences/Controls/AlertLine.h"
#include "Preferences/Controls/EasedAnimation.h"
#include "Preferences/Controls/PushButton.h"
#include "Preferences/Controls/StyledLabel.h"
#include "Preferences/ShortcutRecorder.h"
#include "Preferences/StorageSection.h"
#include "Services/DocumentsManager.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

using namespace DesignSystem;

namespace {

constexpr int kSideInset = 40;
constexpr int kPageMaximumWidth = 500;
constexpr int kParagraphInset = 20;
// Between the page and the navigation.
constexpr int kBelowPage = 30 + 2;

QColor white(const QWidget *)
{
    return Qt::white;
}

// The face of a button with white text: the named colour's filled shade.
SetupActionButton::ColorFor fill(NamedColor color)
{
    return [color](const QWidget *widget) { return filledColor(color, appearance(widget)); };
}

// A named colour as text on the window's surfaces, or translucent as a tint under such text.
SetupActionButton::ColorFor text(NamedColor color, qreal alpha = 1.0)
{
    return [color, alpha](const QWidget *widget) { return withAlpha(textColor(color, appearance(widget)), alpha); };
}

// A page: a centred column no wider than 500.
QWidget *makeColumn(int spacing, QVBoxLayout **layout)
{
    auto *page = new QWidget;
    // The sheet's width leaves the page its whole 500.
    page->setFixedWidth(kPageMaximumWidth);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    *layout = column;
    return page;
}

StyledLabel *centredText(const QString &text, const QFont &font, QPalette::ColorRole role, QWidget *parent)
{
    auto *label = new StyledLabel(text, font, role, parent);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    return label;
}

// The explanation of steps 1 to 4, inset 20 on both sides.
void addParagraph(QVBoxLayout *column, QWidget *page, const QString &text)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(kParagraphInset, 0, kParagraphInset, 0);
    StyledLabel *paragraph = centredText(text, DesignSystem::font(TextStyle::body), QPalette::PlaceholderText, page);
    paragraph->setObjectName(QStringLiteral("setup.paragraph"));
    row->addWidget(paragraph);
    column->addLayout(row);
}

void addCentred(QVBoxLayout *column, QWidget *widget)
{
    column->addWidget(widget, 0, Qt::AlignHCenter);
}

// A line under a page's button that says what is wrong and how to go on; hidden while nothing is. Screen readers
// hear it when it shows.
AlertLine *addMessage(QVBoxLayout *column, QWidget *page, const QString &name)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(kParagraphInset, 0, kParagraphInset, 0);
    auto *message = new AlertLine(DesignSystem::font(TextStyle::callout), NamedColor::red, page);
    message->label()->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    message->label()->setObjectName(name);
    row->addWidget(message);
    column->addLayout(row);
    return message;
}

void showMessage(AlertLine *line, const QString &message)
{
    if (!line)
        return;
    line->setText(message);
    line->setVisible(!message.isEmpty());
}

// The setup's recorder: the shortcut is stored and registered, but the setup is not marked done.
class SetupShortcutRecorder : public ShortcutRecorder
{
public:
    using ShortcutRecorder::ShortcutRecorder;

protected:
    ShortcutChange apply(const CustomShortcut &shortcut) override
    {
        return shortcutManager().updateShortcutDuringSetup(shortcut);
    }
};

} // namespace

const QList<FirstLaunchSetup::SetupStep> &FirstLaunchSetup::steps()
{
    static const QList<SetupStep> table{
        {QStringLiteral("Welcome to Quillvane !"), QString(), QStringLiteral("hand.wave.fill"), NamedColor::blue},
        {QStringLiteral("Microphone Permission"), QStringLiteral("Allow access to record your voice"),
         QStringLiteral("mic.fill"), NamedColor::red},
        {QStringLiteral("Accessibility Permission"), QStringLiteral("Let Quillvane paste what you dictate"),
         QStringLiteral("accessibility"), NamedColor::orange},
        {QStringLiteral("Choose Your Shortcut"), QStringLiteral("Select a keyboard combination to start recording"),
         QStringLiteral("keyboard"), NamedColor::purple},
        {QStringLiteral("Storage Setup"), QStringLiteral("Your recordings stay on this computer"),
         QStringLiteral("folder.fill"), NamedColor::green},
        {QStringLiteral("All Set!"), QString(), QStringLiteral("checkmark.circle.fill"), NamedColor::green},
    };
    return table;
}

FirstLaunchSetup::FirstLaunchSetup(const Services &services, std::function<void()> dismiss, QWidget *parent)
    : QWidget(parent)
    , m_shortcutManager(services.shortcutManager)
    , m_settings(services.settings)
    , m_microphone(services.microphone)
    , m_accessibility(services.accessibility)
    , m_documents(services.documents)
    , m_timers(services.timers)
    , m_dismiss(std::move(dismiss))
{
    setObjectName(QStringLiteral("firstLaunchSetup"));
    setLocale(QLocale(QLocale::English));
    // 600 by 500 where the screen has the room; a window that has less gives it less height, and the content above
    // the navigation scrolls.
    setFixedWidth(kSize.width());
    resize(kSize);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Everything above the navigation, scrolled when it needs more height than it has (a wide desktop font, a small
    // screen), so that no text is squeezed or cut; a message a page shows is kept in view.
    m_content = new QScrollArea(this);
    m_content->setObjectName(QStringLiteral("setup.content"));
    m_content->setFrameShape(QFrame::NoFrame);
    m_content->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_content->setWidgetResizable(true);
    // No Tab stop of its own: Tab reaches the controls, and the area scrolls to the one that takes the focus.
    m_content->setFocusPolicy(Qt::NoFocus);
    m_content->viewport()->setAutoFillBackground(false);
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("setup.body"));
    body->setBackgroundRole(QPalette::Window);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    root->addWidget(m_content, 1);

    m_progressBar = new SetupProgressBar(int(steps().size()), body);
    m_progressBar->setObjectName(QStringLiteral("setup.progress"));
    auto *progressRow = new QHBoxLayout;
    progressRow->setContentsMargins(kSideInset, 20, kSideInset, 0);
    progressRow->addWidget(m_progressBar);
    column->addLayout(progressRow);
    column->addStretch(1);

    m_stepArea = new QWidget(body);
    m_stepArea->setObjectName(QStringLiteral("setup.stepArea"));
    auto *area = new QVBoxLayout(m_stepArea);
    area->setContentsMargins(kSideInset, 0, kSideInset, 0);
    area->setSpacing(0);
    m_badge = new SetupHeaderBadge(m_stepArea);
    m_badge->setObjectName(QStringLiteral("setup.badge"));
    area->addWidget(m_badge, 0, Qt::AlignHCenter);
    // The title's room for its focus ring comes out of the spaces around it: the texts stand where they would without.
    area->addSpacing(30 - SetupTitle::kRingRoom.top());
    auto *titles = new QVBoxLayout;
    titles->setSpacing(14 - SetupTitle::kRingRoom.bottom());
    // A step change moves the focus here.
    m_title = new SetupTitle(m_stepArea);
    m_title->setObjectName(QStringLiteral("setup.title"));
    titles->addWidget(m_title, 0, Qt::AlignHCenter);
    m_subtitle = centredText(QString(), DesignSystem::font(TextStyle::title3), QPalette::PlaceholderText, m_stepArea);
    m_subtitle->setObjectName(QStringLiteral("setup.subtitle"));
    titles->addWidget(m_subtitle);
    area->addLayout(titles);
    // 30 on each side of a spacer that may shrink to -14.
    area->addSpacing(30 - 14 + 30);
    m_pageSlot = new QVBoxLayout;
    m_pageSlot->setContentsMargins(0, 0, 0, 0);
    area->addLayout(m_pageSlot);
    area->addSpacing(kBelowPage);
    column->addWidget(m_stepArea);
    column->addStretch(1);
    m_content->setWidget(body);
    connect(m_content->verticalScrollBar(), &QScrollBar::rangeChanged, this, &FirstLaunchSetup::revealMessage);

    auto *navigation = new QHBoxLayout;
    navigation->setContentsMargins(kSideInset, 0, kSideInset, 30);
    navigation->setSpacing(20);
    m_backButton = new PushButton(QStringLiteral("Back"), PushButton::Look::bordered, NamedColor::blue, this);
    m_backButton->setObjectName(QStringLiteral("setup.back"));
    m_backButton->setAutoDefault(false);
    navigation->addWidget(m_backButton);
    navigation->addStretch(1);
    // Prominent: white on the accent colour.
    m_nextButton = new PushButton(QString(), PushButton::Look::prominent, NamedColor::blue, this);
    m_nextButton->setObjectName(QStringLiteral("setup.next"));
    m_nextButton->setDefault(true);
    navigation->addWidget(m_nextButton);
    root->addLayout(navigation);

    m_fade = new EasedAnimation(kTransitionMs, QEasingCurve::InOutQuad, 1.0, this);
    connect(m_fade, &EasedAnimation::valueChanged, this, [this](double opacity) {
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(m_stepArea->graphicsEffect());
        if (!effect)
            return;
        if (opacity >= 1.0)
            m_stepArea->setGraphicsEffect(nullptr); // drawn directly again once still
        else
            effect->setOpacity(opacity);
    });

    connect(m_backButton, &QPushButton::clicked, this, &FirstLaunchSetup::goToPreviousStep);
    connect(m_nextButton, &QPushButton::clicked, this, &FirstLaunchSetup::goToNextStep);
    // The shortcut step's rule reads the controller's shortcut.
    connect(&m_shortcutManager, &ShortcutManager::currentShortcutChanged, this, &FirstLaunchSetup::refresh);

    showStep(false);
}

FirstLaunchSetup::~FirstLaunchSetup() = default;

// --- Rules ----------------------------------------------------------------------------------------------------

bool FirstLaunchSetup::isNextDisabled() const
{
    switch (m_currentStep) {
    case microphone:
        return !m_microphonePermissionGranted;
    case accessibility:
        return !m_accessibilityPermissionGranted;
    case shortcut: {
        const CustomShortcut current = m_shortcutManager.currentShortcut();
        return current.modifiers == 0 || current.isReserved() || current.isShiftedTypingKey();
    }
    case storage:
        return !m_storageSetupComplete;
    case agreement:
        return !m_acceptedTermsOfService || !m_acceptedPrivacyPolicy;
    default:
        return false;
    }
}

bool FirstLaunchSetup::isPollingAccessibility() const
{
    return m_accessibilityPollingTimer && m_accessibilityPollingTimer->isActive();
}

// --- Navigation -----------------------------------------------------------------------------------------------

void FirstLaunchSetup::goToPreviousStep()
{
    if (m_currentStep > welcome)
        moveTo(m_currentStep - 1);
}

void FirstLaunchSetup::goToNextStep()
{
    // The button is disabled then; a call from elsewhere must not skip the step either.
    if (isNextDisabled())
        return;
    if (m_currentStep < kLastStep)
        moveTo(m_currentStep + 1);
    else
        completeSetup();
}

void FirstLaunchSetup::moveTo(int step)
{
    // The polling serves the accessibility page alone.
    if (m_currentStep == accessibility)
        stopAccessibilityPolling();
    m_currentStep = step;
    if (!m_stepArea->graphicsEffect())
        m_stepArea->setGraphicsEffect(new QGraphicsOpacityEffect(m_stepArea));
    qobject_cast<QGraphicsOpacityEffect *>(m_stepArea->graphicsEffect())->setOpacity(0.0);
    m_fade->jumpTo(0.0);
    m_fade->setTarget(1.0);
    showStep(true);
}

void FirstLaunchSetup::completeSetup()
{
    if (m_completed)
        return;
    m_completed = true;
    m_settings.setValue(SettingsKeys::hasConfiguredShortcut, true);
    // Also when the user kept the default: the stored shortcut is what the setup showed.
    m_shortcutManager.currentShortcut().save(m_settings);
    stopAccessibilityPolling();
    if (m_dismiss)
        m_dismiss();
}

// --- Permissions ----------------------------------------------------------------------------------------------

void FirstLaunchSetup::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        handleAppear();
}

void FirstLaunchSetup::handleAppear()
{
    m_shortcutManager.setAppLanguage(AppLanguage::english);
    checkExistingPermissions();
}

void FirstLaunchSetup::checkExistingPermissions()
{
    setMicrophonePermissionGranted(m_microphone.authorizationStatus() == MicrophoneAccess::Status::authorized);
    setAccessibilityPermissionGranted(m_accessibility.isProcessTrusted());
}

void FirstLaunchSetup::requestMicrophonePermission()
{
    // Each press looks again, so a microphone connected meanwhile is found.
    switch (m_microphone.authorizationStatus()) {
    case MicrophoneAccess::Status::notDetermined: {
        QPointer<FirstLaunchSetup> self(this);
        m_microphone.requestAccess([self](bool granted) {
            if (!self)
                return;
            self->setMicrophoneMessage(granted ? QString() : kMicrophoneFailedMessage);
            self->setMicrophonePermissionGranted(granted);
        });
        break;
    }
    case MicrophoneAccess::Status::authorized:
        setMicrophoneMessage(QString());
        setMicrophonePermissionGranted(true);
        break;
    case MicrophoneAccess::Status::denied:
        // On Linux that means no audio input at all.
        setMicrophoneMessage(kNoMicrophoneMessage);
        setMicrophonePermissionGranted(false);
        break;
    }
}

void FirstLaunchSetup::setMicrophoneMessage(const QString &message)
{
    const bool wasShowing = m_microphoneMessageLine && m_microphoneMessageLine->isVisible();
    m_microphoneMessage = message;
    refresh();
    // A press that ends in a message already shown says it again: the person hears that the press was taken.
    if (wasShowing && m_microphoneMessageLine->isVisible())
        m_microphoneMessageLine->announce();
}

void FirstLaunchSetup::openAccessibilitySettings()
{
    stopAccessibilityPolling();
    if (m_accessibility.isProcessTrusted()) {
        setAccessibilityPermissionGranted(true);
        return;
    }
    // Still no XTEST: said again, so the press is heard to have looked.
    if (m_accessibilityMessageLine && m_accessibilityMessageLine->isVisible())
        m_accessibilityMessageLine->announce();
    m_accessibilityPollingTimer = m_timers.repeating();
    m_accessibilityPollingTimer->start(kPollingInterval, [this] { pollAccessibilityTrust(); });
    emit stateChanged();
}

void FirstLaunchSetup::pollAccessibilityTrust()
{
    if (!m_accessibility.isProcessTrusted())
        return;
    stopAccessibilityPolling();
    setAccessibilityPermissionGranted(true);
}

void FirstLaunchSetup::stopAccessibilityPolling()
{
    if (!m_accessibilityPollingTimer)
        return;
    // Also from the timer's own tick, which timers allow.
    m_accessibilityPollingTimer.reset();
    emit stateChanged();
}

void FirstLaunchSetup::setMicrophonePermissionGranted(bool granted)
{
    if (granted == m_microphonePermissionGranted)
        return;
    m_microphonePermissionGranted = granted;
    refresh();
}

void FirstLaunchSetup::setAccessibilityPermissionGranted(bool granted)
{
    if (granted == m_accessibilityPermissionGranted)
        return;
    m_accessibilityPermissionGranted = granted;
    refresh();
}

// --- Storage --------------------------------------------------------------------------------------------------

void FirstLaunchSetup::setupStorage()
{
    setStorageSetupComplete(m_documents.isSetupComplete());
}

void FirstLaunchSetup::refreshStorageState()
{
    setStorageSetupComplete(m_documents.isSetupComplete());
}

void FirstLaunchSetup::setStorageSetupComplete(bool complete)
{
    if (complete == m_storageSetupComplete)
        return;
    m_storageSetupComplete = complete;
    refresh();
}

void FirstLaunchSetup::openRecordingsFolder()
{
    // No transcription is ever written: the recordings are what the application keeps.
    StorageSection::openFolder();
}

// --- Agreement ------------------------------------------------------------------------------------------------

void FirstLaunchSetup::setAcceptedTermsOfService(bool accepted)
{
    if (accepted == m_acceptedTermsOfService)
        return;
    m_acceptedTermsOfService = accepted;
    refresh();
}

void FirstLaunchSetup::setAcceptedPrivacyPolicy(bool accepted)
{
    if (accepted == m_acceptedPrivacyPolicy)
        return;
    m_acceptedPrivacyPolicy = accepted;
    refresh();
}

void FirstLaunchSetup::setShowingTermsOfService(bool showing)
{
    setShowing(m_termsOfServiceSheet, showing,
               [](std::function<void()> done) -> QWidget * { return new TermsOfServiceView(std::move(done)); });
}

void FirstLaunchSetup::setShowingPrivacyPolicy(bool showing)
{
    setShowing(m_privacyPolicySheet, showing,
               [](std::function<void()> done) -> QWidget * { return new PrivacyPolicyView(std::move(done)); });
}

void FirstLaunchSetup::setShowing(QPointer<DocumentSheet> &sheet, bool showing, const DocumentSheet::ViewFactory &view)
{
    if (showing == !sheet.isNull())
        return;
    if (!showing) {
        sheet->reject();
        return;
    }
    // A fresh document each time, so it opens at its top.
    sheet = new DocumentSheet(view, this);
    connect(sheet, &QDialog::finished, this, [this, &sheet] {
        if (DocumentSheet *closed = std::exchange(sheet, nullptr))
            closed->deleteLater();
        emit stateChanged();
    });
    sheet->open();
    emit stateChanged();
}

// --- View -----------------------------------------------------------------------------------------------------

void FirstLaunchSetup::showStep(bool moved)
{
    const SetupStep &step = steps().at(m_currentStep);
    m_progressBar->setValue(m_currentStep + 1, step.color, isVisible());
    m_badge->setContent(m_currentStep == welcome ? QString() : step.icon, step.color);
    m_title->setText(step.titleKey);
    m_subtitle->setText(step.subtitleKey);
    // An empty subtitle takes no room: the sheet's 500 would not hold the last page below it.
    m_subtitle->setVisible(!step.subtitleKey.isEmpty());
    m_backButton->setVisible(m_currentStep >= microphone);
    m_nextButton->setText(m_currentStep == kLastStep ? QStringLiteral("Get Started") : QStringLiteral("Continue"));
    // Before the old page goes (it may hold the focus) and before the new one's messages are said.
    if (moved)
        m_title->setFocus(Qt::OtherFocusReason);

    if (m_page) {
        m_pageSlot->removeWidget(m_page);
        delete m_page;
    }
    m_page = makePage(m_currentStep);
    m_page->setObjectName(QStringLiteral("setup.page"));
    m_page->setParent(m_stepArea);
    m_pageSlot->addWidget(m_page, 0, Qt::AlignHCenter);
    // At once: a layout shows a widget added to a visible parent only later.
    m_page->show();
    // The new step from its top; a message it shows comes into view below.
    m_content->verticalScrollBar()->setValue(0);
    for (AlertLine *message : m_page->findChildren<AlertLine *>())
        message->installEventFilter(this);
    // Tab goes from the title to the page's controls, then on to Back and Continue.
    QWidget *previous = m_title;
    for (QWidget *control : m_page->findChildren<QWidget *>()) {
        if (control->focusPolicy() & Qt::TabFocus) {
            QWidget::setTabOrder(previous, control);
            previous = control;
        }
    }
    if (m_currentStep == storage)
        refreshStorageState();
    refresh();
    fitPage();
    // A message shown or hidden later (a refused shortcut, a missing microphone) changes what the page needs.
    m_page->installEventFilter(this);
}

void FirstLaunchSetup::fitPage()
{
    if (!m_page || !m_page->layout())
        return;
    m_page->layout()->activate();
    // As tall as its wrapped texts need at its width; a height limit would cut its last lines, and the content
    // scrolls instead.
    m_page->setFixedHeight(m_page->layout()->totalHeightForWidth(kPageMaximumWidth));
}

void FirstLaunchSetup::revealMessage()
{
    if (!m_page)
        return;
    for (AlertLine *message : m_page->findChildren<AlertLine *>()) {
        if (message->isVisible())
            m_content->ensureWidgetVisible(message, 0, kBelowPage);
    }
}

bool FirstLaunchSetup::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_page && event->type() == QEvent::LayoutRequest)
        fitPage();
    // Placed once the layouts have made room for it; a later change of the scroll range places it again.
    if (event->type() == QEvent::Show && qobject_cast<AlertLine *>(watched))
        QMetaObject::invokeMethod(this, &FirstLaunchSetup::revealMessage, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void FirstLaunchSetup::refresh()
{
    using Look = std::tuple<QString, QString, NamedColor>;
    auto apply = [](SetupActionButton *button, bool done, const Look &notDone, const Look &finished) {
        if (!button)
            return;
        const Look &look = done ? finished : notDone;
        button->setLook(std::get<0>(look), std::get<1>(look), white, fill(std::get<2>(look)));
        button->setEnabled(!done);
    };
    const Look granted{QStringLiteral("checkmark.circle.fill"), QStringLiteral("Permission Granted"),
                       NamedColor::green};
    apply(m_microphoneButton, m_microphonePermissionGranted,
          {QStringLiteral("mic.fill"), QStringLiteral("Grant Microphone Access"), NamedColor::red}, granted);
    // XTEST is no permission and has no settings page: the button checks again.
    apply(m_accessibilityButton, m_accessibilityPermissionGranted,
          {QStringLiteral("arrow.clockwise"), QStringLiteral("Check Again"), NamedColor::orange},
          {QStringLiteral("checkmark.circle.fill"), QStringLiteral("Paste Available"), NamedColor::green});
    showMessage(m_microphoneMessageLine, m_microphonePermissionGranted ? QString() : m_microphoneMessage);
    showMessage(m_accessibilityMessageLine, m_accessibilityPermissionGranted ? QString() : kNoXTestMessage);
    apply(m_storageButton, m_storageSetupComplete,
          {QStringLiteral("folder.fill"), QStringLiteral("Setup Storage"), NamedColor::blue},
          {QStringLiteral("checkmark.circle.fill"), QStringLiteral("Storage Ready"), NamedColor::green});
    if (m_termsRow)
        m_termsRow->setAccepted(m_acceptedTermsOfService);
    if (m_privacyRow)
        m_privacyRow->setAccepted(m_acceptedPrivacyPolicy);
    m_nextButton->setEnabled(!isNextDisabled());
    emit stateChanged();
}

// --- Pages ----------------------------------------------------------------------------------------------------

QWidget *FirstLaunchSetup::makePage(int step)
{
    switch (step) {
    case welcome:
        return welcomePage();
    case microphone:
        return microphonePage();
    case accessibility:
        return accessibilityPage();
    case shortcut:
        return shortcutPage();
    case storage:
        return storagePage();
    case agreement:
        return agreementPage();
    default:
        return new QWidget;
    }
}

QWidget *FirstLaunchSetup::welcomePage()
{
    QVBoxLayout *column;
    QWidget *page = makeColumn(12, &column);
    addCentred(column, new StyledLabel(QStringLiteral("🥳🎉"), systemFont(60), QPalette::WindowText, page));
    column->addWidget(centredText(QStringLiteral("Let's set up Quillvane for you."),
                                  DesignSystem::font(TextStyle::body), QPalette::PlaceholderText, page));
    return page;
}

QWidget *FirstLaunchSetup::microphonePage()
{
    QVBoxLayout *column;
    QWidget *page = makeColumn(20, &column);
    addParagraph(column, page,
                 QStringLiteral("Quillvane needs access to your microphone to record and transcribe your voice."));
    m_microphoneButton = new SetupActionButton(20, page);
    m_microphoneButton->setObjectName(QStringLiteral("setup.microphoneButton"));
    connect(m_microphoneButton, &QAbstractButton::clicked, this, &FirstLaunchSetup::requestMicrophonePermission);
    addCentred(column, m_microphoneButton);
    m_microphoneMessageLine = addMessage(column, page, QStringLiteral("setup.microphoneMessage"));
    return page;
}

QWidget *FirstLaunchSetup::accessibilityPage()
{
    QVBoxLayout *column;
    QWidget *page = makeColumn(20, &column);
    addParagraph(column, page,
                 QStringLiteral("Quillvane pastes what you dictate into the app you are working in by pressing "
                                "Ctrl+V for you. On X11 this needs the X server's XTEST extension, which is checked "
                                "here. Global keyboard shortcuts need no permission."));
    m_accessibilityButton = new SetupActionButton(20, page);
    m_accessibilityButton->setObjectName(QStringLiteral("setup.accessibilityButton"));
    connect(m_accessibilityButton, &QAbstractButton::clicked, this, &FirstLaunchSetup::openAccessibilitySettings);
    addCentred(column, m_accessibilityButton);
    m_accessibilityMessageLine = addMessage(column, page, QStringLiteral("setup.accessibilityMessage"));
    return page;
}

QWidget *FirstLaunchSetup::shortcutPage()
{
    QVBoxLayout *column;
    QWidget *page = makeColumn(20, &column);
    addParagraph(column, page,
                 QStringLiteral("Choose a keyboard shortcut that's easy to remember and won't conflict with other "
                                "apps."));
    auto *recorder = new SetupShortcutRecorder(m_shortcutManager, page);
    // Centred by stretches rather than by alignment, so that the page asks the recorder for its height at the width
    // it gets: its error line wraps there.
    auto *row = new QHBoxLayout;
    row->setContentsMargins(kParagraphInset, 0, kParagraphInset, 0);
    row->addStretch(1);
    row->addWidget(recorder);
    row->addStretch(1);
    column->addLayout(row);
    return page;
}

QWidget *FirstLaunchSetup::storagePage()
{
    QVBoxLayout *column;
    QWidget *page = makeColumn(20, &column);
    addParagraph(column, page,
                 QStringLiteral("Quillvane keeps each recording in its recordings folder on this computer, and "
                                "deletes it once transcribed when Auto Clean is on. Speech models go to its models "
                                "folder. The text itself is never saved: it is only pasted. No permissions "
                                "required!"));
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(16);
    buttons->addStretch(1);
    m_storageButton = new SetupActionButton(20, page);
    m_storageButton->setObjectName(QStringLiteral("setup.storageButton"));
    connect(m_storageButton, &QAbstractButton::clicked, this, &FirstLaunchSetup::setupStorage);
    buttons->addWidget(m_storageButton);
    auto *openFolder = new SetupActionButton(16, page);
    openFolder->setObjectName(QStringLiteral("setup.openFolder"));
    openFolder->setLook(QStringLiteral("folder"), QStringLiteral("Open Folder"), text(NamedColor::blue),
                        text(NamedColor::blue, 0.1));
    connect(openFolder, &QAbstractButton::clicked, this, &FirstLaunchSetup::openRecordingsFolder);
    buttons->addWidget(openFolder);
    buttons->addStretch(1);
    column->addLayout(buttons);
    return page;
}

QWidget *FirstLaunchSetup::agreementPage()
{
    QVBoxLayout *column;
    QWidget *page = makeColumn(4, &column);
    // The colour emoji's yellow is lost on the light window: the symbol's outline, in a readable orange.
    addCentred(column, new StyledLabel(QStringLiteral("⚡"), symbolFont(40), NamedColor::orange, page));
    auto *headlineRow = new QHBoxLayout;
    headlineRow->setContentsMargins(kParagraphInset, 0, kParagraphInset, 0);
    headlineRow->addWidget(centredText(QStringLiteral("Ready to become super productive with Quillvane ?"),
                                       DesignSystem::font(TextStyle::title2, QFont::DemiBold), QPalette::WindowText,
                                       page));
    column->addLayout(headlineRow);

    auto *review = new QVBoxLayout;
    review->setContentsMargins(0, 10, 0, 0);
    review->setSpacing(12);
    review->addWidget(centredText(QStringLiteral("Before we start, please review and accept:"),
                                  DesignSystem::font(TextStyle::body), QPalette::PlaceholderText, page));
    auto *rows = new QVBoxLayout;
    rows->setSpacing(8);
    m_termsRow = new AgreementRow(QStringLiteral("Terms of Service"), m_acceptedTermsOfService, page);
    m_termsRow->setObjectName(QStringLiteral("setup.termsRow"));
    connect(m_termsRow, &AgreementRow::acceptedChanged, this, &FirstLaunchSetup::setAcceptedTermsOfService);
    connect(m_termsRow, &AgreementRow::linkActivated, this, [this] { setShowingTermsOfService(true); });
    rows->addWidget(m_termsRow, 0, Qt::AlignHCenter);
    m_privacyRow = new AgreementRow(QStringLiteral("Privacy Policy"), m_acceptedPrivacyPolicy, page);
    m_privacyRow->setObjectName(QStringLiteral("setup.privacyRow"));
    connect(m_privacyRow, &AgreementRow::acceptedChanged, this, &FirstLaunchSetup::setAcceptedPrivacyPolicy);
    connect(m_privacyRow, &AgreementRow::linkActivated, this, [this] { setShowingPrivacyPolicy(true); });
    rows->addWidget(m_privacyRow, 0, Qt::AlignHCenter);
    review->addLayout(rows);
    column->addLayout(review);
    return page;
}

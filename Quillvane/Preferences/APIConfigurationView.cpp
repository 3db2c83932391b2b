#include "APIConfigurationView.h"

#include "APIServiceCard.h"
#include "Controls/DesignSystem.h"
#include "Controls/FilledBox.h"
#include "Controls/ModernCard.h"
#include "Controls/PlainButton.h"
#include "Controls/StyledLabel.h"
#include "Controls/SymbolView.h"
#include "Services/APIConfigurationManager.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

APIConfigurationView::APIConfigurationView(APIConfigurationManager &manager, NotificationHub &notifications,
                                           TimerFactory &timers, QWidget *parent)
    : QWidget(parent)
    , m_manager(manager)
{
    using namespace DesignSystem;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(20);

    // Header: the title, a line under it, and the reload button.
    auto *header = new QVBoxLayout;
    header->setSpacing(6);
    auto *titleRow = new QHBoxLayout;
    const int large = pixelSize(TextStyle::largeTitle);
    titleRow->addWidget(
        new SymbolView(QStringLiteral("key.fill"), QSize(large, large), SymbolView::role(QPalette::Highlight), this), 0,
        Qt::AlignVCenter);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(new StyledLabel(tr("API Configuration"),
                                      DesignSystem::font(TextStyle::largeTitle, QFont::DemiBold), QPalette::WindowText,
                                      this));
    titles->addWidget(new StyledLabel(tr("Set up the keys of the services you want to use."),
                                      DesignSystem::font(TextStyle::title2), QPalette::PlaceholderText, this));
    titleRow->addLayout(titles);
    titleRow->addStretch();
    m_reload = new PlainButton(this);
    m_reload->setObjectName(QStringLiteral("reloadButton"));
    m_reload->setAccessibleName(tr("Reload"));
    const int title = pixelSize(TextStyle::title);
    m_reload->addSymbol(QStringLiteral("arrow.clockwise"), title, SymbolView::role(QPalette::Highlight));
    titleRow->addWidget(m_reload, 0, Qt::AlignVCenter);
    header->addLayout(titleRow);
    header->addWidget(FilledBox::hairline(this));
    layout->addLayout(header);

    // The two services.
    auto *cards = new QVBoxLayout;
    cards->setSpacing(16);
    m_deepL = new APIServiceCard(APIService::deepl, m_manager, notifications, timers);
    m_anthropic = new APIServiceCard(APIService::anthropic, m_manager, notifications, timers);
    cards->addWidget(new ModernCard(ModernCard::CardType::neutral, m_deepL, this));
    cards->addWidget(new ModernCard(ModernCard::CardType::neutral, m_anthropic, this));
    layout->addLayout(cards);
    layout->addStretch(1);

    auto *bottom = new QVBoxLayout;
    bottom->setSpacing(10);
    bottom->addWidget(FilledBox::hairline(this));

    // Where the keys are kept.
    auto *notice = new QWidget;
    auto *noticeLayout = new QVBoxLayout(notice);
    noticeLayout->setContentsMargins(0, 0, 0, 0);
    noticeLayout->setSpacing(6);
    auto *noticeTitle = new QHBoxLayout;
    const int title2 = pixelSize(TextStyle::title2);
    noticeTitle->addWidget(new SymbolView(QStringLiteral("info.circle"), QSize(title2, title2),
                                          SymbolView::named(NamedColor::blue), notice),
                           0, Qt::AlignVCenter);
    noticeTitle->addWidget(new StyledLabel(tr("Your API keys are stored securely"),
                                           DesignSystem::font(TextStyle::title2, QFont::Medium), QPalette::WindowText,
                                           notice),
                           0, Qt::AlignVCenter);
    noticeTitle->addStretch();
    noticeLayout->addLayout(noticeTitle);
    auto *noticeText = new StyledLabel(kKeychainNotice.join(QLatin1Char('\n')), DesignSystem::font(TextStyle::title3),
                                       QPalette::PlaceholderText, notice);
    noticeText->setObjectName(QStringLiteral("keychainNotice"));
    noticeText->setWordWrap(true);
    noticeLayout->addWidget(noticeText);
    bottom->addWidget(new ModernCard(ModernCard::CardType::info, notice, this));

    // Which features a key makes available.
    auto *features = new QWidget;
    auto *featuresLayout = new QVBoxLayout(features);
    featuresLayout->setContentsMargins(0, 0, 0, 0);
    featuresLayout->setSpacing(10);
    featuresLayout->addWidget(new StyledLabel(tr("Feature Status"),
                                              DesignSystem::font(TextStyle::title2, QFont::Medium),
                                              QPalette::PlaceholderText, features),
                              0, Qt::AlignHCenter);
    auto *rows = new QHBoxLayout;
    rows->setSpacing(16);
    rows->addWidget(makeFeatureRow(QStringLiteral("globe"), QStringLiteral("Live Translate"), m_translate, features),
                    1);
    rows->addWidget(
        makeFeatureRow(QStringLiteral("brain.head.profile"), QStringLiteral("AI Enhancement"), m_enhancement, features),
        1);
    featuresLayout->addLayout(rows);
    bottom->addWidget(new ModernCard(ModernCard::CardType::neutral, features, this));
    layout->addLayout(bottom);

    // The reload reads the keyring off the main thread; the statuses change when it is done.
    connect(m_reload, &QAbstractButton::clicked, this, [this] { m_manager.reloadStatuses(); });
    connect(&m_manager, &APIConfigurationManager::deeplStatusChanged, this, &APIConfigurationView::refresh);
    connect(&m_manager, &APIConfigurationManager::anthropicStatusChanged, this, &APIConfigurationView::refresh);
    refresh();
}

QWidget *APIConfigurationView::makeFeatureRow(const QString &symbol, const QString &name, FeatureRow &row,
                                              QWidget *parent)
{
    using namespace DesignSystem;
    auto *widget = new QWidget(parent);
    widget->setObjectName(QStringLiteral("featureRow.") + name);
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    const int size = pixelSize(TextStyle::title2);
    row.symbol = new SymbolView(symbol, QSize(size, size), SymbolView::role(QPalette::PlaceholderText), widget);
    layout->addWidget(row.symbol, 0, Qt::AlignHCenter);
    // The feature's name is shown as it is.
    layout->addWidget(
        new StyledLabel(name, DesignSystem::font(TextStyle::title3, QFont::Medium), QPalette::WindowText, widget), 0,
        Qt::AlignHCenter);
    row.state = new StyledLabel(QString(), DesignSystem::font(TextStyle::body), QPalette::PlaceholderText, widget);
    row.state->setObjectName(QStringLiteral("featureState"));
    layout->addWidget(row.state, 0, Qt::AlignHCenter);
    return widget;
}

QString APIConfigurationView::liveTranslateState() const
{
    return m_translate.state->text();
}

QString APIConfigurationView::aiEnhancementState() const
{
    return m_enhancement.state->text();
}

void APIConfigurationView::refresh()
{
    using namespace DesignSystem;
    const auto show = [this](FeatureRow &row, APIService service) {
        const bool available = m_manager.isConfigured(service);
        const bool locked = m_manager.status(service).kind() == APIConfigurationStatus::Kind::keyringLocked;
        row.symbol->setColor(available ? SymbolView::named(NamedColor::green)
                                       : SymbolView::role(QPalette::PlaceholderText));
        row.state->setText(available ? tr("Enabled") : locked ? tr("Keyring locked") : tr("Disabled"));
        if (available)
            row.state->setNamedColor(NamedColor::green);
        else
            row.state->setRole(QPalette::PlaceholderText);
        row.symbol->update();
    };
    show(m_translate, APIService::deepl);
    show(m_enhancement, APIService::anthropic);
}

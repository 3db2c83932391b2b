#include "APIServiceCard.h"

#include "APIConfigurationSheet.h"
#include "APIStatusStyle.h"
#include "Controls/DesignSystem.h"
#include "Controls/PlainButton.h"
#include "Controls/ShrinkingLabel.h"
#include "Controls/StyledLabel.h"
#include "Controls/SymbolIcon.h"
#include "Controls/SymbolView.h"
#include "Platform/NotificationHub.h"
#include "Services/APIConfigurationManager.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

using namespace DesignSystem;

// The service's badge: its symbol in white on a 40 by 40 circle of the service's colour.
class ServiceBadge : public QWidget
{
public:
    ServiceBadge(const QString &symbol, NamedColor color, QWidget *parent)
        : QWidget(parent)
        , m_symbol(symbol)
        , m_color(color)
    {
        setFixedSize(40, 40);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(DesignSystem::color(m_color, this));
        painter.drawEllipse(QRectF(rect()));
        const qreal size = pixelSize(TextStyle::title);
        SymbolIcon::paint(painter, QRectF((width() - size) / 2, (height() - size) / 2, size, size), m_symbol,
                          Qt::white);
    }

private:
    QString m_symbol;
    NamedColor m_color;
};

} // namespace

APIServiceCard::APIServiceCard(APIService service, APIConfigurationManager &manager, NotificationHub &notifications,
                               TimerFactory &timers, QWidget *parent)
    : QWidget(parent)
    , m_service(service)
    , m_manager(manager)
    , m_timers(timers)
{
    setObjectName(QStringLiteral("apiServiceCard.") + service.displayName());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);

    auto *title = new QHBoxLayout;
    title->addWidget(new ServiceBadge(APIConfigurationSheet::symbol(service),
                                      service == APIService::deepl ? NamedColor::blue : NamedColor::purple, this),
                     0, Qt::AlignVCenter);
    auto *names = new QVBoxLayout;
    names->setSpacing(3);
    names->addWidget(
        new StyledLabel(service.displayName(), DesignSystem::font(TextStyle::title2), QPalette::WindowText, this));
    auto *description = new StyledLabel(APIConfigurationSheet::description(service),
                                        DesignSystem::font(TextStyle::body), QPalette::PlaceholderText, this);
    description->setWordWrap(true);
    names->addWidget(description);
    title->addLayout(names, 1);
    layout->addLayout(title);

    auto *state = new QHBoxLayout;
    auto *group = new QHBoxLayout;
    group->setSpacing(6);
    const int size = pixelSize(TextStyle::body);
    m_statusSymbol = new SymbolView(QString(), QSize(size, size), SymbolView::role(QPalette::PlaceholderText), this);
    m_statusText =
        new StyledLabel(QString(), DesignSystem::font(TextStyle::body, QFont::Medium), QPalette::PlaceholderText, this);
    m_statusText->setObjectName(QStringLiteral("statusText"));
    group->addWidget(m_statusSymbol, 0, Qt::AlignVCenter);
    group->addWidget(m_statusText, 0, Qt::AlignVCenter);
    m_maskedGroup = new QWidget(this);
    auto *masked = new QHBoxLayout(m_maskedGroup);
    masked->setContentsMargins(0, 0, 0, 0);
    masked->setSpacing(6);
    masked->addWidget(
        new StyledLabel(tr("•"), DesignSystem::font(TextStyle::body), QPalette::PlaceholderText, m_maskedGroup));
    // Too narrow a row shrinks the key to 85 % first, then shortens it in the middle.
    m_maskedText = new ShrinkingLabel(monospacedSystemFont(pixelSize(TextStyle::callout)), QPalette::PlaceholderText,
                                      kMaskedKeyMinimumScale, m_maskedGroup);
    m_maskedText->setObjectName(QStringLiteral("maskedKey"));
    masked->addWidget(m_maskedText, 1);
    group->addWidget(m_maskedGroup, 1, Qt::AlignVCenter);
    // The status claims its width before the spacer and the button give way.
    state->addLayout(group, 1);
    state->addStretch(0);

    m_configure = new PlainButton(this);
    m_configure->setObjectName(QStringLiteral("configureButton"));
    m_configure->setPadding(16, 8);
    m_configureSymbol = m_configure->addSymbol(QStringLiteral("plus"), size, SymbolView::role(QPalette::BrightText));
    m_configureText =
        m_configure->addText(QString(), DesignSystem::font(TextStyle::body, QFont::Medium), QPalette::BrightText);
    state->addWidget(m_configure, 0, Qt::AlignVCenter);
    layout->addLayout(state);

    connect(m_configure, &QAbstractButton::clicked, this, &APIServiceCard::presentSheet);
    connect(&m_manager,
            service == APIService::deepl ? &APIConfigurationManager::deeplStatusChanged
                                         : &APIConfigurationManager::anthropicStatusChanged,
            this, [this] {
                readMaskedKey();
                refresh();
            });
    if (service == APIService::deepl) {
        connect(&notifications, &NotificationHub::OpenDeepLConfigSheet, this, [this] {
            // Only a card the user can see answers; a window closed or another section shown does nothing.
            if (isVisible())
                presentSheet();
        });
    }
    refresh();
}

QString APIServiceCard::statusText() const
{
    return m_statusText->text();
}

QColor APIServiceCard::statusColor() const
{
    return m_statusText->palette().color(QPalette::WindowText);
}

QString APIServiceCard::statusSymbol() const
{
    return m_statusSymbol->name();
}

QString APIServiceCard::shownMaskedKey() const
{
    return m_maskedGroup->isHidden() ? QString() : m_maskedText->text();
}

ShrinkingLabel *APIServiceCard::maskedKeyLabel() const
{
    return m_maskedText;
}

QString APIServiceCard::configureText() const
{
    return m_configureText->text();
}

void APIServiceCard::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        readMaskedKey();
}

void APIServiceCard::readMaskedKey()
{
    const quint64 generation = ++m_readGeneration;
    if (!m_manager.isConfigured(m_service)) {
        m_masked.reset();
        refresh();
        return;
    }
    QPointer<APIServiceCard> self(this);
    m_manager.loadStoredKey(m_service, [self, generation](std::optional<QString> key) {
        // A newer read, or a card gone, wins.
        if (!self || generation != self->m_readGeneration)
            return;
        self->m_masked = key ? std::optional(APIConfigurationManager::maskedKey(*key)) : std::nullopt;
        self->refresh();
    });
}

void APIServiceCard::refresh()
{
    const APIConfigurationStatus status = m_manager.status(m_service);
    const APIStatusStyle style = APIStatusStyle::of(status);
    m_statusSymbol->setName(style.symbol);
    m_statusSymbol->setColor([style](const QWidget *w) { return style.resolved(w); });
    m_statusText->setText(style.text);
    if (style.color)
        m_statusText->setNamedColor(*style.color);
    else
        m_statusText->setRole(QPalette::PlaceholderText);

    const bool configured = m_manager.isConfigured(m_service);
    m_maskedText->setText(m_masked.value_or(QString()));
    m_maskedGroup->setHidden(!configured || !m_masked);

    m_configure->setEnabled(status.kind() != APIConfigurationStatus::Kind::testing);
    m_configure->setFill(configured ? NamedColor::blue : NamedColor::green, 8);
    m_configureSymbol->setName(configured ? QStringLiteral("pencil") : QStringLiteral("plus"));
    m_configureText->setText(configured ? tr("Edit") : tr("Configure"));
    // Each card has the same button: the name says which service it is for.
    m_configure->setAccessibleName((configured ? tr("Edit %1") : tr("Configure %1")).arg(m_service.displayName()));
}

void APIServiceCard::presentSheet()
{
    if (m_sheet)
        return;
    m_sheet = new APIConfigurationSheet(m_service, m_manager, m_timers, this);
    // A closed sheet is gone; the next one starts afresh.
    connect(m_sheet, &QDialog::finished, m_sheet, &QObject::deleteLater);
    m_sheet->open();
}

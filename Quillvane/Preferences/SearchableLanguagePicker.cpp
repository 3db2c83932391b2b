/*
 * Implements the language drop-down: a closed control showing the chosen language's name, and a
 * popup, built on the first opening and kept until the picker is destroyed, holding a search field
 * over a scrolling list of rows. The binding is the only store of the choice: closedText and
 * rebuildRows read it, and choose writes it, closes the popup and redraws. Each edit of the search
 * text rebuilds the rows through filteredLanguages. The popup reports every hiding through a
 * callback, so openChanged(false) follows however it closes.
 */
#include "SearchableLanguagePicker.h"

#include "Controls/DesignSystem.h"
#include "Controls/FilledBox.h"
#include "Controls/StyledLabel.h"
#include "Controls/SymbolIcon.h"
#include "Controls/SymbolView.h"
#include "LanguagePickerRow.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <unicode/uloc.h>

#include <array>

namespace {

// The closed picker: the chosen language's name and a chevron on the control background.
class PickerControl : public QAbstractButton
{
public:
    explicit PickerControl(QWidget *parent)
        : QAbstractButton(parent)
    {
        // Tab reaches it and Space opens it; a click does not leave a focus ring behind.
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFont(DesignSystem::font(DesignSystem::TextStyle::body));
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        // The width adds up what paintEvent lays out: 12 of left padding, the text, an 8 gap, the
        // 12-wide chevron and 12 of right padding; the height is the taller of text and chevron
        // plus 8 above and 8 below.
        return QSize(metrics.horizontalAdvance(text()) + 12 + 8 + 12 + 12, std::max(metrics.height(), 12) + 16);
    }
    // The control may shrink to 60 wide because paintEvent elides the name to whatever width is
    // left.
    QSize minimumSizeHint() const override { return QSize(60, sizeHint().height()); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        using namespace DesignSystem;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(continuousRoundedRect(rect(), 8), controlBackground(palette()));
        const QRectF content = QRectF(rect()).adjusted(12, 8, -12, -8);
        const double chevron = 12;
        painter.setPen(primaryLabel(palette()));
        const QFontMetrics metrics(font());
        // The text gets the content width less the chevron and its gap: a 200-wide control has 176
        // of content and 176 - 12 - 8 = 156 for the name.
        const int available = int(content.width() - chevron - 8);
        painter.drawText(QRectF(content.left(), content.top(), available, content.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(text(), Qt::ElideRight, available));
        SymbolIcon::paint(painter,
                          QRectF(content.right() - chevron, content.center().y() - chevron / 2, chevron, chevron),
                          QStringLiteral("chevron.down"), secondaryLabel(palette()));
        // The ring is drawn only while the control has focus, which it gains from Tab and not from
        // a click.
        if (hasFocus())
            paintFocusRing(painter, rect(), 8, controlBackground(palette()), palette());
    }
};

// The popup closes itself on a click outside; the picker hears of it.
class PickerPopup : public QWidget
{
public:
    // A Qt::Popup window owned by the picker, so it is its own top-level window and closes on a
    // click outside.
    PickerPopup(QWidget *owner, std::function<void()> hidden)
        : QWidget(owner, Qt::Popup)
        , m_hidden(std::move(hidden))
    {
        // The click that closes the popup on the picker's own control must not open it again.
        setAttribute(Qt::WA_NoMouseReplay);
        // Lets this separate window take the font and palette of the picker it belongs to.
        setAttribute(Qt::WA_WindowPropagation);
        setPalette(QPalette()); // resolve from the picker from now on
    }

protected:
    // Runs after every hide, whether from choose, setOpen(false) or a click outside, so the picker
    // hears of each closing once the widget is already hidden.
    void hideEvent(QHideEvent *event) override
    {
        QWidget::hideEvent(event);
        if (m_hidden)
            m_hidden();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), DesignSystem::controlBackground(palette()));
        painter.setPen(DesignSystem::separator(palette()));
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }

private:
    std::function<void()> m_hidden;
};

} // namespace

// The control toggles the popup; refresh gives it its first text from the binding. No popup exists
// until the first opening.
SearchableLanguagePicker::SearchableLanguagePicker(const QString &title, Binding selectedCode,
                                                   QList<LanguageInfo> languages, bool showSystemOption,
                                                   const QString &systemLabel, QWidget *parent)
    : QWidget(parent)
    , m_binding(std::move(selectedCode))
    , m_languages(std::move(languages))
    , m_showSystemOption(showSystemOption)
    , m_systemLabel(systemLabel)
{
    using namespace DesignSystem;
    setObjectName(QStringLiteral("languagePicker"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *titleLabel =
        new StyledLabel(title, DesignSystem::font(TextStyle::title3, QFont::DemiBold), QPalette::WindowText, this);
    titleLabel->setObjectName(QStringLiteral("languagePicker.title"));
    layout->addWidget(titleLabel);

    m_control = new PickerControl(this);
    m_control->setObjectName(QStringLiteral("languagePicker.control"));
    layout->addWidget(m_control);
    connect(m_control, &QAbstractButton::clicked, this, [this] { setOpen(!isOpen()); });
    refresh();
}

SearchableLanguagePicker::~SearchableLanguagePicker()
{
    // m_popup is a QPointer, so if the popup is already gone it reads null and the delete does
    // nothing.
    delete m_popup;
}

QString SearchableLanguagePicker::displayName(const QString &code)
{
    // An empty code has no name to look up and comes back empty.
    if (code.isEmpty())
        return code;
    // The process's locale, not the English of the window; the C locale names languages in English, as ICU does.
    const QLocale current;
    // With the process locale set to German, a code is named in German; under the C locale it is
    // named in English.
    const QByteArray displayLocale =
        current.language() == QLocale::C ? QByteArrayLiteral("en") : current.name().toLatin1();
    std::array<UChar, 128> name{};
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uloc_getDisplayLanguage(code.toLatin1().constData(), displayLocale.constData(), name.data(),
                                                   int32_t(name.size()), &status);
    // Any ICU failure, an empty result or a length beyond the 128-unit buffer falls back to the
    // code itself.
    if (U_FAILURE(status) || length <= 0 || length > int32_t(name.size()))
        return code;
    const QString localised = QString::fromUtf16(reinterpret_cast<const char16_t *>(name.data()), length);
    // ICU answers with the code itself when it knows no name.
    return localised.compare(code, Qt::CaseInsensitive) == 0 ? code : localised;
}

QList<LanguageInfo> SearchableLanguagePicker::filteredLanguages(const QList<LanguageInfo> &languages,
                                                                const QString &query)
{
    // An empty query keeps every language in its given order.
    if (query.isEmpty())
        return languages;
    // Matching is a lower-cased substring test, so the query "EN" keeps any language whose English
    // name, native name, code or localised name contains "en".
    const QString q = query.toLower();
    QList<LanguageInfo> kept;
    for (const LanguageInfo &language : languages) {
        if (language.englishName.toLower().contains(q) ||
            (language.nativeName && language.nativeName->toLower().contains(q)) ||
            language.code.toLower().contains(q) || displayName(language.code).toLower().contains(q))
            kept.append(language);
    }
    return kept;
}

QString SearchableLanguagePicker::closedText() const
{
    // A binding with no reader, or a reader that answers none, shows the system label.
    const std::optional<QString> code = m_binding.read ? m_binding.read() : std::nullopt;
    return code ? displayName(*code) : m_systemLabel;
}

void SearchableLanguagePicker::refresh()
{
    m_control->setText(closedText());
    // The name's width changes the control's size hint, so the layout is told to ask again.
    m_control->updateGeometry();
    m_control->update();
    // An open popup is rebuilt so its selected row follows the binding.
    if (isOpen())
        rebuildRows();
}

bool SearchableLanguagePicker::isOpen() const
{
    // No popup yet, or a hidden one, counts as closed.
    return m_popup && m_popup->isVisible();
}

QString SearchableLanguagePicker::query() const
{
    return m_search ? m_search->text() : QString();
}

void SearchableLanguagePicker::setOpen(bool open)
{
    // Asking for the current state does nothing, so openChanged is never emitted twice in a row
    // for the same state.
    if (open == isOpen())
        return;
    if (!open) {
        // Closing only hides; the popup's hide callback emits openChanged(false).
        m_popup->hide();
        return;
    }
    if (!m_popup) {
        using namespace DesignSystem;
        // Made once and kept: the search text stays for the next opening.
        m_popup = new PickerPopup(this, [this] { emit openChanged(false); });
        m_popup->setObjectName(QStringLiteral("languagePicker.popup"));
        auto *outer = new QVBoxLayout(m_popup);
        outer->setContentsMargins(8, 8, 8, 8);
        outer->setSpacing(8);

        // The search row is a filled box in the window background with radius 8, set against the
        // popup's control background.
        auto *searchRow = new FilledBox([](const QWidget *w) { return windowBackground(w->palette()); }, 8, m_popup);
        auto *searchLayout = new QHBoxLayout(searchRow);
        searchLayout->setContentsMargins(8, 8, 8, 8);
        const int icon = pixelSize(TextStyle::body);
        searchLayout->addWidget(new SymbolView(QStringLiteral("magnifyingglass"), QSize(icon, icon),
                                               SymbolView::role(QPalette::PlaceholderText), searchRow));
        m_search = new QLineEdit(searchRow);
        m_search->setObjectName(QStringLiteral("languagePicker.search"));
        m_search->setFrame(false);
        m_search->setFont(DesignSystem::font(TextStyle::body));
        m_search->setPlaceholderText(
            QCoreApplication::translate("SearchableLanguagePicker", "Search Language", "Search language placeholder"));
        m_search->setAccessibleName(m_search->placeholderText());
        // Plain: no field background of its own over the row's.
        QPalette clear = m_search->palette();
        clear.setColor(QPalette::Base, Qt::transparent);
        m_search->setPalette(clear);
        searchLayout->addWidget(m_search, 1);
        // An extra box that puts 8 of margin around the search row, in addition to the popup's own
        // 8.
        auto *searchBox = new QWidget(m_popup);
        auto *searchBoxLayout = new QVBoxLayout(searchBox);
        searchBoxLayout->setContentsMargins(8, 8, 8, 8);
        searchBoxLayout->addWidget(searchRow);
        outer->addWidget(searchBox);
        // Every change of the search text rebuilds the list, so filtering follows each keystroke.
        connect(m_search, &QLineEdit::textChanged, this, [this] { rebuildRows(); });

        auto *scroll = new QScrollArea(m_popup);
        scroll->setObjectName(QStringLiteral("languagePicker.list"));
        scroll->setFixedSize(kListSize);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The list has a fixed size and a vertical scroll bar that is always shown, so the popup
        // keeps the same size however many rows match.
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        scroll->viewport()->setAutoFillBackground(false);
        // The holder has no parent until setWidget hands it to the scroll area.
        auto *holder = new QWidget;
        holder->setAutoFillBackground(false);
        auto *holderLayout = new QHBoxLayout(holder);
        holderLayout->setContentsMargins(8, 0, 8, 8);
        m_listContent = new QWidget(holder);
        m_listContent->setMaximumWidth(kListContentMaxWidth);
        m_listLayout = new QVBoxLayout(m_listContent);
        m_listLayout->setContentsMargins(0, 0, 0, 0);
        m_listLayout->setSpacing(0);
        holderLayout->addWidget(m_listContent, 1);
        // The content takes the width up to 420 and the zero-stretch spacer takes the rest, so
        // rows stay at the left of the 520-wide list.
        holderLayout->addStretch(0);
        scroll->setWidget(holder);
        outer->addWidget(scroll);
    }
    // Rows are rebuilt on each opening so they show the binding's current choice filtered by the
    // kept query.
    rebuildRows();
    m_popup->adjustSize();
    // Below the control, kept on its screen.
    QPoint at = m_control->mapToGlobal(QPoint(0, m_control->height()));
    if (const QScreen *screen = m_control->screen()) {
        const QRect available = screen->availableGeometry();
        // With available x from 0 to 1919 and a 540-wide popup, a control at x 1800 is clamped to
        // the range [0, 1379] and the popup opens at 1379; the max keeps the left edge when the
        // popup is wider than the screen.
        at.setX(std::clamp(at.x(), available.left(), std::max(available.left(), available.right() - m_popup->width())));
        at.setY(std::clamp(at.y(), available.top(), std::max(available.top(), available.bottom() - m_popup->height())));
    }
    m_popup->move(at);
    m_popup->show();
    // Focus goes to the search field so typing filters at once.
    m_search->setFocus(Qt::PopupFocusReason);
    emit openChanged(true);
}

void SearchableLanguagePicker::rebuildRows()
{
    // Before the popup's first build there is no list to fill.
    if (!m_listLayout)
        return;
    m_rows.clear();
    while (QLayoutItem *item = m_listLayout->takeAt(0)) {
        // Later: a row may be the one whose click got us here.
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        // The layout item is freed here; its widget, if any, was already hidden and queued for
        // deletion above.
        delete item;
    }
    const std::optional<QString> selected = m_binding.read ? m_binding.read() : std::nullopt;
    if (m_showSystemOption) {
        // The system row is selected when the binding holds no code.
        auto *row = new LanguagePickerRow(m_systemLabel, std::nullopt, std::nullopt, !selected, m_listContent);
        row->setObjectName(QStringLiteral("languagePicker.row.system"));
        connect(row, &QAbstractButton::clicked, this, [this] { choose(std::nullopt); });
        m_rows.append(row);
        m_listLayout->addWidget(row);
        m_listLayout->addSpacing(6);
        auto *divider = new QWidget(m_listContent);
        divider->setFixedHeight(1);
        divider->setAutoFillBackground(true);
        QPalette p = divider->palette();
        // A 1-pixel strip filled with the separator colour, with 6 of space on each side, parts
        // the system row from the language list.
        p.setColor(QPalette::Window, DesignSystem::separator(palette()));
        divider->setPalette(p);
        m_listLayout->addWidget(divider);
        m_listLayout->addSpacing(6);
    }
    for (const LanguageInfo &language : filteredLanguages(m_languages, query())) {
        auto *row = new LanguagePickerRow(displayName(language.code), language.nativeName, language.code,
                                          selected == language.code, m_listContent);
        row->setObjectName(QStringLiteral("languagePicker.row.") + language.code);
        // The code is copied for the lambda because the loop variable belongs to a temporary list
        // that is gone once the loop ends.
        const QString code = language.code;
        connect(row, &QAbstractButton::clicked, this, [this, code] { choose(code); });
        m_rows.append(row);
        m_listLayout->addWidget(row);
    }
    // The trailing stretch keeps the rows at the top when they do not fill the list.
    m_listLayout->addStretch();
}

void SearchableLanguagePicker::choose(const std::optional<QString> &code)
{
    // Writing comes first so the refresh below reads the new value; with no writer the choice is
    // dropped and the old one is redrawn.
    if (m_binding.write)
        m_binding.write(code);
    // Closing first means refresh finds the popup closed and does not rebuild its rows.
    setOpen(false);
    refresh();
}

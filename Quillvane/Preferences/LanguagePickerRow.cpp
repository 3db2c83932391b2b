/*
 * Draws one row of a language list and reports its size and spoken name to Qt. shownSecondary and
 * shownCode decide what the second line holds, and hasSecondLine, built on them, is asked by both
 * sizeHint and paintEvent, so the measured height and the painted layout agree. The accessible
 * name is assembled from the same shown values, so a screen reader says what is drawn.
 * m_isSelected is set only in the constructor and decides the tint, the check mark and the room
 * kept for it.
 */
#include "LanguagePickerRow.h"

#include "Controls/AccessibleControl.h"
#include "Controls/DesignSystem.h"
#include "Controls/HoverEffect.h"
#include "Controls/SymbolIcon.h"

#include <QFontMetrics>
#include <QPainter>

namespace {

// Pixel insets applied on each side of the row; the text block sits inside them.
constexpr int kHorizontalInset = 10;
constexpr int kVerticalInset = 8;
constexpr int kLineSpacing = 2;
constexpr int kDetailSpacing = 6;
// The check mark is a 16 px square; when selected, the text also stops 8 px before it.
constexpr int kCheckSize = 16;

// The first line uses body and the second line caption and caption2; the second line's height is
// the taller of those two.
QFont primaryFont()
{
    return DesignSystem::font(DesignSystem::TextStyle::body);
}

QFont secondaryFont()
{
    return DesignSystem::font(DesignSystem::TextStyle::caption);
}

QFont codeFont()
{
    return DesignSystem::font(DesignSystem::TextStyle::caption2);
}

} // namespace

LanguagePickerRow::LanguagePickerRow(const QString &primary, const std::optional<QString> &secondary,
                                     const std::optional<QString> &code, bool isSelected, QWidget *parent)
    : QAbstractButton(parent)
    , m_primary(primary)
    , m_secondary(secondary)
    , m_code(code)
    , m_isSelected(isSelected)
{
    // Screen readers read each row as one choice of the list, checked for the language in use, named after the
    // language (with its own name and code when it shows them).
    AccessibleControl::Description description =
        AccessibleControl::choice<LanguagePickerRow>([](LanguagePickerRow *row) { row->click(); });
    // For example, primary "German", native "Deutsch" and code "de" give "German, Deutsch, DE";
    // with no second line the name is just the primary.
    description.name = [](const QWidget *widget) {
        const auto *row = static_cast<const LanguagePickerRow *>(widget);
        QStringList parts{row->primary()};
        if (const auto secondary = row->shownSecondary())
            parts << *secondary;
        if (const auto code = row->shownCode())
            parts << *code;
        return parts.join(QStringLiteral(", "));
    };
    AccessibleControl::describe<LanguagePickerRow>(description);
    // The button text mirrors the primary name, but painting and sizing read m_primary directly.
    setText(primary);
    // Tab goes from the search field through the rows; Space chooses one.
    setFocusPolicy(Qt::TabFocus);
    // The height is fixed at sizeHint's height; the width follows the list.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    HoverEffect::install(this, 1.02, 4);
}

std::optional<QString> LanguagePickerRow::shownSecondary() const
{
    // A native name equal to the first line adds nothing: "English" under "English" is dropped, as
    // is an empty one.
    if (m_secondary && !m_secondary->isEmpty() && *m_secondary != m_primary)
        return m_secondary;
    return std::nullopt;
}

std::optional<QString> LanguagePickerRow::shownCode() const
{
    // Capitalised for display, e.g. "fr" becomes "FR"; unlike the native name, a present code is
    // shown even when empty, so it still adds the second line's height.
    if (m_code)
        return m_code->toUpper();
    return std::nullopt;
}

bool LanguagePickerRow::hasSecondLine() const
{
    return shownSecondary() || shownCode();
}

QSize LanguagePickerRow::sizeHint() const
{
    // Height example: a body line of 17 plus spacing 2 plus a caption line of 15 gives 34, then 50
    // with the 8 px insets above and below.
    int height = QFontMetrics(primaryFont()).height();
    if (hasSecondLine())
        height += kLineSpacing + std::max(QFontMetrics(secondaryFont()).height(), QFontMetrics(codeFont()).height());
    // Never shorter than the check mark, even with one small line of text.
    height = std::max(height, kCheckSize);
    // Only the first line is measured for width, plus both insets and the check mark's slot with
    // its 8 px gap.
    int width = QFontMetrics(primaryFont()).horizontalAdvance(m_primary);
    return QSize(width + 2 * kHorizontalInset + kCheckSize + 8, height + 2 * kVerticalInset);
}

QSize LanguagePickerRow::minimumSizeHint() const
{
    // A zero minimum width lets the list narrow the row; the first line then elides.
    return QSize(0, sizeHint().height());
}

void LanguagePickerRow::paintEvent(QPaintEvent *)
{
    using namespace DesignSystem;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    // The 8 px corner radius is shared by the selection fill and the focus ring.
    const QPainterPath shape = continuousRoundedRect(bounds, 8);
    // A transparent fill still makes the whole row one target (QAbstractButton takes every point of its rect).
    if (m_isSelected)
        painter.fillPath(shape, withAlpha(color(NamedColor::blue, this), 0.08));

    const QRectF content = bounds.adjusted(kHorizontalInset, kVerticalInset, -kHorizontalInset, -kVerticalInset);
    const QFontMetrics primaryMetrics(primaryFont());
    const int secondLineHeight =
        hasSecondLine() ? std::max(QFontMetrics(secondaryFont()).height(), QFontMetrics(codeFont()).height()) : 0;
    const double textHeight = primaryMetrics.height() + (hasSecondLine() ? kLineSpacing + secondLineHeight : 0);
    // The one or two lines are centred together on the content's middle.
    const double top = content.center().y() - textHeight / 2;
    // When selected, the right end is kept free for the check mark and its gap.
    const double textRight = content.right() - (m_isSelected ? kCheckSize + 8 : 0);

    painter.setFont(primaryFont());
    painter.setPen(primaryLabel(palette()));
    painter.drawText(QRectF(content.left(), top, textRight - content.left(), primaryMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     primaryMetrics.elidedText(m_primary, Qt::ElideRight, int(textRight - content.left())));
    if (hasSecondLine()) {
        double x = content.left();
        const double y = top + primaryMetrics.height() + kLineSpacing;
        painter.setPen(secondaryLabel(palette()));
        if (const auto secondary = shownSecondary()) {
            painter.setFont(secondaryFont());
            painter.drawText(QRectF(x, y, textRight - x, secondLineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                             *secondary);
            // The code follows the native name on the same baseline, 6 px after its measured
            // width.
            x += QFontMetrics(secondaryFont()).horizontalAdvance(*secondary) + kDetailSpacing;
        }
        if (const auto code = shownCode()) {
            painter.setFont(codeFont());
            // Clamped to zero because a long native name can push x past the text's right edge.
            painter.drawText(QRectF(x, y, std::max(0.0, textRight - x), secondLineHeight),
                             Qt::AlignLeft | Qt::AlignVCenter, *code);
        }
    }
    if (m_isSelected) {
        // The check mark is centred vertically at the right end of the content.
        const QRectF check(content.right() - kCheckSize, content.center().y() - kCheckSize / 2.0, kCheckSize,
                           kCheckSize);
        SymbolIcon::paint(painter, check, QStringLiteral("checkmark.circle.fill"), color(NamedColor::blue, this));
    }
    // The ring gets the row's own fill colour, transparent when unselected.
    if (hasFocus())
        paintFocusRing(painter, bounds, 8,
                       m_isSelected ? withAlpha(color(NamedColor::blue, this), 0.08) : Qt::transparent, palette());
}

/*
 * Builds the preferences sidebar from top to bottom: a logo header with the application's name, a
 * divider, then one NavigationRow per section in allCases order, with a stretch below. Rows are
 * kept in m_rows by section; a click only emits sectionClicked, and the highlight moves when
 * setSelectedSection is called.
 */
#include "NavigationSidebar.h"

#include "Controls/DesignSystem.h"
#include "Controls/StyledLabel.h"
#include "NavigationRow.h"
#include "SectionDivider.h"

#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QVBoxLayout>

namespace {

// The logo on a pale blue disc, clipped to a circle.
class SidebarLogo : public QWidget
{
public:
    explicit SidebarLogo(QWidget *parent)
        : QWidget(parent)
    {
        // A 65 px disc; the logo is drawn in the 55 px circle 5 px inside it.
        setFixedSize(65, 65);
        setObjectName(QStringLiteral("sidebarLogo"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(DesignSystem::withAlpha(DesignSystem::color(DesignSystem::NamedColor::blue, this), 0.1));
        painter.drawEllipse(rect());
        const QRectF logo(5, 5, 55, 55);
        QPainterPath circle;
        circle.addEllipse(logo);
        // Clipping to the circle cuts away whatever the SVG draws outside it.
        painter.setClipPath(circle);
        QSvgRenderer renderer(QStringLiteral(":/AppLogo.svg"));
        // The SVG's own size is scaled to fit 55 px keeping its aspect ratio, then centred in the
        // circle.
        const QSizeF fitted = renderer.defaultSize().scaled(logo.size().toSize(), Qt::KeepAspectRatio);
        renderer.render(&painter, QRectF(logo.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted));
    }
};

} // namespace

NavigationSidebar::NavigationSidebar(NavigationSection selectedSection, QWidget *parent)
    : QWidget(parent)
    , m_selected(selectedSection)
{
    using namespace DesignSystem;
    setObjectName(QStringLiteral("navigationSidebar"));
    // The sidebar has a fixed width; the rows fill it horizontally.
    setFixedWidth(kWidth);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QWidget(this);
    auto *headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(0, 20, 0, 20);
    headerLayout->setSpacing(12);
    headerLayout->addWidget(new SidebarLogo(header), 0, Qt::AlignHCenter);
    auto *names = new QVBoxLayout;
    names->setSpacing(4);
    names->addWidget(new StyledLabel(QStringLiteral("Quillvane"), DesignSystem::font(TextStyle::title, QFont::Bold),
                                     QPalette::WindowText, header),
                     0, Qt::AlignHCenter);
    names->addWidget(new StyledLabel(QStringLiteral("Preferences"), DesignSystem::font(TextStyle::title3),
                                     QPalette::PlaceholderText, header),
                     0, Qt::AlignHCenter);
    headerLayout->addLayout(names);
    layout->addWidget(header);

    auto *divider = new QWidget(this);
    auto *dividerLayout = new QVBoxLayout(divider);
    dividerLayout->setContentsMargins(16, 0, 16, 0);
    dividerLayout->addWidget(new SectionDivider(divider));
    layout->addWidget(divider);

    auto *rows = new QVBoxLayout;
    // The rows keep 3 of their own at the right for their hover lift.
    rows->setContentsMargins(12, 16, 9, 0);
    rows->setSpacing(8);
    for (NavigationSection section : NavigationSections::allCases()) {
        // Parented to the sidebar itself, so the rows are siblings and the arrow-key lookup of the
        // parent's direct children finds them in this order.
        auto *row = new NavigationRow(section, section == m_selected, this);
        m_rows.insert(section, row);
        // The section is captured by value, so each row emits its own section.
        connect(row, &NavigationRow::clicked, this, [this, section] { emit sectionClicked(section); });
        rows->addWidget(row);
    }
    layout->addLayout(rows);
    // The stretch keeps the rows at the top when the window is taller.
    layout->addStretch();
}

void NavigationSidebar::setSelectedSection(NavigationSection section)
{
    // Each row is told its state; rows whose state is unchanged return early in setSelected.
    m_selected = section;
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it)
        it.value()->setSelected(it.key() == section);
}

void NavigationSidebar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The whole sidebar is filled with the control background colour.
    painter.fillRect(rect(), DesignSystem::controlBackground(palette()));
}

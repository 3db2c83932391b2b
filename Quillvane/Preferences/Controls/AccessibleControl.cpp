/*
 * Serves accessibility interfaces for self-drawn widgets from a table keyed by class name.
 * describe<Widget>() stores a description under the class name and installs one factory. Qt calls
 * create for each object it must describe, and create wraps a matching widget in an
 * AccessibleControl that holds a copy of its description. The overrides answer from that copy and
 * defer to QAccessibleWidget where the description gives nothing.
 */
#include "AccessibleControl.h"

#include <QHash>
#include <QWidget>

AccessibleControl::AccessibleControl(QWidget *widget, const Description &description)
    : QAccessibleWidget(widget, description.role)
    , m_description(description)
{
}

QHash<QString, AccessibleControl::Description> &AccessibleControl::table()
{
    static QHash<QString, Description> descriptions;
    return descriptions;
}

void AccessibleControl::installFactory()
{
    // The static's initialiser runs once, so one factory is installed however many classes are
    // described.
    static const bool installed = [] {
        QAccessible::installFactory(&AccessibleControl::create);
        return true;
    }();
    Q_UNUSED(installed);
}

QAccessibleInterface *AccessibleControl::create(const QString &className, QObject *object)
{
    // Returning null leaves the object to Qt's other factories and its built-in interfaces.
    if (!object || !object->isWidgetType())
        return nullptr;
    const auto found = table().constFind(className);
    if (found == table().cend())
        return nullptr;
    return new AccessibleControl(static_cast<QWidget *>(object), *found);
}

void AccessibleControl::notifyState(QWidget *widget, const QAccessible::State &changed)
{
    QAccessibleStateChangeEvent event(widget, changed);
    QAccessible::updateAccessibility(&event);
}

bool AccessibleControl::isActivation(const QKeyEvent *event)
{
    const int key = event->key();
    // Masking out KeypadModifier lets the keypad's Enter count; Shift+Space and the like do not.
    return (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) &&
           (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

QAccessible::Role AccessibleControl::role() const
{
    return m_description.role;
}

QString AccessibleControl::text(QAccessible::Text t) const
{
    QString text = QAccessibleWidget::text(t);
    // Only the Name falls back, and only when the widget has no accessible name of its own.
    if (t == QAccessible::Name && text.isEmpty() && m_description.name)
        text = m_description.name(widget());
    return text;
}

QAccessible::State AccessibleControl::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    if (m_description.state)
        m_description.state(widget(), state);
    return state;
}

// Parts that are the control's look are not things of their own.
int AccessibleControl::childCount() const
{
    // The four child queries agree, so no navigator reaches a child that childCount denies.
    return m_description.hidesParts ? 0 : QAccessibleWidget::childCount();
}

QAccessibleInterface *AccessibleControl::child(int index) const
{
    return m_description.hidesParts ? nullptr : QAccessibleWidget::child(index);
}

int AccessibleControl::indexOfChild(const QAccessibleInterface *child) const
{
    return m_description.hidesParts ? -1 : QAccessibleWidget::indexOfChild(child);
}

QAccessibleInterface *AccessibleControl::childAt(int x, int y) const
{
    return m_description.hidesParts ? nullptr : QAccessibleWidget::childAt(x, y);
}

QStringList AccessibleControl::actionNames() const
{
    QStringList names = QAccessibleWidget::actionNames();
    if (m_description.press && widget()->isEnabled())
        names.prepend(pressAction());
    return names;
}

void AccessibleControl::doAction(const QString &actionName)
{
    // A press on a disabled widget, or on one with no press, falls through to QAccessibleWidget,
    // which matches what actionNames lists.
    if (actionName == pressAction() && m_description.press && widget()->isEnabled())
        m_description.press(widget());
    else
        QAccessibleWidget::doAction(actionName);
}

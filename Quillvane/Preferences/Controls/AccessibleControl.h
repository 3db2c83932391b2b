#pragma once

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QKeyEvent>
#include <QString>

#include <functional>

// How one of the window's self-drawn controls shows in the accessibility tree that screen readers read. Qt
// describes a widget by its class; these controls draw their own look from parts, so they state their role, their
// name and their state themselves, and keep their parts (labels, symbols) out of the tree so that nothing is read
// twice. A control installs its description with AccessibleControl::describe<Widget>(...) at the start of its
// constructor, before anything (a setText()) makes Qt describe it by its base class for good.
class AccessibleControl : public QAccessibleWidget
{
public:
    struct Description
    {
        QAccessible::Role role = QAccessible::Client;
        // The name when the widget has no accessible name of its own; none by default.
        std::function<QString(const QWidget *)> name = {};
        // What the widget adds to QAccessibleWidget's state (selected, pressed...).
        std::function<void(const QWidget *, QAccessible::State &)> state = {};
        // What the "press" action does; the control has no such action when empty.
        std::function<void(QWidget *)> press = {};
        // Whether its child widgets are its look alone (labels, symbols) and stay out of the tree. A control that
        // holds controls of its own keeps them.
        bool hidesParts = true;
    };

    AccessibleControl(QWidget *widget, const Description &description);

    // Makes Qt describe every Widget by `description`. Safe to call again; the first call counts.
    template <class Widget>
    static void describe(const Description &description)
    {
        static const bool installed = [&] {
            table().insert(QString::fromLatin1(Widget::staticMetaObject.className()), description);
            installFactory();
            return true;
        }();
        Q_UNUSED(installed);
    }

    // One choice of several, read as a radio button checked while Widget::isSelected(); pressing it chooses it.
    template <class Widget>
    static Description choice(void (*choose)(Widget *))
    {
        return {
            .role = QAccessible::RadioButton,
            .state = [](const QWidget *w, QAccessible::State &state) {
                state.checkable = true;
                state.checked = static_cast<const Widget *>(w)->isSelected();
            },
            .press = [choose](QWidget *w) { choose(static_cast<Widget *>(w)); },
            .hidesParts = true,
        };
    }

    // Tells screen readers that the widget's state changed (when QWidget does not).
    static void notifyState(QWidget *widget, const QAccessible::State &changed);

    // Space, Return or Enter alone: the keys that operate the control that has the focus.
    static bool isActivation(const QKeyEvent *event);

    QAccessible::Role role() const override;
    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;

private:
    static QHash<QString, Description> &table();
    // One factory serves every described class.
    static void installFactory();
    static QAccessibleInterface *create(const QString &className, QObject *object);

    Description m_description;
};

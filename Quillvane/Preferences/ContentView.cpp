#include "ContentView.h"

#include "Dictation/ShortcutManager.h"

#include <QLabel>
#include <QVBoxLayout>

ContentView::ContentView(const PreferencesContext &context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
{
    auto *title = new QLabel(QStringLiteral("Quillvane"), this);
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 2);
    font.setBold(true);
    title->setFont(font);
    title->setAlignment(Qt::AlignCenter);

    auto *shortcut = new QLabel(this);
    shortcut->setAlignment(Qt::AlignCenter);
    shortcut->setText(
        QStringLiteral("Dictation shortcut: %1").arg(m_context.shortcutManager.currentShortcut().displayString()));

    auto *layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(title);
    layout->addWidget(shortcut);
    layout->addStretch();
}

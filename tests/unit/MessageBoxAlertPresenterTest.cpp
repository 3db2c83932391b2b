/*
 * Drives MessageBoxAlertPresenter::runModal through real QMessageBox dialogs. The helper answer
 * starts a 10 ms polling timer before making the blocking call. Once the dialog is the active
 * modal widget, the timer stops and hands the box to a callback, which records what it needs and
 * dismisses the box so runModal returns. One test checks parent and modality for each placement
 * and main-window visibility. The other maps each way of closing the dialog to the index returned.
 */
#include "Platform/linux/MessageBoxAlertPresenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs `act` on the alert once it is open (from inside its own event loop) and returns the presenter's answer.
int answer(MessageBoxAlertPresenter &presenter, AlertPresenter::Placement placement,
           const std::function<void(QMessageBox &)> &act)
{
    // The timer has to be started before runModal, because runModal blocks in the dialog's own
    // event loop. The timeout fires from inside that loop.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            // Stopped before act runs, so the callback acts only once on the dialog even if the
            // next tick comes before it returns.
            poll.stop();
            act(*box);
        }
    });
    poll.start();
    return presenter.runModal(QStringLiteral("Quota Tolvane Atteint"), QStringLiteral("Details"),
                              AlertPresenter::Style::warning,
                              {QStringLiteral("OK"), QStringLiteral("Configure my DeepL key")}, placement);
}

// Looks a button up by its visible label, because the tests know the labels they passed, not the
// roles QMessageBox gave the buttons.
QAbstractButton *button(QMessageBox &box, const QString &title)
{
    for (QAbstractButton *candidate : box.buttons()) {
        if (candidate->text() == title)
            return candidate;
    }
    return nullptr;
}

TEST(MessageBoxAlertPresenterTest, AnAlertOverTheMainWindowIsItsChildOnlyWhileItIsShown)
{
    QWidget window;
    MessageBoxAlertPresenter presenter;
    // The lookup returns the same widget in every case. Only that widget's visibility, set per
    // case, decides whether the alert is placed over it.
    presenter.setMainWindowLookup([&] { return &window; });
    const struct
    {
        const char *name;
        AlertPresenter::Placement placement;
        bool windowShown;
        bool overWindow;
    } cases[] = {
        {"over the shown window", AlertPresenter::Placement::overMainWindow, true, true},
        {"window hidden", AlertPresenter::Placement::overMainWindow, false, false},
        {"standalone", AlertPresenter::Placement::standalone, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        window.setVisible(c.windowShown);
        QPointer<QWidget> parent;
        Qt::WindowModality modality = Qt::NonModal;
        QString title;
        QStringList buttons;
        // Parent, modality, text and labels are all captured inside the callback, while the box is
        // open, since the test is about what holds while it is shown.
        const int chosen = answer(presenter, c.placement, [&](QMessageBox &box) {
            parent = box.parentWidget();
            modality = box.windowModality();
            title = box.text();
            for (QAbstractButton *b : box.buttons())
                buttons.append(b->text());
            button(box, QStringLiteral("OK"))->click();
        });
        // OK is the first of the two labels passed to runModal, so clicking it answers index 0.
        EXPECT_EQ(chosen, 0);
        EXPECT_EQ(parent.data(), c.overWindow ? &window : nullptr);
        // Over a shown window the alert blocks only that window. Otherwise, including when
        // overMainWindow is asked for but the window is hidden, it blocks the whole application.
        EXPECT_EQ(modality, c.overWindow ? Qt::WindowModal : Qt::ApplicationModal);
        EXPECT_EQ(title, "Quota Tolvane Atteint");
        // Sorted so the comparison does not depend on the order in which QMessageBox lists its
        // buttons.
        buttons.sort();
        EXPECT_EQ(buttons, (QStringList{"Configure my DeepL key", "OK"}));
    }
}

TEST(MessageBoxAlertPresenterTest, OnlyTheSecondButtonAnswersWithIt)
{
    MessageBoxAlertPresenter presenter;
    // Only clicking the second label answers 1. Escape, Return and closing the window all answer
    // 0, the same as clicking the first button.
    const struct
    {
        const char *name;
        std::function<void(QMessageBox &)> act;
        int expected;
    } cases[] = {
        {"second button", [](QMessageBox &box) { button(box, QStringLiteral("Configure my DeepL key"))->click(); },
         1},
        {"first button", [](QMessageBox &box) { button(box, QStringLiteral("OK"))->click(); }, 0},
        {"Escape", [](QMessageBox &box) { QTest::keyClick(&box, Qt::Key_Escape); }, 0},
        {"Return", [](QMessageBox &box) { QTest::keyClick(&box, Qt::Key_Return); }, 0},
        {"closed", [](QMessageBox &box) { box.close(); }, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Standalone placement, so this presenter needs no main-window lookup.
        EXPECT_EQ(answer(presenter, AlertPresenter::Placement::standalone, c.act), c.expected);
    }
}

} // namespace

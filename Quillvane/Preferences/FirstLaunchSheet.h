#pragma once

#include <QDialog>

class QScreen;

#include <functional>

// The sheet that covers the preferences window until the first-launch setup is done. Window-modal, 600 by 500, and
// not dismissable: no close button, Escape and the window manager's close do nothing. Only its page closes it,
// through the dismiss function the page is built with. It takes the keyboard when it shows over an active window and
// whenever the window under it becomes active, which a window manager may make it after the sheet showed. On a screen
// whose free area is less than 500 high it gives way, as the preferences window does: it is as high as that area
// leaves room for, stays inside it, and its page makes do with the height (the setup scrolls its content). Moved to
// another screen it is only kept reachable, as the preferences window is: it may stay across two monitors.
class FirstLaunchSheet : public QDialog
{
    Q_OBJECT

public:
    // Builds the page; the page calls dismiss when the setup is complete. Without a page the sheet stays empty.
    using PageFactory = std::function<QWidget *(std::function<void()> dismiss)>;

    static constexpr QSize kSize{600, 500};

    FirstLaunchSheet(const PageFactory &page, QWidget *parent);

    QWidget *page() const { return m_page; }
    // Closes the sheet; the only way it closes.
    void dismiss();

    void reject() override;
    void setVisible(bool visible) override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The window the sheet covers.
    QWidget *windowUnder() const;
    // Raises and activates the sheet once the event that called for it is done.
    void takeKeyboard();
    // Shown on another screen: kept reachable (WindowPlacement::keptReachable), not moved onto it.
    void followScreen(QScreen *screen);
    // Fits the sheet again when the screen's free area changes.
    void watchScreen(QScreen *screen);
    QMargins frameMargins() const;
    // As high as the free area of its screen leaves room for, 500 at most; shown, it is kept inside that area. When
    // it shows and when that area changes.
    void fitScreen();
    // Takes the place and the height of the geometry (its width stays), its size fixed throughout.
    void setFixedGeometry(const QRect &geometry);

    QWidget *m_page = nullptr;
    bool m_dismissing = false;
    QMetaObject::Connection m_screenConnection;
};

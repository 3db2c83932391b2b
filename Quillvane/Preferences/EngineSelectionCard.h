#pragma once

#include <QWidget>

#include <functional>

class ActivityIndicator;
class DownloadProgressBar;
class EasedAnimation;
class ModelDownloads;
class QPushButton;
class StyledLabel;
class SymbolView;

// One speech engine on the General section: its name, a line about it, speed and accuracy ratings, and the state
// of its model — "Download" (with why the last download failed, when it did), a download under way ("Cancel", a
// spinner and the progress bar), "Downloaded", or the check mark of the engine in use. A click on the card runs its
// action only while the model is on disk; the selected card is tinted blue with a blue outline. It lifts by 2% under
// the pointer. For the keyboard and screen readers it is a radio button named after the engine, checked while
// selected: Tab reaches it, Space or Return chooses it like a click.
class EngineSelectionCard : public QWidget
{
    Q_OBJECT

public:
    enum class Status { selected, downloading, download, downloaded };

    struct Engine
    {
        QString title;
        QString subtitle;
        int speedRating = 0;
        int accuracyRating = 0;
        QString modelIdentifier;
    };

    EngineSelectionCard(Engine engine, bool isSelected, std::function<void()> action, ModelDownloads &downloads,
                        QWidget *parent = nullptr);

    QString modelIdentifier() const { return m_engine.modelIdentifier; }
    bool isSelected() const { return m_isSelected; }
    void setSelected(bool selected);
    Status status() const;
    bool isHovered() const;

    QPushButton *downloadButton() const { return m_downloadButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    // Present while the model downloads, and while it fades out after.
    DownloadProgressBar *progressBar() const { return m_progressBar; }
    bool isProgressBarShown() const;
    ActivityIndicator *activityIndicator() const { return m_spinner; }
    // Why the last download failed; shown only while "Download" is offered.
    StyledLabel *failureLabel() const { return m_failure; }

    // The card's rounded background inside the widget (the rest is room for its shadow).
    QRectF cardRect() const;
    // The fill and outline once the selection has settled.
    QColor fillColor() const;
    QColor outlineColor() const;
    double currentScale() const;

    // Reads the download manager again.
    void refresh();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void applyReveal();
    // What a click does.
    void choose();

    Engine m_engine;
    bool m_isSelected;
    std::function<void()> m_action;
    ModelDownloads &m_downloads;
    bool m_pressed = false;
    EasedAnimation *m_selection;
    EasedAnimation *m_reveal;
    QWidget *m_statusArea;
    SymbolView *m_checkmark;
    QWidget *m_downloading;
    QPushButton *m_cancelButton;
    ActivityIndicator *m_spinner;
    QPushButton *m_downloadButton;
    StyledLabel *m_downloaded;
    StyledLabel *m_failure;
    DownloadProgressBar *m_progressBar = nullptr;
    QWidget *m_progressHolder;
};

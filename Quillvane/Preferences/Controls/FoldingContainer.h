#pragma once

#include <QPointer>
#include <QWidget>

class EasedAnimation;

// Holds one widget unfolded to its full height or folded away to nothing, moving between the two over a fixed time
// along an ease-in-out curve, its content clipped meanwhile. Folded, the content is destroyed; the next unfold
// brings a new one. Runs only while it moves.
class FoldingContainer : public QWidget
{
    Q_OBJECT

public:
    explicit FoldingContainer(int durationMs, QWidget *parent = nullptr);

    // Shows the content at full height at once (the first presentation).
    void setUnfolded(QWidget *content);
    // Unfolds to the given content, which this takes, or to the one still folding away when none is given.
    void unfold(QWidget *content = nullptr);
    // Folds away; the content goes once folded.
    void fold();

    QWidget *content() const { return m_content; }
    // 0 folded, 1 unfolded.
    double openness() const;
    // The content's full height at this width.
    int contentHeight(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void adopt(QWidget *content);
    void placeContent();
    void moved();

    EasedAnimation *m_openness;
    QPointer<QWidget> m_content;
};

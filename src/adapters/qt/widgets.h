// The main window's controls as Qt widgets, each one also the platform
// interface the handlers see. Texts cross between the two in the Windows-1252
// code page, one byte per character (code_page.h); a box's line break reads
// as CR LF.
#pragma once

#include <QAction>
#include <QButtonGroup>
#include <QFrame>
#include <QGroupBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/qt/code_page.h"
#include "port/controls.h"
#include "port/picture.h"

namespace tarnwic::qt {

// A multi-line box: words wrap, no scroll bars, Tab moves the focus.
class TextBoxWidget final : public QPlainTextEdit, public port::TextBox {
  public:
    explicit TextBoxWidget(QWidget* parent);

    // The key filter: gets the typed character, may change it or set it to 0
    // to swallow it. Enter arrives as 13, Ctrl+Enter as 10.
    std::function<void(char&)> onKeyPress;
    std::function<void()> onDoubleClick;

    std::string Text() const override;
    void Clear() override;
    int TextLength() const override;
    void InsertAtCaret(std::string_view text) override;
    void SelectAll() override;
    int SelStart() const override;
    void SetSelStart(int start) override;
    int SelLength() const override;
    void SetSelLength(int length) override;
    std::string SelectedText() const override;
    void CutToClipboard() override;
    void CopyToClipboard() override;
    void PasteFromClipboard() override;
    void SetFocus() override;
    bool Focused() const override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    int CharacterBoundary(int position) const;
};

// A push button; Enter pressed on it clicks it, as Space does.
class ButtonWidget final : public QPushButton, public port::Button {
  public:
    ButtonWidget(const QString& caption, QWidget* parent);
    std::string Caption() const override;
    void SetCaption(std::string_view caption) override;
    bool Enabled() const override;
    void SetEnabled(bool enabled) override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
};

class MenuAction final : public QAction, public port::MenuItem {
  public:
    MenuAction(const QString& caption, QObject* parent, bool checkable = false)
        : QAction(caption, parent) {
        setCheckable(checkable);
    }
    std::string Caption() const override { return ToWindows1252(text()); }
    void SetCaption(std::string_view caption) override { setText(FromWindows1252(caption)); }
    bool Enabled() const override { return isEnabled(); }
    void SetEnabled(bool enabled) override { setEnabled(enabled); }
    bool Checked() const override { return isChecked(); }
    void SetChecked(bool checked) override { setChecked(checked); }
};

class TimerObject final : public QTimer, public port::Timer {
  public:
    TimerObject(int intervalMs, QObject* parent);
    bool Enabled() const override { return isActive(); }
    void SetEnabled(bool enabled) override;
};

// Horizontal, with a tick mark at every position below the track. The
// automatic sampling phase moves its slider on almost every block received,
// and the style draws each of a thousand tick marks on every repaint; so a
// new value repaints the slider only when it moves the handle on the screen
// (most steps do not, a thousand positions across a few tens of pixels), and
// the tick marks, which stay where they are, are drawn once and kept.
class SliderWidget final : public QSlider, public port::Slider {
  public:
    SliderWidget(int min, int max, int position, QWidget* parent);
    int Position() const override { return value(); }
    void SetPosition(int position) override { setValue(position); }

  protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    QRect HandleArea(const QStyleOptionSlider& option) const;
    const QPixmap& TickMarks(const QStyleOptionSlider& option);

    // What the tick marks are drawn from, besides the handle's place.
    struct TickKey {
        const QStyle* style = nullptr;
        QStyle::State state{};
        qint64 palette = 0;
        QSize size;
        int minimum = 0;
        int maximum = 0;
        int interval = 0;
        int position = 0;
        bool operator==(const TickKey&) const = default;
    };

    QRect shownHandle_;  // where the last paint put the handle
    QPixmap tickMarks_;  // drawn for tickKey_
    TickKey tickKey_;
};

// One column of items under a caption, counted from 0 at the top.
class RadioGroupWidget final : public QGroupBox, public port::RadioGroup {
  public:
    RadioGroupWidget(const QString& caption, const QStringList& items, QWidget* parent);
    // Runs whenever an item becomes the chosen one.
    std::function<void()> onClick;
    int ItemIndex() const override;
    void SetItemIndex(int index) override;
    QAbstractButton* Item(int index) const { return group_->button(index); }
    int ItemCount() const { return static_cast<int>(group_->buttons().size()); }

  private:
    QButtonGroup* group_;
};

class PanelWidget final : public QFrame, public port::Panel {
  public:
    explicit PanelWidget(QWidget* parent);
    bool Visible() const override { return !isHidden(); }
    void SetVisible(bool visible) override { setVisible(visible); }
    bool Enabled() const override { return !testAttribute(Qt::WA_ForceDisabled); }
    void SetEnabled(bool enabled) override { setEnabled(enabled); }
    // Work put off until the panel is first shown, once.
    std::function<void()> beforeFirstShown;

  protected:
    void showEvent(QShowEvent* event) override;
};

// Shows a display picture as it is, without a copy of its pixels. It redraws
// only the area drawn on since it last showed the picture.
class PictureWidget final : public QWidget {
  public:
    PictureWidget(int width, int height, QWidget* parent);
    port::Picture& picture() { return picture_; }

    // While one lives, pictures asked to repaint at once wait for the end of
    // the current event instead, so that all they drew reaches the screen in
    // one go: each separate repaint is a trip to the display server.
    class Batch {
      public:
        Batch() { ++batches_; }
        ~Batch() { --batches_; }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
    };

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    static inline int batches_ = 0;
    port::Picture picture_;
};

}  // namespace tarnwic::qt

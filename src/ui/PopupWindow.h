#pragma once

#include "ui/FocusLossFilter.h"

#include <QObject>
#include <QPointer>
#include <QQuickWindow>

namespace brindle {

// The one frameless popup that holds every panel. It has no taskbar button, starts hidden, and
// hides instead of closing; `isVisible` is the program's own belief, changed only by show and hide.
class PopupWindow : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool visible READ isVisible NOTIFY visibleChanged)
public:
    static constexpr QSize kSize{430, 640};
    static constexpr QSize kMinimumSize{320, 400};

    explicit PopupWindow(Clock& clock, QObject* parent = nullptr);

    // Takes over the loaded window: applies the window options, centres it once, hides it.
    void attach(QQuickWindow* window);

    bool isVisible() const { return _visible; }
    QQuickWindow* window() const { return _window; }

    Q_INVOKABLE void show();
    Q_INVOKABLE void hide();
    Q_INVOKABLE void toggle();
    // Lets the window manager move the window with the pointer (the drag areas).
    Q_INVOKABLE void startDrag();
    Q_INVOKABLE void toggleMaximized();

signals:
    void visibleChanged();
    // Window events: a close request, loss of focus, gain of focus.
    void closeRequested();
    void blurred();
    void focused();

private:
    bool eventFilter(QObject* watched, QEvent* event) override;

    QPointer<QQuickWindow> _window;
    FocusLossFilter _focusLoss;
    bool _visible = false;
};

} // namespace brindle

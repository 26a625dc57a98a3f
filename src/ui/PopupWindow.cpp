#include "ui/PopupWindow.h"

#include <QGuiApplication>
#include <QScreen>

namespace brindle {

PopupWindow::PopupWindow(Clock& clock, QObject* parent) : QObject(parent), _focusLoss(clock) {
    connect(&_focusLoss, &FocusLossFilter::blurred, this, &PopupWindow::blurred);
}

void PopupWindow::attach(QQuickWindow* window) {
    _window = window;
    // A tool window keeps the popup out of the taskbar and the window switcher.
    _window->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    _window->setTitle(QStringLiteral("Brindle"));
    _window->setColor(Qt::transparent);
    _window->setMinimumSize(kMinimumSize);
    _window->resize(kSize);
    if (const QScreen* screen = _window->screen() ? _window->screen() : QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        _window->setPosition(area.center() - QPoint(kSize.width() / 2, kSize.height() / 2));
    }
    _window->installEventFilter(this);
    connect(_window, &QWindow::activeChanged, this, [this] {
        const bool active = _window->isActive();
        if (active) {
            emit focused();
        }
        _focusLoss.activeChanged(active);
    });
    _window->hide();
}

void PopupWindow::show() {
    if (!_window) {
        return;
    }
    if (_window->windowStates() & Qt::WindowMinimized) {
        _window->setWindowStates(_window->windowStates() & ~Qt::WindowMinimized);
    }
    _window->show();
    _window->raise();
    _window->requestActivate();
    if (!_visible) {
        _visible = true;
        _focusLoss.shown();
        emit visibleChanged();
    }
}

void PopupWindow::hide() {
    if (_visible) {
        _visible = false;
        _focusLoss.hidden();
        emit visibleChanged();
    }
    if (_window) {
        _window->hide();
    }
}

void PopupWindow::toggle() {
    _visible ? hide() : show();
}

void PopupWindow::startDrag() {
    if (_window) {
        _window->startSystemMove();
    }
}

void PopupWindow::toggleMaximized() {
    if (_window) {
        _window->setWindowStates(_window->windowStates() ^ Qt::WindowMaximized);
    }
}

bool PopupWindow::eventFilter(QObject* watched, QEvent* event) {
    // The type first: while the window is being destroyed it is no QQuickWindow any more, and
    // reading the pointer would treat it as one.
    if (event->type() == QEvent::Close && watched == _window) {
        // Closing never ends the program: it is reported, and the state hides the window.
        event->ignore();
        emit closeRequested();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace brindle

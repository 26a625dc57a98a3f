#pragma once

#include <QObject>
#include <QString>

namespace brindle {

// Small shared values that panels read and set; every change notifies its readers.

// Image views re-read blob files when this number changes.
class BlobRevisionNotifier : public QObject {
    Q_OBJECT
    Q_PROPERTY(int value READ value NOTIFY changed)
public:
    using QObject::QObject;
    int value() const { return _value; }
    int bump();

signals:
    void changed();

private:
    int _value = 0;
};

// The history panel's search text.
class HistoryQueryNotifier : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString value READ value WRITE setValue NOTIFY changed)
public:
    using QObject::QObject;
    const QString& value() const { return _value; }
    void setValue(const QString& value);

signals:
    void changed();

private:
    QString _value;
};

// Which panel the popup shows.
class PanelPageNotifier : public QObject {
    Q_OBJECT
    Q_PROPERTY(Page value READ value WRITE setValue NOTIFY changed)
public:
    enum class Page { history, devices, settings };
    Q_ENUM(Page)

    using QObject::QObject;
    Page value() const { return _value; }
    void setValue(Page value);

signals:
    void changed();

private:
    Page _value = Page::history;
};

using PanelPage = PanelPageNotifier::Page;

} // namespace brindle

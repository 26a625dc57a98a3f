/*
 * Builds the popup's user interface in one constructor: global Qt settings first, then the
 * controllers as QML context properties, then the QML itself, and last the loaded window is given
 * to the popup object. The order matters, because the style, the graphics API and the context
 * properties must be in place before any QML is created. All controllers share the registry passed
 * in, which has to outlive this object.
 */
#include "ui/PopupUi.h"

#include "core/Errors.h"
#include "core/Log.h"
#include "core/Vendor.h"
#include "platform/HttpGet.h"
#include "state/Registry.h"

#include <QLocale>
#include <QQmlContext>
#include <QQuickStyle>

namespace brindle {

namespace {

UpdateController::Options updateOptions(Registry& registry, const PopupServices& services) {
    UpdateFetcher fetcher = services.fetchUpdate;
    if (!fetcher) {
        // The fallback fetcher keeps a reference to the registry's clock, so it must not be called
        // after the registry is gone.
        fetcher = [&clock = registry.clock()](QUrl url) { return httpGet(std::move(url), clock); };
    }
    // The service tells each platform's build apart by this name.
    const UpdateQuery query{QStringLiteral("en"), QStringLiteral("linux"), services.updateOrigin};
    return {query, QStringLiteral(BRINDLE_VERSION), std::move(fetcher), services.openUrl,
            QUrl(QString::fromLatin1(kVendorWebsite))};
}

} // namespace

// Members are built in the order the class declares them, so _popup exists before _history takes
// it. The engine is declared last and therefore destroyed first, while the objects its QML reads
// are still alive.
PopupUi::PopupUi(Registry& registry, PopupServices services)
    : _popup(registry.clock()), _history(registry, _popup), _devices(registry, services.openUrl),
      _settings(registry), _updates(updateOptions(registry, services)), _about(services.openUrl) {
    // Qt Quick Controls fixes its style when its QML is first loaded; set later, this would have
    // no effect.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    // The one supported locale: English texts, US formats.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // A small flat list needs no GPU: the software scene graph halves the resident memory
    // (no GL driver stack loaded) and draws this popup the same.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
    // Connected before the load so that warnings raised while loading reach the log too.
    QObject::connect(&_engine, &QQmlApplicationEngine::warnings, [](const QList<QQmlError>& warnings) {
        for (const QQmlError& warning : warnings) {
            logLine(QStringLiteral("qml: ") + warning.toString());
        }
    });
    // These names are what the QML refers to. The engine does not own the objects behind them.
    _engine.rootContext()->setContextProperty(QStringLiteral("history"), &_history);
    _engine.rootContext()->setContextProperty(QStringLiteral("popup"), &_popup);
    _engine.rootContext()->setContextProperty(QStringLiteral("devices"), &_devices);
    _engine.rootContext()->setContextProperty(QStringLiteral("settings"), &_settings);
    _engine.rootContext()->setContextProperty(QStringLiteral("updates"), &_updates);
    _engine.rootContext()->setContextProperty(QStringLiteral("about"), &_about);
    _engine.load(QUrl(QStringLiteral("qrc:/Brindle/qml/Main.qml")));
    // A failed load leaves no root objects, and a root that is not a window makes the cast null;
    // both end in the error below.
    auto* window = _engine.rootObjects().isEmpty()
                       ? nullptr
                       : qobject_cast<QQuickWindow*>(_engine.rootObjects().first());
    if (!window) {
        throw Error(QStringLiteral("the popup's user interface did not load"));
    }
    _popup.attach(window);
}

} // namespace brindle

namespace brindle {

// Calls the root window's aboutRequested by name, so renaming it in the QML breaks this without a
// compile error.
void PopupUi::showAbout() {
    QMetaObject::invokeMethod(window(), "aboutRequested");
}

} // namespace brindle

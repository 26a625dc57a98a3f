/*
 * Replaces DNS-SD with objects in memory whose effects a test can inspect. The caller owns the
 * registrations and browsers it gets, but they keep a reference to the fake, through which they
 * update its lists and consult its failure flags, so the fake has to outlive them. Events flow the
 * other way: deliver() emits them from the listed browsers that are running.
 */
#pragma once

#include "platform/DnsSd.h"

#include <QList>

namespace brindle::test {

// A DNS-SD facility the test drives by hand: it records what was announced, lets a test fail
// any step, and delivers the browse events the test hands it.
class FakeDnsSd : public DnsSd {
public:
    struct Failures {
        bool registrationInitialise = false;
        bool registrationStart = false;
        bool browserInitialise = false;
        bool browserStart = false;
        bool stop = false;
    };

    class Registration : public DnsSdRegistration {
    public:
        Registration(FakeDnsSd& owner, DnsSdService service) : owner(owner), service(std::move(service)) {}
        void initialise() override { owner.fail(owner.failures.registrationInitialise); }
        // The failure check comes first, so a refused start leaves no record in announced.
        void start() override {
            owner.fail(owner.failures.registrationStart);
            owner.announced << service;
        }
        // Takes the record out before the possible throw, so a failing stop still withdraws it.
        // Matching is by name, so every record with that name goes.
        void stop() override {
            owner.announced.removeIf([this](const DnsSdService& s) { return s.name == service.name; });
            owner.fail(owner.failures.stop);
        }
        FakeDnsSd& owner;
        DnsSdService service;
    };

    class Browser : public DnsSdBrowser {
    public:
        explicit Browser(FakeDnsSd& owner) : owner(owner) {}
        // The list holds plain pointers, so a destroyed browser must not stay in it for the next
        // deliver().
        ~Browser() override { owner.browsers.removeAll(this); }
        void initialise() override { owner.fail(owner.failures.browserInitialise); }
        void start() override {
            owner.fail(owner.failures.browserStart);
            running = true;
        }
        // Clears running before the possible throw, so even a failing stop ends delivery.
        void stop() override {
            running = false;
            owner.fail(owner.failures.stop);
        }
        FakeDnsSd& owner;
        bool running = false;
    };

    std::unique_ptr<DnsSdRegistration> registration(DnsSdService service) override {
        return std::make_unique<Registration>(*this, std::move(service));
    }
    std::unique_ptr<DnsSdBrowser> browser(QString type) override {
        browsedTypes << type;
        auto browser = std::make_unique<Browser>(*this);
        browsers << browser.get();
        return browser;
    }

    // Hands `event` to every running browser.
    void deliver(const DnsSdEvent& event) {
        // A browser created by a slot during delivery is not in this copy, so it misses the
        // current event.
        for (Browser* browser : QList<Browser*>(browsers)) {
            if (browser->running) {
                emit browser->serviceEvent(event);
            }
        }
    }

    void fail(bool when) {
        if (when) {
            throw DnsSdError(QStringLiteral("refused by the test"));
        }
    }

    Failures failures;
    QList<DnsSdService> announced;
    QStringList browsedTypes;
    QList<Browser*> browsers;
};

} // namespace brindle::test

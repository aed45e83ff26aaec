#include "AppDelegate.h"

#include "KelvoApps/Model/AppModel.h"
#include "KelvoApps/Model/HubUpdate.h"
#include "Platform/Errors.h"

#include <chrono>

namespace KelvoApps {
namespace {

const Alert confirmation{
    QStringLiteral("Quit while an installation is in progress?"),
    QStringLiteral("Downloads will be cancelled. If an app is being replaced, Kelvo Hub will finish that "
                   "safe step before quitting."),
    {QStringLiteral("Keep Running"), QStringLiteral("Quit")},
};
constexpr int quitButton = 1;

// A Secret Service answers a delete or a write within milliseconds, and starting it through
// D-Bus activation takes about a second; 5 s leaves room for a loaded machine. A store that
// has not answered by then is stuck (libsecret's own D-Bus time-out is 25 s per call): a user
// who quit, or a desktop session that ends, does not wait for it, and the account's end stops
// the call.
constexpr std::chrono::seconds storeDeadline{5};
// Saving the settings takes milliseconds; a disk that has not written them in 5 s is stuck, and
// a user who quit does not wait for it.
constexpr std::chrono::seconds saveDeadline{5};

bool installationRunning(const AppModel& model) {
    return model.activeID().has_value();
}

} // namespace

AppDelegate::AppDelegate(AlertPresenter& alerts, std::function<void()> terminate, QObject* parent)
    : QObject(parent), alerts_(alerts), terminate_(std::move(terminate)) {}

void AppDelegate::setModel(AppModel* model) {
    model_ = model;
}

AppDelegate::Reply AppDelegate::requestQuit(Origin origin) {
    if (finishing_ || confirming_)
        return Reply::ignored;
    if (!model_) {
        terminate();
        return Reply::terminateNow;
    }
    if (origin == Origin::user && installationRunning(*model_)) {
        confirmThenQuit();
        return Reply::terminateLater;
    }
    startSequence(origin);
    return Reply::terminateLater;
}

QCoro::Task<> AppDelegate::confirmThenQuit() {
    QPointer<AppDelegate> self(this);
    confirming_ = true;
    const int answer = co_await alerts_.ask(confirmation);
    if (!self)
        co_return;
    confirming_ = false;
    if (answer != quitButton) {
        if (model_)
            model_->hubUpdate()->setRestartRequested(false);
        Q_EMIT replied(Reply::cancel);
        co_return;
    }
    Q_EMIT replied(Reply::terminateLater);
    startSequence(Origin::user);
}

void AppDelegate::startSequence(Origin origin) {
    finishing_ = true;
    Q_EMIT finishingChanged();
    runSequence(origin);
}

QCoro::Task<> AppDelegate::runSequence(Origin origin) {
    QPointer<AppDelegate> self(this);
    QPointer<AppModel> model = model_;
    if (model)
        co_await model->stopAndWait();
    std::exception_ptr failure;
    if (model) {
        try {
            co_await model->hubUpdate()->finishForQuit();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // A sign-out or a session save still in flight would otherwise be lost with the process.
    if (model)
        co_await model->account()->finishStoreCalls(storeDeadline);
    // So would a setting changed by now, whose save runs on a thread of the store's.
    if (model)
        co_await model->finishSaves(saveDeadline);
    if (failure && origin == Origin::user && self)
        co_await alerts_.ask(errorAlert(QStringLiteral("Kelvo Hub couldn\u2019t install its update."),
                                        Kelvo::describe(failure)));
    if (self)
        self->terminate();
}

void AppDelegate::terminate() {
    if (terminated_)
        return;
    terminated_ = true;
    terminate_();
}

} // namespace KelvoApps

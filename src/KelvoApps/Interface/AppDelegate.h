#pragma once
// The application's quit policy. Every way of quitting asks the delegate: the menu's and the
// tray's Quit, Ctrl+Q, "Restart to Update", SIGTERM/SIGINT/SIGHUP and the end of the desktop
// session. The delegate answers at once, cancels, or runs the quit sequence and ends the
// event loop only when the sequence is done:
//
//  - without a model, the process ends at once;
//  - a user's quit while an installation runs asks first ("Keep Running" cancels it and
//    withdraws a pending restart request);
//  - the sequence stops the library model (a swap under way finishes first), then finishes
//    the hub's own update, then lets the account's secret-store calls end (at most 5 s), then
//    shows the hub update's error in one alert if there was one, then ends the process.
//
// A request while the confirmation is open or while the sequence runs starts nothing new,
// so the process never ends while an app is being swapped into place.

#include "KelvoApps/Model/AlertPresenter.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>

class AppModel;

namespace KelvoApps {

class AppDelegate : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool finishing READ finishing NOTIFY finishingChanged)

public:
    /// Who asked to quit. The system (a signal, the session's end) gets no confirmation and
    /// no alert: nobody may be there to answer, and the sequence is safe without them.
    enum class Origin { user, system };
    Q_ENUM(Origin)
    /// What became of a request.
    enum class Reply { terminateNow, cancel, terminateLater, ignored };
    Q_ENUM(Reply)

    /// `terminate` ends the process's event loop; it runs exactly once.
    AppDelegate(AlertPresenter& alerts, std::function<void()> terminate, QObject* parent = nullptr);

    /// Called as soon as the model exists; from then on a quit runs the sequence.
    void setModel(AppModel* model);
    AppModel* model() const { return model_; }

    bool finishing() const { return finishing_; }
    /// The quit confirmation is open.
    bool confirming() const { return confirming_; }

    /// Asks to quit. With a user's request during an installation the answer arrives after
    /// the confirmation; the returned reply is then terminateLater or, once answered, what
    /// `replied` reports.
    Reply requestQuit(Origin origin = Origin::user);
    Q_INVOKABLE void quit() { requestQuit(Origin::user); }

Q_SIGNALS:
    void finishingChanged();
    /// The final answer to a request that waited for the confirmation.
    void replied(KelvoApps::AppDelegate::Reply reply);

private:
    QCoro::Task<> confirmThenQuit();
    QCoro::Task<> runSequence(Origin origin);
    void startSequence(Origin origin);
    void terminate();

    AlertPresenter& alerts_;
    std::function<void()> terminate_;
    QPointer<AppModel> model_;
    bool confirming_ = false;
    bool finishing_ = false;
    bool terminated_ = false;
};

} // namespace KelvoApps
